#pragma once
// Display lists: geometry recorded once in the immediate-mode vocabulary and drawn many times
// from static storage. A group packs the vertices of all its lists into one vertex block and
// their indices into one index block; strips and fans become the list's base primitive as they
// are recorded, and consecutive lists of one stride share a vertex base.
#include <string>
#include <vector>

#include "core/OGL/OGL_chunkybuffer.h"
#include "core/gfx/gfx_pipeline_desc.h"

enum ydl_storage_option : int
{
	ydl_storage_cpu = 0,
	ydl_storage_buffers = 1,
	ydl_storage_fast_buffers = 2,
};

struct ydl_group;

// Flags: bits 0..3 the vertex format (normal, colour, texture coordinate, second one), bit 4 an
// unindexed list, bits 8..15 the primitive (0 points, 1 lines, 4 triangles, 7 quads are drawable).
struct ydl
{
	OGL_chunkybuffer::subregion_t* vertex_region = nullptr;	 // until the group is finalized
	OGL_chunkybuffer::subregion_t* index_region = nullptr;
	unsigned vertex_offset = 0;	 // bytes, once finalized
	unsigned vertex_bytes = 0;
	unsigned index_offset = 0;
	unsigned index_bytes = 0;
	int vertex_count = 0;  // the base of new indices
	ydl_group* group = nullptr;
	unsigned flags = 0;
	bool finished = false;
};

struct ydl_group
{
	OGL_chunkybuffer vertices;
	OGL_chunkybuffer indices;
	ydl_storage_option option = ydl_storage_cpu;
	int finished = 0;
	std::string label;
	std::vector<ydl*> lists;  // in creation order
};

constexpr unsigned k_ydl_unindexed = 0x10;
extern const int vertex_size_table[16];

ydl_group* ydl_allocate_group(ydl_storage_option option);
void ydl_group_set_debug_label(ydl_group* group, const std::string& label);
ydl* ydl_allocate(ydl_group* group, int primitive, int normals, int colors, int texcoords, int texcoords2,
	int unindexed);
// One immediate-mode primitive of n vertices; the bytes appended. A strip or fan too short for
// one segment appends nothing; quads keep whole quads only.
int ydl_add_command(ydl* list, int type, int n, const float* pos, const float* normals, const float* colors,
	const float* texcoords, const float* texcoords2);
// Types 0, 1, 4 and 7 only; stride in floats between elements of every array, 0 packed.
int ydl_add_command_indexed(ydl* list, int type, int n_vertices, int n_indices, const float* pos,
	const float* normals, const float* colors, const float* texcoords, const float* texcoords2,
	const unsigned* indices, int stride);
// Contiguous room the caller fills; n_vertices x stride.
int ydl_reserve_command(ydl* list, int n_vertices, int n_indices, float** pos, float** normals, float** colors,
	float** texcoords, float** texcoords2, unsigned** indices, unsigned* base, int* stride_floats);
// sphere (4 floats, may be null): the bounding sphere, radius -1 without vertices.
int ydl_finish(ydl* list, float* sphere);
// Null (and the group and its lists freed) when no list was finished.
ydl_group* ydl_finalize_group(ydl_group* group);
bool ydl_group_is_finalized(ydl_group* group);
// fraction in 0..1, 0 meaning all.
void ydl_draw(ydl* list, float fraction);
void ydl_get_drawcall(ydl* list, float fraction, gfx_primitive_type* primitive, unsigned* first_vertex,
	unsigned* count, unsigned long* index_offset);
void ydl_setup_group(ydl_group* group, int flags);
void ydl_drawcall(int flags, gfx_primitive_type primitive, unsigned first_vertex, unsigned count,
	unsigned long index_offset);
bool ydl_is_empty(ydl* list);
void ydl_destroy(ydl* list);
