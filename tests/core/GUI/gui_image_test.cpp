// Image, texture and placard widgets on the recording device, and the interface palette: cell
// and aspect arithmetic of the minimum sizes, which background modes let the image count, the
// placard's text run, and how the palette image is read (bounds, undecodable files, decoding
// once).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_image.h"
#include "core/GUI/gui_images.h"
#include "core/GUI/gui_palette.h"
#include "core/GUI/gui_placard.h"
#include "core/GUI/gui_providers.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_offscreen.h"
#include "core/OGL/colr.h"
#include "core/TEX/TEX_writers.h"
#include "core/ui/wmgr.h"
#include "kit/draw_log.h"
#include "kit/drawing_state.h"
#include "kit/frame_loop.h"
#include "kit/gfx_fake.h"
#include "kit/gui_reset.h"
#include "kit/gui_test_providers.h"
#include "kit/temp_dir.h"

namespace {

void gimg_no_subscriptions(OGL_offscreen_category, OGL_offscreen_watcher, const char*, UTL_continuation_group*) {}

// An RGB PNG of w x h pixels, row k from the bottom in rows[k % rows.size()] (0xRRGGBB).
void gimg_write_png(const std::string& path, int w, int h, const std::vector<uint32_t>& rows)
{
	std::vector<uint8_t> px(size_t(w) * h * 4);
	for (int y = 0; y < h; ++y)
		for (int x = 0; x < w; ++x)
		{
			const uint32_t c = rows[size_t(y) % rows.size()];
			uint8_t* p = &px[(size_t(y) * w + x) * 4];
			p[0] = uint8_t(c >> 16), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c), p[3] = 255;
		}
	TEX_image_desc desc;
	desc.format = gfx_render_surface_format::rgba8;
	desc.width = w;
	desc.height = h;
	ASSERT_TRUE(TEX_save_png(path, desc, px.data(), png_origin_bottom)) << path;
}

// Answers one image and one cell.
struct gimg_provider : gui_image_provider
{
	std::string name;
	int x = 0, y = 0, nx = 1, ny = 1;
	void get_image(int, std::string& out) override { out = name; }
	void get_subimage(int, int& cx, int& cy, int& cnx, int& cny) override
	{
		cx = x, cy = y, cnx = nx, cny = ny;
	}
};

uint32_t gimg_rgb(const float* c)
{
	auto b = [](float v) { return uint32_t(std::lround(v * 255.0f)); };
	return b(c[0]) << 16 | b(c[1]) << 8 | b(c[2]);
}

// The recording device and a draw context, the GUI reset around each test, images on disk in a
// temporary folder at a pixel multiplier of 1.
class GuiImageWidgets : public skv_test::gui_test
{
protected:
	skv_test::fake_device device;
	skv_test::fake_command_buffer cb{device.get_root_queue(), &device};
	bool device_current = (gfx_logical_device::set_tls_device(&device), device.streaming_alignment = 4, true);
	skv_test::drawing_state gl;
	OGL_offscreen_subscribe_fn old_subscriber = OGL_set_offscreen_subscriber(gimg_no_subscriptions);
	OGL_draw_context dc;
	float multiplier = MACIBM_get_pixel_multiplier();
	skv_test::temp_dir dir;
	std::string wide, small;  // 200 x 100 and 40 x 30
	gui_widget root{nullptr, 0};

	void SetUp() override
	{
		gui_test::SetUp();
		MACIBM_set_pixel_multiplier(1.0f);
		skv_test::start_recorded_drawing(device, cb, dc);
		wide = dir / "wide.png";
		small = dir / "small.png";
		gimg_write_png(wide, 200, 100, {0x336699});
		gimg_write_png(small, 40, 30, {0x993366});
	}
	void TearDown() override
	{
		dc.vbo().reset();
		dc.stop_using_ctx();
		dc.vbo().reset();
		gui_test::TearDown();
		MACIBM_set_pixel_multiplier(multiplier);
		skv_test::stop_recorded_drawing(device, old_subscriber);
	}
	// What one draw of w drew; with_bounds false draws without bounds, so the widget takes its own.
	std::vector<std::string> drawn(gui_widget& w, const std::string& prefix, bool with_bounds = true)
	{
		skv_test::draw_log log(&cb);
		// The log reads the whole command buffer: only what this draw added counts.
		const size_t earlier = log.lines_starting(prefix).size();
		int b[4];
		w.get_bounds(b);
		w.draw(&dc, with_bounds ? b : nullptr, with_bounds ? b : nullptr);
		dc.stop_using_ctx();
		dc.start_using_ctx();
		std::vector<std::string> lines = log.lines_starting(prefix);
		lines.erase(lines.begin(), lines.begin() + std::ptrdiff_t(earlier));
		return lines;
	}
};

struct gimg_size_case
{
	const char* what;
	int x, nx, ny;
	gui_aspect_control_t aspect;
	float factor;
	int width;  // asked of minimum_height
	int min_w, min_h;
};

} // namespace

TEST_F(GuiImageWidgets, MinimumSizesFollowTheCellTheAspectAndTheFactor)
{
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const gimg_size_case cases[] = {
		{"whole image", 0, 1, 1, 0, 1.0f, 0, 200, 100},
		{"cell 1 of 4 columns is a quarter wide", 1, 4, 1, 0, 1.0f, 0, 50, 100},
		{"two rows halve the height", 0, 1, 2, 0, 1.0f, 0, 200, 50},
		{"aspect keeps 2:1 at width 50", 0, 1, 1, 1, 1.0f, 50, 200, 25},
		{"aspect of a quarter cell (50 x 100) at width 50", 1, 4, 1, 2, 1.0f, 50, 50, 100},
		{"factor 1.5", 0, 1, 1, 0, 1.5f, 0, 300, 150},
		// Unsound inputs give sizes, not undefined conversions or divisions by zero.
		{"a NaN factor measures 0", 0, 1, 1, 0, nan, 0, 0, 0},
		{"a huge factor stays an int", 0, 1, 1, 0, 1e30f, 0, 1073741823, 1073741823},
		{"no columns count as one", 0, 0, -3, 0, 1.0f, 0, 200, 100},
	};
	for (const gimg_size_case& c : cases)
	{
		SCOPED_TRACE(c.what);
		gimg_provider p;
		p.name = wide;
		p.x = c.x, p.nx = c.nx, p.ny = c.ny;
		gui_image img(5, &p, &root, 3, 3, c.aspect, false, false);
		img.set_size_factor(c.factor);
		int w = -1, h = -1;
		img.minimum_width(w);
		img.minimum_height(c.width, h);
		EXPECT_EQ(w, c.min_w);
		EXPECT_EQ(h, c.min_h);
		EXPECT_EQ(img.debug_name(), wide);
	}
}

TEST_F(GuiImageWidgets, ImagesDrawTheirCellAndMissingOnesNothing)
{
	gimg_provider p;
	p.name = wide;
	p.x = 1, p.nx = 4;
	auto* img = new gui_image(7, &p, &root, 1, 1, 0, false, true);
	EXPECT_EQ(img->get_flags(), gui_wf_clips_children);
	img->set_bounds(10, 20, 110, 220);
	// The cell (50 x 100) centred in the box.
	const std::vector<std::string> draws = drawn(*img, "draw");
	ASSERT_EQ(draws.size(), 1u);
	EXPECT_NE(draws[0].find("n54 [35 70 85 170]"), std::string::npos) << draws[0];
	// Drawn without bounds it uses its own.
	const std::vector<std::string> own = drawn(*img, "draw", false);
	ASSERT_EQ(own.size(), 1u);
	EXPECT_NE(own[0].find("n54 [35 70 85 170]"), std::string::npos) << own[0];
	// A provider naming no image, or a missing one (logged; the program goes on): nothing
	// measured, nothing drawn.
	skv_test::log_capture log;
	for (const std::string& name : {std::string(), dir / "no_such_image.png"})
	{
		p.name = name;
		int w = -1, h = -1;
		img->minimum_width(w);
		img->minimum_height(100, h);
		EXPECT_EQ(w, 0) << name;
		EXPECT_EQ(h, 0) << name;
		EXPECT_TRUE(drawn(*img, "draw").empty()) << name;
	}
	EXPECT_GE(log.count("Missing resource: " + p.name), 1);
	// Without a provider: no name, nothing drawn.
	gui_image bare(nullptr, &root, 1, 1, 0, false, false);
	EXPECT_EQ(bare.get_flags(), 0);
	EXPECT_EQ(bare.debug_name(), "");
	EXPECT_TRUE(drawn(bare, "draw").empty());
	// An owned provider goes with the image (the leak check would see it stay).
	auto* owned = new gimg_provider;
	owned->name = wide;
	delete new gui_image(owned, nullptr, 0, 0, 0, true, false);
}

TEST_F(GuiImageWidgets, TexturesMeasureTheirImage)
{
	gui_texture none(3, &root, {});
	int w = -1, h = -1;
	none.minimum_width(w);
	none.minimum_height(0, h);
	EXPECT_EQ(w, 0);
	EXPECT_EQ(h, 0);
	EXPECT_EQ(none.get_flags(), gui_wf_clips_children);
	gfx_texture_desc desc;
	desc.format = gfx_render_surface_format::rgba8;
	desc.width = 64;
	desc.height = 32;
	gui_texture tex(4, &root,
		gfx_object_handle<gfx_bindable_image>::adopt(new skv_test::fake_texture(&device, "t", desc, {})));
	tex.minimum_width(w);
	tex.minimum_height(0, h);
	EXPECT_EQ(w, 64);
	EXPECT_EQ(h, 32);
	EXPECT_TRUE(drawn(tex, "draw").empty());
}

TEST_F(GuiImageWidgets, PlacardModesDecideWhetherImageAndTextCount)
{
	OGL_font* font = gui_font_style_info(5, 3).get_main_font();
	ASSERT_TRUE(font);
	skv_test::test_text_provider tp;
	tp.text = "A placard text far wider than its image";
	const int text_w = (int)(font->measure_string(tp.text) + 3.0f);
	ASSERT_GT(text_w, 40);
	struct
	{
		bkgnd_mode_t mode;
		bool text;
		int w, h;
	} cases[] = {
		{gui_bkgnd_stretch_x, false, 40, 30},
		{gui_bkgnd_stretch_x, true, text_w, 30},
		{gui_bkgnd_stretch_y, true, 40, 30},  // the text's width does not count
		{gui_bkgnd_stretch_xy, true, text_w, 30},
		{gui_bkgnd_flood, false, 0, 0},  // the image never counts
		{gui_bkgnd_flood, true, text_w, 17},
		{gui_bkgnd_zoom, true, text_w, 17},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(std::to_string(c.mode) + (c.text ? " with text" : " without text"));
		tp.subscriptions = 0;
		gui_placard pl(9, c.text ? &tp : nullptr, small, c.mode, &root, font);
		EXPECT_EQ(tp.subscriptions, c.text ? 1 : 0);
		EXPECT_EQ(pl.get_id(), -1);
		EXPECT_EQ(pl.get_text(), c.text ? tp.text : "");
		int w = -1, h = -1;
		pl.minimum_width(w);
		pl.minimum_height(0, h);
		EXPECT_EQ(w, c.w);
		EXPECT_EQ(h, c.h);
	}
	// A short image with a text: the text line's 17.
	std::string flat = dir / "flat.png";
	gimg_write_png(flat, 40, 10, {0x808080});
	gui_placard pl(9, &tp, flat, gui_bkgnd_stretch_xy, &root, font);
	int h = -1;
	pl.minimum_height(0, h);
	EXPECT_EQ(h, 17);
	// A text change makes both minimum sizes stale.
	pl.reval_repack(gui_repack_all);
	pl.ReceiveMessage(0, 0);
	EXPECT_EQ(pl.get_repack_bits() & (gui_repack_min_width | gui_repack_min_height),
		gui_repack_min_width | gui_repack_min_height);
}

TEST_F(GuiImageWidgets, PlacardTextIsCentredInTheGuiColourOnLayerOne)
{
	OGL_font* font = gui_font_style_info(5, 3).get_main_font();
	ASSERT_TRUE(font);
	skv_test::test_text_provider tp;
	tp.text = "Ready";
	colr.col_assign(89, 0, 0, 0);
	gui_placard pl(9, &tp, small, gui_bkgnd_stretch_xy, &root, font);
	pl.set_bounds(100, 50, 300, 80);
	pl.set_opacity(0.5f);
	skv_test::draw_log log(&cb);
	pl.draw(&dc, nullptr, nullptr);
	dc.stop_using_ctx();
	dc.start_using_ctx();
	ASSERT_EQ(log.lines_starting("draw").size(), 2u);  // the background, then the text's glyphs
	const std::vector<std::string> text = log.lines_starting("text");
	ASSERT_EQ(text.size(), 1u);
	EXPECT_EQ(text[0].rfind("text L1 ", 0), 0u) << text[0];
	EXPECT_NE(text[0].find(" c89 e89 a0.5 "), std::string::npos) << text[0];
	EXPECT_NE(text[0].find("(200, "), std::string::npos) << text[0];
	EXPECT_NE(text[0].find(" w197 j1 \"Ready\""), std::string::npos) << text[0];
	// Colour 89 is now palette colour 3, the light text of the bands.
	const colr_class::rgb c = colr.get(89);
	const float rgb[3] = {c.r, c.g, c.b};
	EXPECT_EQ(gimg_rgb(rgb), 0xeef0f3u);
	// No text: the background alone.
	tp.text.clear();
	EXPECT_TRUE(drawn(pl, "text").empty());
	// A missing background is logged and measured as nothing; the text still draws.
	skv_test::log_capture missing_log;
	tp.text = "Ready";
	const std::string missing = dir / "no_such_placard.png";
	gui_placard bare(9, &tp, missing, gui_bkgnd_stretch_xy, &root, font);
	bare.set_bounds(100, 50, 300, 80);
	int h = -1;
	bare.minimum_height(0, h);
	EXPECT_EQ(h, 17);
	EXPECT_EQ(drawn(bare, "text").size(), 1u);
	EXPECT_GE(missing_log.count("Missing resource: " + missing), 1);
}

// ---- palette ----

TEST_F(GuiImageWidgets, PaletteReadsTheMiddleOfEachBandOnce)
{
	static const uint32_t bands[8] = {0x2f72c4, 0x1c1f24, 0x5e6570, 0xeef0f3, 0xd08a2e, 0x4f9f5a, 0xc0463d, 0xffffff};
	gui_set_color(3);
	gui_set_color(3);
	EXPECT_EQ(gui_palette_decode_count(), 1);
	const float* p = gui_palette_colors();
	for (int k = 0; k < 8; ++k)
		EXPECT_EQ(gimg_rgb(p + 3 * k), bands[k]) << "colour " << k;
	for (int k = 0; k < 8; ++k)
	{
		gui_set_color(k);
		const colr_class::rgb c = colr.get(89);
		const float rgb[3] = {c.r, c.g, c.b};
		EXPECT_EQ(gimg_rgb(rgb), bands[k]) << "colour " << k;
	}
	// Outside 0..7 nothing changes.
	for (int k : {-1, 8, 1000})
	{
		gui_set_color(k);
		const colr_class::rgb c = colr.get(89);
		const float rgb[3] = {c.r, c.g, c.b};
		EXPECT_EQ(gimg_rgb(rgb), bands[7]) << k;
	}
	EXPECT_EQ(gui_palette_decode_count(), 1);
}

TEST_F(GuiImageWidgets, PaletteImagesThatAreSmallOrBrokenStayInBounds)
{
	// Rows 0..7 from the bottom each in their own colour.
	const std::vector<uint32_t> rows = {0x000001, 0x000002, 0x000003, 0x000004, 0x000005, 0x000006, 0x000007,
		0x000008};
	struct
	{
		const char* what;
		int w, h;
		std::vector<uint32_t> expected;
	} cases[] = {
		{"one pixel wide, eight high: row k", 1, 8, rows},
		{"two wide, three high: the first row", 2, 3, std::vector<uint32_t>(8, 0x000001)},
		{"thirty-two by sixty-four: the band middles", 32, 64,
			{0x000005, 0x000005, 0x000005, 0x000005, 0x000005, 0x000005, 0x000005, 0x000005}},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		const std::string path = dir / "palette_case.png";
		gimg_write_png(path, c.w, c.h, rows);
		gui_palette_reset_for_tests(path);
		const float* p = gui_palette_colors();
		for (int k = 0; k < 8; ++k)
			EXPECT_EQ(gimg_rgb(p + 3 * k), c.expected[size_t(k)]) << "colour " << k;
	}

	// Not an image: eight white colours and one log line.
	const std::string junk = dir / "junk.png";
	std::ofstream(junk) << "this is no image at all";
	for (const std::string& path : {junk, std::string(dir / "absent.png")})
	{
		skv_test::log_capture log;
		gui_palette_reset_for_tests(path);
		gui_set_color(2);
		const float* p = gui_palette_colors();
		for (int k = 0; k < 8; ++k)
			EXPECT_EQ(gimg_rgb(p + 3 * k), 0xffffffu) << path << " colour " << k;
		EXPECT_EQ(log.count("Could not decode the interface palette " + path), 1);
		EXPECT_EQ(gui_palette_decode_count(), 1);
	}
}
