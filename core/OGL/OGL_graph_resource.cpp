/*
 * Gives a node access to the resources it declared and works out the barriers it needs. The table
 * stores ids with access and layout, and reads the entries from the shared OGL_graph_resources,
 * which must outlive it. update compares each use with the layout and phases in the entry and
 * writes them back, so the result for one node depends on the nodes updated before it.
 */
#include "core/OGL/OGL_graph_resource.h"

#include <cstdlib>
#include <cstring>

#include "core/OGL/OGL_graph_internal.h"
#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/types/assert.h"
#include "core/types/log.h"
#include "core/types/reserve.h"

OGL_graph_resource_table::OGL_graph_resource_table(OGL_graph_resources* resources,
	const OGL_graph_resource_table_desc& desc)
	: m_resources(resources)
{
	m_uses.reserve(desc.size());
	for (const auto& [resource, descriptor] : desc)
	{
		GFX_ASSERT(resource != OGL_resource_none);
		m_uses.push_back(use{resource, descriptor.access, descriptor.layout});
		m_ids.insert(resource);
	}
}

OGL_graph_resource_table::~OGL_graph_resource_table() { std::free(m_node_storage); }

gfx_bindable_image* OGL_graph_resource_table::get_image(uint32_t id) const
{
	// An unknown id is already fatal in get_resource; the check below catches a placeholder, or an
	// entry that is no image.
	const OGL_graph_resource_entry& resource = *m_resources->get_resource(id);
	if (!resource.has_image)
	{
		skyvane_log_write(LOG_ERROR, "DAG",
			"get_image(%s) called but the underlying image is incomplete and unspecified", resource.name.c_str());
		GFX_ASSERT(resource.has_image);
	}
	return resource.image.get();
}

gfx_texture_mip_tree* OGL_graph_resource_table::get_mip_tree(uint32_t id) const
{
	return m_resources->get_resource(id)->mip_tree.get();
}

gfx_buffer_static* OGL_graph_resource_table::get_buffer(uint32_t id) const
{
	return m_resources->get_resource(id)->buffer.get();
}

void* OGL_graph_resource_table::get_data_internal(uint32_t id) const
{
	// Null for an entry of another type as well as for data set to null.
	return m_resources->get_resource(id)->data.data;
}

void* OGL_graph_resource_table::get_node_storage_ptr(size_t size, bool& created) const
{
	// The first call fixes the block's size: after 64 bytes, a request for 32 returns the same
	// block and one for 128 fails the assertion. created is only ever set to true, so the caller
	// must start it at false.
	if (!m_node_storage)
	{
		// Size 0 still allocates one byte, so the pointer is not null and later calls find the
		// block.
		void* block = malloc_retry(size ? size : 1);
		GFX_ASSERT_MSG(block != nullptr, "Couldn't allocate %zu bytes of node storage", size);
		std::memset(block, 0, size);
		m_node_storage = block;
		m_node_storage_size = size;
		created = true;
		return block;
	}
	// Handing out the first, smaller block would let the caller write past its end.
	GFX_ASSERT_MSG(size <= m_node_storage_size, "Node storage of %zu bytes asked for, but the node's block has %zu",
		size, m_node_storage_size);
	return m_node_storage;
}

void OGL_graph_resource_table::update(gfx_command_buffer* cb, uint32_t phase, const std::string& node_name)
{
	gfx_barrier_data batch;
	bool preflight_failed = false;
	for (const use& u : m_uses)
	{
		OGL_graph_resource_entry& entry = *m_resources->get_resource(u.id);
		const bool writes = OGL_access_writes(u.access);
		if (entry.type == OGL_graph_resource_type::image || entry.type == OGL_graph_resource_type::virtual_image)
		{
			gfx_bindable_image* image = entry.image.get();
			// The view's image is among the node's uses too and carries the barrier.
			if (image && image->get_image_type() == gfx_image_type_texture_view)
				continue;
			// Set before the test below, so a write always gets a barrier, even after reads in the
			// same layout.
			if (writes)
				entry.write_phase = phase;
			// Example with one layout: a write in phase 1 leaves both phases at 1. A read in phase
			// 2 finds 1 >= 1, gets a barrier and sets barrier_phase to 2. A read in phase 3 finds
			// 1 >= 2 false and needs none.
			if (u.layout != entry.layout || entry.write_phase >= entry.barrier_phase)
			{
				batch.transitions.push_back({image, u.layout});
				entry.layout = u.layout;
				entry.barrier_phase = phase;
			}
			if (!image || !image->has_storage())
			{
				skyvane_log_write(LOG_ERROR, "DAG", "Render graph image %s has no storage and is incomplete!",
					entry.name.c_str());
				preflight_failed = true;
			}
		}
		else if (entry.type == OGL_graph_resource_type::buffer)
		{
			if (writes)
				entry.write_phase = phase;
			// The same rule as for images, without a layout to compare.
			if (entry.write_phase >= entry.barrier_phase)
			{
				batch.buffers.push_back(entry.buffer.get());
				entry.barrier_phase = phase;
			}
		}
	}
	// Checked after the loop so that every incomplete image is logged, and before the batch is
	// handed to the command buffer.
	YQ_ASSERT_MSG(preflight_failed == false, "Render graph node %s pre-flight failed validation", node_name.c_str());
	if (!batch.transitions.empty() || !batch.buffers.empty())
		cb->execute_barriers(std::move(batch));
}
