// Fonts on the real window under validation: the start-up pipeline builds, the uploaded atlases
// and an outlined glyph drawn with the font shader.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_environment.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_legacy_shader.h"
#include "core/OGL/OGL_offscreen.h"
#include "core/OGL/OGL_transform.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "core/gfx/Vulkan/gfx_vk_shader_module.h"
#include "core/gfx/Vulkan/vk_device_test.h"
#include "core/gfx/gfx_immediate.h"
#include "core/gfx/gfx_texture.h"
#include "core/gfx/gfx_transfer.h"
#include "core/thread/UTL_drain.h"
#include "core/thread/UTL_runloop.h"
#include "core/thread/UTL_threadpool.h"
#include "core/ui/monitor_res.h"
#include "core/ui/rp_watch.h"
#include "core/ui/wmgr.h"
#include "core/ui/wmgr_frame.h"
#include "core/ui/wmgr_prefs.h"
#include "core/ui/wmgr_vr.h"
#include "kit/frame_loop.h"
#include "kit/main_window.h"
#include "kit/own_threadpool.h"
#include "kit/pool_build.h"
#include "kit/runloop_owner.h"
#include "kit/window_pixels.h"

namespace {

using skv_test::near_colour;
using skv_test::screen_pixel;

class OGLFontLavapipe : public skv_test::vk_window_test
{
protected:
	void SetUp() override
	{
		vk_window_test::SetUp();
		// If the base fixture has no device or failed, the pool is never started and the
		// subscriber never replaced; TearDown checks the device for the same reason.
		if (!device || HasFatalFailure())
			return;
		UTL_set_synthetic_monitor_environment(0, nullptr);
		// Remembers whether this thread already had a context, so that TearDown cleans up only one
		// that the test itself brought about.
		had_state = OGL_get_context() != nullptr;
		pool.start();
		m_old_subscriber = OGL_set_offscreen_subscriber(&subscribe_to_offscreen_category);
	}
	void TearDown() override
	{
		if (device)
		{
			// Windows close first, then the GPU goes idle, and only then is the resource pool
			// cleaned, so nothing is destroyed while submitted work may still use it.
			skv_test::close_all_windows();
			device->wait_idle();
			device->get_resource_pool()->clean_up();
			if (!had_state)
				OGL_cleanup_ctx_for_thread();
			OGL_set_offscreen_subscriber(m_old_subscriber);
		}
		pool.stop();
		// With the pool gone, the module's pipelines go back to the driver, and the module with them.
		if (auto* module = static_cast<gfx_vk_shader_module*>(OGL_font::get_shader_module()))
		{
			device->wait_idle();
			module->release_vulkan_objects();
		}
		// The statics are reset only after the module's driver objects are released, and before
		// the base class takes down the device they came from.
		OGL_font::reset_statics_for_tests();
		vk_window_test::TearDown();
	}

	// The texels of a texture's first level, copied back through the GPU.
	std::vector<uint8_t> read_texture(gfx_bindable_image* image, uint32_t bytes_per_texel)
	{
		gfx_transfer_coordinator* coordinator = device->get_transfer_coordinator();
		const gfx_texture_desc& desc = image->get_desc();
		const uint64_t bytes = uint64_t(desc.width) * desc.height * bytes_per_texel;
		// The readback buffer is at least 256 bytes even for a tiny texture, but only the
		// texture's own bytes are returned.
		auto buffer = coordinator->create_transfer_buffer(gfx_buffer_usage_none, gfx_transfer_readback,
			std::max<uint64_t>(bytes, 256), "readback");
		gfx_buffer_image_copy region;
		region.width = uint32_t(desc.width);
		region.height = uint32_t(desc.height);
		region.depth = 1;
		coordinator->encode_transfers(gfx_transfer_execution_root, [&](gfx_transfer_encoder* encoder) {
			encoder->copy_image_to_buffer(image, buffer->fetch_ref(), {region});
		});
		device->wait_idle();
		device->wait_idle();
		// The mapped memory holds the texels only once the GPU has finished the copy, hence the
		// wait before it is read.
		const auto* data = static_cast<const uint8_t*>(buffer->m_host_data);
		return std::vector<uint8_t>(data, data + bytes);
	}

	bool had_state = false;
	skv_test::own_threadpool pool;
	OGL_offscreen_subscribe_fn m_old_subscriber = nullptr;
};

// A value the target stores for a linear one.
float font_target_encode(float v, bool srgb)
{
	if (!srgb)
		return v;
	// The sRGB curve: linear near black, a power above it. A linear 0.5 becomes about 0.735,
	// stored as 188, where a target without the curve would store 128.
	return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

TEST_F(OGLFontLavapipe, BuildsUploadsAndDrawsAnOutlinedGlyph)
{
	// Declared first and so destroyed last, after the runloop owner, the fonts and the buffer
	// handle below have let go of their objects.
	skv_test::driver_objects_kept kept;
	skv_test::runloop_owner runloop;
	skyvane_window* w = nullptr;
	ASSERT_NO_FATAL_FAILURE(skv_test::open_main_window(device, runloop, w));
	gfx_render_pass* pass = wmgr_window_get_swapchain_fbo(w).second;
	ASSERT_NE(pass, nullptr);

	skv_test::build_on_pool([](UTL_continuation_group* group) { OGL_font::init_once(group); });
	gfx_shader_module* module = OGL_font::get_shader_module();
	ASSERT_NE(module, nullptr);
	// Twelve states a specialisation; the driver's pipelines are fewer (a pass without depth or
	// stencil attachment makes those states alike), but every specialisation has its own.
	EXPECT_GE(module->get_pipeline_count(nullptr), 4u);
	for (int32_t border : {0, 1})
		for (int32_t photometric : {0, 1})
		{
			gfx_shader_specialization_info info;
			// The constants are ordered border, then photometric; the glyph drawn later uses 1, 0,
			// which is bordered and not photometric.
			info.spec_constants = {border, photometric};
			EXPECT_NE(module->get_shader(info, pass), nullptr) << border << photometric;
		}

	// Type 5 and type 2 of the GUI: the uploaded atlas is the CPU one.
	OGL_font plain(2), outlined(1);
	plain.clear("RESOURCE:Roboto-Regular.ttf", 14, 1.0f);
	outlined.clear("RESOURCE:Roboto-Regular.ttf", font_fx_outline, 0.01f, 0.0f, 42, 1.0f);
	for (OGL_font* f : {&plain, &outlined})
	{
		f->sync_tex();
		ASSERT_NE(f->texture(), nullptr);
		const std::vector<uint8_t> texels = read_texture(f->texture(), uint32_t(f->channels()));
		// The sizes must agree before the bytes are compared, because the comparison reads as many
		// bytes from the CPU atlas as came back from the GPU.
		ASSERT_EQ(texels.size(), size_t(f->atlas_width()) * f->atlas_height() * f->channels());
		EXPECT_EQ(0, std::memcmp(texels.data(), f->pixels(), texels.size())) << f->channels();
	}

	// An outlined "H": red text, blue rim, on the window's black.
	const OGL_char_info* h = outlined.find_char('H');
	ASSERT_NE(h, nullptr);
	// The cell's size in texels is also the quad's size in pixels. With that one-to-one mapping
	// each screen pixel shows a single texel, so it can be predicted from the atlas bytes.
	const int cw = h->x1 - h->x0, ch = h->y1 - h->y0;
	const float px = 100, py = 100;  // the cell's lower-left corner
	const float aw = float(outlined.atlas_width()), ah = float(outlined.atlas_height());
	const float u0 = float(h->x0) / aw, u1 = float(h->x1) / aw, v0 = float(h->y0) / ah, v1 = float(h->y1) / ah;
	// The font's pipelines cull back faces: a quad's triangles run clockwise with y up.
	const float quad[6][4] = {{px, py, u0, v0}, {px + cw, py + ch, u1, v1}, {px + cw, py, u1, v0}, {px, py, u0, v0},
		{px, py + ch, u0, v1}, {px + cw, py + ch, u1, v1}};
	auto buffer = device->create_buffer(sizeof(quad), gfx_buffer_usage_vertex, 0, "glyph", gfx_allocation_device);
	// Each of the six vertices is four floats, position then texture coordinate, which is the
	// layout the gfx_v2_t2 bind below expects.
	std::memcpy(buffer->begin_specify(), quad, sizeof(quad));
	buffer->end_specify();

	OGL_environment_ubo_init();
	GFX_immediate_mode_init();
	const int width = int(w->m_swapchain_fbo->get_color_width()), height = int(w->m_swapchain_fbo->get_color_height());
	bool srgb = false;
	{
		wmgr_window_acquire_and_begin_render(w);
		// The target's format is asked for after rendering has begun, when the pipeline info
		// describes the window's own attachment. It decides whether the expected colours go
		// through the sRGB curve.
		srgb = OGL_legacy_classify_target(GFX_get_render_pipeline_info().format(0)).gamma == 1;
		glAllPushMatrix();
		// One unit is one pixel with the origin at the lower left, so the quad's corners are pixel
		// positions.
		glProjOrthof(0, float(width), 0, float(height), -1, 1);
		OGL_LoadIdentity();
		GFX_set_blend_enabled(true);
		GFX_set_blend_mode(gfx_blend_blend);
		GFX_set_depth_mode(gfx_depth_none);
		GFX_set_cull_enabled(true);
		GFX_set_cull_face(gfx_cull_back);
		gfx_shader_specialization_info info;
		info.spec_constants = {1, 0};
		GFX_bind_shader(module->get_shader(info, nullptr), "");
		GFX_bind_texture(outlined.texture(), 0);
		// Attribute 2 carries the text colour, red, and attribute 7 the rim colour, blue, so the
		// two coverages can be told apart in the red and blue channels.
		GFX_set_immediate_attribute(4, 2, 1, 0, 0, 1);
		GFX_set_immediate_attribute(4, 7, 0, 0, 1, 1);
		GFX_bind_vertices(gfx_v2_t2, buffer->fetch_ref());
		GFX_draw(gfx_prim_triangles, 0, 6, 1);
		glAllPopMatrix();
		wmgr_window_end_render_and_present(w);
		device->mark_end_of_frame();
	}
	device->wait_idle();

	// The cell's texels with full fill, and the one with the most rim, as the screen shows them.
	const int stride = outlined.atlas_width() * 2;
	// Cells are kept as y * cw + x, with -1 for none found. Each texel is two bytes, fill then
	// rim. The inside one is the first with full fill and no rim away from the low edges, the rim
	// one has the highest second byte.
	int inside = -1, rim = -1, rim_cover = 0;
	for (int y = 0; y < ch; ++y)
		for (int x = 0; x < cw; ++x)
		{
			const uint8_t* t = outlined.pixels() + size_t(h->y0 + y) * stride + size_t(h->x0 + x) * 2;
			if (t[0] == 255 && t[1] == 0 && inside < 0 && x > 1 && y > 1)
				inside = y * cw + x;
			if (t[1] > rim_cover)
				rim_cover = t[1], rim = y * cw + x;
		}
	ASSERT_GE(inside, 0);
	ASSERT_GE(rim, 0);
	// Mixes red and blue by their share of the coverage and blends over black. Fill 0.8 and rim
	// 0.4 sum to 1.2, so alpha is capped at 1 and the result is about 0.67 red and 0.33 blue. A
	// sum of zero gives black without dividing.
	auto expected = [&](int cell) {
		const uint8_t* t = outlined.pixels() + size_t(h->y0 + cell / cw) * stride + size_t(h->x0 + cell % cw) * 2;
		const float a = t[0] / 255.0f, b = t[1] / 255.0f, sum = a + b;
		const float alpha = std::min(sum, 1.0f);
		const float r = sum > 0 ? a / sum * alpha : 0, bl = sum > 0 ? b / sum * alpha : 0;
		const auto byte = [&](float v) { return uint32_t(std::lround(font_target_encode(v, srgb) * 255.0f)); };
		return (byte(r) << 16) | byte(bl);
	};
	for (int cell : {inside, rim})
	{
		const int x = int(px) + cell % cw, y = int(py) + cell / cw;
		const uint32_t want = expected(cell);
		// Screen rows count from the top while the quad was placed from the bottom, so the row is
		// flipped: in a window 600 high, y = 100 is row 499.
		const uint32_t got = screen_pixel(w, x, height - 1 - y, want);
		EXPECT_TRUE(near_colour(got, want)) << std::hex << got << " want " << want << std::dec << " at " << x << ", "
											<< y;
	}
	// Checks the prediction itself: without this, two poorly chosen texels could match the screen
	// and still prove nothing about fill or rim.
	EXPECT_EQ(expected(inside), 0xff0000u);
	EXPECT_GT(expected(rim) & 0xff, 0x80u);

	// The glyph's buffer is dropped by hand so that the wait and the runloop drain below come
	// after its release, while the device and immediate mode are still up.
	buffer = nullptr;
	OGL_environment_reset_for_tests();
	device->wait_idle();
	UTL_runloop_drain();
	GFX_immediate_mode_shutdown();
}

} // namespace
