/*
 * Hands out slots in mapped memory for vertices, storage records and quads, and draws what was
 * written. The vertex and storage streams open a batch on the first fill, close it when it is full
 * and keep closed batches until reset, while the quad stream reuses one buffer and draws each time
 * it fills. A slot has to be written before its batch closes. The end of the code keeps a small
 * device buffer that is zeroed per use, and a run-once guard for uniform buffer set-up.
 */
#include "core/OGL/OGL_streams.h"

#include <cstring>

#include "core/OGL/OGL_environment.h"
#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_buffer_allocator.h"
#include "core/gfx/gfx_immediate.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_transfer.h"
#include "core/thread/UTL_continuation.h"

namespace {

int floats_of(gfx_vertex_format f)
{
	int n = 0;
	// Sums the components of every attribute; the batch sizes below count each as 4 bytes.
	for (unsigned a = 0; a < gfx_attr_count; ++a)
		n += int(f.count(gfx_vertex_attribute(a)));
	return n;
}

bool s_ubo_inited = false;

}  // namespace

// Vertex stream

OGL_vertex_stream::OGL_vertex_stream(gfx_vertex_format f, int batch_size)
	: m_format(f), m_floats(floats_of(f)), m_batch_size(batch_size)
{
}

OGL_vertex_stream::~OGL_vertex_stream() { reset(); }

float volatile* OGL_vertex_stream::fill()
{
	// A full batch is closed only when another vertex is asked for, so the last slot handed out
	// stays writable until then.
	if (m_write && m_free == 0)
		close_batch();
	if (!m_write)
		open_batch();
	float volatile* slot = m_write;
	m_write += m_floats;
	--m_free;
	++m_count;
	++m_batches.back().count;
	return slot;
}

void OGL_vertex_stream::open_batch()
{
	// Fetched on first use, so a stream can be constructed before the thread has a device.
	if (!m_allocator)
		m_allocator = gfx_logical_device::get_tls_device()->get_host_buffer_allocator(gfx_buffer_usage_vertex);
	uint64_t generation = 0;
	auto [ptr, ref] = m_allocator->__allocate_chunk(uint64_t(m_batch_size) * uint64_t(m_floats) * 4, generation);
	m_batches.push_back({ref, 0});
	m_write = static_cast<float volatile*>(ptr);
	m_free = m_batch_size;
}

void OGL_vertex_stream::close_batch()
{
	// Covers only the vertices handed out: 3 used at 7 floats each make 3 * 7 * 4 = 84 bytes,
	// whatever the batch size.
	m_allocator->invalidate_chunk(m_batches.back().ref, uint64_t(m_batch_size - m_free) * uint64_t(m_floats) * 4);
	m_write = nullptr;
	m_free = 0;
}

void OGL_vertex_stream::end_batch()
{
	if (m_write)
		close_batch();
}

void OGL_vertex_stream::plot_all(gfx_primitive_type p)
{
	// The open batch must be closed before its memory is drawn from. Batches are kept, so the same
	// content can be plotted again until reset.
	end_batch();
	for (const vertex_batch_t& b : m_batches)
	{
		GFX_bind_vertices(m_format, b.ref);
		GFX_draw(p, 0, b.count, 1);
	}
}

void OGL_vertex_stream::reset()
{
	end_batch();
	m_batches.clear();
	m_count = 0;
}

// Storage stream

OGL_ssbo_stream_base::OGL_ssbo_stream_base(int record_size, int batch_size)
	: m_record_size(record_size), m_batch_size(batch_size)
{
}

OGL_ssbo_stream_base::~OGL_ssbo_stream_base() { reset(); }

void* OGL_ssbo_stream_base::__fill()
{
	// As in the vertex stream, but each batch owns a buffer of its own and pairs it with its
	// record count.
	if (m_free == 0 && m_write)
		close_batch();
	if (!m_write)
		open_batch();
	void* slot = m_write;
	m_write += m_record_size;
	--m_free;
	++m_count;
	++m_batches.back().second;
	return slot;
}

void OGL_ssbo_stream_base::open_batch()
{
	auto buffer = std::make_unique<gfx_storage_buffer_streaming>(gfx_logical_device::get_tls_device(),
		gfx_buffer_usage_storage);
	// Mapped before the move, which leaves the local pointer empty; the buffer itself stays where
	// it is, so m_write remains good.
	m_write = static_cast<uint8_t*>(buffer->map_internal(uint64_t(m_batch_size) * uint64_t(m_record_size)));
	m_batches.emplace_back(std::move(buffer), 0);
	m_free = m_batch_size;
}

void OGL_ssbo_stream_base::close_batch()
{
	GFX_ASSERT_MSG(m_write && !m_batches.empty(), "%s", "close_batch without an open batch");
	m_write = nullptr;
	m_batches.back().first->unmap();
	m_free = 0;
}

void OGL_ssbo_stream_base::reset()
{
	// An open batch is unmapped before its buffer is destroyed.
	if (m_write)
		close_batch();
	m_batches.clear();
	m_count = 0;
}

// Quad stream

OGL_quad_stream::OGL_quad_stream()
	: gfx_vertex_buffer_streaming(gfx_v2_t2, gfx_logical_device::get_tls_device(),
		  gfx_buffer_usage_vertex | gfx_buffer_usage_storage)
{
}

// Has to come before the first add_quad, which writes through m_write without checking it.
void OGL_quad_stream::begin() { m_write = static_cast<float volatile*>(map_internal(k_vertices)); }

void OGL_quad_stream::add_quad(const float (&v)[16])
{
	// The flush maps fresh space, so m_write is good again for this quad's 16 floats: four
	// vertices of position and texture coordinate.
	if (m_quads == k_quads)
		flush();
	for (int i = 0; i < 16; ++i)
		m_write[i] = v[i];
	m_write += 16;
	++m_quads;
}

void OGL_quad_stream::flush()
{
	if (m_quads == 0)
		return;
	// Unmapped before the draw, giving back the unused tail; the reference is fetched after that.
	unmap_contract(uint64_t(4 * m_quads));
	GFX_bind_vertices(gfx_v2_t2, fetch_ref());
	GFX_draw(gfx_prim_quads, 0, uint32_t(4 * m_quads), 1);
	m_quads = 0;
	begin();
}

void OGL_quad_stream::end()
{
	// Closing keeps at least one vertex's byte, so an empty stream hands back all but that.
	unmap_contract(uint64_t(4 * m_quads));
	m_write = nullptr;
	if (m_quads == 0)
		return;
	GFX_bind_vertices(gfx_v2_t2, fetch_ref());
	GFX_draw(gfx_prim_quads, 0, uint32_t(4 * m_quads), 1);
	// Back to zero so that the next begin starts an empty stream.
	m_quads = 0;
}

// Device memory cleared per use

OGL_swedish_device_memory::OGL_swedish_device_memory(UTL_continuation_group* group)
{
	gfx_logical_device* device = gfx_logical_device::get_tls_device();
	m_constants = std::make_unique<gfx_constant_buffer_streaming>(device, gfx_buffer_usage_constant);
	m_buffer = device->create_buffer(16, gfx_buffer_usage_storage, 0, "Swedish allocator", gfx_allocation_device);
	m_buffer->provide_storage();
	if (group)
		m_buffer->add_continuation(UTL_continuation(group));
}

OGL_swedish_device_memory::~OGL_swedish_device_memory() = default;

void OGL_swedish_device_memory::reset_and_update(gfx_command_buffer* cmd, unsigned value)
{
	// The clear is recorded on every call, even when the constants below are still current.
	const gfx_memory_ref ref = m_buffer->fetch_ref();
	gfx_logical_device::get_tls_device()->get_transfer_coordinator()->encode_transfers(cmd,
		[ref](gfx_transfer_encoder* e) { e->fill_buffer(ref, 0); });
	// Calling twice with the same value records two clears but writes the constants once.
	if (m_constants->is_valid() && value == m_value)
		return;
	auto* block = static_cast<uint32_t volatile*>(m_constants->map_internal(16));
	block[0] = 1;
	block[1] = value;
	block[2] = 0;
	block[3] = 0;
	m_constants->unmap();
	m_value = value;
}

void OGL_ubo_init()
{
	if (s_ubo_inited)
		return;
	// Set before the call, so a nested call during the set-up returns at once.
	s_ubo_inited = true;
	OGL_environment_ubo_init();
}

void OGL_ubo_reset_for_tests() { s_ubo_inited = false; }
