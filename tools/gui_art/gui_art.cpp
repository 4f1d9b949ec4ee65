// Build-time painter of the interface images: every image is drawn from analytic shapes listed
// in the manifest, so the art is reproducible and owes nothing to hand-drawn sources. Two recipes
// also read a file named on the command line: the world map's land comes from a picture of the
// Earth ("earth"), the logo's wordmark from a font ("bold").
//
//   gui_art <manifest> <output folder> [<source>=<file>...]
//
// Manifest: one image a line, '#' starts a comment, fields separated by blanks:
//   <name> <columns> <rows> <cell width> <cell height> <recipe> [<argument>...]
// Cells are equal; row 0 is the bottom row of the image (the texture loader keeps rows bottom
// first), and inside a cell y grows upwards. Each pixel averages a fixed 4 x 4 grid of samples;
// the PNG is RGBA, zlib level 9, with no time or text chunks, so the same manifest and sources
// give the same bytes.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>
#include <zlib.h>

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& what)
{
	std::cerr << "gui_art: " << what << "\n";
	std::exit(1);
}

struct rgba
{
	float r = 0, g = 0, b = 0, a = 0;
};

rgba hex(uint32_t v, float a = 1.0f)
{
	return {float((v >> 16) & 255) / 255.0f, float((v >> 8) & 255) / 255.0f, float(v & 255) / 255.0f, a};
}

rgba shade(rgba c, float d)
{
	auto f = [d](float v) { return std::clamp(v + d, 0.0f, 1.0f); };
	return {f(c.r), f(c.g), f(c.b), c.a};
}

// Source over destination, straight alpha.
rgba over(rgba dst, rgba src)
{
	const float a = src.a + dst.a * (1 - src.a);
	if (a <= 0)
		return {};
	auto ch = [&](float s, float d) { return (s * src.a + d * dst.a * (1 - src.a)) / a; };
	return {ch(src.r, dst.r), ch(src.g, dst.g), ch(src.b, dst.b), a};
}

// Signed distances (negative inside).
float sd_round_box(float x, float y, float x0, float y0, float x1, float y1, float r)
{
	const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
	const float hx = (x1 - x0) / 2 - r, hy = (y1 - y0) / 2 - r;
	const float qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
	const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
	return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

float sd_circle(float x, float y, float cx, float cy, float r)
{
	return std::hypot(x - cx, y - cy) - r;
}

float sd_segment(float x, float y, float ax, float ay, float bx, float by)
{
	const float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
	const float t = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
	return std::hypot(px - dx * t, py - dy * t);
}

// Inside the triangle a, b, c (either winding).
bool in_triangle(float x, float y, float ax, float ay, float bx, float by, float cx, float cy)
{
	auto side = [&](float px, float py, float qx, float qy) { return (qx - px) * (y - py) - (qy - py) * (x - px); };
	const float d1 = side(ax, ay, bx, by), d2 = side(bx, by, cx, cy), d3 = side(cx, cy, ax, ay);
	const bool neg = d1 < 0 || d2 < 0 || d3 < 0, pos = d1 > 0 || d2 > 0 || d3 > 0;
	return !(neg && pos);
}

// One cell being drawn: its size, place in the grid and the state letter it shows.
struct cell
{
	float w, h;
	int column, row, index;
	char state;
};

using painter = std::function<rgba(const cell&, float x, float y)>;

// Shared tones. Dark controls carry light labels; text fields are light under near-black text.
const rgba k_dark = hex(0x3d434c), k_dark_edge = hex(0x1e2227), k_accent = hex(0x2f72c4),
		   k_light_field = hex(0xf3f4f6), k_field_edge = hex(0x878e98), k_glyph = hex(0xe9ecf0),
		   k_focus = hex(0x63a9f2), k_track = hex(0x2a2e34);

// The fill of a dark control in a state: n normal, p pressed, h hovered, d disabled, o on,
// O on and pressed, D disabled and on. The base is the plain dark tone unless given.
rgba dark_fill(char s, rgba base = k_dark)
{
	switch (s)
	{
	case 'n': return base;
	case 'p': return shade(base, -0.07f);
	case 'h': return shade(base, 0.07f);
	case 'd': return {base.r, base.g, base.b, 0.45f};
	case 'o': return k_accent;
	case 'O': return shade(k_accent, -0.08f);
	case 'D': return {k_accent.r, k_accent.g, k_accent.b, 0.4f};
	default: return base;
	}
}

// A named base tone: "dark" (default), "darker", "accent", "pale" (near white, for skins the
// caller tints).
rgba tone_of(const std::string& name)
{
	if (name == "pale")
		return hex(0xe4e7eb);
	if (name == "accent")
		return k_accent;
	if (name == "darker")
		return shade(k_dark, -0.08f);
	return k_dark;
}

bool is_on(char s) { return s == 'o' || s == 'O' || s == 'D'; }
bool is_disabled(char s) { return s == 'd' || s == 'D'; }

// A filled shape with a one-pixel edge; d is the shape's signed distance at the sample.
rgba edged(float d, rgba fill, rgba edge)
{
	if (d > 0)
		return {};
	return d > -1.0f ? edge : fill;
}

// Vertical light fall-off: a touch lighter at the top.
rgba lit(rgba c, const cell& k, float y)
{
	return shade(c, 0.05f * (y / k.h - 0.5f));
}

rgba dark_box(const cell& k, float x, float y, float radius, rgba base = k_dark)
{
	const float d = sd_round_box(x, y, 0, 0, k.w, k.h, radius);
	rgba fill = lit(dark_fill(k.state, base), k, y);
	rgba edge = k_dark_edge;
	if (is_disabled(k.state))
		edge.a = 0.5f;
	return edged(d, fill, edge);
}

// A check mark filling a box of size s centred on (cx, cy).
bool check_mark(float x, float y, float cx, float cy, float s)
{
	const float w = std::max(1.2f, s * 0.09f);
	const float ax = cx - s * 0.32f, ay = cy + s * 0.02f, bx = cx - s * 0.08f, by = cy - s * 0.24f,
				ex = cx + s * 0.34f, ey = cy + s * 0.28f;
	return sd_segment(x, y, ax, ay, bx, by) <= w || sd_segment(x, y, bx, by, ex, ey) <= w;
}

// A solid arrow head of size s pointing 'u', 'd', 'l' or 'r'.
bool arrow(float x, float y, float cx, float cy, float s, char dir)
{
	const float a = s * 0.5f, b = s * 0.28f;
	switch (dir)
	{
	case 'u': return in_triangle(x, y, cx - a, cy - b, cx + a, cy - b, cx, cy + b);
	case 'd': return in_triangle(x, y, cx - a, cy + b, cx + a, cy + b, cx, cy - b);
	case 'l': return in_triangle(x, y, cx + b, cy - a, cx + b, cy + a, cx - b, cy);
	default: return in_triangle(x, y, cx - b, cy - a, cx - b, cy + a, cx + b, cy);
	}
}

// A pointer shape: white inside, a 1.5-pixel black rim around it, clear elsewhere.
rgba rimmed(const std::function<bool(float, float)>& inside, float x, float y)
{
	if (inside(x, y))
		return hex(0xffffff);
	for (int i = 0; i < 8; ++i)
	{
		const float a = float(i) * 0.785398f;
		if (inside(x + 1.5f * std::cos(a), y + 1.5f * std::sin(a)))
			return hex(0x000000);
	}
	return {};
}

// The shape of a pointer around its hot spot (hx, hy; y up): "ibeam", "arrows" with directions
// from u, d, l, r, "rotate" with arrow ends l, r or both, "hand", "ring", "splitter" h or v.
std::function<bool(float, float)> cursor_shape(const std::string& shape, const std::string& how, float hx, float hy)
{
	if (shape == "ibeam")
		return [=](float x, float y) {
			return sd_segment(x, y, hx, hy - 9, hx, hy + 9) <= 1.0f || sd_segment(x, y, hx - 4, hy + 9, hx + 4, hy + 9) <= 1.0f ||
				   sd_segment(x, y, hx - 4, hy - 9, hx + 4, hy - 9) <= 1.0f;
		};
	if (shape == "arrows")
		return [=](float x, float y) {
			for (char d : how)
			{
				const float dx = d == 'l' ? -1.0f : d == 'r' ? 1.0f : 0.0f, dy = d == 'd' ? -1.0f : d == 'u' ? 1.0f : 0.0f;
				if (sd_segment(x, y, hx, hy, hx + dx * 7, hy + dy * 7) <= 1.2f || arrow(x, y, hx + dx * 9, hy + dy * 9, 10, d))
					return true;
			}
			return false;
		};
	if (shape == "rotate")
		return [=](float x, float y) {
			const bool arc = std::fabs(sd_circle(x, y, hx, hy, 9)) <= 1.2f && y >= hy - 1;
			const bool left = how != "r" && arrow(x, y, hx - 9, hy - 3, 8, 'd');
			const bool right = how != "l" && arrow(x, y, hx + 9, hy - 3, 8, 'd');
			return arc || left || right;
		};
	if (shape == "hand")
		return [=](float x, float y) {
			return sd_segment(x, y, hx, hy - 1, hx, hy - 9) <= 2.0f || sd_round_box(x, y, hx - 6, hy - 20, hx + 7, hy - 8, 4) <= 0;
		};
	if (shape == "ring")
		return [=](float x, float y) {
			const bool ring = std::fabs(sd_circle(x, y, hx, hy, 6)) <= 1.2f;
			if (how == "u" || how == "d")
				return ring || arrow(x, y, hx, how == "u" ? hy + 11 : hy - 11, 8, how[0]);
			return ring || sd_circle(x, y, hx, hy, 2) <= 0;
		};
	if (shape == "splitter")
		return [=](float x, float y) {
			const bool v = how == "v";
			// Two bars across the split, arrows leading away from it.
			const float ax = v ? 0.0f : 1.0f, ay = v ? 1.0f : 0.0f;
			for (float side : {-1.0f, 1.0f})
			{
				const float bx = hx + ax * side * 3, by = hy + ay * side * 3;
				if (sd_segment(x, y, bx - ay * 8, by - ax * 8, bx + ay * 8, by + ax * 8) <= 1.0f)
					return true;
				const char d = v ? (side > 0 ? 'u' : 'd') : (side > 0 ? 'r' : 'l');
				if (arrow(x, y, hx + ax * side * 10, hy + ay * side * 10, 9, d))
					return true;
			}
			return false;
		};
	fail("unknown cursor shape " + shape);
}

struct image
{
	std::string name;
	int columns = 1, rows = 1, cell_w = 0, cell_h = 0;
	std::string recipe;
	std::vector<std::string> args;
	// Drawn as another line of the manifest at other cell sizes ("as <name>"): a density variant.
	bool variant = false;
};

std::string arg(const image& im, size_t i, const std::string& fallback = "")
{
	return i < im.args.size() ? im.args[i] : fallback;
}

// The state letters of the cells, one per cell in index order (row by row from the bottom,
// columns left to right), from a comma-free string such as "npdh".
std::string states_of(const image& im, size_t i)
{
	std::string s = arg(im, i, "n");
	const size_t cells = size_t(im.columns) * im.rows;
	if (s.size() == 1)
		s.assign(cells, s[0]);
	if (s.size() != cells)
		fail(im.name + ": " + std::to_string(cells) + " cells but states \"" + s + "\"");
	return s;
}

float number(const image& im, size_t i, float fallback)
{
	const std::string s = arg(im, i);
	return s.empty() ? fallback : std::strtof(s.c_str(), nullptr);
}

// Every image of the manifest, for recipes drawn from other images' arguments.
std::vector<image> g_all_images;

// The tiles of a world-map region: 36 x 18 flags, [x][y], from "x0-x1:y0-y1" and "x:y" arguments.
std::vector<bool> map_region_tiles(const image& im)
{
	std::vector<bool> tiles(36 * 18, false);
	for (const std::string& a : im.args)
	{
		int x0, x1, y0, y1;
		char tail;
		if (std::sscanf(a.c_str(), "%d-%d:%d-%d%c", &x0, &x1, &y0, &y1, &tail) == 4)
		{
		}
		else if (std::sscanf(a.c_str(), "%d:%d%c", &x0, &y0, &tail) == 2)
		{
			x1 = x0;
			y1 = y0;
		}
		else
			fail(im.name + ": bad tile box " + a);
		if (x0 < 0 || x1 > 35 || x0 > x1 || y0 < 3 || y1 > 17 || y0 > y1)
			fail(im.name + ": tile box outside the map " + a);
		for (int x = x0; x <= x1; ++x)
			for (int y = y0; y <= y1; ++y)
				tiles[size_t(x * 18 + y)] = true;
	}
	return tiles;
}

// Pixel (px, py), bottom row first, lies in tile (px / 15, py / 14 + 3): the map is 36 columns of
// 10-degree tiles from 180 W and the 15 tile rows from 60 S to 90 N, in 540 x 210 pixels at its
// own density (a denser form scales all of it).
constexpr int k_map_tile_w = 15, k_map_tile_h = 14, k_map_w = 36 * k_map_tile_w, k_map_h = 15 * k_map_tile_h;

// Files named on the command line, by source name.
std::map<std::string, std::string> g_sources;

const std::string& source_file(const image& im, const std::string& source, const std::string& what)
{
	const auto it = g_sources.find(source);
	if (it == g_sources.end())
		fail(im.name + ": needs " + what + ", given as " + source + "=<file> on the command line");
	return it->second;
}

// An RGB picture, rows from the top.
struct rgb_picture
{
	int w = 0, h = 0;
	std::vector<uint8_t> rgb;
};

rgb_picture read_jpeg(const std::string& path)
{
	FILE* f = std::fopen(path.c_str(), "rb");
	if (!f)
		fail("cannot read the world picture " + path + " (Debian's xplanet-images package installs it)");
	jpeg_decompress_struct c{};
	jpeg_error_mgr e{};
	c.err = jpeg_std_error(&e);
	e.error_exit = [](j_common_ptr info) {
		char message[JMSG_LENGTH_MAX];
		(*info->err->format_message)(info, message);
		fail(std::string("cannot decode the world picture: ") + message);
	};
	jpeg_create_decompress(&c);
	jpeg_stdio_src(&c, f);
	jpeg_read_header(&c, TRUE);
	c.out_color_space = JCS_RGB;
	c.dct_method = JDCT_ISLOW;
	jpeg_start_decompress(&c);
	rgb_picture p;
	p.w = int(c.output_width);
	p.h = int(c.output_height);
	if (c.output_components != 3 || p.w < 360 || p.h * 2 != p.w)
		fail("the world picture " + path + " is not a whole-Earth picture twice as wide as high");
	p.rgb.resize(size_t(p.w) * p.h * 3);
	while (c.output_scanline < c.output_height)
	{
		JSAMPROW row = &p.rgb[size_t(c.output_scanline) * p.w * 3];
		jpeg_read_scanlines(&c, &row, 1);
	}
	jpeg_finish_decompress(&c);
	jpeg_destroy_decompress(&c);
	std::fclose(f);
	return p;
}

// Squared distances along one line to the nearest sample whose f is 0 (f is 0 or k_far), samples
// `step` apart: the lower envelope of parabolas (Felzenszwalb and Huttenlocher).
constexpr double k_far = 1e20;

void distance_1d(const std::vector<double>& f, double step, std::vector<double>& out)
{
	const int n = int(f.size());
	std::vector<int> v(static_cast<size_t>(n));
	std::vector<double> z(static_cast<size_t>(n) + 1);
	int k = 0;
	v[0] = 0;
	z[0] = -1e30;
	z[1] = 1e30;
	auto meet = [&](int q, int p) {
		const double xq = q * step, xp = p * step;
		return ((f[size_t(q)] + xq * xq) - (f[size_t(p)] + xp * xp)) / (2 * xq - 2 * xp);
	};
	for (int q = 1; q < n; ++q)
	{
		double s = meet(q, v[size_t(k)]);
		while (s <= z[size_t(k)])
			s = meet(q, v[size_t(--k)]);
		++k;
		v[size_t(k)] = q;
		z[size_t(k)] = s;
		z[size_t(k) + 1] = 1e30;
	}
	out.resize(size_t(n));
	k = 0;
	for (int q = 0; q < n; ++q)
	{
		while (z[size_t(k) + 1] < q * step)
			++k;
		const double d = (q - v[size_t(k)]) * step;
		out[size_t(q)] = d * d + f[size_t(v[size_t(k)])];
	}
}

// Distance from every pixel to the nearest pixel where `target` holds, pixels dx wide and dy high.
std::vector<float> distance_to(const std::vector<uint8_t>& target, int w, int h, double dx, double dy)
{
	std::vector<double> grid(size_t(w) * h), line, out;
	for (size_t i = 0; i < grid.size(); ++i)
		grid[i] = target[i] ? 0.0 : k_far;
	for (int x = 0; x < w; ++x)
	{
		line.resize(size_t(h));
		for (int y = 0; y < h; ++y)
			line[size_t(y)] = grid[size_t(y) * w + x];
		distance_1d(line, dy, out);
		for (int y = 0; y < h; ++y)
			grid[size_t(y) * w + x] = out[size_t(y)];
	}
	std::vector<float> d(grid.size());
	for (int y = 0; y < h; ++y)
	{
		line.assign(grid.begin() + ptrdiff_t(y) * w, grid.begin() + ptrdiff_t(y + 1) * w);
		distance_1d(line, dx, out);
		for (int x = 0; x < w; ++x)
			d[size_t(y) * w + x] = float(std::sqrt(out[size_t(x)]));
	}
	return d;
}

// The 4-connected (or 8-connected) components of the pixels where `in` holds, as lists of pixel
// indices.
std::vector<std::vector<int>> components(const std::vector<uint8_t>& in, int w, int h, bool diagonal)
{
	std::vector<std::vector<int>> out;
	std::vector<uint8_t> seen(in.size(), 0);
	std::vector<int> stack;
	for (int start = 0; start < w * h; ++start)
	{
		if (!in[size_t(start)] || seen[size_t(start)])
			continue;
		std::vector<int> part;
		seen[size_t(start)] = 1;
		stack.push_back(start);
		while (!stack.empty())
		{
			const int i = stack.back();
			stack.pop_back();
			part.push_back(i);
			const int x = i % w, y = i / w;
			for (int dy = -1; dy <= 1; ++dy)
				for (int dx = -1; dx <= 1; ++dx)
				{
					if ((dx == 0 && dy == 0) || (!diagonal && dx != 0 && dy != 0))
						continue;
					const int nx = x + dx, ny = y + dy;
					if (nx < 0 || ny < 0 || nx >= w || ny >= h)
						continue;
					const int j = ny * w + nx;
					if (in[size_t(j)] && !seen[size_t(j)])
					{
						seen[size_t(j)] = 1;
						stack.push_back(j);
					}
				}
		}
		out.push_back(std::move(part));
	}
	return out;
}

// Land and sea of the world picture, as a signed distance to the coast in map pixels (negative on
// land) at every picture pixel. A pixel is sea where blue outweighs red and green (deep and shallow
// water alike), land otherwise. Two corrections the colours need: the Arctic pack ice is as white
// as a glacier, so white reaching the top row through white is sea, except on the ice-capped
// islands listed below; and specks are cleaned up: lakes of a few pixels are filled, while islands
// too small to show are kept, grown to a dot about a map pixel and a half across, so the Pacific's
// island groups can be seen and clicked.
class world_land
{
public:
	explicit world_land(const std::string& path)
	{
		const rgb_picture p = read_jpeg(path);
		m_w = p.w;
		m_h = p.h;
		std::vector<uint8_t> land(size_t(m_w) * m_h), ice(land.size());
		for (size_t i = 0; i < land.size(); ++i)
		{
			const int r = p.rgb[i * 3], g = p.rgb[i * 3 + 1], b = p.rgb[i * 3 + 2];
			land[i] = std::max(r, g) + 10 >= b;
			ice[i] = std::min({r, g, b}) > 170 && std::max({r, g, b}) - std::min({r, g, b}) < 40;
		}
		drop_pack_ice(land, ice);
		fill_lakes(land);
		keep_islets(land);
		// Picture pixels in map pixels.
		const double dx = double(k_map_w) / 360.0 * 360.0 / m_w, dy = double(k_map_h) / 150.0 * 180.0 / m_h;
		std::vector<uint8_t> sea(land.size());
		for (size_t i = 0; i < land.size(); ++i)
			sea[i] = !land[i];
		const std::vector<float> to_land = distance_to(land, m_w, m_h, dx, dy), to_sea = distance_to(sea, m_w, m_h, dx, dy);
		m_sdf.resize(land.size());
		for (size_t i = 0; i < land.size(); ++i)
			m_sdf[i] = to_land[i] - to_sea[i];
	}

	// The signed distance at map point (mx, my) of the 540 x 210 map, y up; bilinear between pixel
	// centres, so the coast runs midway between a land and a sea pixel.
	float at(float mx, float my) const
	{
		const float lon = mx * 10.0f / k_map_tile_w - 180.0f, lat = my * 10.0f / k_map_tile_h - 60.0f;
		const float fx = (lon + 180.0f) / 360.0f * float(m_w) - 0.5f, fy = (90.0f - lat) / 180.0f * float(m_h) - 0.5f;
		const float cx = std::clamp(fx, 0.0f, float(m_w - 1)), cy = std::clamp(fy, 0.0f, float(m_h - 1));
		const int x0 = std::min(int(cx), m_w - 2), y0 = std::min(int(cy), m_h - 2);
		const float tx = cx - float(x0), ty = cy - float(y0);
		auto v = [&](int x, int y) { return m_sdf[size_t(y) * m_w + x]; };
		const float bottom = v(x0, y0) * (1 - tx) + v(x0 + 1, y0) * tx;
		const float top = v(x0, y0 + 1) * (1 - tx) + v(x0 + 1, y0 + 1) * tx;
		return bottom * (1 - ty) + top * ty;
	}

private:
	// Ice-capped Arctic land whose ice touches the pack ice, each from a southern latitude up to a
	// northern coast given at a few longitudes (straight between them): Greenland with Ellesmere
	// and its neighbours, whose northern coasts only thin dark fjords mark in the picture, then
	// Svalbard, Franz Josef Land, Novaya Zemlya and Severnaya Zemlya.
	struct ice_cap
	{
		float lat0;
		std::vector<std::pair<float, float>> north; // (longitude, latitude of the coast), west to east
	};
	static const std::vector<ice_cap>& ice_caps()
	{
		static const std::vector<ice_cap> caps = {
			{74.5f, {{-96.0f, 80.8f}, {-90.0f, 81.4f}, {-85.0f, 82.2f}, {-78.0f, 83.0f}, {-74.0f, 82.9f}}},
			{59.5f, {{-74.0f, 82.9f}, {-70.0f, 82.9f}, {-62.0f, 82.2f}, {-55.0f, 82.4f}, {-45.0f, 82.9f}, {-38.0f, 83.4f},
						{-32.0f, 83.6f}, {-26.0f, 83.2f}, {-21.0f, 82.6f}, {-16.0f, 81.8f}, {-11.0f, 81.2f}}},
			{76.3f, {{10.0f, 80.9f}, {34.0f, 80.9f}}},
			{79.8f, {{44.0f, 81.9f}, {66.0f, 81.9f}}},
			{70.5f, {{51.0f, 77.0f}, {69.5f, 77.0f}}},
			{77.9f, {{89.0f, 81.3f}, {108.0f, 81.3f}}},
		};
		return caps;
	}
	static constexpr int k_lake_px = 40, k_islet_px = 24;
	static constexpr float k_islet_radius_px = 2.8f;

	bool on_ice_cap(int x, int y) const
	{
		const float lon = (float(x) + 0.5f) / float(m_w) * 360.0f - 180.0f;
		const float lat = 90.0f - (float(y) + 0.5f) / float(m_h) * 180.0f;
		for (const ice_cap& cap : ice_caps())
			for (size_t i = 0; i + 1 < cap.north.size(); ++i)
			{
				const auto [lon0, lat0] = cap.north[i];
				const auto [lon1, lat1] = cap.north[i + 1];
				if (lon >= lon0 && lon <= lon1 && lat >= cap.lat0 &&
					lat <= lat0 + (lat1 - lat0) * (lon - lon0) / (lon1 - lon0))
					return true;
			}
		return false;
	}

	void drop_pack_ice(std::vector<uint8_t>& land, const std::vector<uint8_t>& ice) const
	{
		std::vector<uint8_t> pack(ice.size(), 0);
		std::vector<int> stack;
		for (int x = 0; x < m_w; ++x)
			if (ice[size_t(x)])
			{
				pack[size_t(x)] = 1;
				stack.push_back(x);
			}
		while (!stack.empty())
		{
			const int i = stack.back();
			stack.pop_back();
			land[size_t(i)] = 0;
			const int x = i % m_w, y = i / m_w;
			const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
			for (const auto& n : next)
			{
				if (n[0] < 0 || n[1] < 0 || n[0] >= m_w || n[1] >= m_h)
					continue;
				const int j = n[1] * m_w + n[0];
				if (ice[size_t(j)] && !pack[size_t(j)] && !on_ice_cap(n[0], n[1]))
				{
					pack[size_t(j)] = 1;
					stack.push_back(j);
				}
			}
		}
	}

	void fill_lakes(std::vector<uint8_t>& land) const
	{
		std::vector<uint8_t> water(land.size());
		for (size_t i = 0; i < land.size(); ++i)
			water[i] = !land[i];
		for (const std::vector<int>& part : components(water, m_w, m_h, false))
			if (int(part.size()) < k_lake_px)
				for (int i : part)
					land[size_t(i)] = 1;
	}

	void keep_islets(std::vector<uint8_t>& land) const
	{
		const int r = int(std::ceil(k_islet_radius_px));
		for (const std::vector<int>& part : components(land, m_w, m_h, true))
		{
			if (int(part.size()) >= k_islet_px)
				continue;
			double sx = 0, sy = 0;
			for (int i : part)
			{
				sx += i % m_w;
				sy += i / m_w;
			}
			const float cx = float(sx / double(part.size())), cy = float(sy / double(part.size()));
			for (int y = int(cy) - r; y <= int(cy) + r + 1; ++y)
				for (int x = int(cx) - r; x <= int(cx) + r + 1; ++x)
					if (x >= 0 && y >= 0 && x < m_w && y < m_h &&
						std::hypot(float(x) - cx, float(y) - cy) <= k_islet_radius_px)
						land[size_t(y) * m_w + x] = 1;
		}
	}

	int m_w = 0, m_h = 0;
	std::vector<float> m_sdf;
};

// The world picture's land, read once.
const world_land& world(const image& im)
{
	static std::unique_ptr<world_land> land;
	if (!land)
		land = std::make_unique<world_land>(source_file(im, "earth", "the world picture"));
	return *land;
}

// A cog of outer radius r centred on (cx, cy): `teeth` teeth a little narrower at the tip than at
// the root, and a round hole.
bool gear(float x, float y, float cx, float cy, float r, int teeth)
{
	const float dist = std::hypot(x - cx, y - cy), root = r * 0.7f, hole = r * 0.3f;
	if (dist < hole || dist > r)
		return false;
	if (dist <= root)
		return true;
	// Where the sample lies in its tooth's period, from 0 on the tooth's middle line to 0.5 between
	// teeth; a tooth points straight up.
	const float period = 6.2831853f / float(teeth);
	const float t = std::fabs(std::remainder(std::atan2(y - cy, x - cx) - 1.5707963f, period)) / period;
	return t < 0.3f - 0.08f * (dist - root) / (r - root);
}

// Whether (x, y) is on the glyph `shape` of size s and stroke half-width w centred on (cx, cy).
bool glyph_shape(const std::string& shape, float x, float y, float cx, float cy, float s, float w)
{
	if (shape == "check")
		return check_mark(x, y, cx, cy, s);
	if (shape == "up" || shape == "down" || shape == "left" || shape == "right")
		return arrow(x, y, cx, cy, s * 0.6f, shape == "up" ? 'u' : shape == "down" ? 'd' : shape == "left" ? 'l' : 'r');
	if (shape == "back")
		return sd_segment(x, y, cx + s * 0.15f, cy + s * 0.3f, cx - s * 0.15f, cy) <= w ||
			   sd_segment(x, y, cx - s * 0.15f, cy, cx + s * 0.15f, cy - s * 0.3f) <= w;
	if (shape == "cross")
		return sd_segment(x, y, cx - s * 0.3f, cy - s * 0.3f, cx + s * 0.3f, cy + s * 0.3f) <= w ||
			   sd_segment(x, y, cx - s * 0.3f, cy + s * 0.3f, cx + s * 0.3f, cy - s * 0.3f) <= w;
	if (shape == "plus")
		return sd_segment(x, y, cx - s * 0.35f, cy, cx + s * 0.35f, cy) <= w ||
			   sd_segment(x, y, cx, cy - s * 0.35f, cx, cy + s * 0.35f) <= w;
	if (shape == "minus")
		return sd_segment(x, y, cx - s * 0.35f, cy, cx + s * 0.35f, cy) <= w;
	if (shape == "dupe")
		return std::fabs(sd_round_box(x, y, cx - s * 0.4f, cy - s * 0.4f, cx + s * 0.15f, cy + s * 0.15f, 1)) <= w ||
			   std::fabs(sd_round_box(x, y, cx - s * 0.15f, cy - s * 0.15f, cx + s * 0.4f, cy + s * 0.4f, 1)) <= w;
	if (shape == "dot")
		return sd_circle(x, y, cx, cy, s * 0.2f) <= 0;
	if (shape == "ring")
		return std::fabs(sd_circle(x, y, cx, cy, s * 0.38f)) <= w;
	if (shape == "lock")
		return sd_round_box(x, y, cx - s * 0.3f, cy - s * 0.4f, cx + s * 0.3f, cy + s * 0.05f, 1) <= 0 ||
			   (y > cy && std::fabs(sd_circle(x, y, cx, cy + s * 0.05f, s * 0.2f)) <= w);
	if (shape == "unlock")
		return sd_round_box(x, y, cx - s * 0.3f, cy - s * 0.4f, cx + s * 0.3f, cy + s * 0.05f, 1) <= 0 ||
			   (y > cy + s * 0.1f && std::fabs(sd_circle(x, y, cx + s * 0.2f, cy + s * 0.1f, s * 0.2f)) <= w);
	if (shape == "link")
		return std::fabs(sd_round_box(x, y, cx - s * 0.45f, cy - s * 0.15f, cx + s * 0.05f, cy + s * 0.15f, s * 0.15f)) <= w ||
			   std::fabs(sd_round_box(x, y, cx - s * 0.05f, cy - s * 0.15f, cx + s * 0.45f, cy + s * 0.15f, s * 0.15f)) <= w;
	if (shape == "unlink")
		return std::fabs(sd_round_box(x, y, cx - s * 0.5f, cy - s * 0.15f, cx - s * 0.1f, cy + s * 0.15f, s * 0.15f)) <= w ||
			   std::fabs(sd_round_box(x, y, cx + s * 0.1f, cy - s * 0.15f, cx + s * 0.5f, cy + s * 0.15f, s * 0.15f)) <= w;
	if (shape == "eye")
		return std::fabs(std::max(sd_circle(x, y, cx, cy - s * 0.3f, s * 0.55f), sd_circle(x, y, cx, cy + s * 0.3f, s * 0.55f))) <= w ||
			   sd_circle(x, y, cx, cy, s * 0.12f) <= 0;
	if (shape == "eye_off")
		return sd_circle(x, y, cx, cy, s * 0.12f) <= 0 ||
			   sd_segment(x, y, cx - s * 0.35f, cy - s * 0.35f, cx + s * 0.35f, cy + s * 0.35f) <= w;
	if (shape == "sort_up" || shape == "sort_down")
	{
		const bool up = shape == "sort_up";
		if (arrow(x, y, cx - s * 0.15f, cy, s * 0.45f, up ? 'u' : 'd'))
			return true;
		for (int i = 0; i < 3; ++i)
		{
			const float yy = cy + (i - 1) * s * 0.25f, len = s * (0.12f + 0.08f * (up ? 2 - i : i));
			if (sd_segment(x, y, cx + s * 0.15f, yy, cx + s * 0.15f + len, yy) <= w * 0.7f)
				return true;
		}
		return false;
	}
	if (shape == "gear")
		return gear(x, y, cx, cy, (s + 4) * 0.46f, 8);
	if (shape == "pencil")
	{
		// Along the rising diagonal: the point at the lower left, a band before the eraser.
		const float u = ((x - cx) + (y - cy)) * 0.7071f, v = std::fabs((y - cy) - (x - cx)) * 0.7071f;
		const float half = s * 0.13f;
		if (u >= -s * 0.2f && u <= s * 0.44f)
			return v <= half && (u < s * 0.22f || u > s * 0.28f);
		return u >= -s * 0.44f && u < -s * 0.2f && v <= half * (u + s * 0.44f) / (s * 0.24f);
	}
	if (shape == "magnifier")
		return std::fabs(sd_circle(x, y, cx - s * 0.08f, cy + s * 0.08f, s * 0.25f)) <= w ||
			   sd_segment(x, y, cx + s * 0.12f, cy - s * 0.12f, cx + s * 0.36f, cy - s * 0.36f) <= w * 1.3f;
	if (shape == "none")
		return false;
	fail("unknown glyph " + shape);
}

// Text rendered at the painter's sampling density (4 x 4 samples a pixel) into a coverage map,
// rows from the bottom, so that each sample reads one coverage value.
constexpr int k_samples = 4;

struct text_coverage
{
	int w = 0, h = 0;
	std::vector<uint8_t> a;

	float at(float x, float y) const
	{
		const int px = int(std::floor(x * k_samples)), py = int(std::floor(y * k_samples));
		return px < 0 || py < 0 || px >= w || py >= h ? 0.0f : float(a[size_t(py) * w + px]) / 255.0f;
	}
};

// A face of a font file at a pixel size (of the em) of the cell's pixels.
class text_face
{
public:
	text_face(const std::string& path, float em_px)
	{
		if (FT_Init_FreeType(&m_lib) != 0 || FT_New_Face(m_lib, path.c_str(), 0, &m_face) != 0)
			fail("cannot read the font " + path);
		FT_Set_Pixel_Sizes(m_face, 0, FT_UInt(std::lround(em_px * k_samples)));
	}
	~text_face()
	{
		if (m_face)
			FT_Done_Face(m_face);
		if (m_lib)
			FT_Done_FreeType(m_lib);
	}
	text_face(const text_face&) = delete;
	text_face& operator=(const text_face&) = delete;

	// The height of a capital in cell pixels.
	float cap_height() const
	{
		if (FT_Load_Char(m_face, 'H', FT_LOAD_NO_HINTING) != 0)
			fail("the font has no H");
		return float(m_face->glyph->metrics.height) / 64.0f / k_samples;
	}

	// Draws text into `out` with its baseline starting at (x, y) in cell pixels; returns the pen's
	// x after it.
	float draw(const std::string& text, float x, float y, text_coverage& out) const
	{
		float pen = x * k_samples;
		FT_UInt previous = 0;
		for (char ch : text)
		{
			const FT_UInt glyph = FT_Get_Char_Index(m_face, FT_ULong(static_cast<unsigned char>(ch)));
			if (previous && FT_HAS_KERNING(m_face))
			{
				FT_Vector k{};
				FT_Get_Kerning(m_face, previous, glyph, FT_KERNING_UNFITTED, &k);
				pen += float(k.x) / 64.0f;
			}
			if (FT_Load_Glyph(m_face, glyph, FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0)
				fail(std::string("the font cannot draw '") + ch + "'");
			const FT_GlyphSlot g = m_face->glyph;
			const int left = int(std::lround(pen)) + g->bitmap_left, top = int(std::lround(y * k_samples)) + g->bitmap_top;
			for (unsigned row = 0; row < g->bitmap.rows; ++row)
				for (unsigned col = 0; col < g->bitmap.width; ++col)
				{
					const int px = left + int(col), py = top - 1 - int(row);
					const uint8_t v = g->bitmap.buffer[ptrdiff_t(row) * g->bitmap.pitch + col];
					if (!v)
						continue;
					if (px < 0 || py < 0 || px >= out.w || py >= out.h)
						fail("the text \"" + text + "\" does not fit its image");
					uint8_t& o = out.a[size_t(py) * out.w + px];
					o = std::max(o, v);
				}
			pen += float(g->advance.x) / 64.0f;
			previous = glyph;
		}
		return pen / k_samples;
	}

private:
	FT_Library m_lib = nullptr;
	FT_Face m_face = nullptr;
};

// The logo: a round emblem (a paper dart crossing a blue disc) and the wordmark, the product's
// name light and its version in the light accent, all scaled to the cell's height (36 at 1x).
painter wordmark_painter(const image& im)
{
	const float u = float(im.cell_h) / 36.0f;
	text_face face(source_file(im, arg(im, 0, "bold"), "the wordmark's font"), 23.0f * u);
	text_coverage name, version;
	name.w = version.w = im.cell_w * k_samples;
	name.h = version.h = im.cell_h * k_samples;
	name.a.assign(size_t(name.w) * name.h, 0);
	version.a = name.a;
	const float baseline = (float(im.cell_h) - face.cap_height()) / 2;
	const float after_name = face.draw(arg(im, 1, "Skyvane"), 42.0f * u, baseline, name);
	face.draw(arg(im, 2, "12"), after_name + 6.0f * u, baseline, version);
	return [name, version, u](const cell&, float x, float y) {
		rgba c{};
		const float cx = 18 * u, cy = 18 * u, r = 15 * u;
		const float d = sd_circle(x, y, cx, cy, r);
		if (d < 0)
		{
			c = shade(k_accent, 0.08f * ((y - cy) / r));
			// The dart: a light upper wing and a shaded lower one, meeting on the fold.
			const float tx = cx + 0.62f * r, ty = cy + 0.42f * r, fx = cx - 0.18f * r, fy = cy - 0.08f * r;
			if (in_triangle(x, y, tx, ty, cx - 0.66f * r, cy + 0.12f * r, fx, fy))
				c = hex(0xf5f7fa);
			else if (in_triangle(x, y, tx, ty, fx, fy, cx - 0.02f * r, cy - 0.62f * r))
				c = hex(0xb9cbe2);
		}
		if (const float a = name.at(x, y); a > 0)
			c = over(c, rgba{k_glyph.r, k_glyph.g, k_glyph.b, a});
		if (const float a = version.at(x, y); a > 0)
			c = over(c, rgba{k_focus.r, k_focus.g, k_focus.b, a});
		return c;
	};
}

painter make_painter(const image& im)
{
	const std::string& r = im.recipe;
	if (r == "wordmark")
		// Arguments: the font's source name, the name and the version.
		return wordmark_painter(im);
	if (r == "region")
		// A region's land: opaque white where its tiles hold land, clear elsewhere.
		return [tiles = map_region_tiles(im), &land = world(im)](const cell& k, float x, float y) {
			const float density = k.w / float(k_map_w), mx = x / density, my = y / density;
			const int tx = int(mx) / k_map_tile_w, ty = int(my) / k_map_tile_h + 3;
			const bool in = tx >= 0 && tx < 36 && ty >= 3 && ty < 18 && tiles[size_t(tx * 18 + ty)] && land.at(mx, my) < 0;
			return in ? hex(0xffffff) : rgba{1, 1, 1, 0};
		};
	if (r == "bounds")
	{
		// The map's lines over every layer: a faint land tone, the coast (1.1 map pixels wide,
		// anti-aliased) and, thinner and fainter, the borders between tiles whose sets of regions
		// differ (one map pixel on the lower-left tile's side). All white: the picker tints it.
		std::vector<unsigned long long> sets(36 * 18, 0);
		int n = 0;
		for (const image& other : g_all_images)
			if (other.recipe == "region" && !other.variant)
			{
				const std::vector<bool> t = map_region_tiles(other);
				for (size_t i = 0; i < t.size(); ++i)
					if (t[i])
						sets[i] |= 1ull << n;
				++n;
			}
		return [sets, &land = world(im)](const cell& k, float x, float y) {
			const float density = k.w / float(k_map_w), mx = x / density, my = y / density;
			const int tx = std::min(int(mx) / k_map_tile_w, 35), ty = std::min(int(my) / k_map_tile_h + 3, 17);
			auto at = [&](int cx, int cy) { return sets[size_t(cx * 18 + cy)]; };
			const float d = land.at(mx, my);
			rgba c{1, 1, 1, d < 0 ? 0.06f : 0.0f};
			const bool right =
				std::fmod(mx, float(k_map_tile_w)) >= k_map_tile_w - 1 && tx < 35 && at(tx, ty) != at(tx + 1, ty);
			const bool top =
				std::fmod(my, float(k_map_tile_h)) >= k_map_tile_h - 1 && ty < 17 && at(tx, ty) != at(tx, ty + 1);
			if (right || top)
				c = over(c, rgba{1, 1, 1, d < 0 ? 0.3f : 0.1f});
			// The coast mostly on the sea's side, so a region's tint shows on the smallest island.
			if (d > -0.2f && d < 0.9f)
				c = over(c, rgba{1, 1, 1, 0.9f});
			return c;
		};
	}
	if (r == "button")
		// Rounded button; arguments: states, tone ("dark", "darker", "accent"), and "left",
		// "center" or "right" for a segment of a row whose inner sides are square.
		return [base = tone_of(arg(im, 1, "dark")), segment = arg(im, 2)](const cell& k, float x, float y) {
			const float rad = std::min(k.w, k.h) / 6;
			if (segment.empty())
				return dark_box(k, x, y, rad, base);
			// Widen the shape past the joined sides so only the outer corners round.
			const float l = segment == "left" ? 0 : -2 * rad, r = segment == "right" ? k.w : k.w + 2 * rad;
			float d = std::max(sd_round_box(x, y, l, 0, r, k.h, rad), std::max(-x, x - k.w));
			rgba edge = k_dark_edge;
			if (is_disabled(k.state))
				edge.a = 0.5f;
			// Joined sides keep a one-pixel divider on the right of left and centre segments.
			if (segment != "right" && x >= k.w - 1)
				d = std::min(d, -0.5f);
			return edged(d, lit(dark_fill(k.state, base), k, y), edge);
		};
	if (r == "icon_button")
		// A dark button with a light glyph in its middle, half the cell across; arguments: states,
		// glyph.
		return [shape = arg(im, 1, "plus")](const cell& k, float x, float y) {
			rgba c = dark_box(k, x, y, std::min(k.w, k.h) / 6);
			const float s = std::min(k.w, k.h) * 0.5f;
			if (c.a > 0 && glyph_shape(shape, x, y, k.w / 2, k.h / 2, s, std::max(1.0f, s * 0.1f)))
				c = over(c, k.state == 'p' ? shade(k_glyph, -0.1f) : k_glyph);
			return c;
		};
	if (r == "card")
		// An aircraft card: a raised panel a step lighter than the window, with a light rim that
		// brightens under the pointer; "active" is the chosen card, rimmed in the accent on an
		// accent-tinted body. Arguments: states, "active".
		return [active = arg(im, 1) == "active"](const cell& k, float x, float y) {
			const float d = sd_round_box(x, y, 0, 0, k.w, k.h, std::min(k.w, k.h) / 6);
			rgba body = active ? hex(0x2b4462) : hex(0x4a515b), rim = active ? k_accent : hex(0x626a75);
			if (k.state == 'h')
			{
				body = shade(body, 0.05f);
				rim = active ? shade(k_accent, 0.1f) : hex(0x858d98);
			}
			else if (k.state == 'p')
				body = shade(body, -0.05f);
			return d > 0 ? rgba{} : d > (active ? -2.0f : -1.0f) ? rim : lit(body, k, y);
		};
	if (r == "transparent")
		// A button without a body: only pressed, hovered and on cells show a faint plate.
		return [](const cell& k, float x, float y) {
			if (k.state == 'n' || k.state == 'd')
				return rgba{1, 1, 1, 0};
			rgba c = dark_box(k, x, y, std::min(k.w, k.h) / 6);
			c.a *= 0.5f;
			return c;
		};
	if (r == "checkbox" || r == "radio")
	{
		const bool radio = r == "radio";
		return [radio](const cell& k, float x, float y) {
			const float s = std::min(k.w, k.h) - 2, cx = k.w / 2, cy = k.h / 2;
			const float d = radio ? sd_circle(x, y, cx, cy, s / 2)
								  : sd_round_box(x, y, cx - s / 2, cy - s / 2, cx + s / 2, cy + s / 2, s / 6);
			rgba fill = lit(dark_fill(k.state), k, y);
			rgba c = edged(d, fill, is_disabled(k.state) ? rgba{k_dark_edge.r, k_dark_edge.g, k_dark_edge.b, 0.5f} : k_dark_edge);
			if (is_on(k.state) && d < 0)
			{
				rgba g = k_glyph;
				if (is_disabled(k.state))
					g.a = 0.6f;
				const bool mark = radio ? sd_circle(x, y, cx, cy, s * 0.2f) <= 0 : check_mark(x, y, cx, cy, s);
				if (mark)
					c = over(c, g);
			}
			return c;
		};
	}
	if (r == "ring")
		// A focus ring inside the cell; arguments: corner radius, width, "glow" for a soft one.
		return [radius = number(im, 0, 6), width = number(im, 1, 2), glow = arg(im, 2) == "glow"](
				   const cell& k, float x, float y) {
			const float d = sd_round_box(x, y, 0.5f, 0.5f, k.w - 0.5f, k.h - 0.5f, radius);
			rgba c = k_focus;
			if (glow)
			{
				const float t = (d + 3 * width) / (3 * width);
				c.a = d > 0 ? 0.0f : std::clamp(t, 0.0f, 1.0f) * 0.7f;
				return c;
			}
			c.a = d <= 0 && d > -width ? 1.0f : 0.0f;
			return c;
		};
	if (r == "field")
		// Light text field; states: n normal, f focused, d disabled.
		return [](const cell& k, float x, float y) {
			const float d = sd_round_box(x, y, 0, 0, k.w, k.h, 3);
			if (k.state == 'd')
				return edged(d, hex(0xdcdee2), hex(0xb1b6bd));
			return edged(d, k_light_field, k.state == 'f' ? k_accent : k_field_edge);
		};
	if (r == "dropdown")
		// Dark button with a down (or, expanded, up) arrow centred in the right arrow_px pixels;
		// arguments: states, arrow width, arrow direction, "top" to round the top corners only.
		return [arrow_px = number(im, 1, 33), dir = arg(im, 2, "d")[0], top = arg(im, 3) == "top"](
				   const cell& k, float x, float y) {
			const float rad = std::min(k.w, k.h) / 6;
			float d = sd_round_box(x, y, 0, 0, k.w, k.h, rad);
			if (top)
				d = std::max(sd_round_box(x, y, 0, -rad * 2, k.w, k.h, rad), -y);
			rgba c = edged(d, lit(dark_fill(k.state), k, y), k_dark_edge);
			if (d >= 0)
				return c;
			const float ax = k.w - arrow_px / 2, ay = k.h / 2;
			if (std::fabs(x - (k.w - arrow_px)) < 0.5f && y > 4 && y < k.h - 4)
				c = over(c, rgba{0, 0, 0, 0.3f});
			rgba g = k_glyph;
			if (is_disabled(k.state))
				g.a = 0.45f;
			if (arrow(x, y, ax, ay, std::min(arrow_px, k.h) * 0.36f, dir))
				c = over(c, g);
			return c;
		};
	if (r == "panel")
		// A dark flat body; arguments: corners ("all", "top", "bottom", "none"), tone ("dark",
		// "light", "focus" with a focus-coloured edge, "glass").
		return [corners = arg(im, 0, "all"), tone = arg(im, 1, "dark")](const cell& k, float x, float y) {
			const float rad = std::min(k.w, k.h) / 6;
			float d = sd_round_box(x, y, 0, 0, k.w, k.h, rad);
			if (corners == "top")
				d = std::max(sd_round_box(x, y, 0, -2 * rad, k.w, k.h, rad), -y);
			else if (corners == "bottom")
				d = std::max(sd_round_box(x, y, 0, 0, k.w, k.h + 2 * rad, rad), y - k.h);
			else if (corners == "none")
				d = std::max(std::max(-x, x - k.w), std::max(-y, y - k.h));
			if (tone == "light")
				return edged(d, k_light_field, k_field_edge);
			if (tone == "focus")
				return edged(d, shade(k_dark, -0.04f), k_focus);
			if (tone == "glass")
				return edged(d, rgba{0.12f, 0.14f, 0.17f, 0.55f}, rgba{1, 1, 1, 0.25f});
			return edged(d, shade(k_dark, -0.04f), k_dark_edge);
		};
	if (r == "hline")
		// A one-pixel light line across the middle of the cell.
		return [](const cell& k, float, float y) {
			const float mid = std::floor(k.h / 2);
			return y >= mid && y < mid + 1 ? rgba{1, 1, 1, 0.35f} : rgba{1, 1, 1, 0};
		};
	if (r == "vline")
		return [](const cell& k, float x, float) {
			const float mid = std::floor(k.w / 2);
			return x >= mid && x < mid + 1 ? rgba{1, 1, 1, 0.35f} : rgba{1, 1, 1, 0};
		};
	if (r == "glyph")
		// A light glyph on a clear cell; arguments: shape per cell (check, up, down, left, right,
		// back, cross, dupe, dot, plus, minus, lock, link, eye, gear, pencil, ring), colour ("light",
		// "white", "gray", "dark"); the states make disabled or on cells fainter or stronger.
	{
		std::vector<std::string> list;
		std::stringstream shapes(arg(im, 0, "check"));
		for (std::string s; std::getline(shapes, s, ',');)
			list.push_back(s);
		return [list, colour = arg(im, 1, "light")](const cell& k, float x, float y) {
			const std::string& shape = list[size_t(k.index) % list.size()];
			rgba g = colour == "white" ? hex(0xffffff)
					 : colour == "dark" ? hex(0x22262b)
					 : colour == "gray" ? hex(0xa7aeb7)
										: k_glyph;
			if (is_disabled(k.state))
				g.a = 0.45f;
			else if (k.state == 'h' || k.state == 'p')
				g = shade(g, k.state == 'h' ? 0.08f : -0.1f);
			else if (k.state == 'o')
				g = k_focus;
			const float cx = k.w / 2, cy = k.h / 2, s = std::min(k.w, k.h) - 4, w = std::max(1.0f, s * 0.09f);
			const bool in = glyph_shape(shape, x, y, cx, cy, s, w);
			return in ? g : rgba{g.r, g.g, g.b, 0};
		};
	}
	if (r == "scroll_button")
		// Arrow buttons; argument "v": column = pressed, row 0 decrement (down); "h": column 0
		// decrement (left), row = pressed.
		return [vertical = arg(im, 0, "v") == "v", glass = arg(im, 1) == "glass"](const cell& k, float x, float y) {
			const bool pressed = vertical ? k.column == 1 : k.row == 1;
			const bool decrement = vertical ? k.row == 0 : k.column == 0;
			const float d = sd_round_box(x, y, 0.5f, 0.5f, k.w - 0.5f, k.h - 0.5f, 2);
			rgba c = edged(d, pressed ? shade(k_track, 0.12f) : shade(k_track, 0.05f), k_dark_edge);
			if (glass)
				c.a *= 0.5f;
			const char dir = vertical ? (decrement ? 'd' : 'u') : (decrement ? 'l' : 'r');
			if (arrow(x, y, k.w / 2, k.h / 2, std::min(k.w, k.h) * 0.45f, dir))
				c = over(c, pressed ? hex(0xffffff) : k_glyph);
			return c;
		};
	if (r == "track")
		// Scroll bar track; argument "v" or "h". Constant along its axis.
		return [vertical = arg(im, 0, "v") == "v", glass = arg(im, 1) == "glass"](const cell& k, float x, float y) {
			const float across = vertical ? x : y, size = vertical ? k.w : k.h;
			const bool edge = across < 1 || across >= size - 1;
			rgba c = edge ? k_dark_edge : k_track;
			if (glass)
				c.a = edge ? 0.3f : 0.2f;
			return c;
		};
	if (r == "thumb")
		// Scroll bar thumb; argument "v" or "h". Rounded only within the end thirds, so the middle
		// third repeats without a seam.
		return [vertical = arg(im, 0, "v") == "v", glass = arg(im, 1) == "glass"](const cell& k, float x, float y) {
			const float along = vertical ? y : x, across = vertical ? x : y;
			const float len = vertical ? k.h : k.w, size = vertical ? k.w : k.h;
			const float rad = std::min(size / 2 - 2, len / 3);
			const float d = sd_round_box(across, along, 2, 0.5f, size - 2, len - 0.5f, rad);
			return glass ? edged(d, hex(0xffffff, 0.45f), hex(0xffffff, 0.6f)) : edged(d, hex(0x7a828d), hex(0x4b525b));
		};
	if (r == "slider")
		// A slider bar across the middle: argument "track" (dark groove), "track_hover", "fill"
		// (accent) or "fill_hover" (lighter accent).
		return [kind = arg(im, 0, "track")](const cell& k, float x, float y) {
			const float th = std::max(3.0f, k.h / 3);
			const float d = sd_round_box(x, y, 0, (k.h - th) / 2, k.w, (k.h + th) / 2, th / 2);
			if (kind == "track" || kind == "track_hover")
				return edged(d, kind == "track" ? k_track : shade(k_track, 0.06f), k_dark_edge);
			return edged(d, kind == "fill" ? k_accent : shade(k_accent, 0.1f), shade(k_accent, -0.1f));
		};
	if (r == "handle")
		// A round slider handle.
		return [](const cell& k, float x, float y) {
			const float d = sd_circle(x, y, k.w / 2, k.h / 2, std::min(k.w, k.h) / 2 - 0.5f);
			return edged(d, lit(dark_fill(k.state == 'n' ? 'h' : k.state), k, y), k_dark_edge);
		};
	if (r == "switch")
		// A two-position switch: off cells put the knob left on the dark body, on cells right on the
		// accent body; arguments: states, "light" for a light body.
		return [light = arg(im, 1) == "light"](const cell& k, float x, float y) {
			const float h = std::min(k.h, k.w / 2), y0 = (k.h - h) / 2;
			const float d = sd_round_box(x, y, 0, y0, k.w, y0 + h, h / 2);
			rgba body = is_on(k.state) ? dark_fill(k.state) : (light ? hex(0xc9ced6) : dark_fill(k.state));
			if (k.state == 'h')
				body = shade(body, 0.06f);
			rgba c = edged(d, body, k_dark_edge);
			const float kx = is_on(k.state) ? k.w - h / 2 : h / 2;
			if (sd_circle(x, y, kx, k.h / 2, h / 2 - 2) <= 0)
				c = over(c, is_disabled(k.state) ? hex(0xe9ecf0, 0.6f) : hex(0xf5f6f8));
			return c;
		};
	if (r == "menubar")
		// Row 0 the bar, row 1 the hilite of an item.
		return [](const cell& k, float x, float y) {
			if (k.row == 0)
				return y < 1 ? k_dark_edge : shade(k_dark, -0.02f);
			return edged(sd_round_box(x, y, 1, 1, k.w - 1, k.h - 1, 3), k_accent, shade(k_accent, -0.1f));
		};
	if (r == "window")
		// Floating window frame: cells of columns x rows; column 0 row 1 the close button, column 1
		// row 0 the pop-out button; the others body and title pieces.
		return [](const cell& k, float x, float y) {
			if (k.column == 0 && k.row == 1)
			{
				rgba c = edged(sd_circle(x, y, k.w / 2, k.h / 2, std::min(k.w, k.h) / 2 - 1), hex(0xb8483f), hex(0x7a2a24));
				const float s = std::min(k.w, k.h) * 0.18f;
				if (sd_segment(x, y, k.w / 2 - s, k.h / 2 - s, k.w / 2 + s, k.h / 2 + s) <= 1 ||
					sd_segment(x, y, k.w / 2 - s, k.h / 2 + s, k.w / 2 + s, k.h / 2 - s) <= 1)
					c = over(c, hex(0xffffff));
				return c;
			}
			if (k.column == 1 && k.row == 0)
			{
				rgba c = edged(sd_round_box(x, y, 1, 1, k.w - 1, k.h - 1, 3), k_dark, k_dark_edge);
				const float s = std::min(k.w, k.h) * 0.2f;
				if (std::fabs(sd_round_box(x, y, k.w / 2 - s, k.h / 2 - s, k.w / 2 + s * 0.6f, k.h / 2 + s * 0.6f, 0)) <= 0.6f ||
					sd_segment(x, y, k.w / 2, k.h / 2, k.w / 2 + s * 1.2f, k.h / 2 + s * 1.2f) <= 0.8f)
					c = over(c, k_glyph);
				return c;
			}
			const float d = sd_round_box(x, y, 0, 0, k.w, k.h, std::min(k.w, k.h) / 6);
			return edged(d, k.row == 1 ? shade(k_dark, 0.03f) : shade(k_dark, -0.04f), k_dark_edge);
		};
	if (r == "dial")
		// A compass face: a ring with a tick every 30 degrees, longer at the four quarters.
		return [](const cell& k, float x, float y) {
			const float cx = k.w / 2, cy = k.h / 2, rad = std::min(k.w, k.h) / 2 - 1;
			const float d = sd_circle(x, y, cx, cy, rad);
			rgba c = edged(d, hex(0x2a2e34, 0.85f), k_dark_edge);
			const float ang = std::atan2(y - cy, x - cx), step = 3.14159265f / 6;
			const float nearest = std::round(ang / step) * step, off = std::fabs(ang - nearest) * std::hypot(x - cx, y - cy);
			const bool quarter = std::lround(nearest / step) % 3 == 0;
			const float r0 = rad * (quarter ? 0.7f : 0.8f), dist = std::hypot(x - cx, y - cy);
			if (d < -1.5f && off < 0.75f && dist > r0)
				c = over(c, k_glyph);
			return c;
		};
	if (r == "needle")
		// A dial needle pointing up from the cell's centre; the lower half is a short tail.
		return [](const cell& k, float x, float y) {
			const float cx = k.w / 2, cy = k.h / 2, half = k.w / 2 - 0.5f;
			const bool head = in_triangle(x, y, cx - half, cy, cx + half, cy, cx, k.h - 1);
			const bool tail = in_triangle(x, y, cx - half * 0.6f, cy, cx + half * 0.6f, cy, cx, cy - k.h * 0.15f);
			if (head)
				return hex(0xd08a2e);
			return tail ? k_glyph : rgba{1, 1, 1, 0};
		};
	if (r == "bands")
		// Eight equal horizontal colour bands, band k counted from the bottom.
		return [](const cell& k, float, float y) {
			static const uint32_t bands[8] = {0x2f72c4, 0x1c1f24, 0x5e6570, 0xeef0f3, 0xd08a2e, 0x4f9f5a, 0xc0463d, 0xffffff};
			const int band = std::clamp(int(y * 8 / k.h), 0, 7);
			return hex(bands[band]);
		};
	if (r == "cursor")
		// A mouse pointer; arguments: shape, its option ("-" for none) and the hot spot from the
		// top-left, as the window system places it.
		return [inside = cursor_shape(arg(im, 0), arg(im, 1) == "-" ? "" : arg(im, 1), number(im, 2, 0),
					float(im.cell_h) - number(im, 3, 0))](const cell&, float x, float y) { return rimmed(inside, x, y); };
	if (r == "tip_anchor")
		// The help tip's pointer: a white wedge pointing down at the mouse, or up when inverted.
		return [inverted = arg(im, 0) == "inverted"](const cell& k, float x, float y) {
			const bool in = inverted ? in_triangle(x, y, 0, 0, k.w, 0, k.w / 2, k.h) : in_triangle(x, y, 0, k.h, k.w, k.h, k.w / 2, 0);
			return in ? hex(0xffffff) : rgba{};
		};
	fail(im.name + ": unknown recipe " + r);
}

void write_png(const std::filesystem::path& path, int w, int h, const std::vector<uint8_t>& rgba_rows)
{
	FILE* f = std::fopen(path.c_str(), "wb");
	if (!f)
		fail("cannot write " + path.string());
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png ? png_create_info_struct(png) : nullptr;
	if (!info || setjmp(png_jmpbuf(png)))
		fail("libpng failed on " + path.string());
	png_init_io(png, f);
	png_set_compression_level(png, 9);
	png_set_filter(png, 0, PNG_ALL_FILTERS);
	png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
		PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	png_write_info(png, info);
	for (int y = 0; y < h; ++y)
		png_write_row(png, rgba_rows.data() + size_t(y) * w * 4);
	png_write_end(png, nullptr);
	png_destroy_write_struct(&png, &info);
	if (std::fclose(f) != 0)
		fail("cannot write " + path.string());
}

void paint(const image& im, const std::filesystem::path& out)
{
	const painter p = make_painter(im);
	const bool stated = im.recipe == "button" || im.recipe == "icon_button" || im.recipe == "card" ||
						im.recipe == "transparent" || im.recipe == "checkbox" || im.recipe == "radio" ||
						im.recipe == "field" || im.recipe == "dropdown" || im.recipe == "handle" || im.recipe == "switch";
	const std::string states = stated ? states_of(im, 0)
							 : im.recipe == "glyph" && !arg(im, 2).empty() ? states_of(im, 2)
																		: std::string(size_t(im.columns) * im.rows, 'n');
	const int w = im.columns * im.cell_w, h = im.rows * im.cell_h;
	std::vector<uint8_t> pixels(size_t(w) * h * 4);
	constexpr int ss = k_samples;
	for (int row = 0; row < im.rows; ++row)
		for (int column = 0; column < im.columns; ++column)
		{
			const int index = row * im.columns + column;
			const cell k{float(im.cell_w), float(im.cell_h), column, row, index, states[size_t(index)]};
			for (int cy = 0; cy < im.cell_h; ++cy)
				for (int cx = 0; cx < im.cell_w; ++cx)
				{
					// Premultiplied average of the samples.
					float r = 0, g = 0, b = 0, a = 0;
					for (int sy = 0; sy < ss; ++sy)
						for (int sx = 0; sx < ss; ++sx)
						{
							const rgba c = p(k, cx + (sx + 0.5f) / ss, cy + (sy + 0.5f) / ss);
							r += c.r * c.a;
							g += c.g * c.a;
							b += c.b * c.a;
							a += c.a;
						}
					a /= ss * ss;
					const float n = float(ss * ss);
					auto q = [](float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
					// PNG rows run top first; the grid's row 0 is the bottom one.
					const int py = h - 1 - (row * im.cell_h + cy), px = column * im.cell_w + cx;
					uint8_t* o = &pixels[(size_t(py) * w + px) * 4];
					if (a > 0)
					{
						o[0] = q(r / n / a);
						o[1] = q(g / n / a);
						o[2] = q(b / n / a);
					}
					o[3] = q(a);
				}
		}
	const std::filesystem::path path = out / im.name;
	std::filesystem::create_directories(path.parent_path());
	write_png(path, w, h, pixels);
}

std::vector<image> read_manifest(const std::string& path)
{
	std::ifstream in(path);
	if (!in)
		fail("cannot read " + path);
	std::vector<image> images;
	std::string line;
	for (int n = 1; std::getline(in, line); ++n)
	{
		line = line.substr(0, line.find('#'));
		std::istringstream words(line);
		image im;
		if (!(words >> im.name))
			continue;
		if (!(words >> im.columns >> im.rows >> im.cell_w >> im.cell_h >> im.recipe) || im.columns < 1 ||
			im.rows < 1 || im.cell_w < 1 || im.cell_h < 1)
			fail(path + ":" + std::to_string(n) + ": expected name, columns, rows, cell width, cell height, recipe");
		for (std::string a; words >> a;)
			im.args.push_back(a);
		images.push_back(im);
	}
	return images;
}

// Lines whose recipe is "as <name>" take that line's recipe and arguments; the grid must match.
void resolve_variants(std::vector<image>& images)
{
	for (image& im : images)
	{
		if (im.recipe != "as")
			continue;
		const auto base = std::find_if(images.begin(), images.end(), [&](const image& b) { return b.name == arg(im, 0); });
		if (base == images.end() || base->recipe == "as")
			fail(im.name + ": \"as\" names no drawn image of the manifest");
		if (base->columns != im.columns || base->rows != im.rows)
			fail(im.name + ": its grid differs from " + base->name + "'s");
		im.recipe = base->recipe;
		im.args = base->args;
		im.variant = true;
	}
}

} // namespace

int main(int argc, char** argv)
{
	if (argc < 3)
		fail("usage: gui_art <manifest> <output folder> [<source>=<file>...]");
	const std::filesystem::path out = argv[2];
	for (int i = 3; i < argc; ++i)
	{
		const std::string a = argv[i];
		const size_t eq = a.find('=');
		if (eq == std::string::npos || eq == 0)
			fail("expected <source>=<file>, not " + a);
		g_sources[a.substr(0, eq)] = a.substr(eq + 1);
	}
	std::filesystem::create_directories(out);
	g_all_images = read_manifest(argv[1]);
	resolve_variants(g_all_images);
	for (const image& im : g_all_images)
		paint(im, out);
	return 0;
}
