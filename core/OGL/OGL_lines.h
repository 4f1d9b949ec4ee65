#pragma once
// Thick anti-aliased 2D polylines. Every segment becomes a strip of quads textured with the
// round-dot line texture, so edges and joins come out smooth without multisampling: a segment
// end with a neighbour reaches half a width past the point, and the overlapping round ends make
// the join. The builder writes through a stream policy that hands out indexed triangle chunks.
#include <cmath>
#include <cstdint>
#include <vector>

class TEX_obj;
class OGL_sub_vbo;
class OGL_draw_context;

// The anti-aliased line texture ("aa-lines"), with one reference for the caller.
TEX_obj* OGL_lines_setup_texture();

// The texels of the line texture: every level of its 256 x 128 chain, level after level, RGBA.
std::vector<unsigned char> OGL_lines_texture_pixels();
inline constexpr int k_ogl_lines_texture_width = 256;
inline constexpr int k_ogl_lines_texture_height = 128;
inline constexpr unsigned k_ogl_lines_texture_filter = 0x2002A02;

namespace detail {
// Segments of a circle of radius r: divs when not 0, else from 6 (small) to 444 (huge).
int calcDivs(int divs, float r);
// The window's pixel multiplier (1 until the window layer installs its metrics).
float get_pixel_multiplier();
// Cosine and sine of the whole degree d (0..360).
float lines_cos_deg(int d);
float lines_sin_deg(int d);
} // namespace detail

// Writes chunks into a sub-VBO, which the builder flushes when it ends.
struct OGL_stream_traits_sub_vbo
{
	explicit OGL_stream_traits_sub_vbo(OGL_sub_vbo* target) : vbo(target) {}
	int get_chunk_indexed(int nv, int ni, float volatile** v, unsigned volatile** i);
	void end_chunk_indexed();
	void finish();

	OGL_sub_vbo* vbo;
};

// Writes chunks into a 2D draw context: depth testing off, the line texture bound and the
// position-colour-texture format pending while the builder lives; the draw context's usual
// position-texture format comes back when it ends. Nothing is flushed.
struct OGL_stream_traits_draw_context
{
	explicit OGL_stream_traits_draw_context(OGL_draw_context* target);
	~OGL_stream_traits_draw_context();
	OGL_stream_traits_draw_context(const OGL_stream_traits_draw_context&) = delete;
	OGL_stream_traits_draw_context& operator=(const OGL_stream_traits_draw_context&) = delete;
	int get_chunk_indexed(int nv, int ni, float volatile** v, unsigned volatile** i);
	void end_chunk_indexed();
	void finish() {}

	OGL_draw_context* dc;
};

template <class Stream>
class OGL_lines
{
public:
	// A point: x, y, r, g, b, alpha times the alpha multiplier.
	typedef float point_t[6];

	template <class Target>
	explicit OGL_lines(Target* target) : stream(target)
	{
	}
	~OGL_lines()
	{
		if (point_count > 0)
			end_line_strip();
		stream.finish();
	}
	OGL_lines(const OGL_lines&) = delete;
	OGL_lines& operator=(const OGL_lines&) = delete;

	void point(float x, float y)
	{
		const int n = point_count;
		if (n > 0)
		{
			const float* last = recent[(n - 1) & 3];
			if (last[0] == x && last[1] == y)
				return;
		}
		float* slot = recent[n & 3];
		slot[0] = x;
		slot[1] = y;
		slot[2] = color[0];
		slot[3] = color[1];
		slot[4] = color[2];
		slot[5] = color[3] * alpha_mult;
		if (n <= 2)
			for (int k = 0; k < 6; ++k)
				first[n][k] = slot[k];
		if (n >= 3)
			emit_line(recent[(n - 3) & 3], recent[(n - 2) & 3], recent[(n - 1) & 3], recent[n & 3]);
		point_count = n + 1;
	}

	void end_line_strip()
	{
		const int n = point_count;
		point_count = 0;
		if (n < 2)
			return;
		if (n == 2)
			emit_line(nullptr, first[0], first[1], nullptr);
		else if (n == 3)
		{
			emit_line(nullptr, first[0], first[1], first[2]);
			emit_line(first[0], first[1], first[2], nullptr);
		}
		else
		{
			emit_line(nullptr, first[0], first[1], first[2]);
			emit_line(recent[(n - 3) & 3], recent[(n - 2) & 3], recent[(n - 1) & 3], nullptr);
		}
	}

	void end_line_loop()
	{
		const int n = point_count;
		point_count = 0;
		if (n < 2)
			return;
		if (n == 2)
			emit_line(nullptr, first[0], first[1], nullptr);
		else if (n == 3)
		{
			emit_line(first[0], first[1], first[2], first[0]);
			emit_line(first[1], first[2], first[0], first[1]);
			emit_line(first[2], first[0], first[1], first[2]);
		}
		else
		{
			emit_line(recent[(n - 1) & 3], first[0], first[1], first[2]);
			emit_line(recent[(n - 3) & 3], recent[(n - 2) & 3], recent[(n - 1) & 3], first[0]);
			emit_line(recent[(n - 2) & 3], recent[(n - 1) & 3], first[0], first[1]);
		}
	}

	// The segment a to b; prev and next (or null) decide whether its ends reach past the points.
	void emit_line(const float* prev, const float* a, const float* b, const float* next)
	{
		float dx = b[0] - a[0], dy = b[1] - a[1];
		const float len = std::sqrt(dx * dx + dy * dy);
		if (len > 0.0f)
		{
			dx /= len;
			dy /= len;
		}
		const float h = half_width;
		const float nx = dy * h, ny = -dx * h;
		const float ex = dx * h, ey = dy * h;
		const int pairs = 2 + (prev ? 1 : 0) + (next ? 1 : 0);
		float volatile* v = nullptr;
		unsigned volatile* idx = nullptr;
		const int base = stream.get_chunk_indexed(pairs * 2, (pairs - 1) * 6, &v, &idx);
		write_ptr = v;
		if (prev)
		{
			vertex(a[0] - ex + nx, a[1] - ey + ny, a, -0.125f, -0.25f);
			vertex(a[0] - ex - nx, a[1] - ey - ny, a, 0.375f, -0.25f);
		}
		vertex(a[0] + nx, a[1] + ny, a, -0.125f, 0.25f);
		vertex(a[0] - nx, a[1] - ny, a, 0.375f, 0.25f);
		vertex(b[0] + nx, b[1] + ny, b, -0.125f, 0.25f);
		vertex(b[0] - nx, b[1] - ny, b, 0.375f, 0.25f);
		if (next)
		{
			vertex(b[0] + ex + nx, b[1] + ey + ny, b, -0.125f, 0.75f);
			vertex(b[0] + ex - nx, b[1] + ey - ny, b, 0.375f, 0.75f);
		}
		for (int q = 0; q < pairs - 1; ++q)
		{
			const unsigned k = (unsigned)(base + 2 * q);
			*idx++ = k;
			*idx++ = k + 1;
			*idx++ = k + 3;
			*idx++ = k;
			*idx++ = k + 3;
			*idx++ = k + 2;
		}
		stream.end_chunk_indexed();
	}

	float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
	Stream stream;
	float width = 1.0f;
	float half_width = 1.0f;
	float alpha_mult = 1.0f;
	int32_t point_count = 0;
	point_t first[3] = {};
	point_t recent[4] = {};
	float volatile* write_ptr = nullptr;

	// Writes one vertex with the colour of point p at write_ptr.
	void vertex(float x, float y, const float* p, float s, float t)
	{
		float volatile* w = write_ptr;
		w[0] = x;
		w[1] = y;
		w[2] = p[2];
		w[3] = p[3];
		w[4] = p[4];
		w[5] = p[5];
		w[6] = s;
		w[7] = t;
		write_ptr = w + 8;
	}
	// A fill vertex: the builder's colour at the texture's opaque centre.
	void fill_vertex(float x, float y)
	{
		const float p[6] = {x, y, color[0], color[1], color[2], color[3]};
		vertex(x, y, p, 0.125f, 0.25f);
	}
};

// A builder with a one-shot offset and rotation for its next line or rectangle.
template <class Stream>
class OGL_lines_trans : public OGL_lines<Stream>
{
public:
	using OGL_lines<Stream>::OGL_lines;

	// Moves p by the offset and turns it by the angle about the pivot.
	void transform(float& x, float& y) const
	{
		const float qx = x + offset_x - pivot_x, qy = y + offset_y - pivot_y;
		const float a = angle * 0.017453294f;
		const float c = std::cos(a), s = std::sin(a);
		x = pivot_x + qx * c - qy * s;
		y = pivot_y + qx * s + qy * c;
	}
	void reset_transform() { pivot_x = pivot_y = angle = offset_x = offset_y = 0.0f; }

	void line(float x1, float y1, float x2, float y2, float dx = 0, float dy = 0, float px = 0, float py = 0,
		float a = 0)
	{
		if (this->point_count > 0)
			this->end_line_strip();
		offset_x = dx;
		offset_y = dy;
		pivot_x = px;
		pivot_y = py;
		angle = a;
		transform(x1, y1);
		transform(x2, y2);
		reset_transform();
		const float alpha = this->color[3] * this->alpha_mult;
		const float p1[6] = {x1, y1, this->color[0], this->color[1], this->color[2], alpha};
		const float p2[6] = {x2, y2, this->color[0], this->color[1], this->color[2], alpha};
		this->emit_line(nullptr, p1, p2, nullptr);
	}

	float pivot_x = 0.0f;
	float pivot_y = 0.0f;
	float angle = 0.0f;
	float offset_x = 0.0f;
	float offset_y = 0.0f;
};

namespace detail {
template <class L>
void lines_transform(L& lines, float& x, float& y)
{
	if constexpr (requires { lines.transform(x, y); })
		lines.transform(x, y);
}
template <class L>
void lines_reset_transform(L& lines)
{
	if constexpr (requires { lines.reset_transform(); })
		lines.reset_transform();
}
} // namespace detail

// A rectangle's outline (a closed polyline through (x1, y1), (x1, y2), (x2, y2), (x2, y1)) or,
// when filled, one quad in the builder's colour.
template <class L>
void OGL_rect(L& lines, float x1, float y1, float x2, float y2, int filled)
{
	float xs[4] = {x1, x1, x2, x2}, ys[4] = {y1, y2, y2, y1};
	for (int k = 0; k < 4; ++k)
		detail::lines_transform(lines, xs[k], ys[k]);
	detail::lines_reset_transform(lines);
	if (!filled)
	{
		for (int k = 0; k < 4; ++k)
			lines.point(xs[k], ys[k]);
		lines.end_line_loop();
		return;
	}
	float volatile* v = nullptr;
	unsigned volatile* idx = nullptr;
	const unsigned base = (unsigned)lines.stream.get_chunk_indexed(4, 6, &v, &idx);
	lines.write_ptr = v;
	for (int k = 0; k < 4; ++k)
		lines.fill_vertex(xs[k], ys[k]);
	const unsigned order[6] = {0, 1, 2, 0, 2, 3};
	for (unsigned o : order)
		*idx++ = base + o;
	lines.stream.end_chunk_indexed();
}

// A filled disc as a fan from its first rim vertex.
template <class L>
void OGL_circle_fill(L& lines, float cx, float cy, float r, int divs)
{
	if (r <= 0.0f)
		return;
	const int m = detail::calcDivs(divs, r);
	// A fan of fewer than three rim vertices would ask for a negative index count.
	if (m < 3)
		return;
	const float step = 360.0f / (float)m;
	float volatile* v = nullptr;
	unsigned volatile* idx = nullptr;
	const unsigned base = (unsigned)lines.stream.get_chunk_indexed(m, 3 * (m - 2), &v, &idx);
	lines.write_ptr = v;
	for (int u = 0; u < m; ++u)
	{
		const int g = (int)std::fmin(std::fmax(360.0f - (float)u * step, 0.0f), 360.0f);
		lines.fill_vertex(cx + r * detail::lines_cos_deg(g), cy + r * detail::lines_sin_deg(g));
	}
	for (int k = 2; k < m; ++k)
	{
		*idx++ = base;
		*idx++ = base + (unsigned)k - 1;
		*idx++ = base + (unsigned)k;
	}
	lines.stream.end_chunk_indexed();
}

// A framed scale tick 19 units long at height v - origin, drawn only strictly inside (lo, hi).
template <class L>
void coltick(L& lines, float x, float v, float origin, float lo, float hi, const float* rgba)
{
	const float y = std::fmin(std::fmax(v - origin, lo), hi);
	if (y >= hi || y <= lo)
		return;
	lines.color[0] = lines.color[1] = lines.color[2] = lines.color[3] = 1.0f;
	OGL_rect(lines, x, y - 4, x + 19, y + 4, 1);
	for (int k = 0; k < 4; ++k)
		lines.color[k] = rgba[k];
	OGL_rect(lines, x + 1, y - 3, x + 18, y + 3, 1);
}

// A vertical band from a to b (relative to origin, within lo..hi).
template <class L>
void colband(L& lines, float x, float a, float b, float origin, float lo, float hi)
{
	const float y1 = std::fmin(std::fmax(a - origin, lo), hi);
	const float y2 = std::fmin(std::fmax(b - origin, lo), hi);
	if (y2 - y1 > 0.0f)
		lines.line(x, y1, x, y2);
}
