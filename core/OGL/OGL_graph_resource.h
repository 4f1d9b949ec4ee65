#pragma once
// The vocabulary every part of the render graph shares (ids, accesses, node kinds, build flags,
// per-node callbacks) and a node's resource table: its view of the graph's resources, which
// looks them up by id for the node's callbacks and issues the barriers its uses need.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/gfx/gfx_command.h"
#include "core/gfx/gfx_texture_format.h"

class gfx_bindable_image;
class gfx_buffer_static;
class gfx_command_buffer;
class gfx_texture_mip_tree;
class OGL_graph_resources;
class OGL_graph_resource_table;

// Every id is an index; all bits set means none.
constexpr uint32_t OGL_resource_none = 0xFFFFFFFFu;
constexpr uint32_t OGL_node_none = 0xFFFFFFFFu;
constexpr uint32_t OGL_graph_none = 0xFFFFFFFFu;

typedef uint32_t OGL_graph_flags;
enum : OGL_graph_flags
{
	OGL_graph_flag_no_aliasing = 0x1,
	OGL_graph_flag_ignore_validation = 0x2,
	OGL_graph_flag_debug = 0x4,
};

enum class OGL_graph_resource_access : uint32_t
{
	none = 0,
	read = 1,
	sampled = 2,
	write = 3,
	read_write = 4,
	unmanaged_write = 5,
};

inline bool OGL_access_reads(OGL_graph_resource_access a)
{
	return a == OGL_graph_resource_access::read || a == OGL_graph_resource_access::sampled ||
		a == OGL_graph_resource_access::read_write;
}
inline bool OGL_access_writes(OGL_graph_resource_access a)
{
	return a == OGL_graph_resource_access::write || a == OGL_graph_resource_access::read_write ||
		a == OGL_graph_resource_access::unmanaged_write;
}

// The layouts the graph asks for.
enum : gfx_texture_layout
{
	OGL_layout_shader_read = 0,
	OGL_layout_shader_read_or_general = 1,
	OGL_layout_attachment = 2,
	OGL_layout_transfer_destination = 5,
	OGL_layout_general = 6,
	OGL_layout_undefined = 7,
};

enum class OGL_graph_node_type : uint32_t
{
	group = 0,
	clear = 1,
	render_pass = 2,
	compute_pass = 3,
	custom_pass = 4,
	async_task = 5,
	signal_async_task = 6,
};

enum class OGL_graph_resource_type : uint32_t
{
	image = 0,
	mip_tree = 1,
	virtual_image = 2,
	buffer = 3,
	data = 4,
};

// One node's use of one resource.
struct OGL_graph_resource_descriptor
{
	OGL_graph_resource_access access = OGL_graph_resource_access::none;
	gfx_texture_usage usage = 0;
	gfx_texture_layout layout = OGL_layout_undefined;

	bool operator==(const OGL_graph_resource_descriptor&) const = default;
};

// A node's uses by resource id.
typedef std::map<uint32_t, OGL_graph_resource_descriptor> OGL_graph_resource_table_desc;

// An image the caller supplies before each execution; it has no size of its own.
struct OGL_virtual_image_desc
{
	gfx_render_surface_format format = gfx_render_surface_format::none;
	gfx_texture_type image_type = gfx_texture_type_2d;
	uint32_t sample_count = 1;
};

// The per-node callbacks; all empty by default. A node with a predicate that answers false does
// not run; execute_count tells how often it runs (unset: once).
struct OGL_graph_node_control_block
{
	typedef std::function<void(gfx_command_buffer*, const OGL_graph_resource_table*)> record_fn;

	record_fn setup;
	record_fn teardown;
	record_fn execute;
	std::function<bool()> predicate;
	std::function<uint32_t(const OGL_graph_resource_table*)> execute_count;
};

class OGL_graph_resource_table
{
public:
	struct use
	{
		uint32_t id;
		OGL_graph_resource_access access;
		gfx_texture_layout layout;
	};

	OGL_graph_resource_table(OGL_graph_resources* resources, const OGL_graph_resource_table_desc& desc);
	~OGL_graph_resource_table();
	OGL_graph_resource_table(const OGL_graph_resource_table&) = delete;
	OGL_graph_resource_table& operator=(const OGL_graph_resource_table&) = delete;

	// The image of the id; an entry without a real image (an unspecified virtual image, a mip
	// tree) is logged and fatal.
	gfx_bindable_image* get_image(uint32_t id) const;
	gfx_texture_mip_tree* get_mip_tree(uint32_t id) const;
	gfx_buffer_static* get_buffer(uint32_t id) const;
	void* get_data_internal(uint32_t id) const;
	template <class T>
	T* get_data(uint32_t id) const
	{
		return static_cast<T*>(get_data_internal(id));
	}
	// True when the node uses the id.
	bool has_resource_access_BAD(uint32_t id) const { return m_ids.count(id) != 0; }

	// The node's zero-filled scratch block, made by the first call (which sets created); every
	// later call returns the same block and must not ask for more than the first did.
	void* get_node_storage_ptr(size_t size, bool& created) const;

	// Issues, in one batch on cb, the barriers and layout changes the node's uses need at this
	// phase (node id + 1); an image without memory is logged, and fatal once all uses are seen.
	void update(gfx_command_buffer* cb, uint32_t phase, const std::string& node_name);

	const std::vector<use>& get_uses() const { return m_uses; }
	OGL_graph_resources* get_resources() const { return m_resources; }

private:
	OGL_graph_resources* m_resources;
	std::vector<use> m_uses;
	std::set<uint32_t> m_ids;
	mutable void* m_node_storage = nullptr;
	mutable size_t m_node_storage_size = 0;
};
