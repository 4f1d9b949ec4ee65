#pragma once
// Batching over the device's per-frame streaming buffers: callers ask for a chunk of vertex (and
// index) memory, write it in place and close it; consecutive chunks of a list primitive whose
// data land contiguously become one draw call. flush() replays the recorded calls on the calling
// thread's active command buffer. Recorded calls point into this frame's streaming memory: flush
// (or detach and replay) them within the frame that wrote them.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_pipeline_desc.h"
#include "core/gfx/gfx_vertex_format.h"

class gfx_vertex_buffer_streaming;
class gfx_index_buffer_streaming;
class gfx_logical_device;

class OGL_sub_vbo
{
public:
	struct draw_call_t
	{
		gfx_vertex_format format;
		gfx_memory_ref vertices;
		gfx_memory_ref indices;	 // buffer all ones and size 0 for a non-indexed call
		gfx_primitive_type primitive = gfx_prim_points;
		uint32_t vertex_count = 0;
		uint32_t index_count = 0;
		// First vertex (non-indexed) or first index (indexed), counted from the references.
		uint32_t first = 0;
	};

	class draw_calls : public std::vector<draw_call_t>
	{
	public:
		// Binds and draws every call in order; the list stays.
		void draw() const;
	};

	OGL_sub_vbo();
	// Draws what is pending.
	~OGL_sub_vbo();
	OGL_sub_vbo(const OGL_sub_vbo&) = delete;
	OGL_sub_vbo& operator=(const OGL_sub_vbo&) = delete;

	// A new format makes new streams on the calling thread's device; pending calls keep theirs.
	void set_format(gfx_vertex_format f);
	// Float components only.
	void set_format(int v, int n, int c, int t0, int t1);
	gfx_vertex_format get_format() const { return m_format; }

	// Room for n vertices of the current format.
	void get_chunk(gfx_primitive_type p, int n, float volatile** out);
	// Room for nv vertices and ni indices; returns the vertex base to add to every index written.
	int get_chunk_indexed(gfx_primitive_type p, int nv, int ni, float volatile** vout, unsigned int volatile** iout);
	// n: the most recent call's final vertex count (0 keeps it whole).
	void end_chunk(int n);
	// Gives back the chunk's last k vertices.
	void put_back_chunk(int k);
	// Non-zero counts replace the most recent call's.
	void end_chunk_indexed(int nv, int ni);
	void put_back_chunk_indexed(int kv, int ki);

	void flush();
	// One textured rectangle (x, y, s, t per vertex, the current format must be four floats), then
	// everything pending is drawn.
	void flush_quad(float x1, float y1, float x2, float y2, float s1, float t1, float s2, float t2);
	// Hands the recorded calls to out (whatever out held is dropped undrawn).
	void detach(draw_calls& out);

	const draw_calls& pending() const { return m_calls; }
	int32_t base_index() const { return m_base; }
	// Drops calls and streams without drawing, as after construction. For tests, whose devices
	// come and go.
	void reset();

private:
	void make_streams();
	// Gives the most recent call's index count back; removes the call at 0.
	void drop_last_if_empty(bool indexed);

	draw_calls m_calls;
	int32_t m_base = -1;
	std::unique_ptr<gfx_vertex_buffer_streaming> m_vertices;
	std::unique_ptr<gfx_index_buffer_streaming> m_indices;
	gfx_logical_device* m_device = nullptr;	 // the streams' device
	gfx_vertex_format m_format;
	int32_t m_chunk_vertices = -1;
	int32_t m_chunk_indices = -1;
	// The most recent call addresses exactly the current mappings from their start and has only
	// grown in place since: only then may the next indexed chunk extend it in place.
	bool m_extendable = false;
};

// Shared by immediate mode, the panel primitives and the widgets that draw directly.
extern OGL_sub_vbo g_vbo;
