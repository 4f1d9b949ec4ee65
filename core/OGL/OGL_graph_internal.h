#pragma once
// The executable side of a render graph: the resource set that a built graph owns (one entry
// per used resource, with the layout and hazard tracking of an execution), and the executable
// nodes, one per builder node, each with its callbacks and resource table.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/OGL/OGL_graph_resource.h"
#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_framebuffer.h"
#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_texture.h"
#include "core/gfx/gfx_texture_mip_tree.h"

class gfx_async_compute_task;

// Caller data owned by the graph: the deleter frees it, once. Moving hands both on.
class OGL_graph_data_resource
{
public:
	OGL_graph_data_resource() = default;
	OGL_graph_data_resource(void* data, std::function<void()>&& deleter);
	OGL_graph_data_resource(OGL_graph_data_resource&& o) noexcept;
	// Frees the data held before taking over the other's.
	OGL_graph_data_resource& operator=(OGL_graph_data_resource&& o) noexcept;
	~OGL_graph_data_resource() { free(); }
	OGL_graph_data_resource(const OGL_graph_data_resource&) = delete;
	OGL_graph_data_resource& operator=(const OGL_graph_data_resource&) = delete;

	void* data = nullptr;
	std::function<void()> deleter;

private:
	void free();
};

struct OGL_graph_resource_entry
{
	std::string name;
	OGL_graph_resource_type type = OGL_graph_resource_type::image;
	gfx_texture_layout layout = OGL_layout_undefined;	// known layout during an execution
	uint32_t barrier_phase = 0;  // phases are node id + 1; 0 is never
	uint32_t write_phase = 0;
	gfx_object_handle<gfx_bindable_image> image;
	bool has_image = false;	 // image is real and may be used by nodes
	gfx_object_handle<gfx_texture_mip_tree> mip_tree;
	gfx_object_handle<gfx_buffer_static> buffer;
	OGL_graph_data_resource data;
	OGL_virtual_image_desc virtual_desc;
};

// The graph's resources by id. Every setter replaces the whole entry, destroying the old one.
class OGL_graph_resources
{
public:
	void set_image(uint32_t id, gfx_bindable_image* image, const std::string& name);
	void set_mip_tree(uint32_t id, gfx_texture_mip_tree* mip_tree, const std::string& name);
	// A placeholder without memory stands in until update_virtual_image; needs the calling
	// thread's device.
	void set_virtual_image(uint32_t id, const OGL_virtual_image_desc& desc, const std::string& name);
	void set_buffer(uint32_t id, gfx_buffer_static* buffer, const std::string& name);
	// Data that is set needs a deleter.
	void set_data(uint32_t id, void* data, std::function<void()>&& deleter, const std::string& name);
	// Gives a virtual image its real image for the executions that follow.
	void update_virtual_image(uint32_t id, gfx_bindable_image* image);

	// An id without entry is fatal.
	OGL_graph_resource_entry* get_resource(uint32_t id);
	bool has_resource(uint32_t id) const { return m_entries.count(id) != 0; }

	// Starts an execution: tracking back to nothing, and every real image must have memory
	// (each one without is logged; then fatal).
	void begin();
	void finish() {}

	const std::map<uint32_t, OGL_graph_resource_entry>& entries() const { return m_entries; }

private:
	void replace(uint32_t id, OGL_graph_resource_entry&& entry);

	std::map<uint32_t, OGL_graph_resource_entry> m_entries;
};

// What a builder node hands to its executable node.
struct OGL_graph_node_descriptor
{
	uint32_t id = OGL_node_none;
	OGL_graph_node_control_block control_block;
	std::unique_ptr<OGL_graph_resource_table> resource_table;
	std::string name;
	uint32_t execute_result = 0;  // 1: the command buffer ends after the node
};

typedef std::vector<hook_list_base::hook_handle> OGL_pipeline_hook_list;

class OGL_graph_node
{
public:
	OGL_graph_node(OGL_graph_node_descriptor&& desc, OGL_graph_node_type type);
	// Children first, in order, then the table, then the pipeline hooks from the last.
	virtual ~OGL_graph_node();
	OGL_graph_node(const OGL_graph_node&) = delete;
	OGL_graph_node& operator=(const OGL_graph_node&) = delete;

	// How often the node runs now: 0 when its predicate answers false.
	virtual uint32_t want_execute();
	// Records the node's commands; 1 ends the command buffer after the node.
	virtual uint32_t execute(gfx_command_buffer* cb);

	// The node's barriers, then its setup callback.
	void setup(gfx_command_buffer* cb);
	void teardown(gfx_command_buffer* cb);
	// Takes ownership.
	void add_child(OGL_graph_node* child);
	// Keeps the registrations of the node's render-pass callbacks for the node's life.
	void set_pipeline_hooks(OGL_pipeline_hook_list&& hooks);

	uint32_t get_id() const { return m_id; }
	const std::string& get_name() const { return m_name; }
	OGL_graph_node_type get_type() const { return m_type; }
	OGL_graph_node* get_parent() const { return m_parent; }
	const std::vector<std::unique_ptr<OGL_graph_node>>& get_children() const { return m_children; }
	OGL_graph_resource_table* get_resource_table() const { return m_resource_table.get(); }
	const OGL_graph_node_control_block& get_control_block() const { return m_control_block; }
	const OGL_pipeline_hook_list& get_pipeline_hooks() const { return m_pipeline_hooks; }

protected:
	// The record callback, which must be set.
	void run_record_callback(gfx_command_buffer* cb);

	uint32_t m_id;
	OGL_graph_node_control_block m_control_block;
	std::unique_ptr<OGL_graph_resource_table> m_resource_table;
	std::string m_name;
	OGL_graph_node_type m_type;
	uint32_t m_execute_result;
	OGL_graph_node* m_parent = nullptr;
	std::vector<std::unique_ptr<OGL_graph_node>> m_children;
	OGL_pipeline_hook_list m_pipeline_hooks;
};

class OGL_group_graph_node : public OGL_graph_node
{
public:
	explicit OGL_group_graph_node(OGL_graph_node_descriptor&& desc)
		: OGL_graph_node(std::move(desc), OGL_graph_node_type::group)
	{
	}
	// Its children run in its place; run as a leaf it records nothing.
	uint32_t execute(gfx_command_buffer*) override { return 0; }
};

class OGL_clear_attachment_graph_node : public OGL_graph_node
{
public:
	struct entry
	{
		uint32_t image;
		gfx_clear_value value;
	};

	OGL_clear_attachment_graph_node(OGL_graph_node_descriptor&& desc, std::vector<entry>&& entries)
		: OGL_graph_node(std::move(desc), OGL_graph_node_type::clear), m_entries(std::move(entries))
	{
	}
	uint32_t execute(gfx_command_buffer* cb) override;

	const std::vector<entry>& get_entries() const { return m_entries; }

private:
	std::vector<entry> m_entries;
};

struct OGL_render_pass_graph_node_descriptor
{
	OGL_render_pass_graph_node_descriptor()
	{
		for (uint32_t& id : attachment_ids)
			id = OGL_resource_none;
	}

	gfx_rendering_info rendering_info;  // images are filled in at execution
	uint32_t attachment_ids[gfx_max_color_attachments + 2];  // colour 0-5, depth, stencil
};

class OGL_render_pass_graph_node : public OGL_graph_node
{
public:
	OGL_render_pass_graph_node(OGL_graph_node_descriptor&& desc, const OGL_render_pass_graph_node_descriptor& pass)
		: OGL_graph_node(std::move(desc), OGL_graph_node_type::render_pass), m_pass(pass)
	{
	}
	uint32_t execute(gfx_command_buffer* cb) override;

	const OGL_render_pass_graph_node_descriptor& get_pass() const { return m_pass; }

private:
	OGL_render_pass_graph_node_descriptor m_pass;
};

class OGL_compute_pass_graph_node : public OGL_graph_node
{
public:
	explicit OGL_compute_pass_graph_node(OGL_graph_node_descriptor&& desc)
		: OGL_graph_node(std::move(desc), OGL_graph_node_type::compute_pass)
	{
	}
	uint32_t execute(gfx_command_buffer* cb) override;
};

class OGL_custom_pass_graph_node : public OGL_graph_node
{
public:
	explicit OGL_custom_pass_graph_node(OGL_graph_node_descriptor&& desc)
		: OGL_graph_node(std::move(desc), OGL_graph_node_type::custom_pass)
	{
	}
};

// Waits for async compute tasks; returns 1 (the command buffer ends) when it waited for any.
class OGL_async_task_node : public OGL_graph_node
{
public:
	OGL_async_task_node(OGL_graph_node_descriptor&& desc, std::vector<gfx_async_compute_task*> tasks)
		: OGL_graph_node(std::move(desc), OGL_graph_node_type::async_task), m_tasks(std::move(tasks))
	{
	}
	uint32_t execute(gfx_command_buffer* cb) override;

private:
	std::vector<gfx_async_compute_task*> m_tasks;  // not owned
};

// Runs the queued async compute tasks of its categories.
class OGL_execute_async_task_node : public OGL_graph_node
{
public:
	OGL_execute_async_task_node(OGL_graph_node_descriptor&& desc, std::vector<uint32_t> categories)
		: OGL_graph_node(std::move(desc), OGL_graph_node_type::async_task), m_categories(std::move(categories))
	{
	}
	uint32_t execute(gfx_command_buffer* cb) override;

private:
	std::vector<uint32_t> m_categories;
};

// True for the formats with a stencil aspect.
bool OGL_format_has_stencil(gfx_render_surface_format format);
