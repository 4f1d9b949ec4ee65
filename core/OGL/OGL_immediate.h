#pragma once
// Immediate-mode drawing over g_vbo: OGL_glBegin opens a chunk, every vertex call writes one
// whole vertex into it (position, and the calling thread's current normal, colour and texture
// coordinate), OGL_glEnd turns the vertices into list primitives and draws at once. A batch
// longer than a chunk is drawn chunk by chunk, carrying the vertices that keep it continuous.
// One thread only (the GUI thread): the batch state is process-wide.
#include "core/OGL/colr.h"
#include "core/gfx/gfx_vertex_format.h"

// Modes.
enum : unsigned
{
	OGL_POINTS = 0,
	OGL_LINES = 1,
	OGL_LINE_LOOP = 2,
	OGL_LINE_STRIP = 3,
	OGL_TRIANGLES = 4,
	OGL_TRIANGLE_STRIP = 5,
	OGL_TRIANGLE_FAN = 6,
	OGL_QUADS = 7,
	OGL_QUAD_STRIP = 8,
	OGL_POLYGON = 9,
};
// Front-face settings.
constexpr unsigned OGL_CW = 0x900;
constexpr unsigned OGL_CCW = 0x901;

void OGL_glBegin(unsigned mode);
// Without an open batch: nothing.
void OGL_glEnd();
void OGL_glFrontFace(unsigned mode);

// Outside a batch these do nothing.
void OGL_Vertex2f(float x, float y);
void OGL_Vertex2i(int x, int y);
void OGL_Vertex3f(float x, float y, float z);
void OGL_Vertex2fv(const float* p);
void OGL_Vertex3fv(const float* p);

// Constant attributes of the following draws; components not given are 0 (alpha too).
void OGL_VertexAttrib1f(int index, float x);
void OGL_VertexAttrib2f(int index, float x, float y);
void OGL_VertexAttrib2fv(int index, const float* p);
void OGL_VertexAttrib3f(int index, float x, float y, float z);
void OGL_VertexAttrib3fv(int index, const float* p);
void OGL_VertexAttrib4f(int index, float x, float y, float z, float w);
void OGL_VertexAttrib4fv(int index, const float* p);

// The current colour (attribute 2) and texture coordinate (attribute 6): kept in the calling
// thread's drawing state for the vertex calls, and set as constant attributes for stream draws.
void OGL_Color4f(float r, float g, float b, float a);
void OGL_Color4fv(const float* rgba);
// A table colour; alpha above 0.99 counts as opaque.
void OGL_Color(colr_enum c, float alpha);
void OGL_TexCoord2f(float s, float t);

// Copies a 12-float record (position 3, normal 3, colour 4, texture coordinate 2) into out in
// format f; returns the slot past the vertex.
float volatile* write_vertex(gfx_vertex_format f, float volatile* out, const float* rec);

// True between OGL_glBegin and OGL_glEnd.
bool OGL_in_immediate_batch();
// Closes nothing: forgets the batch, the front face and g_vbo's calls and streams. For tests.
void OGL_immediate_reset_for_tests();
