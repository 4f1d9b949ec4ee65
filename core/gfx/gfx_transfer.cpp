/*
 * Sets up staging buffers and manages the references by which an encoder keeps objects alive while
 * its transfers need them.
 */
#include "core/gfx/gfx_transfer.h"

gfx_transfer_buffer::gfx_transfer_buffer(gfx_logical_device* device, std::string_view name, gfx_buffer_usage usage,
	gfx_transfer_buffer_mode mode, uint64_t size)
	: gfx_buffer(usage), gfx_memory_resource(device, name, nullptr, gfx_memory_region_host, gfx_memory_resource_buffer),
	  m_mode(mode)
{
	// Assigned in the body because m_size is inherited and cannot appear in this class's
	// initializer list.
	m_size = size;
}

gfx_transfer_encoder::gfx_transfer_encoder() : m_visibility(std::make_unique<UTL_continuable>()) {}

gfx_transfer_encoder::~gfx_transfer_encoder()
{
	for (auto it = m_dependencies.rbegin(); it != m_dependencies.rend(); ++it)
		(*it)->release();
	m_dependencies.clear();
	m_visibility.reset();
}

void gfx_transfer_encoder::add_dependency(gfx_object* object)
{
	// An object added twice is retained twice and released twice.
	object->retain();
	m_dependencies.push_back(object);
}
