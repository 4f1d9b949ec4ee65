/*
 * Runs a built render graph: a subgraph's node tree is walked depth first and recorded into a
 * command buffer that is opened on first need and submitted at the end, or earlier when a
 * top-level node asks for it. While a leaf node runs, the graph points at that node's resource
 * table, which get_active_resource_table hands out.
 */
#include "core/OGL/OGL_graph.h"

#include <functional>

#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_queue.h"
#include "core/types/assert.h"

gfx_command_buffer* OGL_subgraph_scratch::get_command_buffer()
{
	if (!command_buffer)
	{
		gfx_logical_device* device = gfx_logical_device::get_tls_device();
		GFX_ASSERT_MSG(device, "Render graph executed on a thread without a device");
		command_buffer = device->create_command_buffer(gfx_queue_type_graphics, name);
		command_buffer->begin();
		// Pushing makes this the device's active command buffer; submit_command_buffer must pop
		// it, along with the marker, before ending it.
		device->push_command_buffer(command_buffer.get());
		command_buffer->push_marker(name);
	}
	return command_buffer.get();
}

void OGL_subgraph_scratch::submit_command_buffer()
{
	// Makes repeated calls harmless, such as the destructor's after an explicit submit.
	if (!command_buffer)
		return;
	command_buffer->pop_marker();
	command_buffer->get_device()->pop_command_buffer();
	command_buffer->end();
	command_buffer->submit();
	command_buffer.reset();
}

void OGL_graph_subgraph::execute(OGL_graph* graph)
{
	graph->m_resources->begin();
	OGL_subgraph_scratch scratch(m_name);
	gfx_aliasing_storage_view* storage = graph->m_aliasing_storage.get();

	std::function<void(OGL_graph_node*, uint32_t)> visit = [&](OGL_graph_node* node, uint32_t depth) {
		gfx_command_buffer* cb = scratch.get_command_buffer();
		// Transient objects starting here are prepared even when the node is skipped.
		if (storage)
			storage->activate_phase(node->get_id(), cb);
		// Zero skips the node and its whole subtree; otherwise it is a repeat count, so 2 with
		// three children makes six child visits.
		const uint32_t count = node->want_execute();
		if (count == 0)
			return;
		graph->m_active_resources = node->get_resource_table();

		if (!node->get_children().empty())
		{
			cb->push_marker(node->get_name());
			for (uint32_t i = 0; i < count; i++)
				for (const std::unique_ptr<OGL_graph_node>& child : node->get_children())
					visit(child.get(), depth + 1);
			// A child may have ended the command buffer; the marker belongs to the one open now.
			scratch.get_command_buffer()->pop_marker();
			graph->m_active_resources = nullptr;
			return;
		}

		cb->reset_state();
		node->setup(cb);
		// Only the last repeat's result counts.
		uint32_t result = 0;
		for (uint32_t i = 0; i < count; i++)
			result = node->execute(cb);
		node->teardown(cb);
		cb->reset_state();
		graph->m_active_resources = nullptr;

		if (result == 1)
		{
			// A nested node would submit the buffer while its parent's marker is still open in it.
			GFX_ASSERT_MSG(depth == 0, "Can't nest nodes that end command buffer execution!");
			scratch.submit_command_buffer();
		}
	};

	for (const std::unique_ptr<OGL_graph_node>& node : m_nodes)
		visit(node.get(), 0);
	// Submitted here rather than left to the destructor, so that the work is handed over before
	// the resource set finishes.
	scratch.submit_command_buffer();
	graph->m_resources->finish();
}

OGL_graph::OGL_graph(OGL_graph_resources* resources, OGL_graph_debug_data* debug_data,
	gfx_aliasing_storage_view* aliasing_storage, std::vector<std::unique_ptr<OGL_graph_subgraph>>&& subgraphs)
	: m_aliasing_storage(aliasing_storage), m_debug_data(debug_data), m_resources(resources),
	  m_subgraphs(std::move(subgraphs))
{
}

OGL_graph::~OGL_graph()
{
	m_subgraphs.clear();
	m_resources.reset();
	m_debug_data.reset();
	m_aliasing_storage.reset();
}

void OGL_graph::execute(uint32_t subgraph)
{
	GFX_ASSERT_MSG(subgraph < m_subgraphs.size(), "Subgraph %u doesn't exist (the graph has %zu)", subgraph,
		m_subgraphs.size());
	m_subgraphs[subgraph]->execute(this);
}

void OGL_graph::specify_image(uint32_t resource, gfx_bindable_image* image)
{
	GFX_ASSERT_MSG(image, "Bindable image can't be NULL!");
	m_resources->update_virtual_image(resource, image);
}

void* OGL_graph::get_data_ptr(uint32_t resource) const
{
	return m_resources->get_resource(resource)->data.data;
}

OGL_graph_resource_table* OGL_graph::get_active_resource_table() const
{
	YQ_ASSERT(m_active_resources);
	return m_active_resources;
}
