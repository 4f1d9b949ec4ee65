#include <gtest/gtest.h>

#include <vector>

#include "core/OGL/OGL_lines.h"
#include "core/OGL/OGL_rounded_box.h"

namespace {

// Keeps every chunk the builder writes: its vertices (8 floats each) and indices.
struct lines_test_stream
{
	struct chunk
	{
		std::vector<float> v;
		std::vector<unsigned> i;
		int base;
	};
	explicit lines_test_stream(std::vector<chunk>* out) : chunks(out) {}
	int get_chunk_indexed(int nv, int ni, float volatile** v, unsigned volatile** i)
	{
		chunks->push_back({std::vector<float>((size_t)nv * 8, -99.0f), std::vector<unsigned>((size_t)ni, 999u), next_base});
		next_base += nv;
		*v = chunks->back().v.data();
		*i = chunks->back().i.data();
		return chunks->back().base;
	}
	void end_chunk_indexed() { ++closed; }
	void finish() { ++finished; }

	std::vector<chunk>* chunks;
	int next_base = 100;
	int closed = 0;
	int finished = 0;
};
using test_lines = OGL_lines<lines_test_stream>;

TEST(OGLLines, SegmentCountsAndSizes)
{
	struct
	{
		int points;
		bool loop;
		std::vector<size_t> vertices;  // per segment
	} cases[] = {
		{1, false, {}},
		{1, true, {}},
		{2, false, {4}},
		{2, true, {4}},
		{3, true, {8, 8, 8}},
		{3, false, {6, 6}},
		{10, false, {8, 8, 8, 8, 8, 8, 8, 6, 6}},  // interior ones first, then both ends
		{5, true, {8, 8, 8, 8, 8}},
	};
	for (const auto& c : cases)
	{
		std::vector<lines_test_stream::chunk> chunks;
		{
			test_lines lines(&chunks);
			for (int k = 0; k < c.points; ++k)
				lines.point((float)k * 10.0f, (float)(k % 2) * 10.0f);
			if (c.loop)
				lines.end_line_loop();
		}
		std::vector<size_t> vertices;
		for (const auto& ch : chunks)
		{
			vertices.push_back(ch.v.size() / 8);
			EXPECT_EQ(ch.i.size(), (ch.v.size() / 8 / 2 - 1) * 6);
			for (unsigned index : ch.i)
				EXPECT_TRUE(index >= (unsigned)ch.base && index < ch.base + ch.v.size() / 8) << index;
			for (float f : ch.v)
				EXPECT_NE(f, -99.0f);
		}
		EXPECT_EQ(vertices, c.vertices) << c.points << (c.loop ? " loop" : " strip");
	}
}

TEST(OGLLines, OneSegmentGeometryAndTextureCoordinates)
{
	std::vector<lines_test_stream::chunk> chunks;
	{
		test_lines lines(&chunks);
		lines.half_width = 2.0f;
		lines.alpha_mult = 0.5f;
		lines.color[0] = 0.25f;
		lines.point(0.0f, 0.0f);
		lines.point(0.0f, 0.0f);  // repeated: ignored
		lines.point(10.0f, 0.0f);
		lines.point(10.0f, 10.0f);
		lines.end_line_strip();
	}
	ASSERT_EQ(chunks.size(), 2u);
	// First segment (0,0)->(10,0), with a following neighbour: left normal is (0, -1) x 2.
	const std::vector<float> expect = {
		0, -2, 0.25f, 1, 1, 0.5f, -0.125f, 0.25f,
		0, 2, 0.25f, 1, 1, 0.5f, 0.375f, 0.25f,
		10, -2, 0.25f, 1, 1, 0.5f, -0.125f, 0.25f,
		10, 2, 0.25f, 1, 1, 0.5f, 0.375f, 0.25f,
		12, -2, 0.25f, 1, 1, 0.5f, -0.125f, 0.75f,
		12, 2, 0.25f, 1, 1, 0.5f, 0.375f, 0.75f,
	};
	EXPECT_EQ(chunks[0].v, expect);
	const unsigned b = (unsigned)chunks[0].base;
	EXPECT_EQ(chunks[0].i, (std::vector<unsigned>{b, b + 1, b + 3, b, b + 3, b + 2, b + 2, b + 3, b + 5, b + 2, b + 5, b + 4}));
	// The second segment starts half a width before its start point, at t = -0.25.
	EXPECT_EQ(chunks[1].v[1], -2.0f);
	EXPECT_EQ(chunks[1].v[7], -0.25f);
}

TEST(OGLLines, CircleDivisionsFillsAndTicks)
{
	struct
	{
		int divs;
		float r;
		int expect;
	} divs[] = {{0, 4, 6}, {0, 1, 6}, {0, 10, 10}, {0, 100, 31}, {0, 10000, 314}, {0, 20000, 444}, {0, 1e7f, 444}, {12, 5, 12}};
	for (const auto& d : divs)
		EXPECT_EQ(detail::calcDivs(d.divs, d.r), d.expect) << d.r;

	std::vector<lines_test_stream::chunk> chunks;
	test_lines lines(&chunks);
	OGL_circle_fill(lines, 0, 0, 0, 0);
	EXPECT_TRUE(chunks.empty());
	OGL_circle_fill(lines, 5, 5, 10, 0);
	ASSERT_EQ(chunks.size(), 1u);
	EXPECT_EQ(chunks[0].v.size(), 10u * 8);
	EXPECT_EQ(chunks[0].i.size(), 3u * 8);
	EXPECT_FLOAT_EQ(chunks[0].v[0], 15.0f);	 // the first rim vertex at 360 degrees
	EXPECT_EQ(chunks[0].v[6], 0.125f);

	// Fewer than three rim vertices make no fan.
	for (int divs : {1, 2, -4})
		OGL_circle_fill(lines, 5, 5, 10, divs);
	EXPECT_EQ(chunks.size(), 1u);

	OGL_rect(lines, 0, 0, 4, 2, 1);
	ASSERT_EQ(chunks.size(), 2u);
	const unsigned b = (unsigned)chunks[1].base;
	EXPECT_EQ(chunks[1].i, (std::vector<unsigned>{b, b + 1, b + 2, b, b + 2, b + 3}));
	EXPECT_EQ(chunks[1].v[8 + 1], 2.0f);  // (x1, y2) second
	// Unfilled, the outline is a closed loop of four segments with joins all round.
	std::vector<lines_test_stream::chunk> outline;
	{
		test_lines frame(&outline);
		OGL_rect(frame, 0, 0, 4, 2, 0);
		EXPECT_EQ(frame.point_count, 0);
	}
	ASSERT_EQ(outline.size(), 4u);
	for (const auto& ch : outline)
		EXPECT_EQ(ch.v.size(), 8u * 8);

	const float red[4] = {1, 0, 0, 1};
	coltick(lines, 0, 10, 0, 10, 20, red);	// at lo: nothing
	coltick(lines, 0, 20, 0, 10, 20, red);	// at hi: nothing
	EXPECT_EQ(chunks.size(), 2u);
	coltick(lines, 0, 15, 0, 10, 20, red);
	EXPECT_EQ(chunks.size(), 4u);
	EXPECT_EQ(chunks[3].v[3], 0.0f);  // the inner quad in the tick colour
}

TEST(OGLLines, TransformedLineTurnsAboutThePivot)
{
	std::vector<lines_test_stream::chunk> chunks;
	OGL_lines_trans<lines_test_stream> lines(&chunks);
	lines.half_width = 0.0f;
	lines.line(1, 0, 2, 0, 0, 0, 0, 0, 90);
	ASSERT_EQ(chunks.size(), 1u);
	EXPECT_NEAR(chunks[0].v[0], 0.0f, 1e-5);
	EXPECT_NEAR(chunks[0].v[1], 1.0f, 1e-5);
	EXPECT_EQ(lines.angle, 0.0f);

	// An open polyline is ended before the line, with the transform of neither.
	lines.point(0, 0);
	lines.point(0, 5);
	lines.line(1, 0, 2, 0, 3, 0);
	ASSERT_EQ(chunks.size(), 3u);
	EXPECT_EQ(chunks[1].v[1], 0.0f) << "the strip, untouched";
	EXPECT_EQ(chunks[2].v[0], 4.0f) << "then the line, moved";
	EXPECT_EQ(lines.point_count, 0);
}

TEST(OGLLines, TextureLevels)
{
	const std::vector<unsigned char> px = OGL_lines_texture_pixels();
	size_t expect = 0;
	int levels = 0;
	for (int w = 256; w >= 1; w /= 2, ++levels)
		expect += (size_t)w * std::max(1, w / 2) * 4;
	EXPECT_EQ(levels, 9);
	ASSERT_EQ(px.size(), expect);
	auto alpha = [&](size_t level_offset, int w, int x, int y) { return px[level_offset + ((size_t)y * w + x) * 4 + 3]; };
	// Level 0: the dot's centre (32, 32) is opaque, a corner and the far side clear; the square's
	// corner quarter is opaque and its far quarter clear.
	EXPECT_EQ(alpha(0, 256, 32, 32), 255);
	EXPECT_EQ(alpha(0, 256, 0, 0), 0);
	EXPECT_GT(alpha(0, 256, 32 + 31, 32), 0);  // the soft rim
	EXPECT_LT(alpha(0, 256, 32 + 31, 32), 255);
	EXPECT_EQ(alpha(0, 256, 100, 100), 0);
	EXPECT_EQ(alpha(0, 256, 128 + 10, 10), 255);
	EXPECT_EQ(alpha(0, 256, 128 + 100, 100), 0);
	// The last two levels are half-transparent white.
	const size_t last2 = expect - 4 * 3;
	for (size_t i = last2; i < expect; i += 4)
		EXPECT_EQ((std::vector<int>{px[i], px[i + 1], px[i + 2], px[i + 3]}), (std::vector<int>{255, 255, 255, 128}));
}

} // namespace

namespace {

TEST(OGLRoundedBox, OutlinePointsAndClampedBorder)
{
	const int box[4] = {0, 0, 100, 50};
	float xy[88];
	OGL_rounded_box_points(box, 10, xy);
	// Corner k, step j lies at 180 - 90k - 9j degrees around the corner's centre.
	const float centres[4][2] = {{10, 40}, {90, 40}, {90, 10}, {10, 10}};
	for (int k = 0; k < 4; ++k)
		for (int j = 0; j <= 10; ++j)
		{
			const double t = (180 - 90 * k - 9 * j) * 3.14159265358979 / 180.0;
			const int i = 11 * k + j;
			EXPECT_NEAR(xy[2 * i], centres[k][0] + 10 * std::cos(t), 1e-4) << i;
			EXPECT_NEAR(xy[2 * i + 1], centres[k][1] + 10 * std::sin(t), 1e-4) << i;
		}
	EXPECT_NEAR(xy[0], 0.0f, 1e-5);	 // the left end of the top-left corner comes first

	float border[90];
	OGL_rounded_border_points(box, 10, border);
	EXPECT_EQ(border[0], 0.5f);	 // clamped half a unit inside
	EXPECT_EQ(border[88], border[0]);
	EXPECT_EQ(border[89], border[1]);
	for (int i = 0; i < 45; ++i)
	{
		EXPECT_TRUE(border[2 * i] >= 0.5f && border[2 * i] <= 99.5f) << i;
		EXPECT_TRUE(border[2 * i + 1] >= 0.5f && border[2 * i + 1] <= 49.5f) << i;
	}
	// Radius 0: every point on a corner.
	OGL_rounded_box_points(box, 0, xy);
	EXPECT_EQ(xy[2 * 11 + 0], 100.0f);
	EXPECT_EQ(xy[2 * 11 + 1], 50.0f);
}

} // namespace
