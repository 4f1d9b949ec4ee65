#pragma once
// Many independently growing byte regions (the vertex or index data of many display lists) kept
// in small heap chunks, packed at the end into one static GPU buffer or one CPU block. Each
// region learns its final offset and size through two numbers its owner provides.
#include <cstdint>
#include <string>

#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_object.h"

class OGL_chunkybuffer
{
public:
	struct chunk_t
	{
		chunk_t* next;
		int32_t capacity;
		int32_t free;
		uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1); }
		const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(this + 1); }
		int32_t used() const { return capacity - free; }
	};
	struct subregion_t
	{
		subregion_t* next;
		chunk_t* first;
		chunk_t* last;
		uint8_t* cursor;  // in the last chunk
		unsigned* offset_out;
		unsigned* size_out;
		unsigned kind;
		int alignment;	// bytes; 0 none
	};

	OGL_chunkybuffer() = default;
	~OGL_chunkybuffer();
	OGL_chunkybuffer(const OGL_chunkybuffer&) = delete;
	OGL_chunkybuffer& operator=(const OGL_chunkybuffer&) = delete;

	subregion_t* new_subregion(unsigned kind, unsigned* offset_out, unsigned* size_out, int alignment);
	// Room for n contiguous bytes at the end of the region (a new chunk of max(1024, n) bytes when
	// the last has too little); the bytes count as written.
	static uint8_t* append(subregion_t* r, int n);
	// Starts a new last chunk of max(1024, n) bytes.
	static void open_chunk(subregion_t* r, int n);
	void calc_offsets();
	void finalize_mem();
	void finalize_vbo(int fast_memory, bool index, gfx_index_type index_type, const std::string& label);
	void finalize_regions();
	static unsigned subregion_size_debug(const subregion_t* r);

	subregion_t* first_region() const { return m_first; }
	const uint8_t* memory() const { return m_memory; }
	gfx_buffer_static* vertex_buffer() const { return m_vbo.get(); }
	gfx_buffer_static* index_buffer() const { return m_ibo.get(); }
	int total_size() const { return m_total; }

	// 32-bit words of a region across its chunks; chunks under one word are skipped.
	class chunky_iterator
	{
	public:
		chunky_iterator() = default;
		explicit chunky_iterator(const subregion_t* r);
		bool done() const { return m_word == nullptr; }
		float operator*() const;
		chunky_iterator& operator++();
		bool operator==(const chunky_iterator& o) const { return m_word == o.m_word; }

	private:
		void settle();
		const chunk_t* m_chunk = nullptr;
		const uint8_t* m_word = nullptr;
		int m_left = 0;
	};

private:
	static void free_chunks(subregion_t* r);

	subregion_t* m_first = nullptr;
	subregion_t* m_last = nullptr;
	uint8_t* m_memory = nullptr;
	gfx_object_handle<gfx_buffer_static> m_vbo;
	gfx_object_handle<gfx_buffer_static> m_ibo;
	int32_t m_total = 0;
};

// Takes `take` words, skips `skip`, and repeats: with take 3 and skip stride / 4 - 3 it yields
// the x, y, z of every vertex.
template <class It>
class wrapping_iterator
{
public:
	wrapping_iterator(It it, int take, int skip) : m_it(it), m_take(take), m_skip(skip) {}
	// The end of a region's words.
	wrapping_iterator() : m_take(1), m_skip(0) {}
	bool done() const { return m_it.done(); }
	float operator*() const { return *m_it; }
	// Same word of the region; an iterator past the last word equals a default-made one.
	bool operator==(const wrapping_iterator& o) const { return m_it == o.m_it; }
	wrapping_iterator& operator++()
	{
		++m_it;
		if (++m_taken == m_take)
		{
			m_taken = 0;
			for (int i = 0; i < m_skip && !m_it.done(); ++i)
				++m_it;
		}
		return *this;
	}

private:
	It m_it;
	int m_take;
	int m_skip;
	int m_taken = 0;
};

// A one-pass growing sphere around the positions: every point is inside, the sphere is not
// minimal. The positions are the words from begin up to end, three at a time. sphere: centre x,
// y, z and the radius; a radius of -1 when there is no position.
void bounding_sphere(wrapping_iterator<OGL_chunkybuffer::chunky_iterator> begin,
	wrapping_iterator<OGL_chunkybuffer::chunky_iterator> end, float* sphere);
