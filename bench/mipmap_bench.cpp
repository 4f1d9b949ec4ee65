// The colour mip chain of a 2048 x 2048 rgba8 image: our single-pass generator beside
// stb_image_resize's sRGB-correct resize of the base to every level.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/TEX/TEX_mipmap.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>
#pragma GCC diagnostic pop

namespace {

// Builds a mip chain in two ways and times each. Both benchmarks read one shared random base image
// and write into a buffer allocated before the timed loop. Throughput is counted in bytes of the
// base, not of the output, so the two rates compare directly.
constexpr int k_size = 2048;

const std::vector<unsigned char>& base()
{
	static std::vector<unsigned char> pixels;
	if (pixels.empty())
	{
		// The fixed seed gives the same pixels in every run.
		std::mt19937 gen(5);
		pixels.resize((size_t)k_size * k_size * 4);
		for (auto& b : pixels)
			b = static_cast<unsigned char>(gen());
	}
	return pixels;
}

size_t chain_bytes()
{
	// The base itself is left out: the 11 levels from 1024 down to 1 take 4 * 1398101 = 5592404
	// bytes.
	size_t n = 0;
	for (int s = k_size / 2; s >= 1; s /= 2)
		n += (size_t)s * s * 4;
	return n;
}

void BM_mipchain_ours(benchmark::State& state)
{
	const auto& src = base();
	std::vector<unsigned char> out(chain_bytes());
	TEX_image_desc d;
	d.format = gfx_render_surface_format::rgba8;
	d.width = d.height = k_size;
	for (auto _ : state)
	{
		TEX_make_mipmaps(d, tex_filter_mip_colour, src.data(), out.data(), 1, -1);
		benchmark::DoNotOptimize(out.data());
	}
	state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)src.size());
}
BENCHMARK(BM_mipchain_ours)->Unit(benchmark::kMillisecond);

void BM_mipchain_stb_resize(benchmark::State& state)
{
	const auto& src = base();
	std::vector<unsigned char> out(chain_bytes());
	for (auto _ : state)
	{
		unsigned char* p = out.data();
		for (int s = k_size / 2; s >= 1; s /= 2)
		{
			// Each level is resampled from the full base, not from the level before it. Strides of
			// 0 mean tightly packed rows, and channel 3 is alpha, which stays linear.
			stbir_resize_uint8_srgb(src.data(), k_size, k_size, 0, p, s, s, 0, 4, 3, 0);
			p += (size_t)s * s * 4;
		}
		benchmark::DoNotOptimize(out.data());
	}
	state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)src.size());
}
BENCHMARK(BM_mipchain_stb_resize)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
