#pragma once
// Screenshots against reference PNGs kept with the tests. Two pixels match when every channel is
// within a tolerance; a shot passes when only a small share of its pixels differ. Text is never
// compared glyph by glyph: boxes holding text are left out of the pixel comparison and only their
// ink (pixels away from the box's background colour) is compared, as an amount.
//
// With SKV_UPDATE_REFERENCE_IMAGES set (to anything but "0") the reference is (re)written from the
// shot and the comparison passes. On failure the shot and a diff image (differing pixels red,
// others dimmed) go into a folder under the test temporary folder, and the message names them.
#include <string>
#include <vector>

#include "kit/png_pixels.h"

namespace skv_test {

struct image_compare_options
{
	int channel_tolerance = 24;
	double max_differing_share = 0.005;
	// Text boxes, as pixel rectangles of the image: left, top, right, bottom (exclusive), rows
	// counted from the top.
	struct box
	{
		int l, t, r, b;
	};
	std::vector<box> ink_boxes;
	// The ink of a text box may differ from the reference's by this factor either way.
	double ink_ratio = 1.6;
};

struct image_compare_result
{
	bool ok = false;
	int differing = 0;
	int compared = 0;
	std::string message;
};

// Whether the reference images are to be rewritten.
bool image_compare_updating();

// Compares shot with the PNG at reference_path; name makes the failure files' names.
image_compare_result image_compare_with_reference(const ui_test::png_pixels& shot, const std::string& reference_path,
	const std::string& name, const image_compare_options& options = {});

// The pure comparison of two images of one size (no files).
image_compare_result image_compare(const ui_test::png_pixels& shot, const ui_test::png_pixels& reference,
	const image_compare_options& options, ui_test::png_pixels* diff = nullptr);

// Pixels of the box that differ from its most common colour by more than tolerance.
int image_ink_in_box(const ui_test::png_pixels& p, const image_compare_options::box& b, int tolerance);

} // namespace skv_test
