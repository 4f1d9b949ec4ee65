#pragma once
// Per-frame helpers writing straight into the device's streaming memory: an append-only vertex
// stream kept as fixed-size batches, the same for storage records, a one-mapping stream of
// textured quads, and a small device buffer cleared on a command buffer beside a constant block.
// What they map belongs to the current frame: draw (or use) it within the frame.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_buffer_streaming.h"
#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_pipeline_desc.h"
#include "core/gfx/gfx_vertex_format.h"

class gfx_buffer_allocator;
class gfx_command_buffer;
class UTL_continuation_group;

class OGL_vertex_stream
{
public:
	struct vertex_batch_t
	{
		gfx_memory_ref ref;
		uint32_t count = 0;
	};

	OGL_vertex_stream(gfx_vertex_format f, int batch_size);
	~OGL_vertex_stream();
	OGL_vertex_stream(const OGL_vertex_stream&) = delete;
	OGL_vertex_stream& operator=(const OGL_vertex_stream&) = delete;

	// The slot of the next vertex: floats_per_vertex() floats.
	float volatile* fill();
	void open_batch();
	void close_batch();
	void end_batch();
	// Draws every batch, one bind and draw each; the batches stay.
	void plot_all(gfx_primitive_type p);
	void reset();
	int count() const { return m_count; }
	int floats_per_vertex() const { return m_floats; }
	const std::vector<vertex_batch_t>& batches() const { return m_batches; }

private:
	gfx_vertex_format m_format;
	int m_floats;
	int m_batch_size;
	int m_count = 0;
	int m_free = 0;
	float volatile* m_write = nullptr;
	std::vector<vertex_batch_t> m_batches;
	gfx_buffer_allocator* m_allocator = nullptr;
};

class OGL_ssbo_stream_base
{
public:
	OGL_ssbo_stream_base(int record_size, int batch_size);
	~OGL_ssbo_stream_base();
	OGL_ssbo_stream_base(const OGL_ssbo_stream_base&) = delete;
	OGL_ssbo_stream_base& operator=(const OGL_ssbo_stream_base&) = delete;

	// The next record's bytes.
	void* __fill();
	void open_batch();
	void close_batch();
	void reset();
	int count() const { return m_count; }
	const std::vector<std::pair<std::unique_ptr<gfx_storage_buffer_streaming>, int>>& batches() const
	{
		return m_batches;
	}

private:
	int m_record_size;
	int m_batch_size;
	int m_count = 0;
	int m_free = 0;
	uint8_t* m_write = nullptr;
	std::vector<std::pair<std::unique_ptr<gfx_storage_buffer_streaming>, int>> m_batches;
};

// Textured quads, 4 vertices of (x, y, s, t) each, drawn as quads; one mapping holds 1024.
class OGL_quad_stream : public gfx_vertex_buffer_streaming
{
public:
	static constexpr int k_vertices = 4096;
	static constexpr int k_quads = k_vertices / 4;

	OGL_quad_stream();

	void begin();
	// Appends one quad, flushing first when the mapping is full.
	void add_quad(const float (&v)[16]);
	void flush();
	void end();
	int quads() const { return m_quads; }

	int m_quads = 0;
	float volatile* m_write = nullptr;
};

class OGL_swedish_device_memory
{
public:
	explicit OGL_swedish_device_memory(UTL_continuation_group* group);
	~OGL_swedish_device_memory();

	// Clears the device buffer on cmd; rewrites the constant block {1, value} when it changed or
	// is not of this frame.
	void reset_and_update(gfx_command_buffer* cmd, unsigned value);

	unsigned m_value = 0;
	gfx_object_handle<gfx_buffer_static> m_buffer;
	std::unique_ptr<gfx_constant_buffer_streaming> m_constants;
};

// Once per process: the drawing layer's uniform blocks.
void OGL_ubo_init();
// Tests: the next OGL_ubo_init runs again.
void OGL_ubo_reset_for_tests();
