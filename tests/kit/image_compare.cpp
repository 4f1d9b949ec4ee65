/*
 * Compares a screenshot with a stored reference in two passes: pixels outside the text boxes
 * first, then the amount of ink inside each box. The entry point that takes a path first checks
 * the environment switch, which turns the call into a write, then loads the reference and hands
 * both images to the pure comparison. Both passes add their complaints to one message, so a
 * failing shot reports pixel and ink trouble together.
 */
#include "kit/image_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

namespace skv_test {

namespace {

const uint8_t* imc_px(const ui_test::png_pixels& p, int x, int y)
{
	return &p.rgba[(size_t(y) * p.width + x) * 4];
}

bool imc_near(const uint8_t* a, const uint8_t* b, int tolerance)
{
	// Alpha is left out: only red, green and blue decide.
	for (int c = 0; c < 3; ++c)
		if (std::abs(int(a[c]) - int(b[c])) > tolerance)
			return false;
	return true;
}

image_compare_options::box imc_clip(const ui_test::png_pixels& p, image_compare_options::box b)
{
	// The far edges are exclusive, so they clamp to the width and height, not to one less. A box
	// wholly outside the image collapses to an empty one, and the loops over it do nothing.
	b.l = std::clamp(b.l, 0, p.width);
	b.r = std::clamp(b.r, 0, p.width);
	b.t = std::clamp(b.t, 0, p.height);
	b.b = std::clamp(b.b, 0, p.height);
	return b;
}

std::string imc_failure_dir(const std::string& name)
{
	std::string test = "test";
	if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
		test = std::string(info->test_suite_name()) + "." + info->name();
	std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "image_compare" / test;
	std::error_code ec;
	std::filesystem::create_directories(dir, ec);
	return (dir / name).string();
}

} // namespace

bool image_compare_updating()
{
	const char* v = std::getenv("SKV_UPDATE_REFERENCE_IMAGES");
	return v && *v && std::string(v) != "0";
}

int image_ink_in_box(const ui_test::png_pixels& p, const image_compare_options::box& box, int tolerance)
{
	const image_compare_options::box b = imc_clip(p, box);
	std::map<uint32_t, int> counts;
	for (int y = b.t; y < b.b; ++y)
		for (int x = b.l; x < b.r; ++x)
		{
			const uint8_t* c = imc_px(p, x, y);
			++counts[uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2]];
		}
	// max_element would return end() for an empty map, so an empty box leaves here with no ink.
	if (counts.empty())
		return 0;
	// On a tie the map's order decides: the first of the largest counts wins, which is the
	// smallest packed RGB value.
	const uint32_t bg = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& c) {
		return a.second < c.second;
	})->first;
	const uint8_t bgc[3] = {uint8_t(bg >> 16), uint8_t(bg >> 8), uint8_t(bg)};
	int ink = 0;
	for (int y = b.t; y < b.b; ++y)
		for (int x = b.l; x < b.r; ++x)
			ink += !imc_near(imc_px(p, x, y), bgc, tolerance);
	return ink;
}

image_compare_result image_compare(const ui_test::png_pixels& shot, const ui_test::png_pixels& reference,
	const image_compare_options& options, ui_test::png_pixels* diff)
{
	image_compare_result out;
	if (!shot.ok || !reference.ok || shot.width != reference.width || shot.height != reference.height)
	{
		std::ostringstream m;
		m << "sizes differ: shot " << shot.width << "x" << shot.height << ", reference " << reference.width << "x"
		  << reference.height;
		out.message = m.str();
		return out;
	}
	// One byte for each pixel marks the text boxes, so a pixel covered by two boxes is still left
	// out once.
	std::vector<uint8_t> skip(size_t(shot.width) * shot.height, 0);
	for (const auto& box : options.ink_boxes)
	{
		const auto b = imc_clip(shot, box);
		for (int y = b.t; y < b.b; ++y)
			std::fill(skip.begin() + size_t(y) * shot.width + b.l, skip.begin() + size_t(y) * shot.width + b.r, 1);
	}
	if (diff)
	{
		*diff = shot;
		diff->ok = true;
	}
	for (int y = 0; y < shot.height; ++y)
		for (int x = 0; x < shot.width; ++x)
		{
			uint8_t* d = diff ? &diff->rgba[(size_t(y) * shot.width + x) * 4] : nullptr;
			const bool skipped = skip[size_t(y) * shot.width + x] != 0;
			// Skipped pixels count as the same, so they are dimmed in the diff and never turn red.
			const bool same = skipped || imc_near(imc_px(shot, x, y), imc_px(reference, x, y), options.channel_tolerance);
			out.compared += !skipped;
			out.differing += !same;
			if (d)
			{
				if (same)
					for (int c = 0; c < 3; ++c)
						d[c] = uint8_t(d[c] / 4);
				else
				{
					d[0] = 255;
					d[1] = d[2] = 0;
				}
				d[3] = 255;
			}
		}
	std::ostringstream m;
	// When the boxes cover the whole image nothing was compared; the share is then 0 and the ink
	// alone decides.
	const double share = out.compared ? double(out.differing) / out.compared : 0.0;
	out.ok = share <= options.max_differing_share;
	if (!out.ok)
		m << out.differing << " of " << out.compared << " pixels differ beyond " << options.channel_tolerance
		  << " (share " << share << ", allowed " << options.max_differing_share << ")";
	for (const auto& box : options.ink_boxes)
	{
		const int a = image_ink_in_box(shot, box, options.channel_tolerance);
		const int b = image_ink_in_box(reference, box, options.channel_tolerance);
		// With the default ratio of 1.6 and 100 ink pixels in the reference, the shot passes with
		// 60 to 164: 100 * 1.6 + 4 gives the top, and 60 * 1.6 + 4 = 100 the bottom. The 4 keeps
		// tiny amounts from failing over a few pixels, but ink missing on one side fails even
		// then, as 0 against 3 does.
		const bool fine = (a == 0) == (b == 0) && a <= b * options.ink_ratio + 4 && b <= a * options.ink_ratio + 4;
		if (!fine)
		{
			out.ok = false;
			m << (m.tellp() > 0 ? "; " : "") << "ink in box " << box.l << "," << box.t << "-" << box.r << ","
			  << box.b << ": " << a << " against " << b;
		}
	}
	out.message = m.str();
	return out;
}

image_compare_result image_compare_with_reference(const ui_test::png_pixels& shot, const std::string& reference_path,
	const std::string& name, const image_compare_options& options)
{
	if (image_compare_updating())
	{
		std::error_code ec;
		std::filesystem::create_directories(std::filesystem::path(reference_path).parent_path(), ec);
		image_compare_result out;
		out.ok = ui_test::write_png(reference_path, shot);
		out.message = out.ok ? "reference rewritten: " + reference_path : "could not write " + reference_path;
		return out;
	}
	const ui_test::png_pixels reference = ui_test::read_png(reference_path);
	if (!reference.ok)
	{
		image_compare_result out;
		const std::string shot_path = imc_failure_dir(name + ".png");
		ui_test::write_png(shot_path, shot);
		out.message = "no reference " + reference_path + " (set SKV_UPDATE_REFERENCE_IMAGES=1 to write it); shot: " +
			shot_path;
		return out;
	}
	ui_test::png_pixels diff;
	image_compare_result out = image_compare(shot, reference, options, &diff);
	if (!out.ok)
	{
		const std::string shot_path = imc_failure_dir(name + ".png");
		const std::string diff_path = imc_failure_dir(name + "-diff.png");
		ui_test::write_png(shot_path, shot);
		// Sizes that differ leave diff empty with ok still false, so no diff file is written or
		// named.
		if (diff.ok)
			ui_test::write_png(diff_path, diff);
		out.message += "; shot: " + shot_path + (diff.ok ? "; diff: " + diff_path : std::string());
	}
	return out;
}

} // namespace skv_test
