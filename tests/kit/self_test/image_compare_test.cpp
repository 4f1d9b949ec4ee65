// The image comparer: per-channel tolerance and the allowed share of differing pixels; text boxes
// compared by their amount of ink only; the reference file missing, rewritten on request, and
// the shot and diff written (and named) on failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kit/image_compare.h"
#include "kit/temp_dir.h"

namespace {

ui_test::png_pixels imct_image(int w, int h, uint8_t grey)
{
	ui_test::png_pixels p;
	p.ok = true;
	p.width = w;
	p.height = h;
	p.rgba.assign(size_t(w) * h * 4, grey);
	for (size_t i = 3; i < p.rgba.size(); i += 4)
		p.rgba[i] = 255;
	return p;
}

void imct_set(ui_test::png_pixels& p, int x, int y, uint8_t r, uint8_t g, uint8_t b)
{
	uint8_t* px = &p.rgba[(size_t(y) * p.width + x) * 4];
	px[0] = r;
	px[1] = g;
	px[2] = b;
}

// A "glyph": a short bar of white at x.
void imct_glyph(ui_test::png_pixels& p, int x, int y)
{
	for (int i = 0; i < 6; ++i)
		imct_set(p, x + i, y, 255, 255, 255);
}

struct imct_env
{
	explicit imct_env(const char* v)
	{
		if (v)
			setenv("SKV_UPDATE_REFERENCE_IMAGES", v, 1);
		else
			unsetenv("SKV_UPDATE_REFERENCE_IMAGES");
	}
	~imct_env() { unsetenv("SKV_UPDATE_REFERENCE_IMAGES"); }
};

} // namespace

TEST(ImageCompare, ToleranceAndShare)
{
	const ui_test::png_pixels ref = imct_image(100, 100, 40);
	skv_test::image_compare_options o;
	o.channel_tolerance = 10;
	o.max_differing_share = 0.01; // 100 of 10000 pixels

	struct imct_case
	{
		const char* what;
		int pixels;
		int delta;
		bool ok;
	};
	const imct_case cases[] = {
		{"identical", 0, 0, true},
		{"all within tolerance", 10000, 10, true},
		{"a few beyond", 100, 11, true},
		{"too many beyond", 101, 11, false},
		{"one channel far off", 200, 120, false},
	};
	for (const imct_case& c : cases)
	{
		SCOPED_TRACE(c.what);
		ui_test::png_pixels shot = ref;
		for (int i = 0; i < c.pixels; ++i)
			imct_set(shot, i % 100, i / 100, 40, uint8_t(40 + c.delta), 40);
		ui_test::png_pixels diff;
		const skv_test::image_compare_result r = skv_test::image_compare(shot, ref, o, &diff);
		EXPECT_EQ(r.ok, c.ok) << r.message;
		EXPECT_EQ(r.compared, 10000);
		EXPECT_EQ(r.differing, c.delta > 10 ? c.pixels : 0);
		// Differing pixels are red in the diff.
		if (c.delta > 10)
		{
			EXPECT_EQ(diff.rgba[0], 255);
		}
	}

	// A size mismatch never passes.
	EXPECT_FALSE(skv_test::image_compare(imct_image(100, 99, 40), ref, o).ok);
}

TEST(ImageCompare, TextBoxesCompareInkNotGlyphs)
{
	ui_test::png_pixels ref = imct_image(100, 40, 20);
	imct_glyph(ref, 10, 10);
	imct_glyph(ref, 20, 10);
	skv_test::image_compare_options o;
	o.max_differing_share = 0.0;
	o.ink_boxes.push_back({5, 5, 40, 15});

	// The glyphs moved a pixel: the same ink, so it passes although the pixels differ.
	ui_test::png_pixels moved = imct_image(100, 40, 20);
	imct_glyph(moved, 11, 11);
	imct_glyph(moved, 21, 11);
	EXPECT_TRUE(skv_test::image_compare(moved, ref, o).ok);
	// Without the box the same shot fails.
	skv_test::image_compare_options no_box = o;
	no_box.ink_boxes.clear();
	EXPECT_FALSE(skv_test::image_compare(moved, ref, no_box).ok);

	// The text gone, or far more of it: fails, and the message names the box.
	const ui_test::png_pixels blank = imct_image(100, 40, 20);
	const skv_test::image_compare_result gone = skv_test::image_compare(blank, ref, o);
	EXPECT_FALSE(gone.ok);
	EXPECT_NE(gone.message.find("ink in box 5,5-40,15"), std::string::npos) << gone.message;
	ui_test::png_pixels more = moved;
	for (int y = 6; y < 15; ++y)
		imct_glyph(more, 30, y);
	EXPECT_FALSE(skv_test::image_compare(more, ref, o).ok);
	EXPECT_EQ(skv_test::image_ink_in_box(ref, {5, 5, 40, 15}, 24), 12);
	// Outside the box the pixels still count.
	ui_test::png_pixels outside = moved;
	imct_set(outside, 80, 30, 255, 0, 0);
	EXPECT_FALSE(skv_test::image_compare(outside, ref, o).ok);
}

TEST(ImageCompare, ReferenceFiles)
{
	skv_test::temp_dir dir;
	const std::string ref_path = dir / "refs/page.png";
	ui_test::png_pixels shot = imct_image(20, 10, 60);
	imct_set(shot, 3, 4, 200, 10, 10);

	{
		// No reference: fails, names the variable and the written shot.
		imct_env env(nullptr);
		const auto r = skv_test::image_compare_with_reference(shot, ref_path, "imct_missing");
		EXPECT_FALSE(r.ok);
		EXPECT_NE(r.message.find("SKV_UPDATE_REFERENCE_IMAGES"), std::string::npos) << r.message;
		EXPECT_NE(r.message.find("imct_missing.png"), std::string::npos) << r.message;
	}
	{
		// "0" does not ask for rewriting; anything else writes the reference (folders made).
		imct_env off("0");
		EXPECT_FALSE(skv_test::image_compare_updating());
		imct_env on("1");
		EXPECT_TRUE(skv_test::image_compare_updating());
		const auto r = skv_test::image_compare_with_reference(shot, ref_path, "imct_update");
		EXPECT_TRUE(r.ok) << r.message;
	}
	const ui_test::png_pixels written = ui_test::read_png(ref_path);
	ASSERT_TRUE(written.ok);
	EXPECT_EQ(written.rgba, shot.rgba);

	imct_env env(nullptr);
	EXPECT_TRUE(skv_test::image_compare_with_reference(shot, ref_path, "imct_same").ok);

	// A failing shot: the shot and the diff are written where the message says.
	ui_test::png_pixels other = imct_image(20, 10, 200);
	const auto r = skv_test::image_compare_with_reference(other, ref_path, "imct_other");
	EXPECT_FALSE(r.ok);
	const size_t s = r.message.find("shot: "), d = r.message.find("; diff: ");
	ASSERT_NE(s, std::string::npos) << r.message;
	ASSERT_NE(d, std::string::npos) << r.message;
	const std::string shot_path = r.message.substr(s + 6, d - s - 6), diff_path = r.message.substr(d + 8);
	EXPECT_NE(shot_path.find("ImageCompare.ReferenceFiles"), std::string::npos) << shot_path;
	EXPECT_EQ(ui_test::read_png(shot_path).rgba, other.rgba);
	const ui_test::png_pixels diff = ui_test::read_png(diff_path);
	ASSERT_TRUE(diff.ok);
	EXPECT_EQ(diff.rgba[0], 255);
	std::filesystem::remove_all(std::filesystem::path(shot_path).parent_path());
}
