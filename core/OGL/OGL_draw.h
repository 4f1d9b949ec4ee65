#pragma once
// The oldest 2D primitives of the drawing layer, drawn at once through immediate mode in a colour
// of the colour table, and the soft rectangular drop shadow floating windows draw beneath
// themselves. Main thread only: immediate mode and g_vbo are process-wide.
#include "core/OGL/OGL_legacy_shader.h"
#include "core/OGL/colr.h"

class UTL_continuation_group;

// Every coordinate is moved by the window's x and y offset. Outlines are offset by half a unit
// so that one-unit lines fall on pixel centres. An alpha above 0.99 is drawn as 1.
void PNL_line(colr_enum c, float alpha, float x1, float y1, float x2, float y2);
void PNL_framerect(colr_enum c, float alpha, float x, float y, float w, float h);
void PNL_fillrect(colr_enum c, float alpha, float x, float y, float w, float h);
// Black at 0.75 over (x1, y1)-(x2, y2).
void PNL_grayrect(float x1, float y1, float x2, float y2);
// 73 vertices, every 5 degrees from the top of the circle round to it again.
void PNL_framecircle(colr_enum c, float alpha, float cx, float cy, float r);
// tex > 0 is bound as unit 0, tex < 0 draws with whatever is bound, tex 0 is fatal; blend must be
// al_none or al_blend. The int before it is not used.
void PNL_2dquad(int tex, colr_enum c, float alpha, float x1, float y1, float s1, float t1, float x2, float y2, float s2,
	float t2, float x3, float y3, float s3, float t3, float x4, float y4, float s4, float t4, int, ogl_al_mode blend);

// Draws the shadow of (x, y, w, h), blurred by blur and turned by angle degrees; nothing until
// OGL_drop_shadow_init_shader has made the shadow module.
void OGL_drop_shadow(float x, float y, float w, float h, float angle, float blur);
// Makes the "shadow_rect" module and builds its one pipeline for every ui pass.
void OGL_drop_shadow_init_shader(UTL_continuation_group* group);

gfx_shader_module* OGL_drop_shadow_module();
// Test access: drops the module (released) and the constant buffer.
void OGL_draw_reset_for_tests();
