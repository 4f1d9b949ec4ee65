/*
 * Narrows buffer ranges into views, names memory regions and types, and keeps the process-wide set
 * of GPU memory records. A view is made from whatever fetch_ref returns at that moment, so it does
 * not follow a buffer whose range later changes. Each record enters the set in its constructor and
 * leaves it in its destructor, and one spin lock covers both as well as the walk over the set.
 */
#include "core/gfx/gfx_buffer.h"

#include <unordered_set>

#include "core/gfx/gfx_assert.h"
#include "core/types/UTL_thread.h"

namespace {

std::atomic<int32_t> s_resource_lock{0};

std::unordered_set<gfx_memory_resource*>& all_resources()
{
	// Allocated once and never deleted, so records destroyed during static destruction can still
	// erase themselves.
	static auto* s_all_resources = new std::unordered_set<gfx_memory_resource*>;
	return *s_all_resources;
}

[[noreturn]] void view_out_of_range() { __gfx_assert_handler("offset + size <= m_ref.size", __FILE__, __LINE__); }

}  // namespace

gfx_buffer_view gfx_buffer::get_view(uint64_t offset, uint64_t size)
{
	return gfx_buffer_view(fetch_ref(), m_usage, offset, size);
}

gfx_buffer_view::gfx_buffer_view(const gfx_memory_ref& ref, gfx_buffer_usage usage, uint64_t offset, uint64_t size)
	: gfx_buffer(usage), m_ref(ref)
{
	// Written so that neither form wraps around.
	if (size == gfx_whole_size)
	{
		if (offset > m_ref.size)
			view_out_of_range();
		m_ref.size -= offset;
	}
	else
	{
		// With 100 bytes in the range, size 60 and offset 40 just pass (40 <= 100 - 60); offset 41
		// fails.
		if (size > m_ref.size || offset > m_ref.size - size)
			view_out_of_range();
		m_ref.size = size;
	}
	// Added, not assigned: the incoming range may itself start inside its buffer.
	m_ref.offset += offset;
}

const char* gfx_memory_region_to_str(gfx_memory_region region)
{
	return region == gfx_memory_region_device ? "Device" : "Host";
}

const char* gfx_memory_resource_type_to_str(gfx_memory_resource_type type)
{
	switch (type)
	{
	case gfx_memory_resource_image: return "Image";
	case gfx_memory_resource_buffer: return "Buffer";
	case gfx_memory_resource_plugin_allocation: return "Plugin Allocation";
	}
	return "Unknown";
}

gfx_memory_resource::gfx_memory_resource(gfx_logical_device* device, std::string_view name,
	gfx_memory_resource* parent, gfx_memory_region region, gfx_memory_resource_type type)
	: gfx_resource(device, name), m_parent(parent), m_region(region), m_type(type)
{
	UTL_spin_locker lock(s_resource_lock);
	all_resources().insert(this);
}

gfx_memory_resource::~gfx_memory_resource()
{
	UTL_spin_locker lock(s_resource_lock);
	all_resources().erase(this);
}

void GFX_get_all_resources(const std::function<void(gfx_memory_resource*)>& fn)
{
	// The lock is held while fn runs, so fn must not create or destroy a memory resource: that
	// would change the set under this loop.
	UTL_spin_locker lock(s_resource_lock);
	for (gfx_memory_resource* r : all_resources())
		fn(r);
}

gfx_buffer_static::gfx_buffer_static(gfx_logical_device* device, std::string_view name, gfx_memory_resource* parent,
	gfx_memory_region region, gfx_buffer_usage usage, uint64_t size)
	: gfx_buffer(usage), gfx_memory_resource(device, name, parent, region, gfx_memory_resource_buffer)
{
	// The record starts with size 0; without this it would be listed as empty.
	m_size = size;
}

gfx_readback_buffer::gfx_readback_buffer(gfx_logical_device* device, std::string_view name, gfx_memory_resource* parent)
	: gfx_buffer(gfx_buffer_usage_storage),
	  gfx_memory_resource(device, name, parent, gfx_memory_region_device, gfx_memory_resource_buffer)
{
}
