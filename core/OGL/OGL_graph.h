#pragma once
// The executable render graph: the resource set, the transient memory and the subgraphs of a
// build. Executing a subgraph records its node tree, in declaration order, into command buffers
// it opens on the calling thread's device and submits itself.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/OGL/OGL_graph_debug.h"
#include "core/OGL/OGL_graph_internal.h"
#include "core/gfx/gfx_render_pass.h"
#include "core/gfx/gfx_storage.h"

namespace framedag {
struct datadef;
}

class OGL_graph;
class UTL_continuation_group;

// The window layer registers render passes that draw offscreen for a category; it installs
// this at start-up. Unset: nothing is registered.
typedef std::function<void(uint32_t category, gfx_render_pass* render_pass, const std::string& name,
	UTL_continuation_group* group)>
	OGL_offscreen_registrar;
void OGL_set_offscreen_registrar(OGL_offscreen_registrar&& registrar);

class OGL_graph_subgraph
{
public:
	OGL_graph_subgraph(const std::string& name, std::vector<std::unique_ptr<OGL_graph_node>>&& nodes,
		framedag::datadef* datadef)
		: m_name(name), m_nodes(std::move(nodes)), m_datadef(datadef)
	{
	}

	void execute(OGL_graph* graph);

	const std::string& get_name() const { return m_name; }
	const std::vector<std::unique_ptr<OGL_graph_node>>& get_nodes() const { return m_nodes; }
	framedag::datadef* get_datadef() const { return m_datadef; }

private:
	std::string m_name;
	std::vector<std::unique_ptr<OGL_graph_node>> m_nodes;
	framedag::datadef* m_datadef;
};

// The command buffer of one subgraph execution; opened on demand.
class OGL_subgraph_scratch
{
public:
	explicit OGL_subgraph_scratch(const std::string& name) : name(name) {}
	~OGL_subgraph_scratch() { submit_command_buffer(); }
	OGL_subgraph_scratch(const OGL_subgraph_scratch&) = delete;
	OGL_subgraph_scratch& operator=(const OGL_subgraph_scratch&) = delete;

	gfx_command_buffer* get_command_buffer();
	bool has_command_buffer() const { return command_buffer.get() != nullptr; }
	void submit_command_buffer();

	const std::string& name;
	gfx_object_handle<gfx_command_buffer> command_buffer;
};

class OGL_graph
{
public:
	// Takes the resource set, the debug data (may be null) and the subgraphs; retains the view.
	OGL_graph(OGL_graph_resources* resources, OGL_graph_debug_data* debug_data,
		gfx_aliasing_storage_view* aliasing_storage, std::vector<std::unique_ptr<OGL_graph_subgraph>>&& subgraphs);
	~OGL_graph();
	OGL_graph(const OGL_graph&) = delete;
	OGL_graph& operator=(const OGL_graph&) = delete;

	// An index at or beyond the subgraph count is fatal.
	void execute(uint32_t subgraph);
	// Gives a virtual image its real image; null is fatal.
	void specify_image(uint32_t resource, gfx_bindable_image* image);
	void* get_data_ptr(uint32_t resource) const;
	// The table of the node that is running; fatal outside a node.
	OGL_graph_resource_table* get_active_resource_table() const;

	OGL_graph_resources* get_resources() const { return m_resources.get(); }
	gfx_aliasing_storage_view* get_aliasing_storage() const { return m_aliasing_storage.get(); }
	const std::vector<std::unique_ptr<OGL_graph_subgraph>>& get_subgraphs() const { return m_subgraphs; }
	const OGL_graph_debug_data* get_debug_data() const { return m_debug_data.get(); }

private:
	friend class OGL_graph_subgraph;

	// Released last: the objects above may still refer to its memory.
	gfx_object_handle<gfx_aliasing_storage_view> m_aliasing_storage;
	std::unique_ptr<OGL_graph_debug_data> m_debug_data;
	std::unique_ptr<OGL_graph_resources> m_resources;
	std::vector<std::unique_ptr<OGL_graph_subgraph>> m_subgraphs;
	OGL_graph_resource_table* m_active_resources = nullptr;
};
