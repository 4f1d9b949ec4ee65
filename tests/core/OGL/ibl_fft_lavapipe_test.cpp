// The GPU FFT and the compute environment-map filter on Mesa's software driver under validation:
// the FFT against the CPU transform, the filter against colours it must keep.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "core/OGL/OGL_env_map.h"
#include "core/TEX/TEX_obj.h"
#include "core/TEX/tman.h"
#include "core/algo/UTL_fft.h"
#include "engine/effects/UTL_fft_gpu.h"
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "core/gfx/Vulkan/gfx_vk_shader_module.h"
#include "core/gfx/Vulkan/gfx_vk_texture.h"
#include "core/gfx/gfx_texture_mip_tree.h"
#include "core/gfx/gfx_transfer.h"
#include "core/thread/UTL_drain.h"
#include "core/thread/UTL_runloop.h"
#include "core/thread/UTL_threadpool.h"
#include "kit/frame_loop.h"
#include "kit/own_threadpool.h"
#include "kit/pool_build.h"
#include "kit/runloop_owner.h"
#include "kit/temp_dir.h"
#include "kit/drawing_state.h"
#include "core/OGL/OGL_environment.h"
#include "core/gfx/gfx_immediate.h"
#include "core/gfx/Vulkan/gfx_vk_framebuffer.h"
#include "core/gfx/gfx_framebuffer_desc.h"
#include "core/types/program_info.h"
#include "kit/vulkan_fixture.h"

namespace {

// Holds the built modules and the pass between tests, because building the pipelines again for
// each one would be slow. SetUp copies these pointers into the engine's globals and TearDown
// clears the globals again, leaving ownership here.
struct ibl_modules_built
{
	gfx_shader_module* fft = nullptr;
	gfx_shader_module* compute = nullptr;
	gfx_shader_module* raster = nullptr;
	gfx_render_pass* pass = nullptr;
};
ibl_modules_built s_ibl_modules;

// Converts to a 16-bit float by rebiasing the exponent from 127 to 15 and rounding the mantissa to
// 10 bits. For 0.75 the exponent becomes 14 and the mantissa 0x200, giving 0x3A00.
uint16_t ibl_to_half(float f)
{
	uint32_t x;
	std::memcpy(&x, &f, 4);
	const uint32_t sign = (x >> 16) & 0x8000u;
	const int exp = int((x >> 23) & 0xFF) - 127 + 15;
	// Values too small for a normal half become zero and keep their sign.
	if (exp <= 0)
		return uint16_t(sign);
	return uint16_t(sign | (uint32_t(exp) << 10) | (((x & 0x7FFFFFu) + 0x1000u) >> 13));
}

// The way back: 0x3A00 has exponent 14 and mantissa 512, so it is 1.5 x 2^-1 = 0.75. Exponent 0
// marks subnormals, which have no implicit leading one.
float ibl_from_half(uint16_t h)
{
	const uint32_t exp = (h >> 10) & 0x1F, mant = h & 0x3FFu;
	const float s = (h & 0x8000u) ? -1.0f : 1.0f;
	if (exp == 0)
		return s * std::ldexp(float(mant), -24);
	return s * std::ldexp(1.0f + float(mant) / 1024.0f, int(exp) - 15);
}

// Runs on a real Vulkan device with a thread pool and a main run loop of its own. Work is recorded
// through run(), which waits for the GPU, and results are fetched with read_buffer() or
// read_image(), which wait as well, so a test can compare as soon as they return.
class IblFftLavapipe : public skv_test::vulkan_test
{
protected:
	void SetUp() override
	{
		vulkan_test::SetUp();
		// A skip or fatal failure inside the base SetUp only leaves that function, so it has to be
		// checked here before the device is touched.
		if (IsSkipped() || HasFatalFailure())
			return;
		const gfx_capability_report report = start();
		device = GFX_vk_get_device();
		ASSERT_NE(device, nullptr) << report.get_message();
		// The device may already have been brought up by an earlier test, in which case its
		// transfer coordinator exists and this step is passed over.
		if (!device->get_transfer_coordinator())
			device->come_to_life();
		coordinator = device->get_transfer_coordinator();
		// Buffer uploads report their completion on the main run loop.
		runloop.start();
		pool.start();
		// The first test of a suite pays for building. Later ones find the modules here and just
		// restore the globals below.
		if (!s_ibl_modules.fft)
		{
			skv_test::build_on_pool([](UTL_continuation_group* group) {
				UTL_fft_gpu_init(group);
				OGL_env_map_init_shaders(group);
			});
			s_ibl_modules = {s_fft_module, s_cube_filter_compute_module, s_cube_filter_raster_module, s_cube_blur_rp};
		}
		s_fft_module = s_ibl_modules.fft;
		s_cube_filter_compute_module = s_ibl_modules.compute;
		s_cube_filter_raster_module = s_ibl_modules.raster;
		s_cube_blur_rp = s_ibl_modules.pass;
	}
	// Waits for the GPU before cleaning the resource pool, and stops the threads before the base
	// class tears down. The device is null if SetUp left early. The globals are cleared, but the
	// modules themselves survive for the next test.
	void TearDown() override
	{
		if (device)
		{
			settle();
			device->get_resource_pool()->clean_up();
		}
		s_fft_module = s_cube_filter_compute_module = s_cube_filter_raster_module = nullptr;
		s_cube_blur_rp = nullptr;
		pool.stop();
		runloop.stop();
		vulkan_test::TearDown();
	}
	// Also runs for the cube suite, which inherits it. Emptying the record at the end makes the
	// next suite build its own modules instead of using released ones.
	static void TearDownTestSuite()
	{
		for (gfx_shader_module* m : {s_ibl_modules.fft, s_ibl_modules.compute, s_ibl_modules.raster})
			if (m)
			{
				auto* vk = static_cast<gfx_vk_shader_module*>(m);
				// The pipelines may not be destroyed while the GPU could still use them, so the
				// wait comes before the Vulkan objects go, and the module's reference is dropped
				// last.
				vk->get_vk_device()->wait_idle();
				vk->release_vulkan_objects();
				m->release();
			}
		if (s_ibl_modules.pass)
			s_ibl_modules.pass->release();
		s_ibl_modules = {};
	}

	// Waits until the GPU is idle and then runs what the uploads posted to the main run loop, if
	// there is one.
	void settle()
	{
		device->wait_idle();
		device->wait_idle();
		if (UTL_runloop_is_inited())
			UTL_runloop_drain();
	}
	// Records, submits and finishes one command buffer. It is also pushed as the device's current
	// one, for code such as the raster filter that takes no command buffer as an argument. The
	// handle is held until after settle(), so the buffer outlives its execution.
	void run(const std::function<void(gfx_command_buffer*)>& fn)
	{
		auto cb = gfx_object_handle<gfx_vk_command_buffer>::adopt(static_cast<gfx_vk_command_buffer*>(
			device->create_command_buffer(gfx_queue_type_graphics, "ibl fft").detach()));
		cb->begin();
		device->push_command_buffer(cb.get());
		fn(cb.get());
		device->pop_command_buffer();
		cb->end();
		cb->submit(false);
		settle();
	}
	// Makes a device buffer, filled from `contents`, which must hold at least `bytes` bytes. With
	// null the buffer just gets its memory and the caller must write it before reading.
	gfx_object_handle<gfx_buffer_static> storage(const std::vector<float>* contents, uint64_t bytes)
	{
		auto b = device->create_storage_buffer(bytes, "fft test", gfx_memory_pool_main, gfx_allocation_device,
			gfx_buffer_usage_storage);
		if (contents)
		{
			std::memcpy(b->begin_specify(), contents->data(), bytes);
			b->end_specify();
		}
		else
			b->provide_storage();
		settle();
		return b;
	}
	// Lets `encode` copy something into a host-readable buffer, waits, and returns the first
	// `size` bytes. The buffer is never smaller than 256 bytes, but the extra is not returned.
	template <class F>
	std::vector<uint8_t> read_back(uint64_t size, F&& encode)
	{
		auto buffer = coordinator->create_transfer_buffer(gfx_buffer_usage_none, gfx_transfer_readback,
			std::max<uint64_t>(size, 256), "readback");
		coordinator->encode_transfers(gfx_transfer_execution_root,
			[&](gfx_transfer_encoder* encoder) { encode(encoder, buffer->fetch_ref()); });
		settle();
		std::vector<uint8_t> out(size);
		std::memcpy(out.data(), buffer->m_host_data, size);
		return out;
	}
	std::vector<float> read_buffer(gfx_buffer* b, uint64_t bytes)
	{
		const std::vector<uint8_t> raw = read_back(bytes, [&](gfx_transfer_encoder* e, const gfx_memory_ref& dst) {
			e->copy_buffer(b->fetch_ref(), dst, bytes);
		});
		std::vector<float> out(bytes / 4);
		std::memcpy(out.data(), raw.data(), bytes);
		return out;
	}
	// Copies one mip of one layer, with rows tightly packed. The width and height must be those of
	// that mip, and bpp is the size of a texel in bytes.
	std::vector<uint8_t> read_image(gfx_bindable_image* image, uint32_t mip, uint32_t layer, int w, int h, int bpp)
	{
		return read_back(uint64_t(w) * h * bpp, [&](gfx_transfer_encoder* e, const gfx_memory_ref& dst) {
			gfx_buffer_image_copy region;
			region.mip_level = mip;
			region.array_layer = layer;
			region.width = uint32_t(w);
			region.height = uint32_t(h);
			region.depth = 1;
			e->copy_image_to_buffer(image, dst, {region});
		});
	}
	// Creates a texture that shaders can sample and write, and fills it with zeros. Only rgba32f
	// and 8-byte formats fit the texel size used here.
	gfx_object_handle<gfx_vk_texture> texture(gfx_texture_type type, gfx_render_surface_format format, int size,
		uint32_t layers, bool mipmapped)
	{
		gfx_texture_desc d;
		d.type = type;
		d.format = format;
		d.width = d.height = size;
		d.layers = layers;
		d.mipmapped = mipmapped ? 1 : 0;
		d.usage = gfx_texusage_sampler | gfx_texusage_storage_image;
		auto t = gfx_object_handle<gfx_vk_texture>::adopt(new gfx_vk_texture(device, "ibl test", nullptr, d, {}));
		// Zeros everywhere: the image exists before anything writes it.
		const int bpp = format == gfx_render_surface_format::rgba32f ? 16 : 8;
		t->begin_image_transfer(true);
		// A cube has six faces whatever `layers` says. The inner loop halves the size down to 1,
		// so a mipmapped 16-texel face gets five levels, and it stops after the first level
		// without mips.
		for (uint32_t l = 0; l < (type == gfx_texture_type_cube ? 6 : layers); ++l)
			for (uint32_t m = 0; (size >> m) >= 1 && (m == 0 || mipmapped); ++m)
			{
				const std::vector<uint8_t> zeros(size_t(size >> m) * (size >> m) * bpp, 0);
				t->set_image(zeros.data(), l, m, format);
			}
		t->end_image_transfer();
		settle();
		return t;
	}

	gfx_vk_logical_device* device = nullptr;
	gfx_transfer_coordinator* coordinator = nullptr;
	skv_test::own_threadpool pool;
	skv_test::runloop_owner runloop;
};

// count grids of n x n elements of two complex values, random in [-1, 1].
std::vector<float> ibl_random_grids(uint32_t n, uint32_t count, unsigned seed)
{
	std::mt19937 gen(seed);
	std::uniform_real_distribution<float> d(-1.0f, 1.0f);
	// Four floats per element: two grids of 8 x 8 need 512 floats, or 2048 bytes. The fixed seed
	// repeats the same values on each run.
	std::vector<float> out(size_t(n) * n * count * 4);
	for (float& x : out)
		x = d(gen);
	return out;
}

// The CPU inverse of the same grids: lanes 0, 1 the two complex values of grid 0, lanes 2, 3 of grid 1.
std::vector<float> ibl_cpu_inverse(const std::vector<float>& grids, uint32_t n)
{
	// One CPU run transforms four complex grids side by side, one per lane, which matches the two
	// grids of two values each that the GPU handles.
	UTL_fft fft(UTL_fft_complex, int(n), 1);
	std::vector<UTL_fft_cpx> in(size_t(n) * n);
	for (size_t e = 0; e < in.size(); ++e)
		for (int g = 0; g < 2; ++g)
			for (int pair = 0; pair < 2; ++pair)
			{
				// Grids follow one another, with four floats per element. For n = 8, the second
				// value of grid 1's first element is at 64 x 4 + 2 = 258 and goes to lane 3.
				const float* v = &grids[(g * in.size() + e) * 4 + 2 * pair];
				in[e].r.lane[2 * g + pair] = v[0];
				in[e].i.lane[2 * g + pair] = v[1];
			}
	fft.run(in.data());
	const UTL_fft_cpx* r = fft.get_complex_result();
	std::vector<float> out(grids.size());
	for (size_t e = 0; e < in.size(); ++e)
		for (int g = 0; g < 2; ++g)
			for (int pair = 0; pair < 2; ++pair)
			{
				// The same indexing in reverse, so the result can be compared float by float with
				// the GPU's buffer.
				float* v = &out[(g * in.size() + e) * 4 + 2 * pair];
				v[0] = r[e].r.lane[2 * g + pair];
				v[1] = r[e].i.lane[2 * g + pair];
			}
	return out;
}

// Largest difference relative to the largest magnitude of the reference.
double ibl_relative_error(const std::vector<float>& got, const std::vector<float>& want, double scale = 1.0)
{
	double peak = 0, worst = 0;
	for (size_t i = 0; i < want.size(); ++i)
	{
		peak = std::max(peak, std::fabs(double(want[i])));
		// `scale` divides the tested values first, which lets a transform without normalisation be
		// compared with its input.
		worst = std::max(worst, std::fabs(double(got[i]) / scale - double(want[i])));
	}
	// If the reference is zero throughout there is nothing to relate to, and the absolute
	// difference is returned.
	return peak > 0 ? worst / peak : worst;
}

TEST_F(IblFftLavapipe, StartUpBuildsEveryPipeline)
{
	EXPECT_EQ(s_fft_module->get_pipeline_count(nullptr), 24u);
	EXPECT_EQ(s_cube_filter_compute_module->get_pipeline_count(nullptr), 4u);
}

TEST_F(IblFftLavapipe, InverseMatchesTheCpuAndForwardThenInverseScalesByNSquared)
{
	// One small and one larger size, to cover transforms with different numbers of passes.
	for (uint32_t n : {8u, 64u})
	{
		SCOPED_TRACE(n);
		// 16 bytes per element for two grids: 2048 bytes at n = 8 and 131072 at n = 64.
		const uint64_t bytes = uint64_t(n) * n * 2 * 16;
		const std::vector<float> grids = ibl_random_grids(n, 2, n);
		auto input = storage(&grids, bytes);
		auto middle = storage(nullptr, bytes);
		auto output = storage(nullptr, bytes);
		UTL_fft_gpu fft(n);
		UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
		fft.resize(2, group.get());
		// resize() hands work to the group, so it must be finished before the first transform is
		// recorded.
		UTL_drain_until_group_done_and_release(std::move(group));
		settle();

		run([&](gfx_command_buffer* cb) { fft.perform_ifft(cb, 2, input.get(), output.get(), 0, 0, false); });
		EXPECT_LT(ibl_relative_error(read_buffer(output.get(), bytes), ibl_cpu_inverse(grids, n)), 1e-4);

		// Both directions go into one command buffer, so the inverse reads what the forward
		// transform has just written to `middle`. Neither divides by the element count, so the
		// result is the input times n x n: 64 for n = 8 and 4096 for n = 64.
		run([&](gfx_command_buffer* cb) {
			fft.perform_fft(cb, 2, input.get(), middle.get(), 0, 0, false);
			fft.perform_ifft(cb, 2, middle.get(), output.get(), 0, 0, false);
		});
		EXPECT_LT(ibl_relative_error(read_buffer(output.get(), bytes), grids, double(n) * n), 1e-4);
	}
}

TEST_F(IblFftLavapipe, ImageTargetsHoldTheResult)
{
	const uint32_t n = 8;
	const uint64_t bytes = uint64_t(n) * n * 2 * 16;
	const std::vector<float> grids = ibl_random_grids(n, 2, 99);
	const std::vector<float> want = ibl_cpu_inverse(grids, n);
	auto input = storage(&grids, bytes);
	UTL_fft_gpu fft(n);
	UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
	fft.resize(2, group.get());
	UTL_drain_until_group_done_and_release(std::move(group));
	// The plain 2D image has a single layer, so only grid 0 is compared there. The array image
	// shows both grids, one per layer.
	for (auto [type, layers] : {std::pair{gfx_texture_type_2d, 1u}, {gfx_texture_type_2d_array, 2u}})
	{
		SCOPED_TRACE(layers);
		auto image = texture(type, gfx_render_surface_format::rgba32f, int(n), layers, false);
		run([&](gfx_command_buffer* cb) { fft.perform_ifft(cb, 2, input.get(), image.get(), 0, 0, 0, false); });
		for (uint32_t l = 0; l < layers; ++l)
		{
			const std::vector<uint8_t> raw = read_image(image.get(), 0, l, int(n), int(n), 16);
			std::vector<float> got(raw.size() / 4);
			std::memcpy(got.data(), raw.data(), raw.size());
			// Each layer takes n x n x 4 floats of the reference, so for n = 8 layer 1 begins at
			// float 256.
			const std::vector<float> layer_want(want.begin() + l * n * n * 4, want.begin() + (l + 1) * n * n * 4);
			EXPECT_LT(ibl_relative_error(got, layer_want), 1e-4) << "layer " << l;
		}
	}
}

// Runs the complete start-up path, which builds a second set of filter modules beside the suite's.
// These belong to this test, which must release them itself.
TEST_F(IblFftLavapipe, InitBuildsBothFiltersAndMakesTheTableTextureFromTheCache)
{
	skv_test::temp_dir dir;
	// The cache folder is process-wide, so it is put back at the end, before the temporary
	// directory goes.
	const std::string saved = UTL_program_info::cache_folder();
	UTL_program_info::cache_folder() = dir.path() + "/";
	// A recognisable table in the cache: init must read it, not compute its own.
	std::vector<float> marked(256 * 256 * 2, 0.25f);
	// Entry 0 is unlike the rest, so the check further down can tell both that the marked table
	// was used and that its first texel is in the right place.
	marked[0] = 0.5f;
	marked[1] = 0.125f;
	// The folder is still empty, so the callback is called and its table is written to the cache
	// file.
	brdf_load_or_compute(UTL_program_info::cache_folder(), [&] { return marked; });

	s_cube_blur_rp = nullptr;  // the suite's pass stays with the suite
	TEX_obj* tex = nullptr;
	skv_test::build_on_pool([&](UTL_continuation_group* group) { tex = init_and_make_brdf_lookup(group); });
	EXPECT_EQ(s_cube_filter_compute_module->get_pipeline_count(nullptr), 4u);
	EXPECT_EQ(s_cube_filter_raster_module->get_pipeline_count(nullptr), 4u);

	ASSERT_NE(tex, nullptr);
	gfx_object_handle<gfx_bindable_image> image = tex->get_bindable();
	ASSERT_TRUE(image);
	EXPECT_EQ(image->get_desc().format, gfx_render_surface_format::rg32f);
	EXPECT_EQ(image->get_desc().width, 256);
	// One row of 256 texels at 8 bytes each. The first four floats are entries 0 and 1, so
	// first[2] must be the filler value 0.25.
	const std::vector<uint8_t> raw = read_image(image.get(), 0, 0, 256, 1, 8);
	float first[4];
	std::memcpy(first, raw.data(), sizeof(first));
	EXPECT_EQ(first[0], 0.5f);
	EXPECT_EQ(first[1], 0.125f);
	EXPECT_EQ(first[2], 0.25f);
	// The image reference is dropped before the texture object's own, and settle() then waits for
	// outstanding GPU work.
	image.reset();
	tex->release();
	settle();

	// Same order as at the end of the suite: wait, destroy the Vulkan objects, drop the reference.
	// The FFT module was not rebuilt and is left alone.
	for (gfx_shader_module* m : {s_cube_filter_compute_module, s_cube_filter_raster_module})
	{
		auto* vk = static_cast<gfx_vk_shader_module*>(m);
		vk->get_vk_device()->wait_idle();
		vk->release_vulkan_objects();
		m->release();
	}
	s_cube_blur_rp->release();
	// Cleared so nothing points at released modules. The suite's own set is still held in
	// s_ibl_modules, and the next SetUp restores it.
	s_cube_filter_compute_module = s_cube_filter_raster_module = nullptr;
	s_cube_blur_rp = nullptr;
	UTL_program_info::cache_folder() = saved;
}

// Adds cubes of known colours and the reading of single texels, on top of the device, the modules
// and the clean-up of the base fixture.
class IblCubeLavapipe : public IblFftLavapipe
{
protected:
	// A cube of rgba16f faces, each one colour, every mip uploaded.
	gfx_object_handle<gfx_vk_texture> coloured_cube(int size, const std::vector<std::array<float, 4>>& faces)
	{
		auto t = texture(gfx_texture_type_cube, gfx_render_surface_format::rgba16f, size, 1, true);
		t->begin_image_transfer(true);
		for (uint32_t f = 0; f < 6; ++f)
			for (uint32_t m = 0; (size >> m) >= 1; ++m)
			{
				const int s = size >> m;
				std::vector<uint16_t> texels(size_t(s) * s * 4);
				// Faces repeat when fewer than six colours are given, so a single colour fills the
				// whole cube.
				for (size_t i = 0; i < texels.size(); ++i)
					texels[i] = ibl_to_half(faces[f % faces.size()][i % 4]);
				t->set_image(reinterpret_cast<const unsigned char*>(texels.data()), f, m, gfx_render_surface_format::rgba16f);
			}
		t->end_image_transfer();
		settle();
		return t;
	}
	// Reads the whole face and picks one texel, at 8 bytes each: texel (8, 8) of a 16-texel face
	// starts at byte (8 x 16 + 8) x 8 = 1088. `size` must be the width of that mip.
	std::array<float, 4> texel(gfx_bindable_image* image, uint32_t mip, uint32_t face, int size, int x, int y)
	{
		const std::vector<uint8_t> raw = read_image(image, mip, face, size, size, 8);
		std::array<float, 4> out{};
		for (int c = 0; c < 4; ++c)
		{
			uint16_t h;
			std::memcpy(&h, &raw[(size_t(y) * size + x) * 8 + 2 * c], 2);
			out[c] = ibl_from_half(h);
		}
		return out;
	}
};

// A weighted average of one colour is that colour if the weights add up to one, whatever the
// roughness, lobe or sample count. A difference therefore points to the weights or to texels left
// unwritten. Alpha is filtered and checked too.
TEST_F(IblCubeLavapipe, ConstantCubeKeepsItsColourInEveryMip)
{
	const std::array<float, 4> colour{0.25f, 0.5f, 0.75f, 0.5f};
	auto source = coloured_cube(16, {colour});
	const int samples[] = {16, 32, 64, 64, 64};
	const float roughness[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
	for (uint32_t use_cos : {0u, 1u})
	{
		SCOPED_TRACE(use_cos);
		// A new target, zeroed on creation, for each lobe: a texel the filter misses reads 0 and
		// fails, since no channel of the colour is near 0.
		auto target = texture(gfx_texture_type_cube, gfx_render_surface_format::rgba16f, 16, 1, true);
		auto tree = gfx_object_handle<gfx_texture_mip_tree>::adopt(
			new gfx_texture_mip_tree(target.get(), 0, 6, true, target->get_desc().usage));
		run([&](gfx_command_buffer* cb) {
			blur_cube_map_compute(cb, source.get(), tree.get(), 0, 0, 5, samples, roughness, 1, use_cos);
		});
		for (uint32_t m = 0; m < 5; ++m)
			for (uint32_t f = 0; f < 6; ++f)
			{
				const int s = 16 >> m;
				const std::vector<uint8_t> raw = read_image(target.get(), m, f, s, s, 8);
				int bad = 0;
				for (size_t i = 0; i < raw.size() / 2; ++i)
				{
					uint16_t h;
					std::memcpy(&h, &raw[i * 2], 2);
					// The counter goes up for bad values only, and messages stop after three per
					// face and mip so that a broken filter does not flood the log.
					if (std::fabs(ibl_from_half(h) - colour[i % 4]) > 2e-3f && bad++ < 3)
						ADD_FAILURE() << "mip " << m << " face " << f << " value " << i << ": " << ibl_from_half(h);
				}
			}
	}
}

// With roughness 0 the lobe shrinks to the texel's own direction, so each face's centre should
// return the face's own colour. The six colours differ, so swapped faces would be caught, as would
// a wrong face direction.
TEST_F(IblCubeLavapipe, FaceCentresKeepTheirColourAtRoughnessZero)
{
	const std::vector<std::array<float, 4>> faces{{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1},
		{0, 1, 1, 1}, {1, 0, 1, 1}};
	auto source = coloured_cube(16, faces);
	auto target = texture(gfx_texture_type_cube, gfx_render_surface_format::rgba16f, 16, 1, true);
	auto tree = gfx_object_handle<gfx_texture_mip_tree>::adopt(
		new gfx_texture_mip_tree(target.get(), 0, 6, true, target->get_desc().usage));
	const int samples[] = {32};
	const float roughness[] = {0.0f};
	run([&](gfx_command_buffer* cb) {
		blur_cube_map_compute(cb, source.get(), tree.get(), 0, 0, 1, samples, roughness, 0, 0);
	});
	for (uint32_t f = 0; f < 6; ++f)
	{
		// Texel (8, 8) touches the centre of a 16-texel face, as far from the neighbouring faces
		// as possible.
		const std::array<float, 4> got = texel(target.get(), 0, f, 16, 8, 8);
		for (int c = 0; c < 4; ++c)
			EXPECT_NEAR(got[c], faces[f][c], 2e-3f) << "face " << f << " channel " << c;
	}
}

// The raster counterpart of the two tests above. It draws into a framebuffer, so it also needs the
// drawing state, the environment's uniform buffers and immediate mode, which are set up first and
// shut down at the end.
TEST_F(IblCubeLavapipe, RasterFilterKeepsConstantAndFaceColours)
{
	skv_test::drawing_state state;
	OGL_environment_ubo_init();
	GFX_immediate_mode_init();
	const std::array<float, 4> colour{0.75f, 0.5f, 0.25f, 1.0f};
	auto source = coloured_cube(16, {colour});
	gfx_texture_desc t;
	t.type = gfx_texture_type_cube;
	t.format = gfx_render_surface_format::rgba16f;
	t.width = t.height = 16;
	t.layers = 1;
	t.mipmapped = 1;
	// Copy-source usage is there for the test itself, which reads the faces back through a buffer.
	t.usage = gfx_texusage_sampler | gfx_texusage_render_target | gfx_texusage_copy_source;
	auto attachment = device->create_framebuffer_attachment(t, "cube blur target");
	static_cast<gfx_vk_framebuffer_attachment*>(attachment.get())->allocate_storage(nullptr);
	gfx_framebuffer_desc desc;
	desc.color(0).attachment = attachment;
	// Faces and mips are drawn one at a time, each in its own pass, so the framebuffer must not
	// bind them together.
	desc.one_layer_at_a_time = 1;
	desc.one_mip_at_a_time = 1;
	auto fbo = gfx_object_handle<gfx_vk_framebuffer>::adopt(new gfx_vk_framebuffer(device, "cube blur target", desc));
	fbo->make_framebuffer();
	for (int use_cos : {0, 1})
	{
		SCOPED_TRACE(use_cos);
		// The argument is ignored because the raster filter draws into the device's current
		// command buffer, which run() has pushed.
		run([&](gfx_command_buffer*) {
			// Every level: the image's layout is tracked whole, so none may stay undefined.
			for (int mip = 0; mip < 5; ++mip)
				blur_cube_map_raster(fbo.get(), source.get(), mip, 32, 1, use_cos, 0.5f);
		});
		gfx_framebuffer_attachment* target = fbo->get_texture_object_for_color_layer(0);
		for (uint32_t mip = 0; mip < 5; ++mip)
			for (uint32_t f = 0; f < 6; ++f)
			{
				const int s = 16 >> mip;
				// s / 2 is the centre texel for the larger mips and becomes 0 at the last one,
				// where the face is a single texel.
				const std::array<float, 4> got = texel(target, mip, f, s, s / 2, s / 2);
				for (int c = 0; c < 4; ++c)
					EXPECT_NEAR(got[c], colour[c], 2e-3f) << "mip " << mip << " face " << f << " channel " << c;
			}
	}

	// Six face colours at roughness 0: each face's centre keeps its own (the face reaches the shader).
	const std::vector<std::array<float, 4>> faces{{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1},
		{0, 1, 1, 1}, {1, 0, 1, 1}};
	auto six = coloured_cube(16, faces);
	// This overwrites the constant colour from the loop above in the same framebuffer, now at
	// roughness 0.
	run([&](gfx_command_buffer*) {
		for (int mip = 0; mip < 5; ++mip)
			blur_cube_map_raster(fbo.get(), six.get(), mip, 32, 0, 0, 0.0f);
	});
	for (uint32_t f = 0; f < 6; ++f)
	{
		const std::array<float, 4> got = texel(fbo->get_texture_object_for_color_layer(0), 0, f, 16, 8, 8);
		for (int c = 0; c < 4; ++c)
			EXPECT_NEAR(got[c], faces[f][c], 2e-3f) << "face " << f << " channel " << c;
	}
	// The GPU must be done before the uniform buffers and the immediate-mode resources go, and
	// they must go while the device still exists, so this cannot wait until after TearDown.
	settle();
	OGL_environment_reset_for_tests();
	GFX_immediate_mode_shutdown();
}

} // namespace
