#pragma once
// What the drawing layer registers before main (beside the legacy states): the diagnostics
// object, its statistics, the homogeneous origin and the device formats of the sixteen legacy
// vertex layouts used by display lists.
#include "core/OGL/OGL_streams.h"
#include "core/gfx/gfx_vertex_format.h"

class UTL_stat;

extern UTL_stat g_use_mbr;     // "vbo_stream/use_mbr": registered only
extern UTL_stat num_ydl_draw;  // display-list draws, vertices and instances
extern UTL_stat num_ydl_vert;
extern UTL_stat num_ydl_inst;
extern UTL_stat vb_in_vram;  // "ydl/always_use_vram"

// (0, 0, 0, 1).
extern const float mm_origin[4];

// Position 3 always; index bits: 0 normal 3, 1 colour 4, 2 texture coordinate 2, 3 a second one.
extern const gfx_vertex_format k_gfx_formats[16];

// Immediate 3D diagnostics drawing collects into two position-3, colour-4 streams of 2048-vertex
// batches; destroyed at exit.
class OGL_diagnostics
{
public:
	OGL_diagnostics();
	OGL_vertex_stream lines;
	OGL_vertex_stream triangles;
};
extern OGL_diagnostics* g_ogl_diagnostics;
