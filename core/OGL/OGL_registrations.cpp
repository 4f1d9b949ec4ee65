/*
 * Defines the statistics, the origin and the vertex format table as globals, so the statistics are
 * constructed during static initialisation.
 */
#include "core/OGL/OGL_registrations.h"

#include "core/types/UTL_stat.h"

UTL_stat g_use_mbr("vbo_stream/use_mbr", UTL_stat_type(5), 0.0f);
UTL_stat num_ydl_draw("ydl/num_ydl_draw", UTL_stat_type(2), 0.0f);
UTL_stat num_ydl_vert("ydl/num_ydl_vert", UTL_stat_type(2), 0.0f);
UTL_stat num_ydl_inst("ydl/num_ydl_inst", UTL_stat_type(2), 0.0f);
UTL_stat vb_in_vram("ydl/always_use_vram", UTL_stat_type(5), 0.0f);

const float mm_origin[4] = {0.0f, 0.0f, 0.0f, 1.0f};

// The order is the index: bit 0 adds 0x30, bit 1 0x400, bit 2 0x2000 and bit 3 0x20000 to the base
// 0x3. Index 5 is therefore 0x2033.
const gfx_vertex_format k_gfx_formats[16] = {
	gfx_vertex_format(0x3),
	gfx_vertex_format(0x33),
	gfx_vertex_format(0x403),
	gfx_vertex_format(0x433),
	gfx_vertex_format(0x2003),
	gfx_vertex_format(0x2033),
	gfx_vertex_format(0x2403),
	gfx_vertex_format(0x2433),
	gfx_vertex_format(0x20003),
	gfx_vertex_format(0x20033),
	gfx_vertex_format(0x20403),
	gfx_vertex_format(0x20433),
	gfx_vertex_format(0x22003),
	gfx_vertex_format(0x22033),
	gfx_vertex_format(0x22403),
	gfx_vertex_format(0x22433),
};
