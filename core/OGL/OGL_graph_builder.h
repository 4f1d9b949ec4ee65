#pragma once
// The render-graph builder: a caller declares one batch of GPU work as resources (images, views
// and mip trees of them, buffers, opaque data) and nodes that use them, grouped into subgraphs.
// Every misuse is a fatal graphics assertion. Nodes run in the order they are declared; the
// builder also answers the questions about resource use along that order that the nodes ask
// when they are made executable.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <llvm/ADT/SmallVector.h>

#include "core/OGL/OGL_graph_resource.h"
#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_framebuffer.h"
#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_sampler.h"
#include "core/gfx/gfx_storage.h"
#include "core/gfx/gfx_texture.h"
#include "core/gfx/gfx_texture_format.h"
#include "core/gfx/gfx_texture_mip_tree.h"

class gfx_async_compute_task;
class gfx_render_pass;
class gfx_shader_module;
class UTL_continuation_group;
class OGL_graph;
class OGL_graph_builder_node;
class OGL_graph_builder_fake_node;
class OGL_graph_builder_render_node;
class OGL_graph_node;

namespace framedag {
struct datadef;  // the caller's; handed through untouched
}

// A transient image, and what get_image_descriptor reports for every image kind.
struct OGL_image_desc
{
	gfx_texture_type image_type = gfx_texture_type_2d;
	gfx_render_surface_format format = gfx_render_surface_format::none;
	uint32_t width = 0;
	uint32_t height = 0;
	uint32_t depth = 1;
	uint32_t layer_count = 1;
	uint32_t sample_count = 1;  // also the sample count of a pass that renders into it
	bool mipmapped = false;
	gfx_sampler_desc sampler;
};

// A view of another image resource. Format none: the parent's; counts of 0xFFFFFFFF: all that
// remain. keep_array_type false gives a view of an array image the single-layer type.
struct OGL_image_view_desc
{
	gfx_render_surface_format format = gfx_render_surface_format::none;
	gfx_channel_mapping channel_mapping = 0;
	uint32_t first_mip = 0;
	uint32_t mip_count = 0xFFFFFFFFu;
	uint32_t first_layer = 0;
	uint32_t layer_count = 0xFFFFFFFFu;
	bool keep_array_type = true;
};

// Resource ids; OGL_resource_none entries are ignored.
typedef llvm::SmallVector<uint32_t, 8> OGL_graph_resource_list;

struct OGL_graph_clear_entry
{
	uint32_t image = OGL_resource_none;
	gfx_clear_value value;
};
typedef llvm::SmallVector<OGL_graph_clear_entry, 8> OGL_graph_clear_descriptor;

struct OGL_graph_render_pass_descriptor
{
	OGL_graph_render_pass_descriptor()
	{
		for (uint32_t& a : color_attachments)
			a = OGL_resource_none;
	}

	// Filled from the first slot without gaps: the pass stops at the first empty one.
	uint32_t color_attachments[gfx_max_color_attachments];
	uint32_t depth_attachment = OGL_resource_none;
	bool depth_sampled = false;
	uint32_t stencil_attachment = OGL_resource_none;
	bool stencil_sampled = false;
	OGL_graph_resource_list sampled_images;
	OGL_graph_resource_list buffers_read;
	OGL_graph_resource_list buffers_read_write;
	OGL_graph_resource_list data_read;
	OGL_graph_resource_list data_read_write;
	// Not 0: the pass is made known to the window layer's offscreen passes of that category.
	uint32_t offscreen_category = 0;
	uint8_t y_direction = 1;
	// Handed unchanged to the rendering description.
	uint32_t rendering_param = 0;
	uint64_t rendering_param_64 = 0;
};

struct OGL_graph_compute_pass_descriptor
{
	OGL_graph_resource_list sampled_images;
	OGL_graph_resource_list storage_images_read;
	OGL_graph_resource_list storage_images_read_write;
	OGL_graph_resource_list storage_images_write;
	OGL_graph_resource_list buffers_read;
	OGL_graph_resource_list buffers_read_write;
	OGL_graph_resource_list data_read;
	OGL_graph_resource_list data_read_write;
};

struct OGL_graph_custom_pass_descriptor
{
	OGL_graph_resource_list sampled_images;
	OGL_graph_resource_list unmanaged_images;  // the pass manages their layouts itself
	OGL_graph_resource_list buffers_read;
	OGL_graph_resource_list buffers_read_write;
	OGL_graph_resource_list data_read;
	OGL_graph_resource_list data_read_write;
};

// Resources brought into the shader-read layout for readers outside the graph.
struct OGL_graph_export_descriptor
{
	OGL_graph_resource_list resources;
};

struct OGL_graph_fill_buffer_entry
{
	uint32_t buffer = OGL_resource_none;
	uint8_t value = 0;
};
typedef std::vector<OGL_graph_fill_buffer_entry> OGL_graph_fill_buffer_descriptor;

// What nodes may ask the builder while they are made executable.
class OGL_graph_builder_utilities
{
public:
	virtual ~OGL_graph_builder_utilities() = default;
	// The nearest earlier node of the node's subgraph that uses the resource (a view counts as
	// its parent), or null.
	virtual const OGL_graph_builder_node* find_previous_resource_usage(const OGL_graph_builder_node* node,
		uint32_t resource) const = 0;
	// The nearest later one; after the last, imported and virtual images are read by the world
	// outside the graph (the outside reader, which samples them); otherwise null.
	virtual const OGL_graph_builder_node* find_next_resource_usage(const OGL_graph_builder_node* node,
		uint32_t resource) const = 0;
};

class OGL_graph_builder : public OGL_graph_builder_utilities
{
public:
	enum class resource_type : uint32_t
	{
		image = 0,
		imported_image = 1,
		virtual_image = 2,
		image_view = 3,
		mip_tree = 4,
		buffer = 5,
		data = 6,
	};

	typedef OGL_graph_node_control_block::record_fn record_fn;
	typedef std::function<void(gfx_render_pass*, UTL_continuation_group*)> render_pass_callback;

	// One declared resource; it never moves once declared. Destroying it frees data that was
	// never handed on.
	struct resource_descriptor
	{
		resource_descriptor(resource_type t, std::string n, uint32_t i) : type(t), name(std::move(n)), id(i) {}
		~resource_descriptor();
		resource_descriptor(const resource_descriptor&) = delete;
		resource_descriptor& operator=(const resource_descriptor&) = delete;

		resource_type type;
		std::string name;
		uint32_t id;
		uint32_t placement_tag = 0xFFFFFFFFu;
		gfx_texture_usage required_usage = 0;  // a view of another format needs mutable_format
		OGL_image_desc image_desc;
		OGL_image_view_desc view_desc;
		OGL_virtual_image_desc virtual_desc;
		uint64_t buffer_size = 0;
		gfx_buffer_usage buffer_usage = gfx_buffer_usage_none;
		gfx_object_handle<gfx_bindable_image> image;
		gfx_object_handle<gfx_texture_mip_tree> mip_tree;
		uint32_t parent = OGL_resource_none;
		gfx_object_handle<gfx_buffer_static> buffer;
		void* data = nullptr;
		std::function<void()> data_deleter;
	};

	struct subgraph_descriptor
	{
		uint32_t id;
		bool reads_keep_alive;
		std::string name;
		framedag::datadef* datadef;
		std::vector<OGL_graph_builder_node*> nodes;	 // in insertion order, nested ones included
	};

	OGL_graph_builder();
	~OGL_graph_builder() override;
	OGL_graph_builder(const OGL_graph_builder&) = delete;
	OGL_graph_builder& operator=(const OGL_graph_builder&) = delete;

	// Turns the declarations into an executable graph owned by the caller. Once per builder (it
	// hands data and render-pass callbacks on), on a thread with a current device. Pipeline
	// builds it starts run under group; images and buffers with memory of their own come from
	// pool.
	OGL_graph* build(OGL_graph_flags flags, UTL_continuation_group* group, gfx_memory_pool pool);

	// Opens a subgraph: the nodes body creates go into it. Returns its id.
	uint32_t encode_subgraph(const std::string& name, bool reads_keep_alive, framedag::datadef* datadef,
		const std::function<void()>& body);

	// Resources; each returns the new id (ids count up over all kinds).
	uint32_t add_image(const OGL_image_desc& desc, const std::string& name);
	uint32_t clone_image(uint32_t image, const std::string& name);
	// An image imported before keeps its first id and name.
	uint32_t import_image(gfx_bindable_image* image, const std::string& name);
	uint32_t import_virtual_image(const OGL_virtual_image_desc& desc, const std::string& name);
	uint32_t build_image_view(uint32_t image, const OGL_image_view_desc& view);
	uint32_t build_image_view(uint32_t image, gfx_render_surface_format format);
	uint32_t build_mip_tree(uint32_t image, const OGL_image_view_desc& view);
	uint32_t build_mip_tree(uint32_t image, uint32_t first_layer, uint32_t layer_count, bool keep_array_type);
	uint32_t build_mip_tree(uint32_t image, gfx_render_surface_format format, gfx_channel_mapping mapping,
		uint32_t first_layer, uint32_t layer_count, bool keep_array_type);
	uint32_t build_mip_tree(uint32_t image, gfx_render_surface_format format, uint32_t first_layer,
		uint32_t layer_count, bool keep_array_type);
	uint32_t add_buffer(const std::string& name, uint64_t size, gfx_buffer_usage usage);
	// The builder owns data through the deleter from now on.
	uint32_t add_data(const std::string& name, void* data, std::function<void()>&& deleter);

	OGL_image_desc get_image_descriptor(uint32_t image) const;

	// Nodes; each returns the node's id.
	uint32_t encode_group(const std::string& name, const std::function<void()>& body);
	uint32_t create_clear_node(const OGL_graph_clear_descriptor& desc, const std::string& name);
	uint32_t create_render_node(const OGL_graph_render_pass_descriptor& desc, const std::string& name,
		record_fn&& record);
	uint32_t create_render_node(const OGL_graph_render_pass_descriptor& desc, const std::string& name);
	uint32_t create_compute_node(const OGL_graph_compute_pass_descriptor& desc, const std::string& name,
		record_fn&& record);
	uint32_t create_compute_node(const OGL_graph_compute_pass_descriptor& desc, const std::string& name);
	uint32_t create_custom_node(const OGL_graph_custom_pass_descriptor& desc, const std::string& name,
		record_fn&& record);
	uint32_t create_export_node(const OGL_graph_export_descriptor& desc, const std::string& name);
	uint32_t create_fill_buffer_node(const OGL_graph_fill_buffer_descriptor& desc, const std::string& name);
	// Consecutive waits (and consecutive task runs) share one node.
	uint32_t create_wait_for_task_node(gfx_async_compute_task* task);
	uint32_t create_execute_tasks_node(uint32_t category);

	OGL_graph_node_control_block& get_node_control_block(uint32_t node);
	void add_node_render_pass_callback(uint32_t node, gfx_shader_module* module, render_pass_callback&& callback);
	OGL_graph_builder_node* get_last_node_in_graph() const;

	// Queries along the node order.
	bool requires_resource_to_be_kept_alive(uint32_t resource) const;
	bool has_unconditional_resource_write_before_node(const OGL_graph_builder_node* node, uint32_t resource) const;
	const OGL_graph_builder_node* find_previous_resource_usage(const OGL_graph_builder_node* node,
		uint32_t resource) const override;
	const OGL_graph_builder_node* find_next_resource_usage(const OGL_graph_builder_node* node,
		uint32_t resource) const override;

	std::vector<subgraph_descriptor> m_subgraphs;
	std::vector<resource_descriptor*> m_resources;  // owned
	std::vector<OGL_graph_builder_node*> m_nodes;	// owned
	gfx_object_handle<gfx_aliasing_storage_view> m_aliasing_storage;
	std::unique_ptr<OGL_graph_builder_fake_node> m_outside_reader;
	uint32_t m_current_subgraph = OGL_graph_none;
	uint32_t m_current_group = OGL_node_none;
	bool m_built = false;

private:
	resource_descriptor* declare(resource_type type, const std::string& name);
	uint32_t declare_view(resource_type type, uint32_t image, const OGL_image_view_desc& view);
	void check_subgraph() const;
	uint32_t insert_node(OGL_graph_builder_node* node);
	const resource_descriptor* search_resource(uint32_t resource) const;

	// The steps of build, in order, over the working state of one build.
	struct resource_usage;
	struct build_state;
	void start_debug_record(build_state& state) const;
	void analyse_usage(build_state& state);
	void visit_resource(build_state& state, OGL_graph_builder_node* node, uint32_t resource, gfx_texture_usage usage,
		OGL_graph_resource_access access);
	void check_earlier_users(build_state& state, const OGL_graph_builder_node* node, uint32_t resource,
		const resource_descriptor& d) const;
	static void record_usage(build_state& state, const OGL_graph_builder_node* node, uint32_t resource,
		gfx_texture_usage usage);
	void place_memory(build_state& state);
	static void check_imported_usage(const resource_descriptor& d, const resource_usage& usage);
	void commit_memory(build_state& state);
	void fill_resource_set(build_state& state);
	gfx_bindable_image* bindable_image(const build_state& state, uint32_t resource) const;
	static void record_position(const build_state& state, uint32_t resource, uint32_t tag);
	static void make_image_view(resource_descriptor& d, gfx_bindable_image* p, gfx_texture_usage usage);
	static void make_mip_tree(resource_descriptor& d, gfx_bindable_image* p, gfx_texture_usage usage);
	void build_executable_nodes(build_state& state);
	void make_render_pass(build_state& state, OGL_graph_builder_render_node* rn, OGL_graph_node* raw) const;
	static void register_offscreen_passes(build_state& state);
	OGL_graph* finish_build(build_state& state);
};
