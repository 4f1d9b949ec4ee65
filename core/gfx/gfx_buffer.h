#pragma once
// Buffer memory as the graphics layer hands it around: references to byte ranges of backend
// buffers, the abstract buffers and their trivial views and wrappers, and the accounting record
// of every piece of GPU memory with its process-wide registry.
#include <cstdint>
#include <string_view>

#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_texture_format.h"
#include "core/thread/UTL_continuation.h"

class gfx_command_buffer;
class gfx_buffer_allocator;

// A byte range of a backend buffer; buffer all ones means no buffer.
struct gfx_memory_ref
{
	uint64_t buffer = ~uint64_t(0);
	uint64_t size = 0;
	uint64_t offset = 0;
	uint64_t address = 0;  // the buffer's device address, 0 without device addresses

	bool empty() const { return buffer == ~uint64_t(0); }
};

enum gfx_buffer_usage : uint32_t
{
	gfx_buffer_usage_none = 0,
	gfx_buffer_usage_vertex = 0x1,
	gfx_buffer_usage_index = 0x2,
	gfx_buffer_usage_storage = 0x4,
	gfx_buffer_usage_constant = 0x10,
	gfx_buffer_usage_indirect = 0x20,
	gfx_buffer_usage_descriptor = 0x40,
};
inline gfx_buffer_usage operator|(gfx_buffer_usage a, gfx_buffer_usage b)
{
	return gfx_buffer_usage(uint32_t(a) | uint32_t(b));
}

// The size argument of get_view that means "up to the end".
constexpr uint64_t gfx_whole_size = ~uint64_t(0);

class gfx_buffer_view;

class gfx_buffer
{
public:
	explicit gfx_buffer(gfx_buffer_usage usage = gfx_buffer_usage_none) : m_usage(usage) {}
	virtual ~gfx_buffer() = default;

	// The range of the buffer's current contents.
	virtual gfx_memory_ref fetch_ref() = 0;

	// A view of part of the current range; size gfx_whole_size runs to its end.
	gfx_buffer_view get_view(uint64_t offset, uint64_t size);

	gfx_buffer_usage m_usage;
};

class gfx_buffer_view : public gfx_buffer
{
public:
	gfx_buffer_view() = default;
	// Narrows ref to [offset, offset + size); size gfx_whole_size runs to the end.
	gfx_buffer_view(const gfx_memory_ref& ref, gfx_buffer_usage usage, uint64_t offset, uint64_t size);

	gfx_memory_ref fetch_ref() override { return m_ref; }

	gfx_memory_ref m_ref;
};

class gfx_buffer_wrapper : public gfx_buffer
{
public:
	gfx_buffer_wrapper() = default;
	gfx_buffer_wrapper(const gfx_memory_ref& ref, gfx_buffer_usage usage) : gfx_buffer(usage), m_ref(ref) {}

	gfx_memory_ref fetch_ref() override { return m_ref; }

	gfx_memory_ref m_ref;
};

enum gfx_memory_region : uint32_t
{
	gfx_memory_region_device = 0,
	gfx_memory_region_host = 1,
};

enum gfx_memory_resource_type : uint32_t
{
	gfx_memory_resource_image = 0,
	gfx_memory_resource_buffer = 1,
	gfx_memory_resource_plugin_allocation = 2,
};

// "Device" or "Host".
const char* gfx_memory_region_to_str(gfx_memory_region region);
// "Image", "Buffer", "Plugin Allocation" or "Unknown".
const char* gfx_memory_resource_type_to_str(gfx_memory_resource_type type);

// The accounting record of one piece of GPU memory; registered for memory reports from the end
// of its constructor to the start of its destructor.
class gfx_memory_resource : public gfx_resource
{
public:
	gfx_memory_resource(gfx_logical_device* device, std::string_view name, gfx_memory_resource* parent,
		gfx_memory_region region, gfx_memory_resource_type type);
	~gfx_memory_resource() override;

	void set_size(uint64_t size) { m_size = size; }
	void set_address(uint64_t address) { m_address = address; }
	void update_region(gfx_memory_region region) { m_region = region; }

	gfx_memory_resource* m_parent;
	gfx_memory_region m_region;
	gfx_memory_resource_type m_type;
	uint64_t m_address = 0;
	uint64_t m_size = 0;
};

// A long-lived buffer: the CPU specifies its contents, then the GPU uses them. The continuable
// is signalled once specified contents are usable by the GPU.
class gfx_buffer_static : public gfx_buffer, public gfx_memory_resource, public UTL_continuable
{
public:
	gfx_buffer_static(gfx_logical_device* device, std::string_view name, gfx_memory_resource* parent,
		gfx_memory_region region, gfx_buffer_usage usage, uint64_t size);

	// Writable pointer to the whole contents, until end_specify.
	void* begin_specify() { return begin_specify_internal(); }
	virtual void end_specify() = 0;
	// Gives the buffer memory without specifying contents.
	virtual void provide_storage() = 0;
	virtual void hint_future_usage() {}

protected:
	virtual void* begin_specify_internal() = 0;
};

// A buffer the GPU writes and the CPU reads.
class gfx_readback_buffer : public gfx_buffer, public gfx_memory_resource
{
public:
	gfx_readback_buffer(gfx_logical_device* device, std::string_view name, gfx_memory_resource* parent);

	// Records a copy of size bytes of the source's contents; the continuation runs once they can be read.
	virtual void readback_buffer(gfx_command_buffer* cb, gfx_buffer* source, uint64_t size, UTL_continuation&& done) = 0;
	const void* get_ptr() { return get_ptr_internal(); }

protected:
	virtual const void* get_ptr_internal() = 0;
};

// Reads the depth under a pixel through a ring of slots in flight.
class gfx_depth_probe : public gfx_resource
{
public:
	gfx_depth_probe(gfx_logical_device* device, unsigned slots, gfx_render_surface_format format)
		: gfx_resource(device, "gfx_depth_probe"), m_slots(slots), m_format(format)
	{
	}

	// Schedules a read of the depth under the pixel; returns the slot whose readback delivers it.
	virtual unsigned grab(int x, int y) = 0;
	virtual void readback(unsigned slot, float* out) = 0;

	uint32_t m_slots;
	gfx_render_surface_format m_format;
};

typedef uint32_t gfx_memory_pool;
constexpr gfx_memory_pool gfx_memory_pool_main = 0;

enum gfx_allocation_behavior : uint32_t
{
	gfx_allocation_device = 0,
	gfx_allocation_managed = 1,
	gfx_allocation_host = 2,
};

class gfx_buffer_factory
{
public:
	virtual ~gfx_buffer_factory() = default;

	virtual gfx_object_handle<gfx_buffer_static> create_buffer(uint64_t size, gfx_buffer_usage usage,
		gfx_memory_pool pool, std::string_view name, gfx_allocation_behavior behavior) = 0;
	virtual gfx_object_handle<gfx_readback_buffer> create_readback_buffer(uint64_t size, gfx_buffer_usage usage,
		std::string_view name) = 0;
	// The calling thread's streaming allocators serving every given usage bit; the device owns them.
	virtual gfx_buffer_allocator* get_host_buffer_allocator(gfx_buffer_usage usage) = 0;
	virtual gfx_buffer_allocator* get_device_buffer_allocator(gfx_buffer_usage usage) = 0;
};

class gfx_depth_probe_factory
{
public:
	virtual ~gfx_depth_probe_factory() = default;

	virtual gfx_object_handle<gfx_depth_probe> create_depth_probe(unsigned slots, gfx_render_surface_format format) = 0;
};
