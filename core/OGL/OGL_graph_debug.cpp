/*
 * Collects the nodes, subgraphs, resources and dependencies of a render graph and prints them as
 * Mermaid flowchart text. The vectors keep entries in insertion order and the maps turn an id into
 * a position, so at() throws std::out_of_range for an id that was not added. finalize reduces the
 * dependencies into final_nodes and fills the child lists, and build_graph_description draws from
 * that copy. build_node_description reads the full lists in nodes instead and works without
 * finalize. A group must be added ahead of its members, because block nesting is derived from that
 * order.
 */
#include "core/OGL/OGL_graph_debug.h"

#include <algorithm>

void OGL_graph_debug_data::add_subgraph(uint32_t id, const std::string& name)
{
	subgraphs.push_back({name, id, false});
	// The index holds a position and not a pointer, so it stays valid when the vector reallocates.
	subgraph_index.emplace(id, subgraphs.size() - 1);
}

void OGL_graph_debug_data::add_node(uint32_t id, uint32_t parent, uint32_t subgraph, const std::string& name,
	OGL_graph_node_type type)
{
	graph_node n;
	n.name = name;
	n.id = id;
	n.parent = parent;
	n.subgraph = subgraph;
	n.type = type;
	nodes.push_back(std::move(n));
	node_index.emplace(id, nodes.size() - 1);
}

void OGL_graph_debug_data::add_resource(uint32_t id, const std::string& name, OGL_graph_resource_type type)
{
	if (resource_index.count(id))
		return;
	graph_resource r;
	r.name = name;
	r.id = id;
	r.type = type;
	resources.push_back(std::move(r));
	resource_index.emplace(id, resources.size() - 1);
}

void OGL_graph_debug_data::set_resource_position(uint32_t id, uint64_t offset, uint64_t size, gfx_phase_range range)
{
	// The resource must have been added before, or at() throws.
	graph_resource& r = resources[resource_index.at(id)];
	r.offset = offset;
	r.size = size;
	r.range = range;
}

void OGL_graph_debug_data::add_node_resource(uint32_t node, uint32_t resource)
{
	node_at(node).resources.insert(resource);
}

void OGL_graph_debug_data::add_node_dependency(uint32_t node, uint32_t earlier, uint32_t resource,
	OGL_graph_resource_access access)
{
	node_at(node).dependencies.push_back({earlier, resource, access});
}

bool OGL_graph_debug_data::has_dependency(uint32_t node, uint32_t earlier, uint32_t resource) const
{
	for (const graph_dependency& d : node_at(node).dependencies)
		if (d.node == earlier && d.resource == resource)
			return true;
	return false;
}

void OGL_graph_debug_data::finalize()
{
	// Results of an earlier call are dropped first, so finalize can run again after more nodes
	// were added; without this the child lists would double.
	final_nodes.clear();
	final_nodes.reserve(nodes.size());
	for (graph_node& n : nodes)
		n.children.clear();
	for (const graph_node& n : nodes)
	{
		graph_node copy;
		copy.name = n.name;
		copy.id = n.id;
		copy.parent = n.parent;
		copy.subgraph = n.subgraph;
		copy.type = n.type;

		// One arrow per writer is enough for the chart, so the first dependency on a writer
		// decides and later ones through other resources are skipped.
		std::set<uint32_t> seen;
		for (const graph_dependency& d : n.dependencies)
		{
			if (!seen.insert(d.node).second)
				continue;
			// Implied when another node this one depends on already depends on the writer.
			bool implied = false;
			// Example: node 3 depends on nodes 1 and 2 through resource 7, and node 2 depends on
			// node 1 through resource 7. Then has_dependency(2, 1, 7) holds and 1 to 3 is dropped,
			// as the path 1, 2, 3 already shows it.
			for (const graph_dependency& via : n.dependencies)
				if (has_dependency(via.node, d.node, d.resource))
				{
					implied = true;
					break;
				}
			if (!implied)
				copy.dependencies.push_back(d);
		}
		final_nodes.push_back(std::move(copy));

		if (n.type == OGL_graph_node_type::async_task)
			subgraphs[subgraph_index.at(n.subgraph)].has_async_task = true;
	}
	// Children are gathered in nodes, where node_at can find the parent by id, and only then
	// copied to final_nodes.
	for (const graph_node& n : nodes)
		if (n.parent != OGL_node_none)
			node_at(n.parent).children.push_back(n.id);
	for (graph_node& f : final_nodes)
		f.children = node_at(f.id).children;
}

std::string OGL_graph_debug_data::mermaid_name(const std::string& name)
{
	// The label is quoted so that brackets and spaces in a name are not read as Mermaid syntax. A
	// quote inside would end the label early and is left out: a"b becomes "ab".
	std::string out = "\"";
	for (char c : name)
		if (!invalid_mermaid_char(c))
			out += c;
	out += '"';
	return out;
}

namespace {

struct OGL_flowchart_blocks
{
	std::string& out;
	std::vector<uint32_t> open;
	// Counts on through the whole chart and never goes back when a block closes, so block ids stay
	// unique.
	uint32_t counter = 0;

	void open_block(const std::string& name)
	{
		out += "subgraph sid" + std::to_string(counter) + " [" + OGL_graph_debug_data::mermaid_name(name) + "]\n";
		open.push_back(counter++);
	}
	void close_one()
	{
		if (open.empty())
			return;
		out += "end\n";
		open.pop_back();
	}
	void close_all()
	{
		while (!open.empty())
			close_one();
	}
};

void OGL_node_line(std::string& out, uint32_t id, const std::string& name, const char* open, const char* close)
{
	out += "\tnid" + std::to_string(id) + open + OGL_graph_debug_data::mermaid_name(name) + close + "\n";
}

} // namespace

std::string OGL_graph_debug_data::build_graph_description(uint32_t subgraph) const
{
	std::string out = "flowchart TD\n";
	// Blocks and node lines append to the same string, so a node lies in whichever block is open
	// when its line is written.
	OGL_flowchart_blocks blocks{out};
	std::vector<uint32_t> groups;
	uint32_t current = OGL_graph_none;
	// Makes the first node open its subgraph's block whatever its subgraph id is, even one equal
	// to the start value of current.
	bool have_current = false;
	uint32_t command_buffers = 0;

	auto passes = [&](const graph_node& n) { return subgraph == OGL_graph_none || subgraph == n.subgraph; };

	for (const graph_node& n : final_nodes)
	{
		if (!passes(n))
			continue;
		// Every group that ends before this node closes its own block, so nested groups
		// ending together leave nothing open behind them.
		while (!groups.empty() && groups.back() != n.parent)
		{
			blocks.close_one();
			groups.pop_back();
		}
		if (!have_current || n.subgraph != current)
		{
			blocks.close_all();
			// A new subgraph's nodes lie in none of the old one's groups.
			groups.clear();
			const subgraph_entry& s = subgraphs[subgraph_index.at(n.subgraph)];
			blocks.open_block(s.name);
			command_buffers = 0;
			if (s.has_async_task)
			{
				blocks.open_block("Command Buffer 0");
				command_buffers = 1;
			}
			current = n.subgraph;
			have_current = true;
		}
		// Only a node with children becomes a block; an empty group falls through to the switch
		// and is drawn as a plain box.
		if (!n.children.empty())
		{
			groups.push_back(n.id);
			blocks.open_block(n.name);
		}
		else if (n.type == OGL_graph_node_type::async_task)
		{
			blocks.close_one();
			blocks.open_block("Command Buffer " + std::to_string(command_buffers++));
		}
		else
		{
			switch (n.type)
			{
			case OGL_graph_node_type::clear: OGL_node_line(out, n.id, n.name, ">", "]"); break;
			case OGL_graph_node_type::render_pass: OGL_node_line(out, n.id, n.name, "(", ")"); break;
			case OGL_graph_node_type::compute_pass: OGL_node_line(out, n.id, n.name, "{{", "}}"); break;
			default: OGL_node_line(out, n.id, n.name, "[", "]"); break;
			}
		}
	}
	blocks.close_all();

	// Arrows come after all blocks are closed, so they don't place a node in a block. Only the
	// dependent node is filtered by subgraph, not the writer.
	for (const graph_node& n : final_nodes)
	{
		if (!passes(n))
			continue;
		for (const graph_dependency& d : n.dependencies)
			out += "\tnid" + std::to_string(d.node) + " --> nid" + std::to_string(n.id) + "\n";
	}
	return out;
}

std::string OGL_graph_debug_data::build_node_description(uint32_t node) const
{
	std::string out = "flowchart LR\n";
	const graph_node& self = node_at(node);
	OGL_node_line(out, self.id, self.name, "[", "]");

	for (const graph_dependency& d : self.dependencies)
	{
		// A dependency on a resource that was never added has no name to label the arrow with, so
		// it is left out.
		auto r = resource_index.find(d.resource);
		if (r == resource_index.end())
			continue;
		const graph_node& earlier = node_at(d.node);
		OGL_node_line(out, earlier.id, earlier.name, "[", "]");
		out += "\tnid" + std::to_string(earlier.id) + " -- " + mermaid_name(resources[r->second].name) + " -->nid" +
			std::to_string(self.id) + "\n";
	}
	for (const graph_node& d : nodes)
	{
		// Keeps a dependent node from being declared again for each further resource it takes from
		// this node.
		bool met = false;
		for (const graph_dependency& dep : d.dependencies)
		{
			if (dep.node != node)
				continue;
			if (!met)
			{
				OGL_node_line(out, d.id, d.name, "[", "]");
				met = true;
			}
			auto r = resource_index.find(dep.resource);
			if (r == resource_index.end())
				continue;
			out += "\tnid" + std::to_string(node) + " -- " + mermaid_name(resources[r->second].name) + " -->nid" +
				std::to_string(d.id) + "\n";
		}
	}
	return out;
}
