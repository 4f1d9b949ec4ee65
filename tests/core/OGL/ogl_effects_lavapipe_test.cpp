// The minify and blur passes on Mesa's software driver under validation, their pixels compared
// with references computed here the way the shaders define them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "core/OGL/OGL_graph.h"
#include "core/OGL/OGL_graph_builder.h"
#include "core/OGL/OGL_minify.h"
#include "core/OGL/OGL_minify_graph.h"
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "core/gfx/Vulkan/gfx_vk_shader_module.h"
#include "core/gfx/Vulkan/gfx_vk_texture.h"
#include "core/gfx/gfx_shader_module_helpers.h"
#include "core/gfx/gfx_texture_mip_tree.h"
#include "core/gfx/gfx_transfer.h"
#include "core/thread/UTL_drain.h"
#include "core/thread/UTL_runloop.h"
#include "core/thread/UTL_threadpool.h"
#include "core/ui/ytim.h"
#include "engine/effects/ogl_blur.h"
#include "kit/frame_loop.h"
#include "kit/own_threadpool.h"
#include "kit/pool_build.h"
#include "kit/vulkan_fixture.h"

namespace {

using effects_rgba = std::array<float, 4>;
using effects_image = std::vector<effects_rgba>;  // row-major, w x h

// The effects' modules, built once per process under validation and put in place per test.
struct effects_modules_built
{
	// Doubles as the built flag: SetUp builds the modules only while this is null.
	gfx_shader_module* minify = nullptr;
	gfx_shader_module* gstack = nullptr;
	gfx_shader_module* in_place = nullptr;
	gfx_shader_module* single = nullptr;
};
// Outlives the single tests: the first SetUp fills it, later ones copy from it, and
// TearDownTestSuite releases the modules and empties it.
effects_modules_built s_effects_modules;

// Converts by bit fields: sign, rebiased exponent and the top ten mantissa bits. It makes the
// input texels of the half-float tests and, with effects_from_half, the values a half can hold.
uint16_t effects_to_half(float f)
{
	// memcpy reads the float's bits without breaking the aliasing rules.
	uint32_t x;
	std::memcpy(&x, &f, 4);
	const uint32_t sign = (x >> 16) & 0x8000u;
	// Moves the exponent from the float bias of 127 to the half bias of 15. 0.5f has 126 in its
	// field, so exp is 14 and the half is 0x3800.
	const int exp = int((x >> 23) & 0xFF) - 127 + 15;
	uint32_t mant = x & 0x7FFFFFu;
	// Infinity keeps an empty mantissa and NaN gets one bit set, so a NaN stays a NaN whatever its
	// payload was.
	if (((x >> 23) & 0xFF) == 0xFF)
		return uint16_t(sign | 0x7C00u | (mant ? 0x200u : 0));
	// Exponent 31 is reserved for infinity and NaN in a half, so values of 65536 and up become a
	// signed infinity.
	if (exp >= 31)
		return uint16_t(sign | 0x7C00u);
	// Values below 2^-14, the smallest normal half, become a signed zero; no subnormal halves are
	// made.
	if (exp <= 0)
		return uint16_t(sign);
	return uint16_t(sign | (uint32_t(exp) << 10) | ((mant + 0x1000u) >> 13));
}

// Widens a half exactly, since a float can hold each half value. Unlike effects_to_half it handles
// subnormals too, because a shader may write them.
float effects_from_half(uint16_t h)
{
	const uint32_t sign = uint32_t(h & 0x8000u) << 16;
	const uint32_t exp = (h >> 10) & 0x1F;
	const uint32_t mant = h & 0x3FFu;
	uint32_t x;
	// Zero and subnormals have no implicit leading one: the value is mant * 2^-24. The sign is
	// multiplied in, so 0x8000 gives -0.
	if (exp == 0)
		return (sign ? -1.0f : 1.0f) * std::ldexp(float(mant), -24);
	// Infinity and NaN need the float's full exponent field of 255. The usual rebias would turn 31
	// into 143, an ordinary number.
	if (exp == 31)
		x = sign | 0x7F800000u | (mant << 13);
	else
		x = sign | ((exp - 15 + 127) << 23) | (mant << 13);
	float f;
	std::memcpy(&f, &x, 4);
	return f;
}

// ---- CPU references of the reductions ----

float effects_linear(float c)
{
	// The sRGB decoding curve: a straight piece near black, then a power of 2.4.
	return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}
float effects_srgb(float c)
{
	// The way back from effects_linear. The exponent 0.41666 is 1/2.4 cut to five decimals.
	return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(std::max(c, 0.0f), 0.41666f) - 0.055f;
}

// Reduces four texels to one. Mode 0 averages, 1 averages colour in linear light, 2 and 3 average
// normals, and other values take minima and maxima. The mode numbers are cast to gfx_minify_mode
// by the tests, so the two numberings must agree.
effects_rgba effects_reduce_ref(int mode, const effects_rgba& a, const effects_rgba& b, const effects_rgba& c,
	const effects_rgba& d)
{
	// The normal modes loop over the texels through these pointers; the other modes name them
	// directly.
	const effects_rgba* t[4] = {&a, &b, &c, &d};
	effects_rgba out{};
	auto avg = [&](int ch) { return (a[ch] + b[ch] + c[ch] + d[ch]) * 0.25f; };
	switch (mode)
	{
	case 0:
		for (int ch = 0; ch < 4; ++ch)
			out[ch] = avg(ch);
		return out;
	case 1:
		// Colour is decoded, averaged and encoded again, since averaging sRGB values directly
		// gives too dark a result. Black and white average to about 0.735, not 0.5. Alpha is not
		// sRGB and gets a plain mean.
		for (int ch = 0; ch < 3; ++ch)
			out[ch] = effects_srgb(
				(effects_linear(a[ch]) + effects_linear(b[ch]) + effects_linear(c[ch]) + effects_linear(d[ch])) * 0.25f);
		out[3] = avg(3);
		return out;
	case 2:
	case 3:
	{
		// Doubles keep the reference's own rounding well below the tolerance of the comparison.
		double n[3] = {0, 0, 0};
		for (const effects_rgba* p : t)
		{
			// x and y are stored as 0..1 and decoded to -1..1; z is taken as stored.
			double v[3] = {(*p)[0] * 2.0 - 1.0, (*p)[1] * 2.0 - 1.0, (*p)[2]};
			// Mode 3 ignores the stored third channel as z and rebuilds z from the unit length.
			// The inner max covers x and y that are together longer than 1, where the root would
			// be NaN.
			if (mode == 3)
				v[2] = std::clamp(std::sqrt(std::max(1.0 - v[0] * v[0] - v[1] * v[1], 0.0)), 0.0, 1.0);
			// Used in mode 2 only, where each normal is made unit length before the sum and a zero
			// vector adds nothing.
			const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
			for (int i = 0; i < 3; ++i)
				n[i] += mode == 2 ? (l > 0 ? v[i] / l : 0.0) : v[i];
		}
		// Mode 2 needs the true mean because its length r goes into the alpha below. Mode 3 uses
		// only the direction, which the scale does not change.
		if (mode == 2)
			for (double& x : n)
				x *= 0.25;
		// In mode 2, r is 1 when the four normals agree and falls toward 0 as they spread.
		const double r = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
		for (double& x : n)
			x = r > 0 ? x / r : 0.0;
		out[0] = float((n[0] + 1) * 0.5);
		out[1] = float((n[1] + 1) * 0.5);
		// Here the third and fourth channels hold other data, so they are averaged like plain
		// values.
		if (mode == 3)
		{
			out[2] = avg(2);
			out[3] = avg(3);
			return out;
		}
		out[2] = float(n[2]);
		const double alpha = avg(3);
		// Estimates from r how tightly the normals cluster. Equal normals give r = 1, where the
		// quotient would divide by zero, so a large constant stands in; rounding just above 1 also
		// lands there.
		const double k = r < 1.0 ? (3 * r - r * r * r) / (1 - r * r) : 10000.0;
		// Widens the roughness 1 - alpha by the spread 1 / k. With alpha 1 and k 10000 the result
		// is 1 - sqrt(0.0001) = 0.99; with k 0 it is 0, avoiding the division.
		out[3] = k > 0 ? float(std::max(0.0, 1.0 - std::sqrt(std::max((1 - alpha) * (1 - alpha) + 1 / k, 0.0)))) : 0.0f;
		return out;
	}
	default:
		// The channels alternate: first and third keep the minimum, second and fourth the maximum.
		out[0] = std::min({a[0], b[0], c[0], d[0]});
		out[1] = std::max({a[1], b[1], c[1], d[1]});
		out[2] = std::min({a[2], b[2], c[2], d[2]});
		out[3] = std::max({a[3], b[3], c[3], d[3]});
		return out;
	}
}

// The next level: 2 x 2 blocks, a level of one texel in a direction repeating it.
effects_image effects_reduce_level(int mode, const effects_image& src, int w, int h)
{
	// Sizes halve rounding down, so an odd last column or row is dropped: width 5 gives 2 blocks
	// reading columns 0 to 3.
	const int w2 = std::max(w / 2, 1), h2 = std::max(h / 2, 1);
	effects_image out(size_t(w2) * h2);
	// The clamp matters for a size of 1, where 2 * x + 1 would read past the edge and texel 0 is
	// used twice instead.
	auto at = [&](int x, int y) { return src[size_t(std::min(y, h - 1)) * w + std::min(x, w - 1)]; };
	for (int y = 0; y < h2; ++y)
		for (int x = 0; x < w2; ++x)
			out[size_t(y) * w2 + x] =
				effects_reduce_ref(mode, at(2 * x, 2 * y), at(2 * x + 1, 2 * y), at(2 * x, 2 * y + 1), at(2 * x + 1, 2 * y + 1));
	return out;
}

// Fixture for the compute passes. A test uploads texels, records a pass through run, reads the
// result back and compares it with the CPU reference. Each of these steps settles the device
// before it returns, so the next one sees finished work.
class OglEffectsLavapipe : public skv_test::vulkan_test
{
protected:
	void SetUp() override
	{
		vulkan_test::SetUp();
		// A skip or fatal failure in the base SetUp returns only from that function, so it has to
		// be checked here.
		if (IsSkipped() || HasFatalFailure())
			return;
		const gfx_capability_report report = start();
		device = GFX_vk_get_device();
		ASSERT_NE(device, nullptr) << report.get_message();
		// The device may already have been started by an earlier test; a coordinator shows that it
		// was.
		if (!device->get_transfer_coordinator())
			device->come_to_life();
		coordinator = device->get_transfer_coordinator();
		// Has to run before the build below, which does its work on the pool.
		pool.start();
		if (!s_effects_modules.minify)
		{
			// Start-up's builds, every variant, under validation.
			skv_test::build_on_pool([](UTL_continuation_group* group) {
				OGL_minify_init(group);
				ogl_blur_init(group);
			});
			// The init calls leave their modules in these globals, so they can be copied only once
			// build_on_pool has returned.
			s_effects_modules = {s_minify_module, s_gstack_shader, s_in_place_blur_shader, s_single_pass_blur_shader};
		}
		// TearDown clears the globals after each test, so they are set again each time, also right
		// after a build.
		s_minify_module = s_effects_modules.minify;
		s_gstack_shader = s_effects_modules.gstack;
		s_in_place_blur_shader = s_effects_modules.in_place;
		s_single_pass_blur_shader = s_effects_modules.single;
	}
	void TearDown() override
	{
		// Still null when SetUp stopped early, since TearDown runs in that case too.
		if (device)
		{
			// The GPU must be finished with the test's resources before the pool cleans up.
			settle();
			device->get_resource_pool()->clean_up();
		}
		// Clears only the globals; the modules stay alive in s_effects_modules for the next test.
		s_minify_module = s_gstack_shader = s_in_place_blur_shader = s_single_pass_blur_shader = nullptr;
		pool.stop();
		vulkan_test::TearDown();
	}

	// The modules' pipelines go back to the driver, and the modules with them.
	static void TearDownTestSuite()
	{
		// Runs once after the last test. Entries are null if no SetUp got as far as the build.
		for (gfx_shader_module* m : {s_effects_modules.minify, s_effects_modules.gstack, s_effects_modules.in_place,
				 s_effects_modules.single})
			if (m)
			{
				auto* vk = static_cast<gfx_vk_shader_module*>(m);
				// A pipeline must not be destroyed while the GPU may still use it, so the wait
				// comes first, and the module's own reference goes last.
				vk->get_vk_device()->wait_idle();
				vk->release_vulkan_objects();
				m->release();
			}
		// Emptied so that a repeated run of the suite builds again instead of using released
		// modules.
		s_effects_modules = {};
	}

	void settle()
	{
		device->wait_idle();
		device->wait_idle();
		// A test may run without a run loop, so it is drained only if it exists, and after the
		// device is idle.
		if (UTL_runloop_is_inited())
			UTL_runloop_drain();
	}

	gfx_object_handle<gfx_vk_texture> make_texture(gfx_render_surface_format format, int w, int h, uint32_t layers,
		bool mipmapped, gfx_sampler_desc sampler = {}, gfx_texture_usage extra = 0)
	{
		gfx_texture_desc d;
		// More than one layer makes an array texture; a single layer stays a plain 2D one.
		d.type = layers > 1 ? gfx_texture_type_2d_array : gfx_texture_type_2d;
		d.format = format;
		d.width = w;
		d.height = h;
		d.layers = layers;
		d.mipmapped = mipmapped ? 1 : 0;
		// The passes both sample these textures and write them as storage images, so both usages
		// are set.
		d.usage = gfx_texusage_sampler | gfx_texusage_storage_image | extra;
		return gfx_object_handle<gfx_vk_texture>::adopt(new gfx_vk_texture(device, "effect test", nullptr, d, sampler));
	}
	// Uploads raw bytes per (layer, mip).
	void upload(gfx_vk_texture* t, const std::vector<std::pair<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>>>& data)
	{
		t->begin_image_transfer(true);
		for (const auto& [where, bytes] : data)
			t->set_image(bytes.data(), where.first, where.second, t->get_desc().format);
		t->end_image_transfer();
		settle();
	}
	std::vector<uint8_t> read_back(gfx_bindable_image* image, uint32_t mip, uint32_t layer, int w, int h, int bpp)
	{
		const uint64_t size = uint64_t(w) * h * bpp;
		// Small mips need only a few bytes (4 for one rgba8 texel), so the buffer is held to at
		// least 256; only size bytes are copied out.
		auto buffer = coordinator->create_transfer_buffer(gfx_buffer_usage_none, gfx_transfer_readback,
			std::max<uint64_t>(size, 256), "readback");
		gfx_buffer_image_copy region;
		region.mip_level = mip;
		region.array_layer = layer;
		region.width = uint32_t(w);
		region.height = uint32_t(h);
		region.depth = 1;
		coordinator->encode_transfers(gfx_transfer_execution_root, [&](gfx_transfer_encoder* encoder) {
			encoder->copy_image_to_buffer(image, buffer->fetch_ref(), {region});
		});
		// The copy has merely been encoded until here. The host memory may be read once the device
		// has finished it.
		settle();
		std::vector<uint8_t> out(size);
		std::memcpy(out.data(), buffer->m_host_data, size);
		return out;
	}
	// Records fn on a fresh command buffer, submits it and waits.
	void run(const std::function<void(gfx_command_buffer*)>& fn)
	{
		// The order is fixed: begin, make the buffer current, record, pop, end, submit. The wait
		// at the end lets the caller read back or destroy textures at once.
		auto cb = gfx_object_handle<gfx_vk_command_buffer>::adopt(static_cast<gfx_vk_command_buffer*>(
			device->create_command_buffer(gfx_queue_type_graphics, "effects").detach()));
		cb->begin();
		device->push_command_buffer(cb.get());
		fn(cb.get());
		device->pop_command_buffer();
		cb->end();
		cb->submit(false);
		settle();
	}
	gfx_object_handle<gfx_texture_mip_tree> tree(gfx_texture* t)
	{
		// Covers every layer of the texture from layer 0, so one minify call reduces the whole
		// array.
		const gfx_texture_desc& d = t->get_desc();
		return gfx_object_handle<gfx_texture_mip_tree>::adopt(
			new gfx_texture_mip_tree(t, 0, d.layers, d.layers > 1, d.usage));
	}

	// Set in SetUp; TearDown takes null to mean that there is nothing to settle.
	gfx_vk_logical_device* device = nullptr;
	gfx_transfer_coordinator* coordinator = nullptr;
	skv_test::own_threadpool pool;
};

// Repeatable noise: the same size and seed give the same bytes, so a failure can be reproduced and
// the reference sees what was uploaded.
std::vector<uint8_t> effects_pattern(int w, int h, int seed)
{
	std::vector<uint8_t> out(size_t(w) * h * 4);
	uint32_t s = 12345u + uint32_t(seed) * 7919u;
	for (uint8_t& b : out)
	{
		// A linear congruential step that wraps at 2^32. The byte comes from the top bits, as the
		// low bits of such a generator repeat quickly.
		s = s * 1664525u + 1013904223u;
		b = uint8_t(s >> 24);
	}
	return out;
}

// Expects four bytes per texel and maps 0..255 to 0..1, as a unorm texture read does.
effects_image effects_to_float(const std::vector<uint8_t>& bytes)
{
	effects_image out(bytes.size() / 4);
	for (size_t i = 0; i < out.size(); ++i)
		for (int c = 0; c < 4; ++c)
			out[i][c] = bytes[i * 4 + c] / 255.0f;
	return out;
}

TEST_F(OglEffectsLavapipe, StartUpBuildsEveryPipeline)
{
	// The counts are exact, so adding or dropping a start-up variant fails here until the number
	// is changed with it.
	EXPECT_EQ(s_minify_module->get_pipeline_count(nullptr), 120u);
	EXPECT_EQ(s_gstack_shader->get_pipeline_count(nullptr), 84u);
	EXPECT_EQ(s_in_place_blur_shader->get_pipeline_count(nullptr), 2u);
	EXPECT_EQ(s_single_pass_blur_shader->get_pipeline_count(nullptr), 1u);
}

// The variants without quad operations, which start-up leaves unbuilt, build under validation too:
// every CONFIG, FORMAT and COLOR pair with the modes in turn (on a module of their own, so the
// start-up one keeps its count).
TEST_F(OglEffectsLavapipe, MinifyVariantsWithoutQuadOperationsBuild)
{
	gfx_shader_module* module = GFX_create_process_shader_module(s_minify_module->get_desc());
	// Counts the requests and also picks the mode, which runs 0, 1, 2, 3, 4, 0 and so on. Each
	// request has its own config, format and colour, so no two are the same and the pipeline count
	// must equal this number.
	uint32_t requested = 0;
	skv_test::build_on_pool([&](UTL_continuation_group* group) {
		for (uint32_t config : gfx_minify_config_range)
			for (uint32_t format : gfx_minify_format_range)
				for (uint32_t color = 0; color < 4; ++color)
					GFX_request_compute_pipelines(module, group, {requested++ % 5, config, format, color, 0});
	});
	EXPECT_EQ(module->get_pipeline_count(nullptr), requested);
	auto* vk = static_cast<gfx_vk_shader_module*>(module);
	// This module belongs to the test, so the suite's teardown will not release it.
	vk->get_vk_device()->wait_idle();
	vk->release_vulkan_objects();
	module->release();
}

TEST_F(OglEffectsLavapipe, MinifyModesMatchTheReferenceOnOddSizesAndLayers)
{
	struct shape
	{
		int w, h;
		uint32_t layers;
	};
	// 70 x 33 has 7 levels (one dispatch); 300 x 5 has 9 (two dispatches); two layers of 70 x 33.
	const shape shapes[] = {{70, 33, 1}, {300, 5, 1}, {70, 33, 2}};
	for (const shape& sh : shapes)
		for (int mode = 0; mode < 5; ++mode)
		{
			// The layered shape runs in mode 1 only.
			if (sh.layers > 1 && mode != 1)
				continue;
			SCOPED_TRACE(testing::Message() << sh.w << "x" << sh.h << "x" << sh.layers << " mode " << mode);
			auto t = make_texture(gfx_render_surface_format::rgba8, sh.w, sh.h, sh.layers, true);
			std::vector<std::pair<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>>> data;
			// Each layer gets another seed, so a pass that mixed up the layers would not match.
			for (uint32_t l = 0; l < sh.layers; ++l)
				data.push_back({{l, 0}, effects_pattern(sh.w, sh.h, mode + 10 * int(l))});
			upload(t.get(), data);
			auto mips = tree(t.get());
			// The same tree is source and destination: level 0 is read and the levels below it are
			// written.
			run([&](gfx_command_buffer* cb) { OGL_minify(cb, mips.get(), mips.get(), gfx_minify_mode(mode), 0); });
			for (uint32_t l = 0; l < sh.layers; ++l)
			{
				effects_image ref = effects_to_float(data[l].second);
				// Follows the mip sizes: 70 x 33 goes to 35 x 16, 17 x 8, 8 x 4, 4 x 2, 2 x 1 and
				// 1 x 1.
				int w = sh.w, h = sh.h;
				for (uint32_t m = 1; m < mips->get_mip_count(); ++m)
				{
					// Each level is reduced from the previous reference, not from the read-back
					// bytes, so the reference is not rounded to bytes on the way.
					ref = effects_reduce_level(mode, ref, w, h);
					w = std::max(w / 2, 1);
					h = std::max(h / 2, 1);
					const effects_image got = effects_to_float(read_back(t.get(), m, l, w, h, 4));
					int bad = 0;
					for (size_t i = 0; i < got.size(); ++i)
						for (int c = 0; c < 4; ++c)
						{
							// Minimum and maximum return a byte that was already in the source, so
							// they must match exactly. The other modes round at each level and get
							// two byte steps.
							const float tolerance = mode == 4 ? 0.0f : 2.0f / 255.0f + 1e-4f;
							// Counts each bad channel but prints only the first three, so a broken
							// level does not flood the log.
							if (std::fabs(got[i][c] - ref[i][c]) > tolerance && bad++ < 3)
								ADD_FAILURE() << "mip " << m << " layer " << l << " texel " << i << " channel " << c
											  << ": " << got[i][c] << " vs " << ref[i][c];
						}
					EXPECT_EQ(bad, 0) << "mip " << m;
				}
			}
		}
}

TEST_F(OglEffectsLavapipe, MinifyGraphNodeMatchesTheReference)
{
	const int w0 = 70, h0 = 33;
	auto t = make_texture(gfx_render_surface_format::rgba8, w0, h0, 1, true);
	const std::vector<uint8_t> pattern = effects_pattern(w0, h0, 3);
	upload(t.get(), {{{0, 0}, pattern}});
	{
		// The scope ends the graph and builder before the read-back. The settle inside it matters,
		// as the GPU may still be using the graph's resources.
		OGL_graph_builder builder;
		const uint32_t image = builder.import_image(t.get(), "imported");
		builder.encode_subgraph("minify", false, nullptr, [&] { OGL_minify_graph(builder, image, minify_average); });
		std::unique_ptr<OGL_graph> graph(builder.build(0, nullptr, gfx_memory_pool_main));
		graph->execute(0);
		settle();
	}
	effects_image ref = effects_to_float(pattern);
	int w = w0, h = h0;
	// 70 texels halve down to 1 in six steps, so levels 1 to 6 are checked.
	for (uint32_t m = 1; m < 7; ++m)
	{
		ref = effects_reduce_level(0, ref, w, h);
		w = std::max(w / 2, 1);
		h = std::max(h / 2, 1);
		const effects_image got = effects_to_float(read_back(t.get(), m, 0, w, h, 4));
		int bad = 0;
		for (size_t i = 0; i < got.size(); ++i)
			for (int c = 0; c < 4; ++c)
				if (std::fabs(got[i][c] - ref[i][c]) > 2.0f / 255.0f + 1e-4f && bad++ < 3)
					ADD_FAILURE() << "mip " << m << " texel " << i << " channel " << c << ": " << got[i][c] << " vs "
								  << ref[i][c];
		EXPECT_EQ(bad, 0) << "mip " << m;
	}
}

TEST_F(OglEffectsLavapipe, MinifyTwoChannelEncodings)
{
	// rg16f at half precision (average), r16ui and rg8 bytes exact for min/max and truncated for
	// averages. rg16f and rg8 trees are written through packed unsigned-integer views of their images.
	const int w = 37, h = 21;
	const std::vector<uint8_t> bytes = effects_pattern(w, h, 3);
	for (auto [format, mode] : {std::pair{gfx_render_surface_format::rg16f, 0}, {gfx_render_surface_format::r16ui, 4},
			 {gfx_render_surface_format::r16ui, 0}, {gfx_render_surface_format::rg8, 4},
			 {gfx_render_surface_format::rg8, 0}})
	{
		SCOPED_TRACE(testing::Message() << int(format) << " mode " << mode);
		const bool half = format == gfx_render_surface_format::rg16f;
		effects_image ref(size_t(w) * h);
		// Sized for the larger format, four bytes per texel, and cut down below for the two-byte
		// ones.
		std::vector<uint8_t> raw(size_t(w) * h * 4);
		for (size_t i = 0; i < ref.size(); ++i)
		{
			ref[i] = {bytes[i * 4] / 255.0f, bytes[i * 4 + 1] / 255.0f, 0, 0};
			if (half)
			{
				// The reference takes the values after the trip through half precision, so both
				// sides start from the same texels.
				const uint16_t r = effects_to_half(ref[i][0]), g = effects_to_half(ref[i][1]);
				ref[i][0] = effects_from_half(r);
				ref[i][1] = effects_from_half(g);
				std::memcpy(&raw[i * 4], &r, 2);
				std::memcpy(&raw[i * 4 + 2], &g, 2);
			}
			else
			{
				raw[i * 2] = bytes[i * 4];
				raw[i * 2 + 1] = bytes[i * 4 + 1];
			}
		}
		// upload passes no size along, so the vector is cut to the format's real texel size here.
		raw.resize(size_t(w) * h * (half ? 4 : 2));
		auto t = make_texture(format, w, h, 1, true);
		upload(t.get(), {{{0, 0}, raw}});
		auto mips = tree(t.get());
		run([&](gfx_command_buffer* cb) { OGL_minify(cb, mips.get(), mips.get(), gfx_minify_mode(mode), 0); });
		int mw = w, mh = h;
		for (uint32_t m = 1; m < mips->get_mip_count(); ++m)
		{
			ref = effects_reduce_level(mode, ref, mw, mh);
			mw = std::max(mw / 2, 1);
			mh = std::max(mh / 2, 1);
			const std::vector<uint8_t> got = read_back(t.get(), m, 0, mw, mh, half ? 4 : 2);
			for (size_t i = 0; i < ref.size(); ++i)
				for (int c = 0; c < 2; ++c)
				{
					float value;
					float tolerance;
					if (half)
					{
						uint16_t hv;
						std::memcpy(&hv, &got[i * 4 + 2 * c], 2);
						value = effects_from_half(hv);
						// A half carries ten mantissa bits, so 1/512 of the value is about two of
						// its steps; the constant covers values near zero.
						tolerance = std::fabs(ref[i][c]) / 512.0f + 1e-4f;
					}
					else
					{
						value = got[i * 2 + c] / 255.0f;
						tolerance = mode == 4 ? 0.0f : 2.0f / 255.0f;
						// The encoding truncates: compare with what truncation of the reference gives.
						if (mode == 4)
							ref[i][c] = std::floor(ref[i][c] * 255.0f + 0.5f) / 255.0f;
					}
					// Stops the whole test at the first mismatch, leaving the remaining formats
					// unchecked.
					ASSERT_NEAR(value, ref[i][c], tolerance) << "mip " << m << " texel " << i << " channel " << c;
				}
		}
	}
}

TEST_F(OglEffectsLavapipe, MinifyOfOppositeNormalsHasNoSmoothness)
{
	// (1, 0.5) and (0, 0.5) are +x and -x: their average has length 0.
	std::vector<uint8_t> bytes = {255, 128, 0, 255, 0, 128, 0, 255, 255, 128, 0, 255, 0, 128, 0, 255};
	auto t = make_texture(gfx_render_surface_format::rgba8, 2, 2, 1, true);
	upload(t.get(), {{{0, 0}, bytes}});
	auto mips = tree(t.get());
	run([&](gfx_command_buffer* cb) { OGL_minify(cb, mips.get(), mips.get(), minify_normal_smoothness, 0); });
	const std::vector<uint8_t> got = read_back(t.get(), 1, 0, 1, 1, 4);
	// By the formula in effects_reduce_ref: 128 decodes to about 0.004, so r is 0.004, k about
	// 0.012 and 1 / k about 85. The root is far above 1 and the alpha clamps to 0.
	EXPECT_EQ(got[3], 0) << "alpha";
	// The x parts cancel to 0, which encodes as 0.5, or 127.5 in bytes, rounded to 128.
	EXPECT_EQ(got[0], 128);
}

TEST_F(OglEffectsLavapipe, InPlaceBlurDividesBySevenWithZeroBorders)
{
	// The one-texel-wide case has a single tap inside the image in the row pass, which therefore
	// divides each value by seven.
	for (auto [w, h] : {std::pair{19, 12}, {1, 9}})
	{
		SCOPED_TRACE(testing::Message() << w << "x" << h);
		const std::vector<uint8_t> bytes = effects_pattern(w, h, 5);
		auto t = make_texture(gfx_render_surface_format::rgba8, w, h, 1, false);
		upload(t.get(), {{{0, 0}, bytes}});
		run([&](gfx_command_buffer* cb) { ogl_in_place_blur(cb, t.get()); });
		// Columns, written back as bytes, then rows.
		effects_image a = effects_to_float(bytes), b(a.size());
		// Reads a and writes b, so a texel already blurred in this pass does not feed its
		// neighbours.
		auto pass = [&](bool columns) {
			for (int y = 0; y < h; ++y)
				for (int x = 0; x < w; ++x)
					for (int c = 0; c < 4; ++c)
					{
						float s = 0;
						for (int d = -3; d <= 3; ++d)
						{
							const int xx = columns ? x : x + d, yy = columns ? y + d : y;
							if (xx >= 0 && xx < w && yy >= 0 && yy < h)
								s += a[size_t(yy) * w + xx][c];
						}
						// The divisor stays seven at the borders, so edges darken: a white image
						// keeps 4 of 7 taps at its first row, 145.7, stored as 146. Rounding here
						// mirrors the byte texture between the passes.
						b[size_t(y) * w + x][c] = std::round(s * 0.142857149f * 255.0f) / 255.0f;
					}
			a = b;
		};
		// The order matters only through the rounding in between; without it, columns first or
		// rows first would give the same sums.
		pass(true);
		pass(false);
		const effects_image got = effects_to_float(read_back(t.get(), 0, 0, w, h, 4));
		// Both sides are whole byte steps, so 1.5 steps lets them differ by one but not by two.
		for (size_t i = 0; i < got.size(); ++i)
			for (int c = 0; c < 4; ++c)
				ASSERT_NEAR(got[i][c], a[i][c], 1.5f / 255.0f) << "texel " << i << " channel " << c;
	}
}

TEST_F(OglEffectsLavapipe, SinglePassBlurStopsAtTheLastRow)
{
	const int w = 21, h = 13;  // 13 rows: the last workgroup row is part empty
	const std::vector<uint8_t> bytes = effects_pattern(w, h, 7);
	// Only the source is sampled with filtering, so only it gets the linear sampler.
	gfx_sampler_desc linear;
	linear.min_filter = linear.mag_filter = gfx_sampler_filter_linear;
	auto source = make_texture(gfx_render_surface_format::rgba8, w, h, 1, false, linear);
	upload(source.get(), {{{0, 0}, bytes}});
	auto out = make_texture(gfx_render_surface_format::rgba8, w, h, 1, false);
	// Starts from zero, so texels the pass fails to write show up as black.
	upload(out.get(), {{{0, 0}, std::vector<uint8_t>(size_t(w) * h * 4, 0)}});
	run([&](gfx_command_buffer* cb) { ogl_single_pass_blur(cb, source.get(), out.get()); });

	const effects_image src = effects_to_float(bytes);
	// Linear, clamped sampling at a texel corner (u, v in texels).
	auto sample = [&](float u, float v, int c) {
		// Texel centres lie at half positions. A whole-number u gives a fraction of 0.5: u = 3
		// blends columns 2 and 3 equally, so each tap averages a 2 x 2 block.
		const float x = u - 0.5f, y = v - 0.5f;
		const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
		const float fx = x - x0, fy = y - y0;
		auto at = [&](int xx, int yy) {
			return src[size_t(std::clamp(yy, 0, h - 1)) * w + std::clamp(xx, 0, w - 1)][c];
		};
		return (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x0 + 1, y0)) +
			fy * ((1 - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1));
	};
	// Binomial weights that add up to 64, so dividing by 64 keeps a uniform area unchanged.
	const float weights[7] = {1, 6, 15, 20, 15, 6, 1};
	// Only rows above the image count as zero; rows below it go through the clamp in sample and
	// repeat the last row.
	auto horizontal = [&](int x, int r, int c) {
		if (r < 0)
			return 0.0f;  // rows above the image
		float s = 0;
		for (int k = -3; k <= 3; ++k)
			s += weights[k + 3] / 64.0f * sample(float(x + k), float(r), c);
		return s;
	};
	const effects_image got = effects_to_float(read_back(out.get(), 0, 0, w, h, 4));
	for (int y = 0; y < h; ++y)
		for (int x = 0; x < w; ++x)
			for (int c = 0; c < 4; ++c)
			{
				float s = 0;
				for (int d = -3; d <= 3; ++d)
					s += weights[d + 3] / 64.0f * horizontal(x, y + d, c);
				ASSERT_NEAR(got[size_t(y) * w + x][c], s, 2.0f / 255.0f) << x << "," << y << " channel " << c;
			}
}

TEST_F(OglEffectsLavapipe, GstackExposureAdaptsTowardTheStoredAlpha)
{
	// A uniform source: every filter keeps its colour, so only the alpha steps are left to see.
	const int w = 8, h = 8;
	// Builds n equal texels of four halves, eight bytes each.
	auto half_image = [](int n, effects_rgba v) {
		std::vector<uint8_t> out(size_t(n) * 8);
		for (int i = 0; i < n; ++i)
			for (int c = 0; c < 4; ++c)
			{
				const uint16_t hv = effects_to_half(v[c]);
				std::memcpy(&out[size_t(i) * 8 + c * 2], &hv, 2);
			}
		return out;
	};
	const effects_rgba colour{0.5f, 0.25f, 1.0f, 0.0f};
	// The Rec. 709 luminance weights, giving 0.3573; its log2 is about -1.485.
	const float lum = 0.5f * 0.2126f + 0.25f * 0.7152f + 1.0f * 0.0722f;
	const float new_alpha = std::log2(lum);
	struct step
	{
		float stored;
		float rate;  // 1 - e^(-speed t)
	};
	const float t = 0.05f;
	const float nan = std::numeric_limits<float>::quiet_NaN();
	// A stored value above the new one moves at speed 5, one below it at speed 3. With t = 0.05
	// the rates are 0.221 and 0.139, so 2 goes to about 1.23 and -8 to about -7.09. A NaN has no
	// history to blend and takes the new value at once.
	const step steps[] = {{2.0f, 1.0f - std::exp(-5.0f * t)}, {-8.0f, 1.0f - std::exp(-3.0f * t)}, {nan, 0.0f}};
	for (const step& s : steps)
	{
		SCOPED_TRACE(s.stored);
		auto source = make_texture(gfx_render_surface_format::rgba16f, w, h, 1, false);
		upload(source.get(), {{{0, 0}, half_image(w * h, colour)}});
		auto stack = make_texture(gfx_render_surface_format::rgba16f, w, h, 1, true);
		// Level 1 is seeded with the alpha of the previous frame, in w * h / 4 = 16 texels for its
		// 4 x 4 size.
		upload(stack.get(), {{{0, 0}, half_image(w * h, {})}, {{0, 1}, half_image(w * h / 4, {0, 0, 0, s.stored})}});
		auto temp = make_texture(gfx_render_surface_format::rgba16f, w / 2, h, 1, false);
		upload(temp.get(), {{{0, 0}, half_image(w * h / 2, {})}});
		auto mips = tree(stack.get());
		// The frame time is a global shared with other tests, so it is put back after the run.
		const float saved = ytim.prd_clamped;
		ytim.prd_clamped = t;
		// The three weights add up to 1, which keeps the uniform colour as it is.
		run([&](gfx_command_buffer* cb) {
			ogl_make_gstack(cb, source.get(), w, h, mips.get(), w, h, temp.get(), 2, true, false, {0.25f, 0.5f, 0.25f});
		});
		ytim.prd_clamped = saved;
		const std::vector<uint8_t> mip0 = read_back(stack.get(), 0, 0, w, h, 8);
		const std::vector<uint8_t> mip1 = read_back(stack.get(), 1, 0, w / 2, h / 2, 8);
		auto channel = [](const std::vector<uint8_t>& b, size_t texel, int c) {
			uint16_t hv;
			std::memcpy(&hv, &b[texel * 8 + c * 2], 2);
			return effects_from_half(hv);
		};
		// Level 0 carries the new value directly; the gradual step is checked on level 1. Texel 9
		// of the 8-wide level and texel 5 of the 4-wide one are both at (1, 1).
		EXPECT_NEAR(channel(mip0, 9, 3), new_alpha, 0.01f) << "log2 of the luminance";
		EXPECT_NEAR(channel(mip0, 9, 0), 0.5f, 1e-3f);
		const float expected = std::isnan(s.stored) ? new_alpha : s.stored + (new_alpha - s.stored) * s.rate;
		EXPECT_NEAR(channel(mip1, 5, 3), expected, 0.01f);
		EXPECT_NEAR(channel(mip1, 5, 2), 1.0f, 1e-3f);
	}
}

TEST_F(OglEffectsLavapipe, GstackFilterNanCountsNanAsZeroAndClamps)
{
	// One-tap first pass of 1 x 2 texels: a NaN texel and a huge one.
	const float nan = std::numeric_limits<float>::quiet_NaN();
	// Full floats are needed here, since 1e9 would already be infinite in a half-float source.
	auto source = make_texture(gfx_render_surface_format::rgba32f, 2, 1, 1, false);
	std::vector<float> texels = {nan, 1, 1, 1, 1e9f, 1e9f, 1e9f, 1};
	std::vector<uint8_t> bytes(texels.size() * 4);
	std::memcpy(bytes.data(), texels.data(), bytes.size());
	upload(source.get(), {{{0, 0}, bytes}});
	auto stack = make_texture(gfx_render_surface_format::rgba16f, 2, 1, 1, true);
	upload(stack.get(), {{{0, 0}, std::vector<uint8_t>(16, 0)}});
	auto mips = tree(stack.get());
	run([&](gfx_command_buffer* cb) {
		ogl_make_gstack(cb, source.get(), 2, 1, mips.get(), 2, 1, stack.get(), 1, true, false, {1.0f});
	});
	const std::vector<uint8_t> got = read_back(stack.get(), 0, 0, 2, 1, 8);
	auto channel = [&](int texel, int c) {
		uint16_t hv;
		std::memcpy(&hv, &got[size_t(texel) * 8 + c * 2], 2);
		return effects_from_half(hv);
	};
	// Green was 1 in the source, so a 0 here shows that a NaN in red clears the other channels
	// too.
	EXPECT_EQ(channel(0, 1), 0.0f) << "a NaN texel counts as zero";
	// The luminance has a floor of 0.000001, so the log of black is about -19.9 and not minus
	// infinity.
	EXPECT_NEAR(channel(0, 3), std::log2(0.000001f), 0.01f);
	// 65504 is the largest finite half; without the clamp 1e9 would be stored as infinity.
	EXPECT_EQ(channel(1, 0), 65504.0f) << "clamped to the half-float range";
}

}  // namespace
