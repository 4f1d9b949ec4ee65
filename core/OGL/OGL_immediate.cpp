/*
 * Collects vertices one call at a time and draws them as indexed lines or triangles, with points
 * drawn unindexed. vertex() builds a 12-float record in v_cur, and handle_vert() writes it into
 * the chunk reserved by open_chunk(). When the chunk is full or the batch ends, end_chunk() writes
 * the indices, returns the unused space and flushes. On a full chunk handle_vert() also opens the
 * next one and resends the records that keep the primitive continuous. All of this shares the
 * file-level state below, where a nonzero reset_count marks an open batch.
 */
#include "core/OGL/OGL_immediate.h"

#include <algorithm>
#include <cstring>

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_sub_vbo.h"
#include "core/gfx/gfx_immediate.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_shader_module.h"

namespace {

constexpr unsigned k_no_batch = 0x502;
constexpr gfx_vertex_format k_default_format{0x2433};
constexpr int k_record_floats = 12;

unsigned cur_mode = k_no_batch;
// Counts resent vertices too. end_chunk() zeroes it for strips, fans and quads too short for one
// primitive, so that the whole vertex chunk is handed back.
int num_verts = 0;
// Vertex capacity of the open chunk and also the open-batch flag: at 0, vertex calls and OGL_glEnd
// return at once.
int reset_count = 0;
int idx_max = 0;
int idx_base = -1;
float volatile* v_now = nullptr;
unsigned volatile* index_ptr = nullptr;
gfx_vertex_format current_format;
float v_one[k_record_floats];
float v_two[k_record_floats];
// v_cur and v_prev trade places after each vertex that leaves room in the chunk, so the last two
// records stay available for resending without a copy.
float* v_cur = v_two;
float* v_prev = v_one;
float v_first[k_record_floats];
unsigned s_front_face = OGL_CW;
// A line loop drawn over several chunks: the open chunk starts with the loop's first vertex.
bool s_loop_continued = false;

gfx_vertex_format bound_format()
{
	// The bound shader is asked for only while a command buffer is active; with no device, command
	// buffer or shader the default format applies.
	gfx_logical_device* device = gfx_logical_device::get_tls_device();
	if (!device || !device->get_active_command_buffer())
		return k_default_format;
	gfx_shader* shader = GFX_get_bound_shader();
	return shader ? shader->get_most_expensive_format() : k_default_format;
}

void open_chunk(unsigned mode)
{
	cur_mode = mode;
	const gfx_vertex_format f = bound_format();
	num_verts = 0;
	g_vbo.set_format(int(f.count(gfx_attr_v)), int(f.count(gfx_attr_n)), int(f.count(gfx_attr_c)),
		int(f.count(gfx_attr_t0)), int(f.count(gfx_attr_t1)));
	// Read back from g_vbo because write_vertex() must advance by the stride of the stream itself.
	current_format = g_vbo.get_format();
	// A full chunk must end on a whole primitive: 1023 vertices make 341 triangles, and 1024
	// divides evenly into lines and quads. The even size also keeps a triangle strip's winding,
	// since vertex 1024 would be even and becomes index 2 after two vertices are resent.
	reset_count = mode == OGL_TRIANGLES ? 1023 : 1024;
	// Three indices per vertex cover the largest case: a strip or fan of 1024 vertices needs 3 *
	// 1024 - 6 = 3066 of the 3072.
	idx_max = 3 * reset_count;
	if (mode == OGL_POINTS)
	{
		idx_base = -1;
		g_vbo.get_chunk(gfx_prim_points, reset_count, &v_now);
		index_ptr = nullptr;
		return;
	}
	const gfx_primitive_type p = mode <= OGL_LINE_STRIP ? gfx_prim_lines : gfx_prim_triangles;
	idx_base = g_vbo.get_chunk_indexed(p, reset_count, idx_max, &v_now, &index_ptr);
}

void tri(unsigned a, unsigned b, unsigned c)
{
	// Winding is applied when indices are written, so the setting in force at the end of a chunk
	// governs all of its triangles.
	if (s_front_face == OGL_CW)
	{
		*index_ptr++ = a;
		*index_ptr++ = b;
		*index_ptr++ = c;
	}
	else
	{
		*index_ptr++ = c;
		*index_ptr++ = b;
		*index_ptr++ = a;
	}
}

void line(unsigned a, unsigned b)
{
	*index_ptr++ = a;
	*index_ptr++ = b;
}

// Writes the indices of what was sent and draws it; a closing end also closes a line loop.
void end_chunk(bool closing)
{
	// Each case leaves the vertices to keep in num_verts and the number of indices written in h;
	// the two must match what was written, as the rest of the reservation is returned.
	const int n = num_verts;
	const unsigned b = unsigned(idx_base);
	int h = 0;
	switch (cur_mode)
	{
	case OGL_POINTS:
		g_vbo.put_back_chunk(reset_count - n);
		break;
	case OGL_LINES:
		// An odd last vertex gets no index: n = 5 gives h = 4.
		h = n & ~1;
		for (int i = 0; i < h; ++i)
			*index_ptr++ = b + unsigned(i);
		break;
	case OGL_LINE_LOOP:
	{
		// A continued loop's chunk starts with the loop's first vertex, then the carried one.
		const int start = s_loop_continued ? 1 : 0;
		// In a continued chunk holding first, carried and x, starting at 2 skips the false segment
		// from first to carried and draws carried to x; closing then adds x to first.
		for (int i = start + 1; i < n; ++i)
			line(b + unsigned(i - 1), b + unsigned(i));
		h = 2 * std::max(0, n - 1 - start);
		if (closing && n > 0)
		{
			line(b + unsigned(n - 1), b);
			h += 2;
		}
		break;
	}
	case OGL_LINE_STRIP:
		if (n < 2)
			num_verts = 0;
		else
			for (int i = 1; i < n; ++i)
				line(b + unsigned(i - 1), b + unsigned(i));
		h = n < 2 ? 0 : 2 * n - 2;
		break;
	case OGL_TRIANGLES:
		for (int k = 0; k < n / 3; ++k)
			tri(b + 3 * k, b + 3 * k + 1, b + 3 * k + 2);
		h = 3 * (n / 3);
		break;
	case OGL_TRIANGLE_STRIP:
		if (n <= 2)
			num_verts = 0;
		else
			for (int i = 2; i < n; ++i)
			{
				// Odd triangles swap their first two corners so that the winding stays the same:
				// vertices 0 to 3 give (0,1,2) and (2,1,3).
				const unsigned l = b + unsigned(i);
				if (i % 2 == 0)
					tri(l - 2, l - 1, l);
				else
					tri(l - 1, l - 2, l);
			}
		h = n <= 2 ? 0 : 3 * n - 6;
		break;
	case OGL_TRIANGLE_FAN:
		if (n <= 2)
			num_verts = 0;
		else
			for (int i = 2; i < n; ++i)
				tri(b, b + unsigned(i - 1), b + unsigned(i));
		h = n <= 2 ? 0 : 3 * n - 6;
		break;
	case OGL_QUADS:
		if (n <= 3)
			num_verts = 0;
		for (int k = 0; k < n / 4; ++k)
		{
			const unsigned g = b + 4 * unsigned(k);
			tri(g, g + 1, g + 2);
			tri(g, g + 2, g + 3);
		}
		h = 6 * (n / 4);
		break;
	case OGL_QUAD_STRIP:
		if (n <= 3)
			num_verts = 0;
		// Each further pair of vertices adds a quad: 6 vertices give corners 0,1,3,2 and 2,3,5,4,
		// so h = 12. An odd last vertex is left out.
		for (int k = 0; 2 * k + 3 < n; ++k)
		{
			const unsigned g = b + 2 * unsigned(k);
			tri(g, g + 1, g + 3);
			tri(g, g + 3, g + 2);
		}
		h = n <= 3 ? 0 : 6 * ((n - 2) / 2);
		break;
	default:
		break;
	}
	// Space has to go back before the flush, or the unwritten tail of the chunk would be drawn.
	if (cur_mode != OGL_POINTS)
		g_vbo.put_back_chunk_indexed(reset_count - num_verts, idx_max - h);
	g_vbo.flush();
	cur_mode = k_no_batch;
	reset_count = 0;
	v_now = nullptr;
	index_ptr = nullptr;
	if (closing)
		s_loop_continued = false;
}

// Leaves v_first and the v_cur/v_prev pair alone and makes no capacity check; at most two records
// are resent into a fresh chunk.
void send_again(const float* rec)
{
	v_now = write_vertex(current_format, v_now, rec);
	++num_verts;
}

void handle_vert()
{
	v_now = write_vertex(current_format, v_now, v_cur);
	// In a continued fan or loop the resent vertices already made num_verts nonzero, so v_first
	// remains the first vertex of the batch.
	if (num_verts == 0)
		std::memcpy(v_first, v_cur, sizeof(v_first));
	if (++num_verts < reset_count)
	{
		std::swap(v_cur, v_prev);
		return;
	}
	// Chunk full: draw it and go on in a fresh one.
	const unsigned mode = cur_mode;
	// end_chunk() clears cur_mode, hence the copy above. No swap happens on this path, so v_cur
	// still holds the last vertex and v_prev the one before it.
	end_chunk(false);
	open_chunk(mode);
	switch (mode)
	{
	case OGL_LINE_STRIP:
		send_again(v_cur);
		break;
	case OGL_TRIANGLE_STRIP:
	case OGL_QUAD_STRIP:
		send_again(v_prev);
		send_again(v_cur);
		break;
	case OGL_TRIANGLE_FAN:
		send_again(v_first);
		send_again(v_cur);
		break;
	case OGL_LINE_LOOP:
		// Still one loop: it goes on from the last vertex and closes to its first. Drawn as a
		// loop per chunk, a long loop would lose the segment across the chunk boundary and gain a
		// closing segment in every chunk.
		send_again(v_first);
		send_again(v_cur);
		s_loop_continued = true;
		break;
	default:
		break;
	}
}

void vertex(float x, float y, float z)
{
	if (reset_count == 0)
		return;
	const OGL_context* gl = OGL_get_context();
	float* r = v_cur;
	r[0] = x;
	r[1] = y;
	r[2] = z;
	// Attributes are taken at the moment of the vertex call, so a colour set between two vertices
	// affects only the later ones.
	if (gl)
	{
		std::memcpy(r + 3, gl->imm_normal, 3 * sizeof(float));
		std::memcpy(r + 6, gl->imm_color, 4 * sizeof(float));
		std::memcpy(r + 10, gl->imm_texcoord, 2 * sizeof(float));
	}
	else
		std::fill(r + 3, r + k_record_floats, 0.0f);
	handle_vert();
}

}  // namespace

float volatile* write_vertex(gfx_vertex_format f, float volatile* out, const float* rec)
{
	// Counts past what the record holds are padded with zeros, so the stride stays right.
	const struct
	{
		gfx_vertex_attribute attr;
		int offset;
		unsigned have;
	} parts[] = {{gfx_attr_v, 0, 3}, {gfx_attr_n, 3, 3}, {gfx_attr_c, 6, 4}, {gfx_attr_t0, 10, 2}};
	for (const auto& part : parts)
	{
		// A position count of 4, for example, writes x, y, z and 0.
		const unsigned count = f.count(part.attr);
		for (unsigned i = 0; i < count; ++i)
			*out++ = i < part.have ? rec[part.offset + int(i)] : 0.0f;
	}
	// The record has no second texture coordinate: its floats are stepped over, not written.
	return out + f.count(gfx_attr_t1);
}

void OGL_glBegin(unsigned mode)
{
	// A batch left open would leave its whole chunk to be drawn unwritten.
	if (reset_count != 0)
		OGL_glEnd();
	s_loop_continued = false;
	open_chunk(mode);
}

void OGL_glEnd()
{
	if (reset_count == 0)
		return;
	end_chunk(true);
}

void OGL_glFrontFace(unsigned mode) { s_front_face = mode; }

bool OGL_in_immediate_batch() { return reset_count != 0; }

void OGL_immediate_reset_for_tests()
{
	cur_mode = k_no_batch;
	num_verts = reset_count = idx_max = 0;
	idx_base = -1;
	v_now = nullptr;
	index_ptr = nullptr;
	current_format = gfx_vertex_format();
	v_cur = v_two;
	v_prev = v_one;
	s_front_face = OGL_CW;
	s_loop_continued = false;
	g_vbo.reset();
}

void OGL_Vertex2f(float x, float y) { vertex(x, y, 0.0f); }
void OGL_Vertex2i(int x, int y) { vertex(float(x), float(y), 0.0f); }
void OGL_Vertex3f(float x, float y, float z) { vertex(x, y, z); }
void OGL_Vertex2fv(const float* p) { vertex(p[0], p[1], 0.0f); }
void OGL_Vertex3fv(const float* p) { vertex(p[0], p[1], p[2]); }

void OGL_VertexAttrib1f(int index, float x) { GFX_set_immediate_attribute(1, index, x, 0, 0, 0); }
void OGL_VertexAttrib2f(int index, float x, float y) { GFX_set_immediate_attribute(2, index, x, y, 0, 0); }
void OGL_VertexAttrib2fv(int index, const float* p) { GFX_set_immediate_attribute(2, index, p[0], p[1], 0, 0); }
// Alpha stays 0, as callers of the three-component form have always had it.
void OGL_VertexAttrib3f(int index, float x, float y, float z) { GFX_set_immediate_attribute(3, index, x, y, z, 0); }
void OGL_VertexAttrib3fv(int index, const float* p) { GFX_set_immediate_attribute(3, index, p[0], p[1], p[2], 0); }
void OGL_VertexAttrib4f(int index, float x, float y, float z, float w)
{
	GFX_set_immediate_attribute(4, index, x, y, z, w);
}
void OGL_VertexAttrib4fv(int index, const float* p) { GFX_set_immediate_attribute(4, index, p[0], p[1], p[2], p[3]); }

void OGL_Color4fv(const float* rgba)
{
	// Without a context the vertex calls have no colour to pick up, but the constant attribute is
	// still set.
	if (OGL_context* ctx = OGL_get_context())
		std::memcpy(ctx->imm_color, rgba, sizeof ctx->imm_color);
	OGL_VertexAttrib4fv(2, rgba);
}

void OGL_Color4f(float r, float g, float b, float a)
{
	const float rgba[4] = {r, g, b, a};
	OGL_Color4fv(rgba);
}

void OGL_Color(colr_enum c, float alpha)
{
	const colr_class::rgba v = colr.resolve(c, alpha > 0.99f ? 1.0f : alpha);
	OGL_Color4f(v.r, v.g, v.b, v.a);
}

void OGL_TexCoord2f(float s, float t)
{
	if (OGL_context* ctx = OGL_get_context())
	{
		ctx->imm_texcoord[0] = s;
		ctx->imm_texcoord[1] = t;
	}
	OGL_VertexAttrib2f(6, s, t);
}
