/*
 * Collects many byte streams that grow side by side, then lays them end to end in one block. A
 * region is created first and filled through append; finalize_mem or finalize_vbo then measures
 * all regions, publishes their offsets and sizes, copies the bytes and frees the chunks. The
 * region headers outlive that step with null chunk pointers, so nothing can be appended to them
 * any more. The word iterator, and bounding_sphere on top of it, read the chunks themselves and
 * therefore have to run before the packing.
 */
#include "core/OGL/OGL_chunkybuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/gfx/gfx_memory_controller.h"
#include "core/types/assert.h"
#include "core/types/reserve.h"

namespace {

constexpr int k_chunk_bytes = 1024;

OGL_chunkybuffer::chunk_t* new_chunk(int capacity)
{
	// Header and payload share one allocation; data() points just behind the header.
	auto* c = static_cast<OGL_chunkybuffer::chunk_t*>(malloc_retry(sizeof(OGL_chunkybuffer::chunk_t) + capacity));
	c->next = nullptr;
	c->capacity = capacity;
	c->free = capacity;
	return c;
}

} // namespace

OGL_chunkybuffer::~OGL_chunkybuffer()
{
	std::free(m_memory);
	while (m_first)
	{
		subregion_t* next = m_first->next;
		free_chunks(m_first);
		std::free(m_first);
		m_first = next;
	}
}

void OGL_chunkybuffer::free_chunks(subregion_t* r)
{
	for (chunk_t* c = r->first; c;)
	{
		chunk_t* next = c->next;
		std::free(c);
		c = next;
	}
	r->first = r->last = nullptr;
	r->cursor = nullptr;
}

OGL_chunkybuffer::subregion_t* OGL_chunkybuffer::new_subregion(unsigned kind, unsigned* offset_out,
	unsigned* size_out, int alignment)
{
	auto* r = static_cast<subregion_t*>(malloc_retry(sizeof(subregion_t)));
	r->next = nullptr;
	// A region starts with an open chunk, so append can read r->last without a null test.
	r->first = r->last = new_chunk(k_chunk_bytes);
	r->cursor = r->first->data();
	// Both numbers are written only when the offsets are calculated, so the owner must keep them
	// alive until then.
	r->offset_out = offset_out;
	r->size_out = size_out;
	r->kind = kind;
	r->alignment = alignment;
	(m_last ? m_last->next : m_first) = r;
	// Adding at the tail makes creation order the packing order.
	m_last = r;
	return r;
}

void OGL_chunkybuffer::open_chunk(subregion_t* r, int n)
{
	chunk_t* c = new_chunk(std::max(k_chunk_bytes, n));
	r->last->next = c;
	r->last = c;
	r->cursor = c->data();
}

uint8_t* OGL_chunkybuffer::append(subregion_t* r, int n)
{
	// A request is never split over two chunks. After 600 bytes a second 600 finds only 424 free
	// and opens a new chunk; the 424 do not count as used, so the packed region is 1200 bytes.
	// Chunks never move, so earlier pointers stay good until the chunks are freed.
	if (r->last->free < n)
		open_chunk(r, n);
	uint8_t* p = r->cursor;
	r->cursor += n;
	r->last->free -= n;
	return p;
}

unsigned OGL_chunkybuffer::subregion_size_debug(const subregion_t* r)
{
	unsigned n = 0;
	for (const chunk_t* c = r->first; c; c = c->next)
		n += unsigned(c->used());
	return n;
}

void OGL_chunkybuffer::calc_offsets()
{
	unsigned offset = 0;
	for (subregion_t* r = m_first; r; r = r->next)
	{
		// Rounds up by division, so the alignment need not be a power of two: offset 100 becomes
		// 108 for 12 and 128 for 32. The gap counts towards the total but towards no region's
		// size.
		if (r->alignment)
			offset = (offset + unsigned(r->alignment) - 1) / unsigned(r->alignment) * unsigned(r->alignment);
		const unsigned size = subregion_size_debug(r);
		*r->offset_out = offset;
		*r->size_out = size;
		offset += size;
	}
	m_total = int32_t(offset);
}

namespace {

// Copies every region's chunks to its offset in dst and frees them. The offsets are read before
// the copy: the outputs may share storage with the region pointers of their owners.
void pack_regions(OGL_chunkybuffer::subregion_t* first, uint8_t* dst)
{
	for (OGL_chunkybuffer::subregion_t* r = first; r; r = r->next)
	{
		uint8_t* p = dst + *r->offset_out;
		for (OGL_chunkybuffer::chunk_t* c = r->first; c;)
		{
			std::memcpy(p, c->data(), size_t(c->used()));
			p += c->used();
			OGL_chunkybuffer::chunk_t* next = c->next;
			std::free(c);
			c = next;
		}
		// Cleared so that a later free_chunks on this region finds nothing to free twice.
		r->first = r->last = nullptr;
		r->cursor = nullptr;
	}
}

} // namespace

void OGL_chunkybuffer::finalize_mem()
{
	// Has to come first: sizes are measured from the chunks, which are gone after packing.
	calc_offsets();
	std::free(m_memory);
	m_memory = m_total ? static_cast<uint8_t*>(malloc_retry(size_t(m_total))) : nullptr;
	if (m_memory)
		pack_regions(m_first, m_memory);
	else
		for (subregion_t* r = m_first; r; r = r->next)
			free_chunks(r);
}

void OGL_chunkybuffer::finalize_vbo(int fast_memory, bool index, gfx_index_type index_type, const std::string& label)
{
	calc_offsets();
	// With no bytes there is no GPU buffer to create; finalize_mem just frees the empty chunks and
	// leaves memory() null.
	if (m_total == 0)
	{
		finalize_mem();
		return;
	}
	gfx_logical_device* device = gfx_logical_device::get_tls_device();
	gfx_allocation_behavior behavior = gfx_allocation_device;
	if (!fast_memory)
		if (gfx_memory_controller* mc = device->get_memory_controller())
			behavior = mc->get_preferred_allocation_behaviour(gfx_allocation_type_scenery);
	gfx_object_handle<gfx_buffer_static>& slot = index ? m_ibo : m_vbo;
	slot.reset();
	// Vertex buffers are sized in bytes, index buffers in indices: 600 bytes are 150 indices of 32
	// bits or 300 of 16.
	if (!index)
		slot = device->create_vertex_buffer_static(uint64_t(m_total), label.empty() ? "Chunkybuffer vbo" : label,
			gfx_memory_pool_main, behavior, gfx_buffer_usage(5));
	else
		slot = device->create_index_buffer_static(index_type, uint64_t(index_type == gfx_index_32 ? m_total / 4 : m_total / 2),
			label.empty() ? "Chunkybuffer ibo" : label, gfx_memory_pool_main, behavior, gfx_buffer_usage(6));
	void* ptr = slot->begin_specify();
	// A buffer that cannot be written is the core's fatal assertion.
	if (!ptr)
		__yq_assert_handler("ptr", "core/OGL/OGL_chunkybuffer", __LINE__);
	pack_regions(m_first, static_cast<uint8_t*>(ptr));
	slot->end_specify();
}

void OGL_chunkybuffer::finalize_regions()
{
	while (m_first)
	{
		subregion_t* next = m_first->next;
		free_chunks(m_first);
		std::free(m_first);
		m_first = next;
	}
	// Without this the next new_subregion would link onto a freed header.
	m_last = nullptr;
}

OGL_chunkybuffer::chunky_iterator::chunky_iterator(const subregion_t* r)
{
	m_chunk = r ? r->first : nullptr;
	if (m_chunk)
	{
		m_word = m_chunk->data();
		// Only whole words count; up to three odd bytes at a chunk's end are passed over, and no
		// word is joined across chunks.
		m_left = m_chunk->used() / 4;
	}
	settle();
}

// Restores the rule the other methods rely on: m_word is either a readable word or null at the
// end. Empty chunks, even several in a row, are stepped over. Since equality compares m_word
// alone, a finished iterator equals a default-made one.
void OGL_chunkybuffer::chunky_iterator::settle()
{
	while (m_chunk && m_left == 0)
	{
		m_chunk = m_chunk->next;
		if (m_chunk)
		{
			m_word = m_chunk->data();
			m_left = m_chunk->used() / 4;
		}
	}
	if (!m_chunk)
		m_word = nullptr;
}

float OGL_chunkybuffer::chunky_iterator::operator*() const
{
	float f;
	// Copied bytewise because the word need not be aligned for a float.
	std::memcpy(&f, m_word, 4);
	return f;
}

OGL_chunkybuffer::chunky_iterator& OGL_chunkybuffer::chunky_iterator::operator++()
{
	m_word += 4;
	--m_left;
	settle();
	return *this;
}

void bounding_sphere(wrapping_iterator<OGL_chunkybuffer::chunky_iterator> it,
	wrapping_iterator<OGL_chunkybuffer::chunky_iterator> end, float* sphere)
{
	float p[3];
	auto next = [&]() {
		for (float& v : p)
		{
			// A skip can step over end: the region's last word ends the walk as well.
			if (it == end || it.done())
				return false;
			v = *it;
			++it;
		}
		return true;
	};
	// A position needs all three words, so one or two left over are ignored.
	if (!next())
	{
		sphere[0] = sphere[1] = sphere[2] = 0.0f;
		sphere[3] = -1.0f;
		return;
	}
	float c[3] = {p[0], p[1], p[2]};
	float r = 0.0f;
	while (next())
	{
		const float d2 = (p[0] - c[0]) * (p[0] - c[0]) + (p[1] - c[1]) * (p[1] - c[1]) + (p[2] - c[2]) * (p[2] - c[2]);
		// Passing this test means d > r >= 0, so the division by d below cannot be by zero.
		if (d2 > r * r)
		{
			const float d = std::sqrt(d2);
			// The new sphere spans from the old one's far side to the point. With centre 0, radius
			// 1 and a point at 3, rn is 2 and k is 1/3, so the centre moves to 1 and the sphere
			// covers -1 to 3.
			const float rn = (r + d) * 0.5f;
			const float k = (d - rn) / d;
			for (int i = 0; i < 3; ++i)
				c[i] += (p[i] - c[i]) * k;
			r = rn;
		}
	}
	sphere[0] = c[0];
	sphere[1] = c[1];
	sphere[2] = c[2];
	sphere[3] = r;
}
