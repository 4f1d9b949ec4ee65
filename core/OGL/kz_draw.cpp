/*
 * Draws 2D and 3D shapes as immediate-mode primitives, turning and shifting most points on the CPU
 * by the class's own origin and rotation before they are sent. Text and icons put that same
 * placement on the modelview stack instead. A class's placement stays in force from call to call
 * until it is changed or popped, so a rotation has to be set before the translation it should
 * steer. Diagnostic lines take another path: they gather in vertex streams until plot_lines draws
 * and empties them.
 */
#include "core/OGL/kz_draw.h"

#include <algorithm>
#include <cmath>

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_immediate.h"
#include "core/OGL/OGL_legacy_shader.h"
#include "core/OGL/OGL_string.h"
#include "core/OGL/OGL_transform.h"
#include "core/OGL/OGL_viewport.h"
#include "core/TEX/TEX_obj.h"
#include "core/gfx/gfx_immediate.h"

namespace {

constexpr float k_deg = 0.017453294f;

// Takes a raw colour, so the table's tint is not applied. An alpha of 0.995 is sent as 1, while
// 0.99 goes through unchanged.
void set_colour(float r, float g, float b, float alpha) { OGL_Color4f(r, g, b, alpha > 0.99f ? 1.0f : alpha); }

// Whole-degree sine and cosine, as the shared degree tables hold them.
float table_sin(int d) { return sinf(float(d) * k_deg); }
float table_cos(int d) { return cosf(float(d) * k_deg); }

// The class origin and angle as a modelview step, then the call's own position and angle.
void push_placement(const kz_vulk2D_class& k, float x, float y, float angle)
{
	// The last step here acts on a point first: the call's angle, its position, the class angle,
	// then the class origin. Angles are negated because these classes turn clockwise for positive
	// degrees. The matrix stays pushed, so each caller must pop it after drawing.
	OGL_PushMatrix();
	OGL_Translatef(k.origin_x, k.origin_y, 0.0f);
	OGL_Rotatef(-k.angle, 0.0f, 0.0f, 1.0f);
	OGL_Translatef(x, y, 0.0f);
	OGL_Rotatef(-angle, 0.0f, 0.0f, 1.0f);
}

// The squares of these two numbers add up to 1, so the twelve corners already lie on the unit
// sphere and need no normalising.
const float k_ico_x = 0.525731086730957f;
const float k_ico_z = 0.8506507873535156f;
const vec_geo_dome k_ico_vertices[12] = {
	{-k_ico_x, 0, k_ico_z}, {k_ico_x, 0, k_ico_z}, {-k_ico_x, 0, -k_ico_z}, {k_ico_x, 0, -k_ico_z},
	{0, k_ico_z, k_ico_x}, {0, k_ico_z, -k_ico_x}, {0, -k_ico_z, k_ico_x}, {0, -k_ico_z, -k_ico_x},
	{k_ico_z, k_ico_x, 0}, {-k_ico_z, k_ico_x, 0}, {k_ico_z, -k_ico_x, 0}, {-k_ico_z, -k_ico_x, 0},
};
const int k_ico_faces[20][3] = {
	{0, 4, 1}, {0, 9, 4}, {9, 5, 4}, {4, 5, 8}, {4, 8, 1}, {8, 10, 1}, {8, 3, 10}, {5, 3, 8}, {5, 2, 3}, {2, 7, 3},
	{7, 10, 3}, {7, 6, 10}, {7, 11, 6}, {11, 0, 6}, {0, 1, 6}, {6, 1, 10}, {9, 0, 11}, {9, 11, 2}, {9, 2, 5},
	{7, 2, 11},
};

// Gives the midpoint of an edge pushed out to the unit sphere. The sum is not halved because
// dividing by its length cancels any scale. The points must not be opposite each other, or the
// length would be 0.
vec_geo_dome normalised_sum(const vec_geo_dome& a, const vec_geo_dome& b)
{
	vec_geo_dome s{a.x + b.x, a.y + b.y, a.z + b.z};
	const float len = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
	return {s.x / len, s.y / len, s.z / len};
}

} // namespace

// ---- 2D

void kz_vulk2D_class::kz_pop()
{
	origin_x = origin_y = 0.0f;
	angle = 0.0f;
	sine = 0.0f;
	cosine = 1.0f;
}

void kz_vulk2D_class::kz_rotate2D(float a)
{
	// The angle is kept for text and icons, which rotate through the matrix, and the sine and
	// cosine for vertex(). The three must change together, or text would turn differently from
	// shapes.
	angle = a;
	sine = sinf(a * k_deg);
	cosine = cosf(a * k_deg);
}

void kz_vulk2D_class::kz_translate2D(float dx, float dy)
{
	// At 90 degrees the sine is 1 and the cosine 0, so an offset of (10, 0) moves the origin by
	// (0, -10). A later rotation leaves the origin where it is.
	const float x = origin_x + cosine * dx + sine * dy;
	const float y = origin_y + cosine * dy - sine * dx;
	origin_x = x;
	origin_y = y;
}

void kz_vulk2D_class::kz_scissors_modelview(float x, float y, float w, float h) { OGL_scissors_mv(x, y, w, h); }
void kz_vulk2D_class::kz_scissors_end() { OGL_scissors_end(); }

void kz_vulk2D_class::vertex(float x, float y) const
{
	OGL_Vertex2f(origin_x + cosine * x + sine * y, origin_y + cosine * y - sine * x);
}

void kz_vulk2D_class::kz_line2D(colr_enum color, float x1, float y1, float alpha1, float x2, float y2, float alpha2)
{
	OGL_setstate_2d_notex();
	OGL_glBegin(OGL_LINES);
	OGL_Color(color, alpha1);
	vertex(x1, y1);
	OGL_Color(color, alpha2);
	vertex(x2, y2);
	OGL_glEnd();
}

void kz_vulk2D_class::kz_fillcircle(colr_enum color, float alpha, float cx, float cy, float r)
{
	for (float m = -r; m <= r; m += 1.0f)
	{
		// Half the row's width by Pythagoras: with r = 5, the row at m = 3 reaches 4 to each side.
		// The clamp keeps the root's argument from falling below zero.
		const float h = std::sqrt(std::max(0.0f, r * r - m * m));
		kz_line2D(color, cx - h, cy + m, alpha, cx + h, cy + m, alpha);
	}
}

void kz_vulk2D_class::kz_framecircle(colr_enum color, float alpha, float cx, float cy, float r)
{
	OGL_setstate_2d_notex();
	OGL_Color(color, alpha);
	OGL_glBegin(OGL_LINE_STRIP);
	// The step at 360 degrees returns to the starting point and closes the ring: 73 points make 72
	// segments.
	for (int d = 0; d <= 360; d += 5)
		OGL_Vertex2f(cx + table_sin(d) * r, cy + table_cos(d) * r);
	OGL_glEnd();
}

void kz_vulk2D_class::kz_fillrect2D(colr_enum color, float alpha, float x, float y, float w, float h)
{
	OGL_setstate_2d_notex();
	OGL_Color(color, alpha);
	OGL_glBegin(OGL_QUADS);
	vertex(x, y);
	vertex(x, y + h);
	vertex(x + w, y + h);
	vertex(x + w, y);
	OGL_glEnd();
}

void kz_vulk2D_class::kz_framerect2D(colr_enum color, float alpha, float x, float y, float w, float h, float t)
{
	// Each bar reaches t to both sides of its edge, so it is 2t thick. For a 100 x 50 rectangle at
	// the origin with t = 2, the horizontal bars span x from -2 to 102 and the side bars y from 2
	// to 48. The sides stop short so that no corner is blended twice when alpha is below 1.
	if (t > 1.5f)
	{
		kz_fillrect2D(color, alpha, x - t, y - t, w + 2 * t, 2 * t);
		kz_fillrect2D(color, alpha, x - t, y + h - t, w + 2 * t, 2 * t);
		kz_fillrect2D(color, alpha, x - t, y + t, 2 * t, h - 2 * t);
		kz_fillrect2D(color, alpha, x + w - t, y + t, 2 * t, h - 2 * t);
		return;
	}
	kz_line2D(color, x, y, alpha, x, y + h, alpha);
	kz_line2D(color, x, y + h, alpha, x + w, y + h, alpha);
	kz_line2D(color, x + w, y + h, alpha, x + w, y, alpha);
	kz_line2D(color, x + w, y, alpha, x, y, alpha);
}

void kz_vulk2D_class::kz_quad2D(colr_enum color, float alpha, float x1, float y1, float x2, float y2, float x3,
	float y3, float x4, float y4)
{
	OGL_setstate_2d_notex();
	OGL_Color(color, alpha);
	OGL_glBegin(OGL_QUADS);
	vertex(x1, y1);
	vertex(x2, y2);
	vertex(x3, y3);
	vertex(x4, y4);
	OGL_glEnd();
}

void kz_vulk2D_class::kz_quad_col_2D(float x1, float y1, colr_enum c1, float a1, float x2, float y2, colr_enum c2,
	float a2, float x3, float y3, colr_enum c3, float a3, float x4, float y4, colr_enum c4, float a4)
{
	OGL_setstate_2d_notex();
	OGL_glBegin(OGL_QUADS);
	OGL_Color(c1, a1);
	vertex(x1, y1);
	OGL_Color(c2, a2);
	vertex(x2, y2);
	OGL_Color(c3, a3);
	vertex(x3, y3);
	OGL_Color(c4, a4);
	vertex(x4, y4);
	OGL_glEnd();
}

void kz_vulk2D_class::kz_tri2D(colr_enum color, float alpha, float x1, float y1, float x2, float y2, float x3,
	float y3)
{
	OGL_setstate_2d_notex();
	OGL_Color(color, alpha);
	OGL_glBegin(OGL_TRIANGLES);
	vertex(x1, y1);
	vertex(x2, y2);
	vertex(x3, y3);
	OGL_glEnd();
}

void kz_vulk2D_class::kz_engine_pie(colr_enum color, float alpha, float cx, float cy, float r1, float r2,
	float start, float sweep)
{
	OGL_setstate_2d_notex();
	OGL_Color(color, alpha);
	if (sweep < 0.0f)
	{
		// A negative sweep becomes the same sector walked from its other end: start 90 with sweep
		// -30 turns into start 60 with sweep 30.
		start += sweep;
		sweep = -sweep;
	}
	const float e = start + sweep;
	OGL_glBegin(OGL_QUAD_STRIP);
	// Steps of 10 degrees, the last one cut to the exact end: a sweep of 25 puts point pairs at 0,
	// 10, 20 and 25. The margin of 11 in the bound lets that final shortened step run before the
	// break ends the loop.
	for (float n = 0.0f; n < sweep + 11.0f; n += 10.0f)
	{
		const float a = std::min(start + n, e) * k_deg;
		OGL_Vertex2f(cx + sinf(a) * r1, cy + cosf(a) * r1);
		OGL_Vertex2f(cx + sinf(a) * r2, cy + cosf(a) * r2);
		if (start + n >= e)
			break;
	}
	OGL_glEnd();
}

void kz_vulk2D_class::kz_string(colr_enum color, float alpha, float x, float y, const std::string& text,
	gui_font_type font, just_t just, float a)
{
	// The font is checked before the matrix is pushed, so the early return leaves the stack
	// balanced.
	OGL_font* f = OGL_gui_font(font);
	if (!f)
		return;
	push_placement(*this, x, y, a);
	const auto* begin = reinterpret_cast<const char8_t*>(text.data());
	// Drawn at (0, 0) because the pushed placement already carries the position and both angles.
	f->draw_range(color, 0.0f, 0.0f, begin, begin + text.size(), 0.0f, 9999.0f, just, alpha, 0.0f, 0.0f, 0.0f);
	OGL_PopMatrix();
}

void kz_vulk2D_class::kz_icon(TEX_obj* tex, colr_enum color, float alpha, float x, float y, float s1, float t1,
	float s2, float t2, float a)
{
	OGL_setstate_2d_tex();
	OGL_Color(color, alpha);
	tex->bind(0);
	const TEX_obj::swappable_data d = tex->get_loaded_data();
	// Until its first load reaches the GPU a texture holds no data (0 x 0) and binds the
	// placeholder: dividing by 1 keeps the coordinates finite.
	const float tw = float(std::max(1, d.width));
	const float th = float(std::max(1, d.height));
	push_placement(*this, x, y, a);
	// Half the size in texture pixels, so the quad is centred on the placement. With s1 = 32, s2 =
	// 64 and a texture 128 wide, hw is 16 and the coordinates run from 0.25 to 0.5. The corners
	// bypass vertex(), which would apply the class transform a second time on top of the matrix.
	const float hw = (s2 - s1) * 0.5f;
	const float hh = (t2 - t1) * 0.5f;
	OGL_glBegin(OGL_QUADS);
	OGL_TexCoord2f(s1 / tw, t1 / th);
	OGL_Vertex2f(-hw, -hh);
	OGL_TexCoord2f(s1 / tw, t2 / th);
	OGL_Vertex2f(-hw, hh);
	OGL_TexCoord2f(s2 / tw, t2 / th);
	OGL_Vertex2f(hw, hh);
	OGL_TexCoord2f(s2 / tw, t1 / th);
	OGL_Vertex2f(hw, -hh);
	OGL_glEnd();
	OGL_PopMatrix();
	OGL_setstate_2d_notex();
}

// ---- 3D

void kz_vulk3D_class::kz_pop()
{
	origin[0] = origin[1] = origin[2] = 0.0f;
	sin_a = sin_b = sin_c = 0.0f;
	cos_a = cos_b = cos_c = 1.0f;
}

void kz_vulk3D_class::kz_rotate3D(float a, float b, float c)
{
	// Replaces the previous rotation rather than adding to it. Only sines and cosines are stored,
	// so the degrees cannot be read back.
	sin_a = sinf(a * k_deg);
	cos_a = cosf(a * k_deg);
	sin_b = sinf(b * k_deg);
	cos_b = cosf(b * k_deg);
	sin_c = sinf(c * k_deg);
	cos_c = cosf(c * k_deg);
}

void kz_vulk3D_class::transform(float x, float y, float z, float out[3]) const
{
	// Each turn needs both old coordinates of its plane, hence the separate names per step. With c
	// = 90 and the other angles 0, (1, 0, 0) becomes (0, -1, 0). The origin is added last and so
	// is never rotated.
	const float x1 = cos_c * x + sin_c * y;
	const float y1 = cos_c * y - sin_c * x;
	const float y2 = cos_b * y1 - sin_b * z;
	const float z2 = sin_b * y1 + cos_b * z;
	const float x3 = cos_a * x1 - sin_a * z2;
	const float z3 = sin_a * x1 + cos_a * z2;
	out[0] = origin[0] + x3;
	out[1] = origin[1] + y2;
	out[2] = origin[2] + z3;
}

void kz_vulk3D_class::kz_translate3D(float dx, float dy, float dz)
{
	float p[3];
	// The result already includes the old origin, so it replaces the origin instead of being added
	// to it.
	transform(dx, dy, dz, p);
	std::copy(p, p + 3, origin);
}

void kz_vulk3D_class::kz_cull(int on) { GFX_set_cull_enabled(on != 0); }

void kz_vulk3D_class::kz_line3D(float x1, float y1, float z1, float r1, float g1, float b1, float a1, float x2,
	float y2, float z2, float r2, float g2, float b2, float a2)
{
	OGL_setstate_3d_notex_ztest();
	float p[3];
	OGL_glBegin(OGL_LINES);
	set_colour(r1, g1, b1, a1);
	transform(x1, y1, z1, p);
	OGL_Vertex3fv(p);
	set_colour(r2, g2, b2, a2);
	transform(x2, y2, z2, p);
	OGL_Vertex3fv(p);
	OGL_glEnd();
}

void kz_vulk3D_class::kz_line3D(colr_enum color, float x1, float y1, float z1, float alpha1, float x2, float y2,
	float z2, float alpha2)
{
	OGL_setstate_3d_notex_ztest();
	float p[3];
	OGL_glBegin(OGL_LINES);
	OGL_Color(color, alpha1);
	transform(x1, y1, z1, p);
	OGL_Vertex3fv(p);
	OGL_Color(color, alpha2);
	transform(x2, y2, z2, p);
	OGL_Vertex3fv(p);
	OGL_glEnd();
}

void kz_vulk3D_class::kz_quad3D(colr_enum color, float alpha, float x1, float y1, float z1, float x2, float y2,
	float z2, float x3, float y3, float z3, float x4, float y4, float z4)
{
	OGL_setstate_3d_notex_ztest();
	OGL_Color(color, alpha);
	const float in[4][3] = {{x1, y1, z1}, {x2, y2, z2}, {x3, y3, z3}, {x4, y4, z4}};
	float p[3];
	OGL_glBegin(OGL_QUADS);
	for (const auto& v : in)
	{
		transform(v[0], v[1], v[2], p);
		OGL_Vertex3fv(p);
	}
	OGL_glEnd();
}

// ---- diagnostics

kz_diag_class::kz_diag_class() : no_ztest(gfx_v3_c4, 2048), ztest(gfx_v3_c4, 2048) {}

void kz_diag_class::add_line(float x1, float y1, float z1, float r1, float g1, float b1, float a1, float x2,
	float y2, float z2, float r2, float g2, float b2, float a2)
{
	// Seven floats per end, position then colour, must match the format the streams are built
	// with.
	const float v[2][7] = {{x1, y1, z1, r1, g1, b1, a1}, {x2, y2, z2, r2, g2, b2, a2}};
	for (const auto& vertex : v)
	{
		float volatile* slot = ztest.fill();
		for (int i = 0; i < 7; ++i)
			slot[i] = vertex[i];
	}
}

void kz_diag_class::add_sphere(float x, float y, float z, float radius, float r, float g, float b)
{
	std::vector<vec_geo_dome> pts;
	init_geo_dome(pts, 1);
	// Scaling comes before the shift, since the points are still on a unit sphere around zero.
	for (vec_geo_dome& p : pts)
		p = {p.x * radius + x, p.y * radius + y, p.z * radius + z};
	for (size_t t = 0; t + 2 < pts.size(); t += 3)
		for (int e = 0; e < 3; ++e)
		{
			const vec_geo_dome& p = pts[t + size_t(e)];
			// The remainder wraps the third edge back to the first corner. With 80 triangles this
			// adds 240 lines, and an edge shared by two triangles is added twice.
			const vec_geo_dome& q = pts[t + size_t((e + 1) % 3)];
			add_line(p.x, p.y, p.z, r, g, b, 1.0f, q.x, q.y, q.z, r, g, b, 1.0f);
		}
}

void kz_diag_class::add_string(float x, float y, float z, std::string text, float r, float g, float b)
{
	// String i owns the six floats from index 6 * i, so both vectors must grow and be cleared
	// together.
	string_records.insert(string_records.end(), {x, y, z, r, g, b});
	strings.push_back(std::move(text));
}

void kz_diag_class::plot_lines()
{
	// An empty stream is skipped along with its state change. Each stream is reset straight after
	// plotting, so its lines do not carry over into the next call.
	if (ztest.count() > 0)
	{
		OGL_setstate_3d_notex_ztest();
		ztest.plot_all(gfx_prim_lines);
		ztest.reset();
	}
	if (no_ztest.count() > 0)
	{
		OGL_setstate_3d_notex();
		no_ztest.plot_all(gfx_prim_lines);
		no_ztest.reset();
	}
	// Nothing draws the strings: kept past the frame they would only pile up.
	string_records.clear();
	strings.clear();
}

// ---- geodesic sphere

void init_geo_dome(std::vector<vec_geo_dome>& out, int level)
{
	for (const auto& f : k_ico_faces)
	{
		// Copies are needed because the subdivision takes non-const references and the table is
		// const. Triangles are appended, so whatever the caller already had in the vector stays.
		vec_geo_dome a = k_ico_vertices[f[0]], b = k_ico_vertices[f[1]], c = k_ico_vertices[f[2]];
		subdiv_geo_dome(a, b, c, out, level);
	}
}

void subdiv_geo_dome(vec_geo_dome& a, vec_geo_dome& b, vec_geo_dome& c, std::vector<vec_geo_dome>& out, int level)
{
	if (level <= 0)
	{
		out.insert(out.end(), {a, b, c});
		return;
	}
	// Splits the triangle into three corner pieces and a middle one, all listed in the parent's
	// winding order. Each level multiplies the count by 4, so one icosahedron face at level 2
	// gives 16 triangles, or 48 points.
	vec_geo_dome ab = normalised_sum(a, b), bc = normalised_sum(b, c), ca = normalised_sum(c, a);
	subdiv_geo_dome(a, ab, ca, out, level - 1);
	subdiv_geo_dome(b, bc, ab, out, level - 1);
	subdiv_geo_dome(c, ca, bc, out, level - 1);
	subdiv_geo_dome(ab, bc, ca, out, level - 1);
}
