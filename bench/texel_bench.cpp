// Texture upload work on the CPU: rgba8 -> rgba16f and rgba32f -> rgba8 conversion of a
// 2048 x 2048 image beside a memcpy of the source bytes, and BC3 compression of a 1024 x 1024
// image beside stb's encoder alone on the same blocks, gathered beforehand.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <stb/stb_dxt.h>

#include "core/gfx/gfx_texel_convert.h"
#include "core/gfx/gfx_texture_compress.h"

namespace {

using F = gfx_render_surface_format;

constexpr uint32_t k_size = 2048;
constexpr uint32_t k_bc_size = 1024;

// Blocks are 1 x 1, so bytes is the size of one texel: 4 for rgba8, 8 for rgba16f, 16 for rgba32f.
// Fields not set here keep the defaults of the struct.
gfx_texture_format_info info(F format, uint32_t channels, uint64_t bytes)
{
	gfx_texture_format_info i;
	i.format = format;
	i.channel_count = channels;
	i.block_width = i.block_height = 1;
	i.bytes_per_block = bytes;
	return i;
}

// The seed fixes the sequence, so every run, and every benchmark using the same seed, works on the
// same bytes. Each byte is the low 8 bits of one generator output.
std::vector<uint8_t> random_bytes(size_t n, unsigned seed)
{
	std::vector<uint8_t> v(n);
	std::mt19937 gen(seed);
	for (auto& b : v)
		b = static_cast<uint8_t>(gen());
	return v;
}

std::vector<float> random_floats(size_t n)
{
	std::vector<float> v(n);
	std::mt19937 gen(7);
	// A third of this range lies outside 0 to 1 (0.5 of 1.5), so the conversion to rgba8 also
	// meets values below and above what the target can hold.
	std::uniform_real_distribution<float> dist(-0.25f, 1.25f);
	for (auto& f : v)
		f = dist(gen);
	return v;
}

void BM_convert_rgba8_to_rgba16f(benchmark::State& state)
{
	const auto src = random_bytes(size_t(k_size) * k_size * 4, 1);
	// The target has 8 bytes a texel, twice the source: 33,554,432 bytes against 16,777,216.
	std::vector<uint8_t> dst(size_t(k_size) * k_size * 8);
	const auto si = info(F::rgba8, 4, 4), di = info(F::rgba16f, 4, 8);
	for (auto _ : state)
	{
		gfx_copy_texel_data(src.data(), si, dst.data(), di, k_size, k_size, 1);
		benchmark::DoNotOptimize(dst.data());
	}
	// Counts source bytes, as the memcpy benchmark does, so the two throughput figures can be
	// compared directly.
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(BM_convert_rgba8_to_rgba16f)->Unit(benchmark::kMillisecond);

void BM_memcpy_rgba8_source(benchmark::State& state)
{
	// Same size and seed as in the rgba8 conversion, hence the same source bytes.
	const auto src = random_bytes(size_t(k_size) * k_size * 4, 1);
	std::vector<uint8_t> dst(src.size());
	for (auto _ : state)
	{
		std::memcpy(dst.data(), src.data(), src.size());
		benchmark::DoNotOptimize(dst.data());
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(BM_memcpy_rgba8_source)->Unit(benchmark::kMillisecond);

void BM_convert_rgba32f_to_rgba8(benchmark::State& state)
{
	const auto src = random_floats(size_t(k_size) * k_size * 4);
	std::vector<uint8_t> dst(size_t(k_size) * k_size * 4);
	const auto si = info(F::rgba32f, 4, 16), di = info(F::rgba8, 4, 4);
	for (auto _ : state)
	{
		gfx_copy_texel_data(src.data(), si, dst.data(), di, k_size, k_size, 1);
		benchmark::DoNotOptimize(dst.data());
	}
	// src.size() counts floats, so it is multiplied by 4 to give bytes: 16,777,216 floats are
	// 67,108,864 bytes.
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size() * 4));
}
BENCHMARK(BM_convert_rgba32f_to_rgba8)->Unit(benchmark::kMillisecond);

void BM_memcpy_rgba32f_source(benchmark::State& state)
{
	const auto src = random_floats(size_t(k_size) * k_size * 4);
	std::vector<float> dst(src.size());
	for (auto _ : state)
	{
		std::memcpy(dst.data(), src.data(), src.size() * 4);
		benchmark::DoNotOptimize(dst.data());
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size() * 4));
}
BENCHMARK(BM_memcpy_rgba32f_source)->Unit(benchmark::kMillisecond);

// A smooth image with noise, closer to real textures than pure noise.
std::vector<uint8_t> bc_image()
{
	std::vector<uint8_t> p(size_t(k_bc_size) * k_bc_size * 4);
	std::mt19937 gen(3);
	for (uint32_t y = 0; y < k_bc_size; ++y)
		for (uint32_t x = 0; x < k_bc_size; ++x)
		{
			uint8_t* t = &p[(size_t(y) * k_bc_size + x) * 4];
			// x / 4 runs from 0 to 255 across the image and the noise adds 0 to 15. The cast keeps
			// the low 8 bits, so 255 + 3 is stored as 2.
			t[0] = uint8_t(x / 4 + gen() % 16);
			t[1] = uint8_t(y / 4 + gen() % 16);
			t[2] = uint8_t((x + y) / 8 + gen() % 16);
			// Alpha has no noise; it falls in steps of 8 pixels from 255 at the left edge to 128
			// at x = 1023.
			t[3] = uint8_t(255 - x / 8);
		}
	return p;
}

void BM_compress_bc3(benchmark::State& state)
{
	const auto image = bc_image();
	for (auto _ : state)
	{
		// The returned array is owned here and freed at the end of each iteration, so the timing
		// includes releasing the result.
		std::unique_ptr<uint8_t[]> blocks(
			gfx_texture_compress(image.data(), k_bc_size, k_bc_size, F::rgba8, F::rgba_bc3));
		benchmark::DoNotOptimize(blocks.get());
	}
}
BENCHMARK(BM_compress_bc3)->Unit(benchmark::kMillisecond);

void BM_stb_bc3_gathered_blocks(benchmark::State& state)
{
	const auto image = bc_image();
	const uint32_t n = k_bc_size / 4;
	// 256 x 256 blocks of 16 rgba8 texels, 64 bytes each. They are gathered before the timed loop,
	// so that only the encoder is measured.
	std::vector<uint8_t> gathered(size_t(n) * n * 64);
	for (uint32_t by = 0; by < n; ++by)
		for (uint32_t bx = 0; bx < n; ++bx)
			extract_block(&image[(size_t(by) * 4 * k_bc_size + bx * 4) * 4], k_bc_size, k_bc_size - 4 * bx,
				k_bc_size - 4 * by, &gathered[(size_t(by) * n + bx) * 64]);
	// A BC3 block takes 16 bytes, 8 for alpha and 8 for colour, which makes 1 MiB for the whole
	// image.
	std::vector<uint8_t> out(size_t(n) * n * 16);
	for (auto _ : state)
	{
		// The alpha argument of 1 makes stb write the full 16-byte block; without it only the 8
		// colour bytes would be written and the stride of out would not fit.
		for (size_t b = 0; b < size_t(n) * n; ++b)
			stb_compress_dxt_block(&out[b * 16], &gathered[b * 64], 1, STB_DXT_HIGHQUAL);
		benchmark::DoNotOptimize(out.data());
	}
}
BENCHMARK(BM_stb_bc3_gathered_blocks)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
