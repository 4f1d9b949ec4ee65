/*
 * Exercises the path from a pixel mask to map lines, along with some array helpers. Masks are
 * drawn as text in mask_t; UTL_erode_buffer thins them in place and lists the pixels it keeps,
 * while UTL_trace_lines and UTL_build_network follow lines between node pixels chosen by hand.
 * Pixels are addressed as row * width + column. Expected longitudes and latitudes come from
 * frame_lon_lat, worked out separately from the tested code. Sorting, repainting, noise scaling
 * and line simplification are checked on small arrays.
 */
#include "core/algo/line_network.h"
#include "core/algo/raster_mask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kit/death.h"

namespace {

// Art lines are mask rows from row 0 up; '.' is 0, '#' is 1, a digit is its value.
struct mask_t
{
	int w = 0, h = 0;
	std::vector<uint8_t> px;

	// Width comes from row 0 alone, so art needs at least one row and all rows must have the same
	// length; otherwise at() points to the wrong pixel.
	explicit mask_t(const std::vector<std::string>& art) : w(static_cast<int>(art[0].size())), h(static_cast<int>(art.size()))
	{
		for (const std::string& row : art)
			for (char c : row)
				px.push_back(c == '.' ? 0 : c == '#' ? 1 : static_cast<uint8_t>(c - '0'));
	}
	uint32_t at(int c, int r) const { return static_cast<uint32_t>(r * w + c); }
	std::vector<uint32_t> set_pixels() const
	{
		std::vector<uint32_t> out;
		for (uint32_t i = 0; i < px.size(); ++i)
			if (px[i])
				out.push_back(i);
		return out;
	}
	// The same mask inside a background margin of m pixels.
	mask_t padded(int m) const
	{
		// There is no default constructor, so a one-pixel mask is made and then resized. A 4x3
		// mask with m = 2 becomes 8x7, and its pixel (1,1) moves to (3,3).
		mask_t out({std::string(1, '.')});
		out.w = w + 2 * m;
		out.h = h + 2 * m;
		out.px.assign(static_cast<size_t>(out.w) * out.h, 0);
		for (int r = 0; r < h; ++r)
			for (int c = 0; c < w; ++c)
				out.px[out.at(c + m, r + m)] = px[at(c, r)];
		return out;
	}
};

// One pixel thick and closed: 16 pixels, each with two neighbours along the ring, so there is no
// free end and no junction.
const std::vector<std::string> k_ring = {
	".........",
	".........",
	"..#####..",
	"..#...#..",
	"..#...#..",
	"..#...#..",
	"..#####..",
	".........",
	".........",
};

} // namespace

TEST(RadixPass, StableByTheShiftedByte)
{
	const uint32_t src[] = {0x0102, 0x0201, 0x0101};
	uint32_t dst[3];
	// The second bytes are 1, 2 and 1, so 0x0102 stays ahead of 0x0101 although it is larger:
	// equal bytes keep their input order.
	UTL_radix_sort(src, dst, 3, 8);
	EXPECT_EQ(std::vector<uint32_t>(dst, dst + 3), (std::vector<uint32_t>{0x0102, 0x0101, 0x0201}));
	UTL_radix_sort(src, dst, 3, 40);  // 32 or more: every key in bucket 0, order kept
	EXPECT_EQ(std::vector<uint32_t>(dst, dst + 3), (std::vector<uint32_t>{0x0102, 0x0201, 0x0101}));

	std::mt19937 gen(7);
	std::vector<uint32_t> a(1000), b(1000);
	for (uint32_t& k : a)
		k = gen();
	std::vector<uint32_t> want = a;
	std::sort(want.begin(), want.end());
	// Going from the low byte to the high one sorts whole keys only because each pass is stable.
	// The swap leaves the newest pass in a.
	for (unsigned shift : {0u, 8u, 16u, 24u})
	{
		UTL_radix_sort(a.data(), b.data(), a.size(), shift);
		a.swap(b);
	}
	EXPECT_EQ(a, want);
}

TEST(MaskPaint, SetBytesTakeTheValue)
{
	std::vector<uint8_t> m = {0, 7, 0, 255};
	UTL_set_paint_to(2, 2, m.data(), 1);
	EXPECT_EQ(m, (std::vector<uint8_t>{0, 1, 0, 1}));

	// Whole blocks and a tail: every byte is reached once.
	std::vector<uint8_t> big(37), want(37);
	for (size_t i = 0; i < big.size(); ++i)
	{
		big[i] = uint8_t(i % 3 == 0 ? 0 : i);
		want[i] = i % 3 == 0 ? 0 : 9;
	}
	UTL_set_paint_to(37, 1, big.data(), 9);
	EXPECT_EQ(big, want);
}

TEST(MaskErosion, RingStaysWhole)
{
	mask_t m(k_ring);
	const std::vector<uint8_t> before = m.px;
	std::vector<uint32_t> kept;
	UTL_erode_buffer(m.w, m.h, m.px.data(), kept);
	EXPECT_EQ(m.px, before);
	EXPECT_EQ(kept.size(), 16u);
	EXPECT_EQ(std::set<uint32_t>(kept.begin(), kept.end()).size(), 16u);
	std::vector<uint32_t> sorted = kept;
	std::sort(sorted.begin(), sorted.end());
	EXPECT_EQ(sorted, m.set_pixels());
}

TEST(MaskErosion, LinesWithFreeEndsVanish)
{
	for (const std::vector<std::string>& art : {
			 std::vector<std::string>{"...........", "...........", "..#######..", "...........", "..........."},
			 std::vector<std::string>{".....", ".....", "..#..", "..#..", "..#..", "..#..", ".....", "....."},
			 std::vector<std::string>{"........", "........", "..####..", ".....#..", ".....#..", "........", "........"},
		 })
	{
		mask_t m(art);
		std::vector<uint32_t> kept;
		UTL_erode_buffer(m.w, m.h, m.px.data(), kept);
		EXPECT_TRUE(m.set_pixels().empty()) << art[2];
		EXPECT_TRUE(kept.empty()) << art[2];
	}
}

TEST(MaskErosion, FilledSquareShrinksToDeeperPixels)
{
	mask_t m({
		".........",
		".........",
		"..#####..",
		"..#####..",
		"..#####..",
		"..#####..",
		"..#####..",
		".........",
		".........",
	});
	std::vector<uint32_t> kept;
	UTL_erode_buffer(m.w, m.h, m.px.data(), kept);
	const std::vector<uint32_t> left = m.set_pixels();
	ASSERT_FALSE(left.empty());
	EXPECT_LT(left.size(), 25u / 2);
	for (uint32_t i : left)
	{
		const int c = static_cast<int>(i) % m.w, r = static_cast<int>(i) / m.w;
		EXPECT_TRUE(c >= 2 && c <= 6 && r >= 2 && r <= 6) << i;
		// The art holds only 0 and 1, so a larger value was written by the erosion itself.
		EXPECT_GT(m.px[i], 1) << i;
	}
	for (uint32_t i : kept)
		EXPECT_NE(m.px[i], 0) << i;

	// What is left hangs together (4-neighbours).
	std::set<uint32_t> seen = {left[0]};
	std::vector<uint32_t> todo = {left[0]};
	while (!todo.empty())
	{
		const uint32_t p = todo.back();
		todo.pop_back();
		// Adding a negative step to an unsigned index wraps round to the right pixel. No bounds
		// check is needed while the survivors stay in rows and columns 2 to 6 of the 9x9 mask, as
		// tested above.
		for (int d : {-1, 1, -m.w, m.w})
		{
			const uint32_t q = p + d;
			if (m.px[q] && seen.insert(q).second)
				todo.push_back(q);
		}
	}
	EXPECT_EQ(seen.size(), left.size());
}

// Masks that reach the array's edges erode as if a background margin surrounded them.
TEST(MaskErosion, MasksTouchingTheBorderMatchTheirPaddedCopies)
{
	const std::vector<std::vector<std::string>> shapes = {
		{"####", "####", "####"},
		{"#####", "#...#", "#...#", "#...#", "#####"},
		{"#....", "#....", "#####"},
		// Pixels at the end of one row and the start of the next must not meet.
		{"..###", "##...", "....#", "#####"},
		{"#"},
	};
	for (const auto& art : shapes)
	{
		mask_t tight(art);
		mask_t loose = tight.padded(2);
		std::vector<uint32_t> kept_tight, kept_loose;
		UTL_erode_buffer(tight.w, tight.h, tight.px.data(), kept_tight);
		UTL_erode_buffer(loose.w, loose.h, loose.px.data(), kept_loose);
		EXPECT_EQ(loose.padded(0).px.size(), loose.px.size());
		for (int r = 0; r < tight.h; ++r)
			for (int c = 0; c < tight.w; ++c)
				EXPECT_EQ(tight.px[tight.at(c, r)], loose.px[loose.at(c + 2, r + 2)]) << art[0] << " at " << c << "," << r;
		// Index 5 in the 4-wide mask is column 1, row 1, which becomes (3,3), index 27, in the
		// 8-wide copy. The lists are compared unsorted, so their order must agree too.
		std::vector<uint32_t> moved;
		for (uint32_t i : kept_tight)
			moved.push_back(loose.at(static_cast<int>(i) % tight.w + 2, static_cast<int>(i) / tight.w + 2));
		EXPECT_EQ(moved, kept_loose) << art[0];
	}
}

TEST(NoiseNormalisation, RangeAndFlatInput)
{
	float v[3] = {2, 4, 6};
	// The range of 4 gives scale 1/4 and the minimum gives offset -2/4, so 6 maps to 6 * 0.25 -
	// 0.5 = 1 and the mean 4 to 0.5.
	noise_normalization r = normalize_noise(v, 3);
	EXPECT_EQ(std::vector<float>(v, v + 3), (std::vector<float>{0.0f, 0.5f, 1.0f}));
	EXPECT_EQ((std::vector<float>{r.scale, r.offset, r.minimum, r.maximum, r.mean, r.normalized_mean}),
			  (std::vector<float>{0.25f, -0.5f, 2, 6, 4, 0.5f}));

	// The minimum need not come first.
	float later_min[3] = {6, 2, 4};
	r = normalize_noise(later_min, 3);
	EXPECT_EQ(std::vector<float>(later_min, later_min + 3), (std::vector<float>{1.0f, 0.0f, 0.5f}));
	EXPECT_EQ(r.minimum, 2.0f);
	EXPECT_EQ(r.maximum, 6.0f);

	// Two blocks and a tail; NaN stays NaN.
	std::vector<float> ramp(19);
	for (size_t i = 0; i < ramp.size(); ++i)
		ramp[i] = float(i) * 2.0f;
	// Index 9 held 18, which is neither end of the range, so the limits must come out as if
	// nothing had changed. Dividing 2i by the range 36 gives the i / 18 expected below.
	ramp[9] = std::numeric_limits<float>::quiet_NaN();
	r = normalize_noise(ramp.data(), ramp.size());
	EXPECT_EQ(r.minimum, 0.0f);
	EXPECT_EQ(r.maximum, 36.0f);
	for (size_t i = 0; i < ramp.size(); ++i)
		if (i == 9)
			EXPECT_TRUE(std::isnan(ramp[i]));
		else
			EXPECT_FLOAT_EQ(ramp[i], float(i) / 18.0f) << i;

	float flat[3] = {3, 3, 3};
	// A zero range cannot be divided by: the values stay as they are, and scale 0 with offset 0.5
	// puts the normalized mean at 0.5.
	r = normalize_noise(flat, 3);
	EXPECT_EQ(std::vector<float>(flat, flat + 3), (std::vector<float>{3, 3, 3}));
	EXPECT_EQ((std::vector<float>{r.scale, r.offset, r.minimum, r.maximum, r.mean, r.normalized_mean}),
			  (std::vector<float>{0, 0.5f, 3, 3, 3, 0.5f}));
}

TEST(DouglasPeuker, KeepsTheCornersBeyondTheTolerance)
{
	const double nan = std::numeric_limits<double>::quiet_NaN();
	struct Case
	{
		const char* what;
		std::vector<Point2> run;
		double tolerance;
		std::vector<Point2> want;
	};
	// The corner of the L is 10 / sqrt(2), about 7.07, from the line joining its ends: kept at
	// tolerance 1, dropped at 100. At tolerance 0 even points exactly on the line stay.
	const Case cases[] = {
		{"collinear", {{0, 0}, {1, 1}, {2, 2}}, 0.5, {{0, 0}}},
		{"L", {{0, 0}, {0, 10}, {10, 10}}, 1, {{0, 0}, {0, 10}}},
		{"L within tolerance", {{0, 0}, {0, 10}, {10, 10}}, 100, {{0, 0}}},
		{"two points", {{0, 0}, {3, 4}}, 1, {{0, 0}}},
		{"closed loop", {{0, 0}, {5, 0}, {5, 5}, {0, 0}}, 1, {{0, 0}, {5, 0}, {5, 5}}},
		{"closed pair", {{1, 1}, {1, 1}}, 1, {}},
		{"tolerance 0 keeps all", {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, 0, {{0, 0}, {1, 1}, {2, 2}}},
		{"negative tolerance", {{0, 0}, {0, 0}}, -1, {{0, 0}}},
		{"NaN tolerance", {{0, 0}, {1, 1}, {2, 2}}, nan, {{0, 0}, {1, 1}}},
	};
	for (const Case& c : cases)
	{
		std::vector<Point2> out;
		// The second iterator points at the last point, not past it, and that point is not
		// written, so a run starting there can follow without a doubled point.
		douglas_peuker(c.run.begin(), c.run.end() - 1, std::back_inserter(out), c.tolerance, is_locked());
		ASSERT_EQ(out.size(), c.want.size()) << c.what;
		for (size_t i = 0; i < out.size(); ++i)
		{
			EXPECT_EQ(out[i].x, c.want[i].x) << c.what << " " << i;
			EXPECT_EQ(out[i].y, c.want[i].y) << c.what << " " << i;
		}
	}
}

namespace {

// The expected positions agree to 1e-9 degrees only if UTL_geoid works on a sphere of practically
// this radius.
const double k_R = 6378145.0;
const double k_deg = 57.29577951308232;

// The frame point (east e, north n) at altitude h, placed on the earth through its
// earth-centred coordinates.
Point2 frame_lon_lat(double lat0, double lon0, double h, double e, double n)
{
	const double phi = lat0 / k_deg;
	// x points out through the reference meridian, y east and z towards the north pole. At lat0 =
	// 0 this reduces to x = k_R + h, y = e, z = n. A greater h lengthens x, so the same e spans a
	// smaller angle.
	const double x = (k_R + h) * std::cos(phi) - n * std::sin(phi);
	const double y = e;
	const double z = (k_R + h) * std::sin(phi) + n * std::cos(phi);
	double lon = lon0 + std::atan2(y, x) * k_deg;
	if (lon > 180)
		lon -= 360;
	return {lon, std::asin(z / std::sqrt(x * x + y * y + z * z)) * k_deg};
}

std::vector<std::pair<Segment2, int32_t>> build(const mask_t& m, const std::vector<uint32_t>& nodes,
												const float extent[4], const UTL_geoid& g, float altitude = 0)
{
	std::vector<std::pair<Segment2, int32_t>> out;
	UTL_build_network(nodes, m.w, m.h, m.px.data(), extent, g, altitude, out);
	return out;
}

} // namespace

TEST(LineNetwork, OneLineGivesOneSegmentTaggedWithItsMinimum)
{
	mask_t m({".........", ".........", ".3245678.", ".........", "........."});
	const float extent[4] = {0, 0, 9000, 5000};
	// lat, lon and altitude of the frame; the last one runs over 180 degrees east and wraps.
	const double frames[][3] = {{0, 10, 0}, {45, -73.5, 1000}, {-30, 179.99f, 0}};
	for (const auto& f : frames)
	{
		UTL_geoid g;
		g.set_reference(f[0], f[1]);
		// The middle pixel is no node and is skipped; so is a pixel off the array.
		auto segs = build(m, {m.at(1, 2), m.at(4, 2), m.at(7, 2), 9999}, extent, g, static_cast<float>(f[2]));
		ASSERT_EQ(segs.size(), 1u);
		// The digits run 3, 2, 4 up to 8; the smallest becomes the tag although neither end pixel
		// holds it.
		EXPECT_EQ(segs[0].second, 2);
		// Pixel (c, r) sits at (1000 c, 1000 r) in the frame, row numbers running north.
		const Point2 a = frame_lon_lat(f[0], f[1], f[2], 1000, 2000);
		const Point2 b = frame_lon_lat(f[0], f[1], f[2], 7000, 2000);
		EXPECT_NEAR(segs[0].first.p1.x, a.x, 1e-9) << f[0];
		EXPECT_NEAR(segs[0].first.p1.y, a.y, 1e-9) << f[0];
		EXPECT_NEAR(segs[0].first.p2.x, b.x, 1e-9) << f[0];
		EXPECT_NEAR(segs[0].first.p2.y, b.y, 1e-9) << f[0];
	}
	// Confirms that the last frame really crosses: 7000 east at 30 degrees south is about 0.073
	// degrees, taking 179.99 to about -179.94.
	EXPECT_LT(frame_lon_lat(-30, 179.99f, 0, 7000, 2000).x, -179.9);
}

TEST(LineNetwork, PlusGivesFourLinesAndRingNothing)
{
	mask_t plus({
		".......",
		"...#...",
		"...#...",
		".#####.",
		"...#...",
		"...#...",
		".......",
	});
	std::vector<uint32_t> nodes = {plus.at(3, 3), plus.at(1, 3), plus.at(5, 3), plus.at(3, 1), plus.at(3, 5)};
	UTL_visited_set visited;
	std::vector<UTL_traced_line> lines;
	UTL_trace_lines(nodes, plus.w, plus.h, plus.px.data(), visited, lines);
	ASSERT_EQ(lines.size(), 4u);
	EXPECT_EQ(visited.size(), 8u);
	for (const UTL_traced_line& l : lines)
	{
		// Each arm is reported once, from the centre outwards, although its tip is a node as well.
		EXPECT_EQ(l.pixels.size(), 3u);
		EXPECT_EQ(l.pixels.front(), plus.at(3, 3));
	}

	UTL_geoid g;
	const float extent[4] = {0, 0, 7000, 7000};
	EXPECT_EQ(build(plus, nodes, extent, g).size(), 4u);

	mask_t ring(k_ring);
	lines.clear();
	visited.clear();
	// Every ring pixel is offered as a node, yet none is an end or a junction, so no line comes
	// out.
	UTL_trace_lines(ring.set_pixels(), ring.w, ring.h, ring.px.data(), visited, lines);
	EXPECT_TRUE(lines.empty());
	EXPECT_TRUE(visited.empty());
}

TEST(LineNetwork, DegenerateExtents)
{
	mask_t line({".......", "...#...", "...#...", "...#...", "...#...", "...#...", "......."});
	const std::vector<uint32_t> ends = {line.at(3, 1), line.at(3, 5)};
	UTL_geoid g;
	g.set_reference(0, 0);

	const float zero_width[4] = {500, 0, 500, 7000};
	auto segs = build(line, ends, zero_width, g);
	ASSERT_EQ(segs.size(), 1u);
	// On the equator the longitude does not depend on n, so one value holds for every pixel of the
	// column.
	const double lon = frame_lon_lat(0, 0, 0, 500, 0).x;
	EXPECT_NEAR(segs[0].first.p1.x, lon, 1e-12);
	EXPECT_NEAR(segs[0].first.p2.x, lon, 1e-12);

	// No size at all: nothing to simplify by, so every pixel stays a point.
	const float point[4] = {5, 5, 5, 5};
	EXPECT_EQ(build(line, ends, point, g).size(), 4u);
}

TEST(LineNetworkDeathTest, NonFiniteLongitudeEndsTheProgram)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	mask_t line({".....", ".###.", "....."});
	UTL_geoid g;
	g.lon_ref = std::numeric_limits<double>::quiet_NaN();
	const float extent[4] = {0, 0, 5000, 3000};
	// The alert switch is part of the statement, so it takes effect in the child process, whose
	// stderr is matched against the text.
	EXPECT_DEATH((skv_test::show_alerts_on_stderr(), build(line, {line.at(1, 1)}, extent, g)), "dobwrap NAN in");
}
