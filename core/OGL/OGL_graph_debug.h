#pragma once
// What a debug build of a render graph learned about it (subgraphs, node nesting, resource
// placement, and which earlier writer each use depends on), and its Mermaid flowcharts.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/OGL/OGL_graph_resource.h"
#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_storage.h"
#include "core/gfx/gfx_texture.h"

class OGL_graph_debug_data
{
public:
	struct subgraph_entry
	{
		std::string name;
		uint32_t id = 0;
		bool has_async_task = false;
	};

	struct graph_dependency
	{
		uint32_t node = 0;	// the earlier writer
		uint32_t resource = 0;
		OGL_graph_resource_access access = OGL_graph_resource_access::none;
	};

	struct graph_node
	{
		std::string name;
		uint32_t id = 0;
		uint32_t parent = OGL_node_none;
		uint32_t subgraph = 0;
		OGL_graph_node_type type = OGL_graph_node_type::group;
		std::vector<graph_dependency> dependencies;
		std::vector<uint32_t> children;
		std::set<uint32_t> resources;
	};

	struct graph_resource
	{
		std::string name;
		uint32_t id = 0;
		OGL_graph_resource_type type = OGL_graph_resource_type::image;
		uint64_t offset = 0;
		uint64_t size = 0;
		gfx_phase_range range;;
	};

	// A repeated id appends an entry that lookups never reach.
	void add_subgraph(uint32_t id, const std::string& name);
	void add_node(uint32_t id, uint32_t parent, uint32_t subgraph, const std::string& name, OGL_graph_node_type type);
	// A known id is left as it is.
	void add_resource(uint32_t id, const std::string& name, OGL_graph_resource_type type);
	void set_resource_position(uint32_t id, uint64_t offset, uint64_t size, gfx_phase_range range);
	void add_node_resource(uint32_t node, uint32_t resource);
	void add_node_dependency(uint32_t node, uint32_t earlier, uint32_t resource, OGL_graph_resource_access access);
	bool has_dependency(uint32_t node, uint32_t earlier, uint32_t resource) const;

	// Drops repeated and implied dependencies into final_nodes; needed before
	// build_graph_description.
	void finalize();

	// OGL_graph_none gives every subgraph.
	std::string build_graph_description(uint32_t subgraph) const;
	std::string build_node_description(uint32_t node) const;

	static std::string mermaid_name(const std::string& name);
	static bool invalid_mermaid_char(char c) { return c == '"'; }

	std::vector<subgraph_entry> subgraphs;
	std::map<uint32_t, size_t> subgraph_index;
	std::vector<graph_node> nodes;
	std::vector<graph_node> final_nodes;
	std::map<uint32_t, size_t> node_index;
	std::vector<graph_resource> resources;
	std::map<uint32_t, size_t> resource_index;

private:
	graph_node& node_at(uint32_t id) { return nodes[node_index.at(id)]; }
	const graph_node& node_at(uint32_t id) const { return nodes[node_index.at(id)]; }
};
