// Interface images, their plots, the scrollbar and the static text on the recording device:
// density resolution, the per-frame cache, padded sheets with their shadow, nine-slice geometry as
// written into the draw context, scrollbar arithmetic and the text widget's measures and runs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_images.h"
#include "core/GUI/gui_packer.h"
#include "core/GUI/gui_plot_resource.h"
#include "core/GUI/gui_scrollbar.h"
#include "core/GUI/gui_text.h"
#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_immediate.h"
#include "core/OGL/OGL_legacy_shader.h"
#include "core/OGL/OGL_offscreen.h"
#include "core/TEX/TEX_decoders.h"
#include "core/TEX/TEX_obj.h"
#include "core/TEX/TEX_writers.h"
#include "core/files/UTL_resource.h"
#include "core/files/ymap.h"
#include "core/gfx/gfx_immediate.h"
#include "core/gfx/gfx_texture.h"
#include "core/ui/mnw.h"
#include "core/ui/wmgr.h"
#include "kit/alerts.h"
#include "kit/death.h"
#include "kit/drawing_state.h"
#include "kit/frame_loop.h"
#include "kit/gfx_fake.h"
#include "kit/gui_recorded.h"
#include "kit/gui_reset.h"
#include "kit/gui_test_providers.h"
#include "kit/temp_dir.h"

namespace {


// An RGBA PNG of w x h pixels on disk, every pixel the given colour.
void img_write_png(const std::string& path, int w, int h, uint32_t rgba)
{
	std::vector<uint8_t> px(size_t(w) * h * 4);
	for (size_t i = 0; i < px.size(); i += 4)
		for (int c = 0; c < 4; ++c)
			px[i + c] = uint8_t(rgba >> (24 - 8 * c));
	TEX_image_desc desc;
	desc.format = gfx_render_surface_format::rgba8;
	desc.width = w;
	desc.height = h;
	ASSERT_TRUE(TEX_save_png(path, desc, px.data(), png_origin_top)) << path;
}

// The recording device with the legacy 2D states, a fresh drawing state and a draw context, the
// GUI reset around each test and the pixel multiplier put back.
class GuiImages : public skv_test::gui_recorded<>
{
protected:
	float multiplier = MACIBM_get_pixel_multiplier();

	void SetUp() override
	{
		gui_recorded::SetUp();
	}
	void TearDown() override
	{
		MACIBM_set_pixel_multiplier(multiplier);
		gui_recorded::TearDown();
	}

	// The most recent draw call's vertices (x, y, s, t) and indices relative to its first vertex.
	void last_chunk(std::vector<float>& v, std::vector<unsigned>& idx)
	{
		const auto& calls = dc.vbo().pending();
		ASSERT_FALSE(calls.empty());
		const OGL_sub_vbo::draw_call_t& c = calls.back();
		const auto* vf = reinterpret_cast<const float*>(uintptr_t(c.vertices.buffer + c.vertices.offset));
		v.assign(vf, vf + 4 * c.vertex_count);
		idx.clear();
		if (c.index_count)
		{
			const auto* ip = reinterpret_cast<const uint32_t*>(uintptr_t(c.indices.buffer + c.indices.offset)) + c.first;
			unsigned lo = ~0u;
			for (uint32_t i = 0; i < c.index_count; ++i)
				lo = std::min(lo, ip[i]);
			for (uint32_t i = 0; i < c.index_count; ++i)
				idx.push_back(ip[i] - lo);
		}
	}
};

// Every pending call's vertices (x, y, s, t) in order.
std::vector<float> img_all_vertices(OGL_draw_context& dc)
{
	std::vector<float> v;
	for (const OGL_sub_vbo::draw_call_t& c : dc.vbo().pending())
	{
		const auto* vf = reinterpret_cast<const float*>(uintptr_t(c.vertices.buffer + c.vertices.offset));
		v.insert(v.end(), vf, vf + 4 * c.vertex_count);
	}
	return v;
}

struct resolution_case
{
	float p;
	const char* name;
	const char* path;
	int high_density;
	float scale;
};

}  // namespace

TEST_F(GuiImages, DensityVariantsResolveByPixelMultiplier)
{
	// density_probe comes plain, "@1.5x" and "@2x"; scrollbar_v plain only.
	const resolution_case cases[] = {
		{1.0f, "density_probe.png", "RESOURCE:density_probe.png", 0, 1.0f},
		{1.5f, "density_probe.png", "RESOURCE:density_probe@1.5x.png", 1, 1.0f / 1.5f},
		{2.0f, "density_probe.png", "RESOURCE:density_probe@2x.png", 1, 0.5f},
		// 3, 4, 2, 1: the "@2x" variant before the plain one.
		{3.0f, "density_probe.png", "RESOURCE:density_probe@2x.png", 1, 0.5f},
		{2.0f, "scrollbar_v.png", "RESOURCE:scrollbar_v.png", 0, 1.0f},
		// A base ending in "2x" names the base's image at half scale.
		{1.0f, "scrollbar_v2x.png", "RESOURCE:scrollbar_v.png", 0, 0.5f},
	};
	for (const resolution_case& c : cases)
	{
		SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.p));
		gui_images_reset_for_tests();
		MACIBM_set_pixel_multiplier(c.p);
		std::string path;
		int hd = -1;
		float scale = 0;
		ASSERT_TRUE(resource_exists(c.name, &path, &hd, &scale));
		EXPECT_EQ(path, c.path);
		EXPECT_EQ(hd, c.high_density);
		EXPECT_FLOAT_EQ(scale, c.scale);
	}
	// The record of a high-density image carries the multiplier as its scale.
	gui_images_reset_for_tests();
	MACIBM_set_pixel_multiplier(2.0f);
	res_info_t* r = fetch_resource("density_probe.png", 1, 1, 2, 0);
	ASSERT_TRUE(r);
	EXPECT_FLOAT_EQ(r->scale, 2.0f);
	EXPECT_EQ(r->width, 24);

	// Disk files resolve to themselves; "2x" alone is a name, not a density.
	MACIBM_set_pixel_multiplier(1.0f);
	skv_test::temp_dir dir;
	img_write_png(dir / "plain.png", 6, 6, 0xff0000ff);
	img_write_png(dir / "2x.png", 6, 6, 0xff0000ff);
	std::string path;
	float scale = 0;
	ASSERT_TRUE(resource_exists(dir / "plain.png", &path, nullptr, &scale));
	EXPECT_EQ(path, dir / "plain.png");
	EXPECT_FLOAT_EQ(scale, 1.0f);
	char cwd[4096];
	ASSERT_TRUE(getcwd(cwd, sizeof cwd));
	ASSERT_EQ(chdir(dir.path().c_str()), 0);
	const bool found = resource_exists("2x.png", &path, nullptr, &scale);
	ASSERT_EQ(chdir(cwd), 0);
	ASSERT_TRUE(found);
	EXPECT_FLOAT_EQ(scale, 1.0f);
	EXPECT_FALSE(resource_exists("no_such_image.png", nullptr, nullptr, nullptr));
}

TEST_F(GuiImages, CacheLoadsOncePerFrameAndPurgesUnusedImages)
{
	gui_mark_frame();
	res_info_t* a = fetch_resource("scrollbar_v.png", 1, 1, 0, 0);
	ASSERT_TRUE(a && a->texture);
	TEX_obj* tex = a->texture;
	EXPECT_EQ(fetch_resource("scrollbar_v.png", 1, 1, 0, 0), a);
	EXPECT_EQ(a->texture, tex);
	EXPECT_EQ(gui_cached_resource_count(), 1);
	EXPECT_EQ(a->width, 16);
	EXPECT_EQ(a->height, 48);
	EXPECT_EQ(a->padding, 0);
	// Fetched this frame: kept.
	gui_purge_unused();
	EXPECT_EQ(gui_cached_resource_count(), 1);
	// A frame without a fetch releases it; the next fetch loads again.
	gui_mark_frame();
	gui_purge_unused();
	EXPECT_EQ(gui_cached_resource_count(), 0);
	ASSERT_TRUE(fetch_resource("scrollbar_v.png", 1, 1, 0, 0));
	EXPECT_EQ(gui_cached_resource_count(), 1);
	// Sheets get a padding of 7 and keep the PNG's own size.
	res_info_t* sheet = fetch_resource("button_minor.png", 1, 3, 0, 0);
	ASSERT_TRUE(sheet && sheet->texture);
	EXPECT_EQ(sheet->padding, 7);
	EXPECT_EQ(sheet->width, 24);
	EXPECT_EQ(sheet->height, 72);
	// Sheet names match exactly, extension included: "slider_handle_tight" is listed without
	// ".png", so the handle image loads as a plain texture.
	res_info_t* toggle = fetch_resource("button_toggle_left.png", 1, 4, 0, 0);
	ASSERT_TRUE(toggle);
	EXPECT_EQ(toggle->padding, 7);
	res_info_t* handle = fetch_resource("slider_handle_tight.png", 1, 2, 0, 0);
	ASSERT_TRUE(handle && handle->texture);
	EXPECT_EQ(handle->padding, 0);
	// Plain images and sheets alike come and go with the screens: both live in the temporary pool.
	for (res_info_t* r : {fetch_resource("scrollbar_v.png", 1, 1, 0, 0), sheet, toggle})
	{
		gfx_object_handle<gfx_bindable_image> image = r->texture->get_bindable();
		const auto* texture = dynamic_cast<const gfx_texture*>(image.get());
		ASSERT_TRUE(texture);
		EXPECT_EQ(texture->get_desc().pool, 1u);
	}
}

TEST_F(GuiImages, MissingImagesFollowThePolicy)
{
	skv_test::log_capture log;
	{
		skv_test::recorded_alerts alerts;
		EXPECT_EQ(fetch_resource("missing_quiet.png", 1, 1, 2, 0), nullptr);
		EXPECT_EQ(fetch_resource("missing_quiet.png", 1, 1, 2, 0), nullptr);
		EXPECT_TRUE(alerts.seen.empty());
		EXPECT_EQ(fetch_resource("missing_alerted.png", 1, 1, 1, 0), nullptr);
		ASSERT_EQ(alerts.seen.size(), 1u);
		EXPECT_EQ(alerts.seen[0].mode, 3);
		EXPECT_EQ(alerts.seen[0].text[0], "Skyvane is missing a required resource:");
		EXPECT_EQ(alerts.seen[0].text[1], "missing_alerted.png");
		EXPECT_EQ(alerts.seen[0].text[3], "Be sure to include the name of the file listed above in your report.");
		// A plot of a missing image through a forgiving fetch draws nothing.
		TEX_obj* tex = reinterpret_cast<TEX_obj*>(1);
		float f[16] = {};
		plot_resource_internal_prep("missing_quiet.png", 0, 0, 0, 10, 10, 0, 0, 1, 1, 3, 3, 0, &tex, f[0], f[1], f[2],
			f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11], f[12], f[13], f[14], f[15], 2);
		EXPECT_EQ(tex, nullptr);
	}
	EXPECT_EQ(log.count("E/GUI: Missing resource: missing_quiet.png"), 1);
	// A forked child would share the process's X connection; a fresh run of the program has its own.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			fetch_resource("missing_fatal.png", 1, 1, 0, 0);
		},
		"missing_fatal.png");
}

TEST_F(GuiImages, ResolvedPathsResolveToThemselvesAndSheetsNeedAPng)
{
	// A path the cache holds resolves to itself, at the record's scale.
	ASSERT_NE(fetch_resource("palette.png", 1, 1, 2, 0), nullptr);
	std::string path;
	ASSERT_TRUE(gui_resource_exists("palette.png", &path));
	EXPECT_EQ(path.rfind("RESOURCE:", 0), 0u) << path;
	std::string again;
	int high_density = -1;
	float scale = 0;
	ASSERT_TRUE(resource_exists(path, &again, &high_density, &scale));
	EXPECT_EQ(again, path);
	EXPECT_EQ(high_density, 0);
	EXPECT_EQ(scale, fetch_resource("palette.png", 1, 1, 2, 0)->scale);
	// A sheet needs a file that is there and a PNG.
	int w = -1, h = -1;
	EXPECT_EQ(gui_load_texture_sheet_with_padding("RESOURCE:no_such_sheet.png", 0, 1, 1, 7, w, h, false, false),
		nullptr);
	EXPECT_EQ(gui_load_texture_sheet_with_padding("RESOURCE:French.txt", 0, 1, 1, 7, w, h, false, false), nullptr);
}

TEST_F(GuiImages, SheetsArePaddedShadowedAndJoined)
{
	// One 24 x 24 cell of the minor button, padded by 7 on every side.
	std::basic_string<unsigned char> src_px, px, joined;
	int w = 0, h = 0, pw = 0, ph = 0;
	ASSERT_TRUE(gui_build_padded_sheet("RESOURCE:button_minor.png", 1, 3, 7, false, false, 0.3f, px, w, h, pw, ph));
	EXPECT_EQ(w, 24);
	EXPECT_EQ(h, 72);
	EXPECT_EQ(pw, 24 + 14);
	EXPECT_EQ(ph, 72 + 6 * 7);
	{
		ymap_class view("RESOURCE:button_minor.png", 0, 0);
		unsigned char* raw = nullptr;
		TEX_image_desc desc;
		ASSERT_TRUE(TEX_load_png("button_minor.png", &view, raw, gfx_render_surface_format::rgba8, 0, 0,
			png_alpha_as_requested, desc, nullptr, true));
		src_px.assign(raw, size_t(w) * h * 4);
		std::free(raw);
	}
	auto at = [&](const std::basic_string<unsigned char>& img, int iw, int x, int y, int c) {
		return (int)img[(size_t(y) * iw + x) * 4 + c];
	};
	// Opaque pixels of every cell are where the padding puts them.
	for (int row = 0; row < 3; ++row)
		for (int y = 0; y < 24; ++y)
			for (int x = 0; x < 24; ++x)
				if (at(src_px, w, x, row * 24 + y, 3) > 35)
				{
					ASSERT_EQ(at(px, pw, 7 + x, 7 + row * 38 + y, 3), at(src_px, w, x, row * 24 + y, 3))
						<< x << "," << y << " of row " << row;
				}
	// The shadow, summed here as one two-dimensional pass over the padded alpha: for each
	// transparent pixel, the alpha 2 to the left and 3 above blurred by 9 x 9 weights / 1024 twice.
	static const int wt[9] = {11, 45, 120, 210, 252, 210, 120, 45, 11};
	auto padded_alpha = [&](int x, int y) {
		const int row = y / 38, cy = y % 38 - 7, cx = x - 7;
		if (cx < 0 || cx >= 24 || cy < 0 || cy >= 24)
			return 0;
		return at(src_px, w, cx, row * 24 + cy, 3);
	};
	auto hblur = [&](int x, int y) {
		if (y <= 0 || y >= ph - 1)
			return 0;
		int s = 0;
		for (int k = 0; k < 9; ++k)
			s += wt[k] * padded_alpha(x + k - 4, y);
		return s / 1024;
	};
	int checked = 0;
	for (int y = 0; y <= ph - 4; ++y)
		for (int x = 3; x <= pw - 2; ++x)
		{
			const int sx = x - 2, sy = y + 3;
			if (padded_alpha(x, y) != 0 || sx <= 0 || sx >= pw - 1)
				continue;
			int v = 0;
			for (int k = 0; k < 9; ++k)
				v += wt[k] * hblur(sx, sy + k - 4);
			const int s = int(float(v / 1024) * 0.3f);
			ASSERT_EQ(at(px, pw, x, y, 3), s) << x << "," << y;
			if (s > 0)
			{
				ASSERT_EQ(at(px, pw, x, y, 0) + at(px, pw, x, y, 1) + at(px, pw, x, y, 2), 0);
			}
			checked += s > 0;
		}
	EXPECT_GT(checked, 50);  // the shadow is there: right of and below the button
	EXPECT_EQ(at(px, pw, pw - 3, 20, 3) > 0, true);
	EXPECT_EQ(at(px, pw, 3, 20, 3), 0);

	// Joining clears the padding columns on that side over the whole height.
	ASSERT_TRUE(gui_build_padded_sheet("RESOURCE:button_minor.png", 1, 3, 7, false, true, 0.3f, joined, w, h, pw, ph));
	for (int y = 0; y < ph; ++y)
		for (int x = 7 + 24; x < pw; ++x)
			ASSERT_EQ(at(joined, pw, x, y, 3), 0) << x << "," << y;
	EXPECT_EQ(at(joined, pw, 6, 20, 3), at(px, pw, 6, 20, 3));
}

TEST_F(GuiImages, NineSliceIsOneChunkOfSixteenVerticesAndFiftyFourIndices)
{
	// scrollbar_v.png: one 16 x 48 cell at scale 1, no padding.
	gui_plot_resource(&dc, "scrollbar_v.png", 100, 200, 140, 400, 0, 0, 1, 1, 3, 3, 0, 51, 1.0f, 0);
	std::vector<float> v;
	std::vector<unsigned> idx;
	last_chunk(v, idx);
	ASSERT_EQ(v.size(), 16u * 4);
	ASSERT_EQ(idx.size(), 54u);
	for (int j = 0; j < 3; ++j)
		for (int i = 0; i < 3; ++i)
		{
			const unsigned c = unsigned(4 * j + i), *tri = &idx[size_t(6 * (3 * j + i))];
			EXPECT_EQ(std::vector<unsigned>(tri, tri + 6), (std::vector<unsigned>{c + 1, c, c + 4, c + 1, c + 4, c + 5}));
		}
	// Corners keep their natural size: a third of 16 (5) and of 48 (16); the middle stretches.
	const float xs[4] = {100, 105, 135, 140}, ys[4] = {200, 216, 384, 400};
	for (int j = 0; j < 4; ++j)
		for (int i = 0; i < 4; ++i)
		{
			EXPECT_FLOAT_EQ(v[size_t(4 * (4 * j + i))], xs[i]);
			EXPECT_FLOAT_EQ(v[size_t(4 * (4 * j + i)) + 1], ys[j]);
		}
	EXPECT_FLOAT_EQ(v[2], 0.0f);
	EXPECT_NEAR(v[4 * 1 + 2], 5.0f / 16.0f, 1e-6);
	EXPECT_NEAR(v[4 * 15 + 3], 1.0f, 1e-6);
	// A second plot of the same image may join the first call: the call then draws both whole.
	gui_plot_resource(&dc, "scrollbar_v.png", 0, 0, 40, 100, 0, 0, 1, 1, 3, 3, 0, 51, 1.0f, 0);
	uint32_t indices = 0;
	for (const OGL_sub_vbo::draw_call_t& c : dc.vbo().pending())
		indices += c.index_count;
	EXPECT_EQ(indices, 108u);
}

TEST_F(GuiImages, RegionPlotMapsImagePointsOntoTheBox)
{
	// scrollbar_v.png: 16 x 48 at scale 1; the region (0, 12)-(8, 48) is its upper left part.
	gui_plot_resource_region(&dc, "scrollbar_v.png", 10, 20, 30, 60, 0, 12, 8, 48, 0);
	std::vector<float> v;
	std::vector<unsigned> idx;
	last_chunk(v, idx);
	const std::vector<float> want = {
		10, 20, 0, 0.25f,  //
		10, 60, 0, 1,      //
		30, 60, 0.5f, 1,   //
		30, 20, 0.5f, 0.25f,
	};
	ASSERT_EQ(v.size(), want.size());
	for (size_t i = 0; i < want.size(); ++i)
		EXPECT_FLOAT_EQ(v[i], want[i]) << i;
	EXPECT_EQ(idx, (std::vector<unsigned>{0, 1, 2, 0, 2, 3}));
}

TEST_F(GuiImages, TilesRepeatTheMiddleThirdBetweenCaps)
{
	// scrollbar_thumb_v.png: 16 x 48, thirds of 16. A 100-point box: caps of 16, four middles,
	// 4 points left empty.
	gui_vertical_tile(&dc, "scrollbar_thumb_v.png", 10, 0, 26, 100, 0, 0, 1, 1, 1.0f);
	std::vector<float> v = img_all_vertices(dc);
	ASSERT_EQ(v.size(), 6u * 4 * 4);
	const float want_y[6][2] = {{0, 16}, {16, 32}, {32, 48}, {48, 64}, {64, 80}, {80, 96}};
	const float want_t[6][2] = {{0, 1.f / 3}, {1.f / 3, 2.f / 3}, {1.f / 3, 2.f / 3}, {1.f / 3, 2.f / 3},
		{1.f / 3, 2.f / 3}, {2.f / 3, 1}};
	for (int q = 0; q < 6; ++q)
	{
		const float* p = &v[size_t(16 * q)];
		EXPECT_FLOAT_EQ(p[1], want_y[q][0]) << q;
		EXPECT_FLOAT_EQ(p[5], want_y[q][1]) << q;
		EXPECT_NEAR(p[3], want_t[q][0], 1e-6) << q;
		EXPECT_NEAR(p[7], want_t[q][1], 1e-6) << q;
		EXPECT_FLOAT_EQ(p[0], 10);
		EXPECT_FLOAT_EQ(p[8], 26);
	}
	// An image under three points has no third: one stretched middle, no division by zero.
	skv_test::temp_dir dir;
	img_write_png(dir / "thin.png", 2, 8, 0xffffffff);
	gui_horizontal_tile(&dc, dir / "thin.png", 0, 0, 50, 8, 0, 0, 1, 1, 1.0f);
	std::vector<unsigned> idx;
	last_chunk(v, idx);
	ASSERT_GE(v.size(), 3u * 16);
	const float* caps = &v[v.size() - 48];
	EXPECT_FLOAT_EQ(caps[0], 0);        // bottom cap 0..1
	EXPECT_FLOAT_EQ(caps[16], 1);       // the middle stretched from 1
	EXPECT_FLOAT_EQ(caps[16 + 8], 49);  // to 49
	EXPECT_FLOAT_EQ(caps[32], 49);      // the top cap 49..50
}

TEST_F(GuiImages, SimpleScrollbarAndDepthPlot)
{
	skv_test::test_scroll_provider p;
	gui_simple_scrollbar bar(true, &p, 1, nullptr, &g_pln_theme);
	bar.set_bounds(0, 0, 16, 200);
	bar.draw(&dc, nullptr, nullptr);
	EXPECT_TRUE(dc.vbo().pending().empty());
	// The thumb from value x 200 / 200, along y upright and along x across.
	gui_simple_scrollbar across(false, &p, 1, nullptr, &g_pln_theme);
	across.set_bounds(0, 0, 200, 16);
	p.range = 100, p.page = 100, p.value = 50;
	for (gui_simple_scrollbar* b : {&bar, &across})
	{
		const int axis = b == &bar ? 1 : 0;
		b->draw(&dc, nullptr, nullptr);
		std::vector<float> v;
		std::vector<unsigned> idx;
		last_chunk(v, idx);
		ASSERT_EQ(v.size(), 16u * 4);
		EXPECT_FLOAT_EQ(v[size_t(axis)], 50) << axis;
		EXPECT_FLOAT_EQ(v[4 * (axis ? 12 : 3) + size_t(axis)], 150) << axis;
	}
	int w = 0, h = 0;
	bar.minimum_width(w);
	bar.minimum_height(16, h);
	EXPECT_EQ(w, 16);
	EXPECT_EQ(h, 40);

	// The depth form draws at once through the shared sub-buffer: 16 vertices of x, y, z, s, t.
	gui_plot_resource_with_depth("scrollbar_v.png", 0, 0, 40, 100, 0.5f, 0, 0, 1, 1, 3, 3, 0, 51, 1.0f, 0);
	EXPECT_TRUE(g_vbo.pending().empty());
	EXPECT_EQ(g_vbo.get_format().stride(), 20u);
}

TEST_F(GuiImages, PlacementsAndAspectControlPlaceTheCell)
{
	struct placement_case
	{
		pos_t x_pos, y_pos;
		gui_aspect_control_t aspect;
		int l, b, r, t;
		int want[4];
	};
	// A 16 x 48 cell (aspect 1/3).
	const placement_case cases[] = {
		// Natural size even in a smaller box: start, centre, end.
		{0, 0, 0, 10, 10, 20, 20, {10, 10, 26, 58}},
		{1, 1, 0, 0, 0, 100, 100, {42, 26, 58, 74}},
		{2, 2, 0, 0, 0, 100, 100, {84, 52, 100, 100}},
		// Fit in a box of twice the cell's aspect: full height, half width, centred.
		{3, 3, 1, 0, 0, 40, 60, {10, 0, 30, 60}},
		// Cover: full width, overflowing height, centred.
		{3, 3, 2, 0, 0, 40, 60, {0, -30, 40, 90}},
		// A box of the cell's own aspect: fit and cover both fill it.
		{3, 3, 1, 0, 0, 20, 60, {0, 0, 20, 60}},
		{3, 3, 2, 0, 0, 20, 60, {0, 0, 20, 60}},
	};
	for (const placement_case& c : cases)
	{
		SCOPED_TRACE(::testing::Message() << c.x_pos << "/" << c.y_pos << "/" << c.aspect);
		int out[4];
		gui_calc_textured_bounds("scrollbar_v.png", c.l, c.b, c.r, c.t, 0, 0, 1, 1, c.x_pos, c.y_pos, c.aspect, out);
		EXPECT_EQ(std::vector<int>(out, out + 4), std::vector<int>(c.want, c.want + 4));
	}
}

TEST_F(GuiImages, PaletteSwatchSamplesItsBand)
{
	for (auto [k, want] : std::vector<std::pair<int, float>>{{0, 0.0625f}, {7, 0.9375f}, {9, 1.0f}})
	{
		gui_color_rect(&dc, k, 0, 0, 10, 10);
		const OGL_sub_vbo::draw_call_t& c = dc.vbo().pending().back();
		const auto* vf = reinterpret_cast<const float*>(uintptr_t(c.vertices.buffer + c.vertices.offset)) +
						 4 * (c.first + c.vertex_count - 4);
		for (int i = 0; i < 4; ++i)
		{
			EXPECT_FLOAT_EQ(vf[4 * i + 2], 0.875f);
			EXPECT_FLOAT_EQ(vf[4 * i + 3], want) << k;
		}
	}
}

TEST_F(GuiImages, TruncationKeepsWholeCharactersAndTheEllipsis)
{
	OGL_font* font = font_from_enum(5);
	ASSERT_TRUE(font);
	ASSERT_GT(font->measure_string("abcdef"), 20.0f);
	std::string s = "abcdef";
	EXPECT_EQ(gui_truncate_text_to_fit(&s, font, font->measure_string("abcdef")), font->measure_string("abcdef"));
	EXPECT_EQ(s, "abcdef");
	EXPECT_EQ(gui_truncate_text_to_fit(std::string("abcdef"), font, font->measure_string("abc...")), "abc...");
	EXPECT_EQ(gui_truncate_text_to_fit(std::string("abcdef"), font, font->measure_string("...")), "...");
	// Even an ellipsis too wide stays, and its width is returned.
	s = "abcdef";
	EXPECT_GT(gui_truncate_text_to_fit(&s, font, 1.0f), 1.0f);
	EXPECT_EQ(s, "...");
	// Multi-byte characters go whole at every width.
	const std::string accents = "\xc3\xa9\xc3\xa9\xc3\xa9";
	for (float width = 0; width < font->measure_string(accents); width += 1.0f)
	{
		const std::string t = gui_truncate_text_to_fit(accents, font, width);
		ASSERT_TRUE(t == "..." || t == "\xc3\xa9..." || t == "\xc3\xa9\xc3\xa9...") << width << ": " << t;
	}
}

TEST_F(GuiImages, ScrollbarThumbPagingAndDragging)
{
	// A 30-point track image (thirds of 10) and the 16-point arrow buttons.
	skv_test::temp_dir dir;
	img_write_png(dir / "track30.png", 16, 30, 0x808080ff);
	const std::string track = dir / "track30.png";
	gui_theme theme = g_pln_theme;
	theme.scrollbar_v = track.c_str();
	skv_test::test_scroll_provider p;
	gui_scrollbar bar(1, &p, 1, nullptr, &theme);
	bar.set_bounds(0, 0, 16, 232);  // buttons of 16: the track runs from 16 to 216
	int w = 0;
	bar.minimum_width(w);
	EXPECT_EQ(w, 16);

	struct thumb_case
	{
		float range, page;
		int length;
	};
	for (const thumb_case& c : {thumb_case{90, 10, 30}, thumb_case{10, 90, 180}, thumb_case{25, 175, 170}})
	{
		p.range = c.range, p.page = c.page, p.value = 0;
		int sp[4];
		ASSERT_TRUE(bar.get_splits(sp));
		EXPECT_EQ(sp[0], 16);
		EXPECT_EQ(sp[3], 216);
		EXPECT_EQ(sp[1], 16);
		EXPECT_EQ(sp[2] - sp[1], c.length) << c.range << "/" << c.page;
	}

	// Paging: track after the thumb + page, increment button + a tenth; clamped to 0..range.
	p.range = 90, p.page = 10, p.value = 0;
	bar.click_down(8, 100, 0, 1);
	EXPECT_EQ(bar.get_active_part(), 3);
	EXPECT_FLOAT_EQ(p.value, 10);
	bar.click_up(8, 100, 0);
	bar.click_down(8, 220, 0, 1);
	EXPECT_FLOAT_EQ(p.value, 11);
	bar.click_down(8, 5, 0, 1);
	EXPECT_FLOAT_EQ(p.value, 10);
	p.value = 88;  // the thumb runs from 182 to 212
	bar.click_down(8, 214, 0, 1);
	EXPECT_FLOAT_EQ(p.value, 90);
	p.value = 0.5f;
	bar.click_down(8, 3, 0, 1);
	EXPECT_FLOAT_EQ(p.value, 0);

	// The whole free travel (200 - 30) moves the value by the range.
	int sp[4];
	ASSERT_TRUE(bar.get_splits(sp));
	bar.click_down(8, float(sp[1] + 5), 0, 1);
	EXPECT_EQ(bar.get_active_part(), 2);
	bar.click_drag(8, float(sp[1] + 5 + 170), 0);
	EXPECT_FLOAT_EQ(p.value, 90);
	bar.click_up(8, 0, 0);
	EXPECT_EQ(bar.get_active_part(), -1);

	// Nothing to scroll: no splits, no drawing, no scrolling.
	p.range = 0, p.value = 0;
	EXPECT_FALSE(bar.get_splits(sp));
	const size_t calls = dc.vbo().pending().size();
	bar.draw(&dc, nullptr, nullptr);
	EXPECT_EQ(dc.vbo().pending().size(), calls);
	bar.click_down(8, 100, 0, 1);
	EXPECT_FLOAT_EQ(p.value, 0);
}

TEST_F(GuiImages, HorizontalScrollbarPagesBackAndSetsTheCursorOnItsThumb)
{
	skv_test::test_scroll_provider p;
	p.range = 90, p.page = 10, p.value = 50;
	gui_scrollbar bar(0, &p, 1, nullptr, &g_pln_theme);
	bar.set_bounds(0, 0, 300, 16);
	int thumb[4], sp[4];
	ASSERT_TRUE(bar.get_thumb_bounds_and_splits(thumb, sp));
	EXPECT_EQ(thumb[0], sp[1]);
	EXPECT_EQ(thumb[1], 0);
	EXPECT_EQ(thumb[2], sp[2]);
	EXPECT_EQ(thumb[3], 16);
	bar.draw(&dc, nullptr, nullptr);
	// The thumb's tiles, drawn last, are what the draw context still holds.
	const std::vector<float> tiles = img_all_vertices(dc);
	ASSERT_FALSE(tiles.empty());
	EXPECT_FLOAT_EQ(tiles[0], float(sp[1])) << "the thumb's first tile starts at split 1";
	EXPECT_FLOAT_EQ(tiles[1], 0);

	// The track before the thumb pages back; a drag that is not on the thumb moves nothing.
	bar.click_down(float(sp[0] + sp[1]) / 2, 8, 0, 1);
	EXPECT_EQ(bar.get_active_part(), 1);
	EXPECT_FLOAT_EQ(p.value, 40);
	EXPECT_EQ(bar.click_drag(290, 8, 0), gui_ate_it);
	EXPECT_FLOAT_EQ(p.value, 40);
	bar.click_cancel(0);
	EXPECT_EQ(bar.get_active_part(), -1);

	// A thumb drag whose content stops scrolling midway changes nothing.
	ASSERT_TRUE(bar.get_thumb_bounds_and_splits(thumb, sp));
	bar.click_down(float(thumb[0] + 2), 8, 0, 1);
	ASSERT_EQ(bar.get_active_part(), 2);
	p.range = 0;
	EXPECT_EQ(bar.click_drag(float(thumb[0] + 50), 8, 0), gui_ate_it);
	EXPECT_FLOAT_EQ(p.value, 40);
	bar.click_up(0, 0, 0);

	// The cursor: passed up unless hovered; the default with nothing to scroll; the handle on the
	// thumb, left as it was elsewhere on the bar.
	const float old_mx = mnw.mx, old_my = mnw.my;
	mouse_cursor_type c = mc_text;
	mnw.mx = 500, mnw.my = 500;
	EXPECT_EQ(bar.cursor_adjust(10, 8, &c), gui_pass_it_up);
	mnw.mx = 10, mnw.my = 8;
	EXPECT_EQ(bar.cursor_adjust(10, 8, &c), gui_ate_it);
	EXPECT_EQ(c, mc_default) << "nothing to scroll";
	p.range = 90;
	ASSERT_TRUE(bar.get_thumb_bounds_and_splits(thumb, sp));
	c = mc_text;
	EXPECT_EQ(bar.cursor_adjust(float(sp[0] + 1), 8, &c), gui_ate_it);
	EXPECT_EQ(c, mc_text);
	EXPECT_EQ(bar.cursor_adjust(float(thumb[2]), 8, &c), gui_ate_it);
	EXPECT_EQ(c, mc_handle) << "the thumb's edge counts";
	mnw.mx = old_mx, mnw.my = old_my;

}

TEST_F(GuiImages, TextMeasuresJustifiesAndLayersItsRuns)
{
	skv_test::test_text_provider p;
	p.text = "Choose where Skyvane goes";
	gui_text label(7, &p, 5, 3, nullptr, false);
	EXPECT_EQ(p.subscriptions, 1);
	OGL_font* font = font_from_enum(5);
	ASSERT_TRUE(font);
	const int pad = label.calc_hpad();
	int w = 0;
	label.minimum_width(w);
	EXPECT_EQ(w, 10 + 2 * pad);  // wrapping ignores the text's width
	label.m_wrapping = false;
	// Without wrapping the text's width counts, rounded up; centred, to an even width: 37.2 and
	// 36.6 both give 38. The digits of DejaVu Sans at 10 pixels are 6 pixels wide, 0.6 at a scale
	// of 10: 62 of them measure 37.2 and 61 measure 36.6.
	OGL_font digits(2);
	digits.clear("RESOURCE:DejaVuSans.ttf", 1.0f, 10.0f);
	label.m_style.cached_main_font = &digits;
	const int digits_pad = label.calc_hpad();
	const struct
	{
		int count;
		float measured;
		int centred, left;
	} widths[] = {{62, 37.2f, 38, 38}, {61, 36.6f, 38, 37}};
	for (const auto& r : widths)
	{
		p.text = std::string(r.count, '0');
		ASSERT_NEAR(digits.measure_string(p.text), r.measured, 1e-4f);
		label.m_just = 1;
		label.minimum_width(w);
		EXPECT_EQ(w, r.centred + 2 * digits_pad) << r.measured << " centred";
		label.m_just = 0;
		label.minimum_width(w);
		EXPECT_EQ(w, r.left + 2 * digits_pad) << r.measured << " left";
	}
	label.m_style.cached_main_font = font;
	label.m_just = 1;
	// A changed text makes layout measure again.
	label.reval_repack(gui_repack_all);
	label.ReceiveMessage(0, 0);
	EXPECT_EQ(label.get_repack_bits() & (gui_repack_min_width | gui_repack_min_height),
		gui_repack_min_width | gui_repack_min_height);

	// Bottom-justified wrapped lines end at the bottom of the box; no underlay draws layer 1 only.
	struct run
	{
		int layer;
		float y;
	};
	std::vector<run> runs;
	OGL_draw_context::set_flush_text_hook(
		[&](int layer, const OGL_draw_context::font_choice_t&, const OGL_draw_context::font_call_t& call) {
			runs.push_back({layer, call.y});
		});
	label.m_wrapping = true;
	label.m_just = 0;
	label.m_vjust = 2;
	p.text = "Choose where Skyvane goes and how much room it may take on the disk";
	label.set_bounds(0, 100, 120, 300);
	label.draw(&dc, nullptr, nullptr);
	dc.stop_using_ctx();
	dc.start_using_ctx();
	ASSERT_EQ(runs.size(), 1u);
	EXPECT_EQ(runs[0].layer, 1);
	const int lines = font->get_line_count(p.text, 120.0f);
	ASSERT_GT(lines, 1);
	// The last line's box (one line height below its top, the first at ascent above the baseline).
	const float last_bottom = runs[0].y + font->get_line_ascent() - font->get_line_height() * float(lines);
	EXPECT_LE(last_bottom, 100.0f);
	EXPECT_GT(last_bottom, 99.0f);

	// With an underlay: layer 0 at the offset, then layer 1.
	runs.clear();
	label.m_style.underlay_font = 5;
	label.m_style.underlay_alpha = 0.5f;
	label.m_style.underlay_offset_y = -1.0f;
	label.draw(&dc, nullptr, nullptr);
	dc.stop_using_ctx();
	dc.start_using_ctx();
	ASSERT_EQ(runs.size(), 2u);
	EXPECT_EQ(runs[0].layer, 0);
	EXPECT_EQ(runs[1].layer, 1);
	EXPECT_FLOAT_EQ(runs[0].y, runs[1].y - 1.0f);

	// Vertically centred: the font's aligned baseline for the box, and a minimum height of whole
	// aligned lines without padding.
	runs.clear();
	label.m_style.underlay_font = -1;
	label.m_style.cached_underlay_font = nullptr;
	label.m_vjust = 1;
	label.draw(&dc, nullptr, nullptr);
	dc.stop_using_ctx();
	dc.start_using_ctx();
	OGL_draw_context::set_flush_text_hook(nullptr);
	ASSERT_EQ(runs.size(), 1u);
	EXPECT_FLOAT_EQ(runs[0].y, font->aligned_y_for_box(100.0f, 300.0f));
	int centred_h = 0;
	label.minimum_height(120, centred_h);
	EXPECT_EQ(centred_h, (int)std::ceil(font->get_minimum_height_for_aligned_text() * (float)lines));

	// A style without a valid font draws and measures nothing.
	gui_text bad(8, &p, 99, 3, nullptr, false);
	bad.m_wrapping = false;
	bad.minimum_width(w);
	EXPECT_EQ(w, 10);
	int h = -1;
	bad.minimum_height(100, h);
	EXPECT_EQ(h, 0);
	bad.draw(&dc, nullptr, nullptr);
	const size_t pending = dc.vbo().pending().size();
	gui_draw_styled_text_no_wrap(&dc, &bad.m_style, 0, 0, "nothing", 0.0f, 50.0f, 0, 1.0f);
	EXPECT_EQ(dc.vbo().pending().size(), pending);
}

TEST_F(GuiImages, PackerBackgroundBoundsTheMinimumSize)
{
	// The image is 16 x 48: two thirds plus one are 11 and 33; the paddings alone give 5 x 3.
	const struct
	{
		int mode; // -1: no mode property
		int w, h;
	} cases[] = {{gui_bkgnd_stretch_x, 11, 48}, {gui_bkgnd_stretch_y, 16, 33}, {gui_bkgnd_stretch_xy, 11, 33},
		{gui_bkgnd_zoom, 11, 33}, {-1, 11, 33}, {gui_bkgnd_flood, 5, 3}};
	for (const auto& c : cases)
	{
		gui_packer p("scrollbar_v.png", c.mode < 0 ? gui_bkgnd_flood : gui_enum_t(c.mode), nullptr, "bkgnd");
		if (c.mode < 0)
			p.clear_property(gui_bkgnd_mode);
		p.set_padding(5, 3);
		int w = 0, h = 0;
		p.get_minimum_width(w);
		p.get_minimum_height(w, h);
		EXPECT_EQ(w, c.w) << c.mode;
		EXPECT_EQ(h, c.h) << c.mode;
	}
	EXPECT_EQ(gui_resource_y("scrollbar_v.png", 1, 1, 0), 48);
	EXPECT_EQ(gui_resource_x("no_such_image.png", 1, 1, 2), 0);

	// One nine-slice chunk for a background; nothing for a mode outside the background values or
	// for a packer without an image.
	auto vertices = [&] {
		size_t n = 0;
		for (const OGL_sub_vbo::draw_call_t& c : dc.vbo().pending())
			n += c.vertex_count;
		return n;
	};
	const size_t before = vertices();
	gui_plot_bkgnd(&dc, "scrollbar_v.png", gui_position_fill, 0, 0, 100, 100, 1.0f);
	gui_packer plain("", gui_bkgnd_stretch_xy, nullptr, "plain");
	const int box[4] = {0, 0, 100, 100};
	plain.draw(&dc, box, box);
	EXPECT_EQ(vertices(), before);
	gui_packer shown("scrollbar_v.png", gui_bkgnd_zoom, nullptr, "shown");
	shown.draw(&dc, box, box);
	EXPECT_EQ(vertices(), before + 16);
	for (const bkgnd_mode_t mode : {gui_bkgnd_stretch_x, gui_bkgnd_stretch_y, gui_bkgnd_stretch_xy, gui_bkgnd_flood})
	{
		const size_t was = vertices();
		gui_plot_bkgnd(&dc, "scrollbar_v.png", mode, 0, 0, 100, 100, 1.0f);
		EXPECT_EQ(vertices(), was + 16) << mode;
	}
}
