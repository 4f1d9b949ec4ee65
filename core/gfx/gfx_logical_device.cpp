/*
 * Holds the backend-independent half of the device: which device is current on a thread, the
 * process-wide root device, the frame counter with its callbacks, and the shared index buffers.
 * The first initialize() makes the thread key, records the root and binds the calling thread;
 * other threads bind through enter_thread(). Each mark_end_of_frame() closes a running capture,
 * advances the counter and fires the callbacks that are due. The static buffer creators only work
 * out a byte size and pass it to create_buffer().
 */
#include "core/gfx/gfx_logical_device.h"
#include "core/thread/UTL_drain.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <utility>

#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_managed_buffer.h"
#include "core/gfx/gfx_physical_device.h"
#include "core/gfx/gfx_transfer.h"
#include "core/types/UTL_thread.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/UTL_stat.h"
#include "core/gfx/gfx_window_system.h"

namespace {

// The thread layer's key under which each thread keeps its current device; -1 until made.
std::atomic<int> s_device_tls_key{-1};
std::once_flag s_device_tls_key_once;

// Makes the key on first use; call_once lets several threads arrive together and still share one
// key.
int device_tls_key()
{
	std::call_once(s_device_tls_key_once, [] { s_device_tls_key.store(UTL_tls_allocate()); });
	return s_device_tls_key.load();
}
bool s_gfx_backend_initialized = false;
bool s_gfx_backend_window_initialized = false;
gfx_logical_device* g_root_device = nullptr;

UTL_remote_cmd s_dump_memory("Dump GFX memory data", do_memory_dump);

struct shared_buffer_kind
{
	uint64_t per_item;	// indices per quad or triangle
	uint64_t minimum;	// smallest capacity in indices
	const char* name;
};
// Indexed by shared_index_buffer, so the order must match that enum. Each minimum covers 64
// primitives: 384 / 6 quads or 192 / 3 triangles.
const shared_buffer_kind k_shared[3] = {
	{6, 384, "Legacy Quads buffer"},
	{3, 192, "Legacy triangle fan buffer"},
	{3, 192, "Direct index buffer"},
};

}  // namespace

// Reads the key but does not create it, so a lookup before any device was bound gives null instead
// of using a slot that does not exist.
gfx_logical_device* gfx_logical_device::get_tls_device()
{
	const int key = s_device_tls_key.load();
	return key < 0 ? nullptr : static_cast<gfx_logical_device*>(UTL_tls_get(key));
}

// The thread layer's drains flush and wait for the calling thread's device.
UTL_drain_device GFX_drain_device_hooks()
{
	UTL_drain_device hooks;
	hooks.current = []() -> void* { return gfx_logical_device::get_tls_device(); };
	hooks.flush = [](void* d) { static_cast<gfx_logical_device*>(d)->flush_async_work(); };
	hooks.idle = [](void* d) { return static_cast<gfx_logical_device*>(d)->is_idle(); };
	return hooks;
}

// A device named before any was initialised makes the key itself: written through a key never
// made, it would land in the slot of whichever key the thread layer handed out first.
void gfx_logical_device::set_tls_device(gfx_logical_device* device) { UTL_tls_set(device_tls_key(), device); }

gfx_logical_device* gfx_logical_device::get_root_device() { return g_root_device; }

gfx_logical_device* gfx_logical_device::exchange_root_device_for_tests(gfx_logical_device* device)
{
	return std::exchange(g_root_device, device);
}

gfx_logical_device::gfx_logical_device(gfx_physical_device* physical, gfx_backend backend, gfx_diagnostic diagnostics)
	: gfx_device_diagnostics(diagnostics), m_physical_device(physical), m_backend(backend)
{
	if (physical)
	{
		std::printf("Picking device: %s\n", physical->get_name().c_str());
		std::fflush(stdout);
	}
	initialize_window();
}

// Callbacks still waiting are deleted without a signal() call. Only the destroying thread is
// unbound, so other threads must call exit_thread() before the device goes away.
gfx_logical_device::~gfx_logical_device()
{
	for (auto& entry : m_frame_callbacks)
		delete entry.second;
	if (g_root_device == this)
		g_root_device = nullptr;
	if (get_tls_device() == this)
		set_tls_device(nullptr);
}

void gfx_logical_device::reset_initialize_for_tests()
{
	s_gfx_backend_initialized = false;
	g_root_device = nullptr;
}

// Later calls return at once, even on another device, so a second device neither replaces the root
// nor gets bound here.
void gfx_logical_device::initialize()
{
	if (s_gfx_backend_initialized)
		return;
	s_gfx_backend_initialized = true;
	device_tls_key();
	g_root_device = this;
	set_tls_device(this);
}

void gfx_logical_device::initialize_window()
{
	if (s_gfx_backend_window_initialized)
		return;
	s_gfx_backend_window_initialized = true;
	GFX_open_window_system();
}

void gfx_logical_device::enter_thread()
{
	set_tls_device(this);
	// Created now so that they exist before the thread's first frame.
	get_device_buffer_allocator(gfx_buffer_usage_vertex | gfx_buffer_usage_index | gfx_buffer_usage_storage);
	get_host_buffer_allocator(gfx_buffer_usage_vertex | gfx_buffer_usage_storage);
	get_host_buffer_allocator(gfx_buffer_usage_index);
}

void gfx_logical_device::exit_thread() { set_tls_device(nullptr); }

bool gfx_logical_device::enable_async_compute() const { return !cmdline.has_option("--gfx_no_async_compute"); }

void gfx_logical_device::mark_end_of_frame()
{
	// detach() empties the member but keeps its reference, which the release() below gives back
	// after the signal.
	if (gfx_frame_capture* capture = m_frame_capture.detach())
	{
		// fetch_sub returns the count before the subtraction, so 1 means that nothing else is
		// pending on the capture.
		if (capture->m_pending.fetch_sub(1) == 1)
			capture->signal();
		capture->release();
	}
	if (m_transfer_coordinator)
		m_transfer_coordinator->flush();
	// fetch_add returns the number of the frame that just ended: with the counter at 7 it becomes
	// 8, and callbacks for frame 7 or earlier fire.
	const uint64_t ended = m_frame.fetch_add(1);
	fire_frame_callouts(ended);
	if (m_coarse_timer)
		advance_frame_queries();
}

void gfx_logical_device::mark_start_of_frame(gfx_frame_capture* capture)
{
	// Paging is the backend's: its frame start runs it once, through its resource pool.
	if (m_transfer_coordinator)
		m_transfer_coordinator->flush();
	if (!capture)
		return;
	m_frame_capture.reset(capture);
	if (capture->m_in_use)
		__gfx_assert_handler("m_in_use == false", __FILE__, __LINE__, "%s",
			"gfx_frame_capture works in single shot only mode!");
	// Paired with the fetch_sub in mark_end_of_frame(), which signals the capture when the count
	// falls to zero.
	capture->m_pending.fetch_add(1);
	capture->m_in_use = true;
}

// The counter is read before the lock is taken, so a frame may end in between. The entry is not
// lost, because fire_frame_callouts() takes everything at or below the frame it is given. With the
// counter at 4, a callback for frame 5 waits until frame 5 has ended.
void gfx_logical_device::add_frame_callback(uint64_t frame, UTL_continuation&& c)
{
	if (m_frame.load() >= frame)
	{
		// Runs without the lock, so c may add callbacks itself.
		c.call();
		return;
	}
	UTL_spin_locker lock(m_frame_callback_lock);
	for (auto& entry : m_frame_callbacks)
		if (entry.first == frame)
		{
			entry.second->add_continuation(std::move(c));
			return;
		}
	auto* waiting = new UTL_continuable;
	waiting->add_continuation(std::move(c));
	m_frame_callbacks.emplace_back(frame, waiting);
}

// Splits the list in one pass: due entries go to a local vector and the others slide down in their
// order. kept never passes the entry being read, so nothing unread is overwritten.
void gfx_logical_device::fire_frame_callouts(uint64_t frame)
{
	std::vector<UTL_continuable*> due;
	{
		UTL_spin_locker lock(m_frame_callback_lock);
		size_t kept = 0;
		for (auto& entry : m_frame_callbacks)
			if (entry.first <= frame)
				due.push_back(entry.second);
			else
				m_frame_callbacks[kept++] = entry;
		m_frame_callbacks.resize(kept);
	}
	// Outside the lock: a continuation may add the next frame's callbacks.
	for (UTL_continuable* c : due)
	{
		c->signal();
		delete c;
	}
}

gfx_object_handle<gfx_buffer_static> gfx_logical_device::create_constant_buffer_static(uint64_t size,
	std::string_view name, gfx_memory_pool pool, gfx_allocation_behavior behavior, gfx_buffer_usage usage)
{
	return create_buffer(size, usage, pool, name, behavior);
}

gfx_object_handle<gfx_buffer_static> gfx_logical_device::create_vertex_buffer_static(gfx_vertex_format format,
	uint64_t count, std::string_view name, gfx_memory_pool pool, gfx_allocation_behavior behavior,
	gfx_buffer_usage usage)
{
	return create_buffer(count * format.stride(), usage, pool, name, behavior);
}

gfx_object_handle<gfx_buffer_static> gfx_logical_device::create_vertex_buffer_static(uint64_t size,
	std::string_view name, gfx_memory_pool pool, gfx_allocation_behavior behavior, gfx_buffer_usage usage)
{
	return create_buffer(size, usage, pool, name, behavior);
}

gfx_object_handle<gfx_buffer_static> gfx_logical_device::create_index_buffer_static(gfx_index_type type,
	uint64_t count, std::string_view name, gfx_memory_pool pool, gfx_allocation_behavior behavior,
	gfx_buffer_usage usage)
{
	return create_buffer(count * (type == gfx_index_16 ? 2 : 4), usage, pool, name, behavior);
}

gfx_object_handle<gfx_buffer_static> gfx_logical_device::create_index_buffer_static(uint64_t count,
	std::string_view name, gfx_memory_pool pool, gfx_allocation_behavior behavior, gfx_buffer_usage usage)
{
	return create_buffer(count * 4, usage, pool, name, behavior);
}

gfx_object_handle<gfx_buffer_static> gfx_logical_device::create_storage_buffer(uint64_t size, std::string_view name,
	gfx_memory_pool pool, gfx_allocation_behavior behavior, gfx_buffer_usage usage)
{
	return create_buffer(size, usage, pool, name, behavior);
}

gfx_object_handle<gfx_buffer_static> gfx_logical_device::create_indirect_buffer(uint64_t count, std::string_view name,
	gfx_memory_pool pool, gfx_allocation_behavior behavior, gfx_buffer_usage usage)
{
	// count is a number of 16-byte records, not a size in bytes; the indexed kind below takes 20
	// bytes each.
	return create_buffer(count * 16, usage, pool, name, behavior);
}

gfx_object_handle<gfx_buffer_static> gfx_logical_device::create_indexed_indirect_buffer(uint64_t count,
	std::string_view name, gfx_memory_pool pool, gfx_allocation_behavior behavior, gfx_buffer_usage usage)
{
	return create_buffer(count * 20, usage, pool, name, behavior);
}

// Rebuilds the buffer only when a request outgrows it, and then without spare room beyond the
// minimum. The contents depend only on the position, so a larger buffer also serves every smaller
// draw. Only the member is replaced, so a caller still holding the earlier handle keeps the
// earlier buffer. A request for 0 builds nothing and leaves an empty handle empty.
gfx_object_handle<gfx_buffer_static> gfx_logical_device::shared_index_buffer_for(shared_index_buffer which,
	uint64_t needed)
{
	const shared_buffer_kind& kind = k_shared[which];
	uint64_t& capacity = m_index_capacity[which];
	if (needed > capacity)
	{
		capacity = std::max(needed, kind.minimum);
		auto buffer = create_buffer(capacity * 4, gfx_buffer_usage_index | gfx_buffer_usage_storage, 1, kind.name,
			gfx_allocation_device);
		auto* indices = static_cast<uint32_t*>(buffer->begin_specify());
		if (which == shared_quads)
		{
			for (uint32_t q = 0; q < capacity / 6; ++q)
			{
				const uint32_t v = 4 * q;
				// Two triangles that share the edge from v to v + 2; quad 1 gives 4, 5, 6, 4, 6,
				// 7.
				const uint32_t quad[6] = {v, v + 1, v + 2, v, v + 2, v + 3};
				std::copy(quad, quad + 6, indices + 6 * q);
			}
		}
		else if (which == shared_trifan)
		{
			for (uint32_t k = 0; k < capacity / 3; ++k)
			{
				// Vertex 0 is common to the whole fan; k = 2 gives 0, 3, 4.
				indices[3 * k] = 0;
				indices[3 * k + 1] = k + 1;
				indices[3 * k + 2] = k + 2;
			}
		}
		else
		{
			for (uint32_t i = 0; i < capacity; ++i)
				indices[i] = i;
		}
		buffer->end_specify();
		m_index_buffers[which] = std::move(buffer);
	}
	return m_index_buffers[which];
}

gfx_object_handle<gfx_buffer_static> gfx_logical_device::get_quads_index_buffer(uint64_t quads)
{
	return shared_index_buffer_for(shared_quads, quads * 6);
}

gfx_object_handle<gfx_buffer_static> gfx_logical_device::get_trifan_index_buffer(uint64_t triangles)
{
	return shared_index_buffer_for(shared_trifan, triangles * 3);
}

gfx_object_handle<gfx_buffer_static> gfx_logical_device::get_stupid_direct_index_buffer(uint64_t triangles)
{
	return shared_index_buffer_for(shared_direct, triangles * 3);
}

bool GFX_want_printf() { return cmdline.has_option("--gfx_printf"); }

bool GFX_want_validation() { return cmdline.has_option("--gfx_validation"); }

bool GFX_want_frame_capture_support() { return cmdline.has_option("--gfx_frame_capture"); }

// Both parts matter: after start-up, a thread that has no device bound still gets false.
bool GFX_is_inited() { return s_gfx_backend_initialized && gfx_logical_device::get_tls_device() != nullptr; }

// Reports on the device of whichever thread runs the command, so that thread must have one bound.
void do_memory_dump()
{
	gfx_logical_device* device = gfx_logical_device::get_tls_device();
	GFX_ASSERT(device != nullptr);
	device->dump_memory_stats();
}

gfx_render_surface_format gfx_logical_device::get_non_bridged_format(gfx_render_surface_format format) const
{
	switch (format)
	{
	case gfx_render_surface_format::bridge_rgba: return gfx_render_surface_format::rgba8;
	case gfx_render_surface_format::bridge_srgba: return gfx_render_surface_format::srgba8;
	default: return format;
	}
}

namespace {

// Rebuilds the half from the float's bit fields. 1.0f has exponent 127, which becomes 15 and gives
// 0x3C00; -2.0f gives 0xC000.
uint32_t to_half(float x)
{
	const uint32_t f = std::bit_cast<uint32_t>(x);
	const uint32_t sign = (f >> 16) & 0x8000;
	const uint32_t exponent = (f >> 23) & 0xFF;
	const uint32_t mantissa = f & 0x7FFFFF;
	if (exponent == 0xFF)
	{
		if (mantissa == 0)
			return sign | 0x7C00;
		// A NaN stays a NaN even when its payload lies only in the bits cut off.
		const uint32_t payload = mantissa >> 13;
		return sign | 0x7C00 | (payload ? payload : 1);
	}
	const float magnitude = std::fabs(x);
	// Tested before the exponent is rebased, since from 65536 up it would no longer fit the finite
	// range. 65504 itself passes and gives 0x7BFF, while 65505 becomes infinity.
	if (magnitude > 65504.0f)
		return sign | 0x7C00;
	// The exponent bias changes from 127 to 15, so 113, the exponent of 2^-14, becomes 1, the
	// smallest one a normal half can have.
	if (exponent >= 127 - 14)
		return sign | ((exponent - 127 + 15) << 10) | (mantissa >> 13);
	// Subnormal: whole multiples of 2^-24, truncated.
	return sign | static_cast<uint32_t>(magnitude * 16777216.0f);
}

}  // namespace

uint32_t gfx_pack_half2x16(float a, float b) { return to_half(a) | (to_half(b) << 16); }

