#pragma once
// The builder's nodes: what every kind shares (its uses of resources with access, usage and
// layout, its callbacks, its place among groups) and the kinds themselves, each of which makes
// its executable node when the graph is built.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/OGL/OGL_graph_builder.h"
#include "core/OGL/OGL_graph_internal.h"

class gfx_shader_module;

class OGL_graph_builder_node
{
public:
	typedef OGL_graph_builder::render_pass_callback render_pass_callback;
	typedef std::function<void(uint32_t resource, gfx_texture_usage usage, OGL_graph_resource_access access)>
		resource_visitor;

	OGL_graph_builder_node(OGL_graph_node_type type, uint32_t id, std::string name);
	OGL_graph_builder_node(OGL_graph_node_type type, OGL_graph_node_control_block::record_fn&& record, uint32_t id,
		std::string name);
	virtual ~OGL_graph_builder_node() = default;
	OGL_graph_builder_node(const OGL_graph_builder_node&) = delete;
	OGL_graph_builder_node& operator=(const OGL_graph_builder_node&) = delete;

	// none for a resource the node does not use.
	virtual OGL_graph_resource_access get_resource_access(uint32_t resource) const;
	// The executable node, or null for a node that makes none.
	virtual std::unique_ptr<OGL_graph_node> build_node(OGL_graph_resources* resources,
		const OGL_graph_builder_utilities* builder) const = 0;

	void set_parent(OGL_graph_builder_node* parent);
	void set_graph(uint32_t graph) { m_graph = graph; }

	// Records a use; a resource may be named again only with the same access and layout, and
	// its usage bits add up.
	void add_resource_descriptor(uint32_t resource, OGL_graph_resource_access access, gfx_texture_layout layout,
		gfx_texture_usage usage);
	// Gives whichever of a view and its image has no use a copy of the other's.
	void add_image_view(uint32_t view, uint32_t image);
	// Every use in ascending id, from a snapshot: uses the visitor adds are not presented.
	void iterate_resources(const resource_visitor& visitor) const;

	// Whether the node or a group above it has a predicate.
	bool has_predicate() const { return get_predicate_node() != nullptr; }
	const OGL_graph_builder_node* get_predicate_node() const;

	OGL_graph_node_descriptor build_node_descriptor(OGL_graph_resources* resources) const;

	void add_rp_callback(gfx_shader_module* module, render_pass_callback&& callback);
	// Registers every render-pass callback with its module's reload hooks, which runs it once
	// now for the render pass; the handles keep the registrations.
	OGL_pipeline_hook_list made_rp(gfx_render_pass* render_pass, UTL_continuation_group* group);

	OGL_graph_node_type get_type() const { return m_type; }
	uint32_t get_id() const { return m_id; }
	const std::string& get_name() const { return m_name; }
	uint32_t get_graph() const { return m_graph; }
	OGL_graph_builder_node* get_parent() const { return m_parent; }
	OGL_graph_node_control_block& get_control_block() { return m_control_block; }
	const OGL_graph_node_control_block& get_control_block() const { return m_control_block; }
	const OGL_graph_resource_table_desc& get_resource_descriptors() const { return m_resource_descriptors; }
	const std::vector<std::pair<gfx_shader_module*, render_pass_callback>>& get_rp_callbacks() const
	{
		return m_rp_callbacks;
	}

protected:
	OGL_graph_node_type m_type;
	OGL_graph_node_control_block m_control_block;
	std::vector<std::pair<gfx_shader_module*, render_pass_callback>> m_rp_callbacks;
	uint32_t m_id;
	std::string m_name;
	uint32_t m_graph = OGL_graph_none;
	OGL_graph_builder_node* m_parent = nullptr;
	OGL_graph_resource_table_desc m_resource_descriptors;
};

class OGL_graph_builder_group_node : public OGL_graph_builder_node
{
public:
	OGL_graph_builder_group_node(uint32_t id, std::string name)
		: OGL_graph_builder_node(OGL_graph_node_type::group, id, std::move(name))
	{
	}
	std::unique_ptr<OGL_graph_node> build_node(OGL_graph_resources* resources,
		const OGL_graph_builder_utilities* builder) const override;
};

class OGL_graph_builder_clear_node : public OGL_graph_builder_node
{
public:
	OGL_graph_builder_clear_node(const OGL_graph_clear_descriptor& desc, uint32_t id, std::string name);
	// Null when every image is next used by a render pass (which clears it itself) or by no one.
	std::unique_ptr<OGL_graph_node> build_node(OGL_graph_resources* resources,
		const OGL_graph_builder_utilities* builder) const override;

	const OGL_graph_clear_descriptor& get_descriptor() const { return m_desc; }

private:
	OGL_graph_clear_descriptor m_desc;
};

class OGL_graph_builder_render_node : public OGL_graph_builder_node
{
public:
	OGL_graph_builder_render_node(const OGL_graph_render_pass_descriptor& desc,
		OGL_graph_node_control_block::record_fn&& record, uint32_t id, std::string name);
	// Load and store operations follow from the neighbours that use each attachment.
	std::unique_ptr<OGL_graph_node> build_node(OGL_graph_resources* resources,
		const OGL_graph_builder_utilities* builder) const override;
	gfx_render_pass_desc build_render_pass_desc(const OGL_graph_builder* builder) const;

	const OGL_graph_render_pass_descriptor& get_descriptor() const { return m_desc; }

private:
	OGL_graph_render_pass_descriptor m_desc;
};

class OGL_graph_builder_compute_node : public OGL_graph_builder_node
{
public:
	OGL_graph_builder_compute_node(const OGL_graph_compute_pass_descriptor& desc,
		OGL_graph_node_control_block::record_fn&& record, uint32_t id, std::string name);
	std::unique_ptr<OGL_graph_node> build_node(OGL_graph_resources* resources,
		const OGL_graph_builder_utilities* builder) const override;

private:
	OGL_graph_compute_pass_descriptor m_desc;
};

class OGL_graph_builder_custom_node : public OGL_graph_builder_node
{
public:
	OGL_graph_builder_custom_node(const OGL_graph_custom_pass_descriptor& desc,
		OGL_graph_node_control_block::record_fn&& record, uint32_t id, std::string name);
	std::unique_ptr<OGL_graph_node> build_node(OGL_graph_resources* resources,
		const OGL_graph_builder_utilities* builder) const override;

private:
	OGL_graph_custom_pass_descriptor m_desc;
};

class OGL_graph_builder_async_task_node : public OGL_graph_builder_node
{
public:
	OGL_graph_builder_async_task_node(uint32_t id, std::string name);
	std::unique_ptr<OGL_graph_node> build_node(OGL_graph_resources* resources,
		const OGL_graph_builder_utilities* builder) const override;

	std::vector<gfx_async_compute_task*> m_tasks;
};

class OGL_graph_builder_signal_async_task_node : public OGL_graph_builder_node
{
public:
	OGL_graph_builder_signal_async_task_node(uint32_t id, std::string name);
	std::unique_ptr<OGL_graph_node> build_node(OGL_graph_resources* resources,
		const OGL_graph_builder_utilities* builder) const override;

	std::vector<uint32_t> m_categories;
};

// Stands for whoever uses a resource outside the graph: one fixed access for every resource,
// no subgraph, no executable node.
class OGL_graph_builder_fake_node : public OGL_graph_builder_node
{
public:
	explicit OGL_graph_builder_fake_node(OGL_graph_resource_access access)
		: OGL_graph_builder_node(OGL_graph_node_type::clear, OGL_node_none, "fake"), m_access(access)
	{
	}
	OGL_graph_resource_access get_resource_access(uint32_t) const override { return m_access; }
	std::unique_ptr<OGL_graph_node> build_node(OGL_graph_resources*, const OGL_graph_builder_utilities*) const override
	{
		return nullptr;
	}

private:
	OGL_graph_resource_access m_access;
};
