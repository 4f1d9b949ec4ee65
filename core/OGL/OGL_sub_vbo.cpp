/*
 * Hands out mapped vertex and index memory and records a draw call for each chunk, folding
 * neighbouring chunks together so that fewer binds and draws are needed. One recorded call serves
 * as the base: later chunks in the same buffers are addressed from its offsets, which lets them
 * share its bind, and a chunk that cannot be reached from it becomes the next base. A chunk is
 * obtained, written, then closed or partly put back, and only after that flushed or detached.
 * Without a device the chunks go to scratch memory and no call is recorded.
 */
#include "core/OGL/OGL_sub_vbo.h"

#include <algorithm>
#include <vector>

#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_buffer_streaming.h"
#include "core/gfx/gfx_immediate.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/types/assert.h"

OGL_sub_vbo g_vbo;

namespace {

const char* const k_sub_vbo_src = "core/OGL/OGL_sub_vbo";

// A growth that was promised and then failed is the core's fatal assertion.
#define OGL_SUB_VBO_CHECK(cond) \
	do { if (!(cond)) [[unlikely]] __yq_assert_handler(#cond, k_sub_vbo_src, __LINE__); } while (0)

// Offsets further apart than this are never addressed from one base.
constexpr uint64_t k_max_base_distance = 0x7FFFFFF;

// The all-ones buffer keeps this distinct from an unset reference, whose buffer is 0. An indexed
// chunk that follows a non-indexed base therefore starts a new base instead of filling in the
// base's indices.
const gfx_memory_ref k_no_indices{~uint64_t(0), 0, 0, 0};

bool is_unset(const gfx_memory_ref& r) { return r.buffer == 0 && r.size == 0 && r.offset == 0; }

// Only lists can be joined by adding counts; a strip continued into the next chunk would draw
// extra primitives across the seam.
bool is_list(gfx_primitive_type p) { return p == gfx_prim_points || p == gfx_prim_lines || p == gfx_prim_triangles; }

// Where a chunk at r sits relative to the base reference b, in units of stride; false when it
// cannot be addressed from b.
bool offset_from_base(const gfx_memory_ref& b, const gfx_memory_ref& r, uint64_t stride, uint32_t& out)
{
	if (r.buffer != b.buffer || r.offset < b.offset)
		return false;
	// With stride 16 and a base at 1000, a chunk at 1160 gives 160 / 16 = 10, while one at 1168 is
	// refused because 168 is not a multiple of 16.
	const uint64_t d = r.offset - b.offset;
	if (d > k_max_base_distance || stride == 0 || d % stride != 0)
		return false;
	out = uint32_t(d / stride);
	return true;
}

// r readdressed from the base's offset, still covering r's bytes.
gfx_memory_ref from_base(const gfx_memory_ref& b, const gfx_memory_ref& r)
{
	gfx_memory_ref out = r;
	// A base at 1000 and a chunk of 64 bytes at 1160 give offset 1000 and size 224, which still
	// ends at 1224.
	out.offset = b.offset;
	out.size = r.offset + r.size - b.offset;
	return out;
}

// Bytes without a device: chunks are written and dropped.
std::vector<float>& scratch(size_t floats)
{
	// One buffer is shared by all chunks, and growing it may move it, so a pointer is good only
	// until the next chunk is asked for.
	static std::vector<float> s;
	if (s.size() < floats)
		s.resize(floats);
	return s;
}

}  // namespace

OGL_sub_vbo::OGL_sub_vbo() = default;

OGL_sub_vbo::~OGL_sub_vbo()
{
	// The process-wide instance outlives the device at exit: nothing can be drawn then.
	if (!m_calls.empty() && gfx_logical_device::get_tls_device() &&
		gfx_logical_device::get_tls_device()->get_active_command_buffer())
		flush();
}

void OGL_sub_vbo::reset()
{
	m_calls.clear();
	m_base = -1;
	m_vertices.reset();
	m_indices.reset();
	m_device = nullptr;
	m_format = gfx_vertex_format();
	m_chunk_vertices = m_chunk_indices = -1;
	m_extendable = false;
}

void OGL_sub_vbo::make_streams()
{
	m_device = gfx_logical_device::get_tls_device();
	// The mapping that the last call could have grown in belongs to the streams being replaced.
	m_extendable = false;
	if (!m_device)
	{
		m_vertices.reset();
		m_indices.reset();
		return;
	}
	m_vertices = std::make_unique<gfx_vertex_buffer_streaming>(m_format, m_device,
		gfx_buffer_usage_vertex | gfx_buffer_usage_storage);
	m_indices = std::make_unique<gfx_index_buffer_streaming>(m_device, gfx_buffer_usage_index | gfx_buffer_usage_storage);
}

void OGL_sub_vbo::set_format(gfx_vertex_format f)
{
	// Streams of another thread's device would allocate from the wrong allocators.
	if (f == m_format && m_device == gfx_logical_device::get_tls_device())
		return;
	m_format = f;
	make_streams();
}

void OGL_sub_vbo::set_format(int v, int n, int c, int t0, int t1)
{
	// Four bits per attribute, position lowest: v 3, n 0, c 4, t0 2, t1 0 packs to 0x2403.
	const uint64_t low = uint64_t(v & 0xF) | uint64_t(n & 0xF) << 4 | uint64_t(c & 0xF) << 8 |
		uint64_t(t0 & 0xF) << 12 | uint64_t(t1 & 0xF) << 16;
	set_format(gfx_vertex_format(low));
}

void OGL_sub_vbo::get_chunk(gfx_primitive_type p, int n, float volatile** out)
{
	m_chunk_vertices = n;
	m_extendable = false;
	if (!m_vertices)
	{
		*out = scratch(size_t(n) * std::max(1u, m_format.stride()) / 4 + 4).data();
		return;
	}
	*out = static_cast<float volatile*>(m_vertices->map_internal(uint64_t(n)));
	const gfx_memory_ref r = m_vertices->fetch_ref();
	const gfx_vertex_format f = m_format;

	// Emptiness is tested first because flush and detach clear the calls but leave m_base as it
	// was, so it may index nothing.
	if (m_calls.empty() || !(m_calls[size_t(m_base)].format == f))
	{
		m_calls.push_back({f, r, k_no_indices, p, uint32_t(n), 0, 0});
		m_base = 0;
		return;
	}
	draw_call_t& b = m_calls[size_t(m_base)];
	uint32_t u = 0;
	gfx_memory_ref addressed = r;
	if (is_unset(b.vertices))
		b.vertices = r;
	else if (offset_from_base(b.vertices, r, m_vertices->m_stride, u))
		addressed = from_base(b.vertices, r);
	else
	{
		m_base = int32_t(m_calls.size());
		m_calls.push_back({f, r, k_no_indices, p, uint32_t(n), 0, 0});
		return;
	}

	// Joining needs the same base and no gap: a call with first 10 and 6 vertices accepts a chunk
	// only at vertex 16. Its count then covers both chunks, while m_chunk_vertices still describes
	// the newest one alone.
	draw_call_t& last = m_calls.back();
	if (last.format == f && last.primitive == p && last.index_count == 0 && is_list(p) &&
		last.vertices.buffer == addressed.buffer && last.vertices.offset == addressed.offset &&
		u == last.first + last.vertex_count)
	{
		last.vertex_count += uint32_t(n);
		last.vertices.size = std::max(last.vertices.size, addressed.size);
		return;
	}
	m_calls.push_back({f, addressed, k_no_indices, p, uint32_t(n), 0, u});
}

int OGL_sub_vbo::get_chunk_indexed(gfx_primitive_type p, int nv, int ni, float volatile** vout,
	unsigned int volatile** iout)
{
	const gfx_vertex_format f = m_format;
	if (!m_vertices)
	{
		// One scratch block holds both parts, the indices starting right after the vertices: 4
		// vertices of 16 bytes put the first index at float 16.
		m_chunk_vertices = nv;
		m_chunk_indices = ni;
		m_extendable = false;
		*vout = scratch(size_t(nv) * std::max(1u, f.stride()) / 4 + size_t(ni) + 4).data();
		*iout = reinterpret_cast<unsigned int volatile*>(*vout + size_t(nv) * std::max(1u, f.stride()) / 4);
		return 0;
	}

	// Growing in place keeps the last call's earlier vertices only while it addresses the
	// current mappings from their start.
	if (m_extendable && !m_calls.empty())
	{
		draw_call_t& last = m_calls.back();
		// Both streams are asked before either is extended, so one cannot grow without the other;
		// after that a null mapping is fatal.
		if (last.format == f && last.primitive == p && last.index_count != 0 && is_list(p) && m_vertices->is_valid() &&
			m_indices->is_valid() && m_vertices->can_map_extend(uint64_t(nv)) && m_indices->can_map_extend(uint64_t(ni)))
		{
			void* vptr = m_vertices->map_extend_internal(uint64_t(nv));
			OGL_SUB_VBO_CHECK(vptr);
			void* iptr = m_indices->map_extend_internal(uint64_t(ni));
			OGL_SUB_VBO_CHECK(iptr);
			last.vertices = m_vertices->fetch_ref();
			last.indices = m_indices->fetch_ref();
			*vout = static_cast<float volatile*>(vptr);
			*iout = static_cast<unsigned int volatile*>(iptr);
			// The new vertices follow those already in the call, so the old count is the base for
			// the new indices: a second quad after 4 vertices gets 4.
			const int base = int(last.vertex_count);
			last.vertex_count += uint32_t(nv);
			last.index_count += uint32_t(ni);
			// The mapping now spans the earlier chunks too, so the limits that
			// put_back_chunk_indexed checks grow with it.
			m_chunk_vertices += nv;
			m_chunk_indices += ni;
			return base;
		}
	}

	m_chunk_vertices = nv;
	m_chunk_indices = ni;
	// Stays false unless new_base runs: a call addressed from an older base does not start at the
	// current mapping, so extending it in place would yield wrong vertex bases.
	m_extendable = false;
	*vout = static_cast<float volatile*>(m_vertices->map_internal(uint64_t(nv)));
	*iout = static_cast<unsigned int volatile*>(m_indices->map_internal(uint64_t(ni)));
	const gfx_memory_ref rv = m_vertices->fetch_ref();
	const gfx_memory_ref ri = m_indices->fetch_ref();

	// A new base is bound at its own references, so its first index is 0 and the caller's indices
	// need nothing added.
	auto new_base = [&](int32_t base) {
		m_base = base;
		m_calls.push_back({f, rv, ri, p, uint32_t(nv), uint32_t(ni), 0});
		m_extendable = true;
		return 0;
	};
	if (m_calls.empty() || !(m_calls[size_t(m_base)].format == f))
		return new_base(0);

	draw_call_t& b = m_calls[size_t(m_base)];
	uint32_t u = 0;
	gfx_memory_ref vertices = rv;
	if (is_unset(b.vertices))
		b.vertices = rv;
	else if (offset_from_base(b.vertices, rv, m_vertices->m_stride, u))
		vertices = from_base(b.vertices, rv);
	else
		return new_base(int32_t(m_calls.size()));

	// Vertices and indices must both be reachable from the base. If the indices are not, the new
	// base takes the raw references and the result is 0, not u.
	uint32_t w = 0;
	gfx_memory_ref indices = ri;
	if (is_unset(b.indices))
		b.indices = ri;
	else if (offset_from_base(b.indices, ri, 4, w))
		indices = from_base(b.indices, ri);
	else
		return new_base(int32_t(m_calls.size()));

	// Only the indices have to be contiguous here. The vertices may leave a gap, because the
	// returned u is already added into the indices: a chunk 96 bytes past the base at stride 16
	// returns 6.
	draw_call_t& last = m_calls.back();
	if (last.format == f && last.primitive == p && last.index_count != 0 && is_list(p) &&
		last.vertices.buffer == vertices.buffer && last.vertices.offset == vertices.offset &&
		last.indices.buffer == indices.buffer && last.indices.offset == indices.offset &&
		w == last.first + last.index_count)
	{
		last.index_count += uint32_t(ni);
		last.vertex_count += uint32_t(nv);
		last.vertices.size = std::max(last.vertices.size, vertices.size);
		last.indices.size = std::max(last.indices.size, indices.size);
		return int(u);
	}
	m_calls.push_back({f, vertices, indices, p, uint32_t(nv), uint32_t(ni), w});
	return int(u);
}

void OGL_sub_vbo::drop_last_if_empty(bool indexed)
{
	const draw_call_t& last = m_calls.back();
	if ((indexed ? last.index_count : last.vertex_count) == 0)
	{
		m_calls.pop_back();
		m_extendable = false;
		// If the dropped call was the base, call 0 takes over; the next chunk checks its format
		// and buffers before addressing anything from it.
		if (m_base >= int32_t(m_calls.size()))
			m_base = m_calls.empty() ? -1 : 0;
	}
}

void OGL_sub_vbo::end_chunk(int n)
{
	if (m_calls.empty() || !m_vertices)
		return;
	draw_call_t& last = m_calls.back();
	if (n == 0)
	{
		m_vertices->unmap();
		return;
	}
	GFX_ASSERT_MSG(n > 0 && uint32_t(n) <= last.vertex_count, "end_chunk(%d) past the chunk's %u vertices", n,
		last.vertex_count);
	// n counts the whole joined call, not the chunk. With two chunks of 6 joined to 12,
	// end_chunk(9) leaves 3 unused, so the open mapping contracts to 3 vertices and the call keeps
	// 9.
	const int unused = int(last.vertex_count) - n;
	GFX_ASSERT_MSG(unused <= m_chunk_vertices, "end_chunk(%d) gives back more than the chunk", n);
	m_vertices->unmap_contract(uint64_t(m_chunk_vertices - unused));
	last.vertex_count = uint32_t(n);
}

void OGL_sub_vbo::put_back_chunk(int k)
{
	// Nothing was recorded: there is nothing to give back.
	if (m_calls.empty() || !m_vertices)
		return;
	draw_call_t& last = m_calls.back();
	GFX_ASSERT_MSG(k >= 0 && k <= m_chunk_vertices && uint32_t(k) <= last.vertex_count,
		"put_back_chunk(%d) past the open chunk of %d vertices", k, m_chunk_vertices);
	// k is relative to the open chunk: putting back 2 of 6 contracts the mapping to 4 and takes 2
	// off the call, whatever was joined before.
	m_vertices->unmap_contract(uint64_t(m_chunk_vertices - k));
	last.vertex_count -= uint32_t(k);
	drop_last_if_empty(false);
}

void OGL_sub_vbo::end_chunk_indexed(int nv, int ni)
{
	if (m_calls.empty() || !m_vertices)
		return;
	draw_call_t& last = m_calls.back();
	if (nv != 0 && uint32_t(nv) != last.vertex_count)
	{
		last.vertex_count = uint32_t(nv);
		// An extension returns vertex_count as its base, which holds only while that count matches
		// what was mapped. A replaced index count would likewise leave a gap before the next
		// indices.
		m_extendable = false;
	}
	if (ni != 0 && uint32_t(ni) != last.index_count)
	{
		last.index_count = uint32_t(ni);
		m_extendable = false;
	}
	drop_last_if_empty(true);
	m_vertices->unmap();
	m_indices->unmap();
}

void OGL_sub_vbo::put_back_chunk_indexed(int kv, int ki)
{
	if (m_calls.empty() || !m_vertices)
		return;
	draw_call_t& last = m_calls.back();
	GFX_ASSERT_MSG(kv >= 0 && ki >= 0 && kv <= m_chunk_vertices && ki <= m_chunk_indices &&
			uint32_t(kv) <= last.vertex_count && uint32_t(ki) <= last.index_count,
		"put_back_chunk_indexed(%d, %d) past the open chunk of %d vertices and %d indices", kv, ki, m_chunk_vertices,
		m_chunk_indices);
	last.vertex_count -= uint32_t(kv);
	last.index_count -= uint32_t(ki);
	// The streams are unmapped below without contracting, so the room put back stays in the
	// mapping and growing in place would land past it.
	if (kv != 0 || ki != 0)
		m_extendable = false;
	drop_last_if_empty(true);
	m_vertices->unmap();
	m_indices->unmap();
}

void OGL_sub_vbo::draw_calls::draw() const
{
	const draw_call_t* bound = nullptr;
	for (const draw_call_t& c : *this)
	{
		// Calls on one base share their bind.
		const bool same = bound && bound->format == c.format && bound->vertices.buffer == c.vertices.buffer &&
			bound->vertices.offset == c.vertices.offset && bound->indices.buffer == c.indices.buffer &&
			bound->indices.offset == c.indices.offset && (bound->indices.size == 0) == (c.indices.size == 0);
		if (!same)
		{
			GFX_bind_mesh(c.format, c.vertices, c.indices);
			bound = &c;
		}
		if (c.vertex_count + c.index_count == 0)
			continue;
		// The index count alone picks the kind of draw, and it also decides whether first counts
		// indices or vertices.
		if (c.index_count != 0)
			GFX_draw_indexed(c.primitive, c.first, c.index_count, 0, 1, 0);
		else
			GFX_draw(c.primitive, c.first, c.vertex_count, 1);
	}
}

void OGL_sub_vbo::flush()
{
	m_calls.draw();
	m_calls.clear();
	// No recorded call is left to grow, though the streams stay for the next chunk.
	m_extendable = false;
}

void OGL_sub_vbo::flush_quad(float x1, float y1, float x2, float y2, float s1, float t1, float s2, float t2)
{
	const gfx_vertex_format f = m_format;
	unsigned floats = 0;
	for (unsigned a = 0; a < gfx_attr_count; ++a)
		floats += f.count(gfx_vertex_attribute(a));
	// The 16 floats written below must fill exactly four vertices.
	GFX_ASSERT_MSG(floats == 4 && f.components().value == 0, "flush_quad needs four floats per vertex, format %s",
		f.to_string().c_str());
	float volatile* v = nullptr;
	get_chunk(gfx_prim_triangle_strip, 4, &v);
	// Strip order, left edge then right edge, so the two triangles share the diagonal from (x1,
	// y2) to (x2, y1).
	const float quad[16] = {x1, y1, s1, t1, x1, y2, s1, t2, x2, y1, s2, t1, x2, y2, s2, t2};
	for (int i = 0; i < 16; ++i)
		v[i] = quad[i];
	// The GPU may only read what the CPU has finished writing.
	end_chunk(0);
	flush();
}

void OGL_sub_vbo::detach(draw_calls& out)
{
	// The swap moves out's old calls into m_calls, where the clear discards them.
	std::swap(out, m_calls);
	m_calls.clear();
	m_extendable = false;
}
