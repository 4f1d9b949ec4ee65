#pragma once
// Shapes drawn one call at a time through immediate mode: a 2D class and a 3D class, each with
// an origin and rotation of its own; a diagnostics overlay collecting coloured 3D lines through a
// frame; and a unit sphere as a subdivided icosahedron.
#include <string>
#include <vector>

#include "core/OGL/OGL_streams.h"
#include "core/OGL/OGL_text_layout.h"
#include "core/OGL/colr.h"

class TEX_obj;
typedef int gui_font_type;

// Maps (x, y) to (origin x + cos x + sin y, origin y + cos y - sin x): positive angles turn
// clockwise on the y-up screen.
class kz_vulk2D_class
{
public:
	void kz_push() {}
	// Back to no transform: there is no stack.
	void kz_pop();
	// Absolute, in degrees.
	void kz_rotate2D(float angle);
	// The offset, turned by the current angle, is added to the origin.
	void kz_translate2D(float dx, float dy);
	// Neither the origin nor the angle applies.
	void kz_scissors_modelview(float x, float y, float w, float h);
	void kz_scissors_end();

	void kz_line2D(colr_enum color, float x1, float y1, float alpha1, float x2, float y2, float alpha2);
	// One line per row; a negative radius draws nothing.
	void kz_fillcircle(colr_enum color, float alpha, float cx, float cy, float r);
	// At the given centre, whatever the origin and angle.
	void kz_framecircle(colr_enum color, float alpha, float cx, float cy, float r);
	void kz_fillrect2D(colr_enum color, float alpha, float x, float y, float w, float h);
	// Above 1.5 four bars centred on the edges, else four lines.
	void kz_framerect2D(colr_enum color, float alpha, float x, float y, float w, float h, float t);
	void kz_quad2D(colr_enum color, float alpha, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
		float y4);
	void kz_quad_col_2D(float x1, float y1, colr_enum c1, float a1, float x2, float y2, colr_enum c2, float a2,
		float x3, float y3, colr_enum c3, float a3, float x4, float y4, colr_enum c4, float a4);
	void kz_tri2D(colr_enum color, float alpha, float x1, float y1, float x2, float y2, float x3, float y3);
	// A ring sector between radii r1 and r2, angle 0 along +y, clockwise; no class transform.
	void kz_engine_pie(colr_enum color, float alpha, float cx, float cy, float r1, float r2, float start,
		float sweep);
	// Without the font (no GUI fonts installed) nothing is drawn.
	void kz_string(colr_enum color, float alpha, float x, float y, const std::string& text, gui_font_type font,
		just_t just, float angle);
	// Texture pixels (s1, t1)..(s2, t2) as a quad of that size centred on (x, y).
	void kz_icon(TEX_obj* tex, colr_enum color, float alpha, float x, float y, float s1, float t1, float s2,
		float t2, float angle);

	float origin_x = 0.0f;
	float origin_y = 0.0f;
	float angle = 0.0f;
	float sine = 0.0f;
	float cosine = 1.0f;

private:
	void vertex(float x, float y) const;
};

// Rotates about z by c, then about x by b, then about y by a, then adds the origin.
class kz_vulk3D_class
{
public:
	void kz_push() {}
	void kz_pop();
	void kz_rotate3D(float a, float b, float c);
	void kz_translate3D(float dx, float dy, float dz);
	void kz_cull(int on);
	void kz_line3D(float x1, float y1, float z1, float r1, float g1, float b1, float a1, float x2, float y2, float z2,
		float r2, float g2, float b2, float a2);
	void kz_line3D(colr_enum color, float x1, float y1, float z1, float alpha1, float x2, float y2, float z2,
		float alpha2);
	void kz_quad3D(colr_enum color, float alpha, float x1, float y1, float z1, float x2, float y2, float z2, float x3,
		float y3, float z3, float x4, float y4, float z4);
	void transform(float x, float y, float z, float out[3]) const;

	float origin[3] = {};
	float sin_a = 0.0f, cos_a = 1.0f;
	float sin_b = 0.0f, cos_b = 1.0f;
	float sin_c = 0.0f, cos_c = 1.0f;
};

// Coloured 3D line segments gathered through a frame and drawn at once.
class kz_diag_class
{
public:
	kz_diag_class();
	kz_diag_class(const kz_diag_class&) = delete;
	kz_diag_class& operator=(const kz_diag_class&) = delete;

	void add_line(float x1, float y1, float z1, float r1, float g1, float b1, float a1, float x2, float y2, float z2,
		float r2, float g2, float b2, float a2);
	// A level-1 geodesic wire sphere.
	void add_sphere(float x, float y, float z, float radius, float r, float g, float b);
	void add_string(float x, float y, float z, std::string text, float r, float g, float b);
	// Draws and empties the streams; the recorded strings go too, since nothing draws them.
	void plot_lines();
	void plot_strings() {}
	void est_vert_for_job(int) {}

	OGL_vertex_stream no_ztest;
	OGL_vertex_stream ztest;
	std::vector<float> string_records;	// x, y, z, r, g, b per string
	std::vector<std::string> strings;
};

// Built before main, destroyed at exit.
extern kz_diag_class kz_diag;

struct vec_geo_dome
{
	float x, y, z;
};
// The 20 icosahedron faces, each subdivided level times: 20 x 4^level triangles.
void init_geo_dome(std::vector<vec_geo_dome>& out, int level);
// 4^level triangles of three points; a negative level counts as 0.
void subdiv_geo_dome(vec_geo_dome& a, vec_geo_dome& b, vec_geo_dome& c, std::vector<vec_geo_dome>& out, int level);
