/*
 * Records a batch of GPU work as resources and nodes kept in two vectors, where an id is the index
 * in its vector. encode_subgraph and encode_group each set a current scope, run the caller's body
 * and then restore the previous scope; nodes can be created only while a subgraph is open. The
 * node creators pass the next free index to insert_node, which takes ownership and links the node
 * to its parent and subgraph. The queries at the end depend on that declaration order, since they
 * walk the nodes forwards or backwards from a given one.
 */
#include "core/OGL/OGL_graph_builder.h"

#include <functional>
#include <set>
#include <utility>

#include "core/OGL/OGL_graph_builder_internal.h"
#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_transfer.h"
#include "core/types/log.h"

// An empty deleter is normal: only add_data sets one, and it accepts null data without it.
OGL_graph_builder::resource_descriptor::~resource_descriptor()
{
	// Data never handed to a graph is freed here.
	if (data_deleter)
		data_deleter();
}

// The outside reader never enters m_nodes. It exists so that find_next_resource_usage can return a
// node with sampled access once the graph's own users run out.
OGL_graph_builder::OGL_graph_builder()
	: m_outside_reader(std::make_unique<OGL_graph_builder_fake_node>(OGL_graph_resource_access::sampled))
{
}

OGL_graph_builder::~OGL_graph_builder()
{
	// Only m_nodes owns the nodes; the lists in the subgraphs and the parent links borrow the same
	// pointers and must not delete them.
	for (OGL_graph_builder_node* node : m_nodes)
		delete node;
	// The resources go before the aliasing storage, so the image and buffer handles they hold are
	// released while that storage is still held here.
	for (resource_descriptor* d : m_resources)
		delete d;
	m_outside_reader.reset();
	m_aliasing_storage.reset();
}

uint32_t OGL_graph_builder::encode_subgraph(const std::string& name, bool reads_keep_alive,
	framedag::datadef* datadef, const std::function<void()>& body)
{
	// An empty body is a call error, as in a group: bad_function_call, the log naming the subgraph
	// first, before anything is declared.
	if (!body)
	{
		skyvane_log_write(LOG_ERROR, "DAG", "Subgraph %s has no body to run\n", name.c_str());
		throw std::bad_function_call();
	}
	// Taken before the push, so the id equals the index: with two subgraphs present the new one
	// gets id 2. Only the id is kept across body, because a nested encode_subgraph can grow the
	// vector and move its elements.
	const uint32_t id = (uint32_t)m_subgraphs.size();
	m_subgraphs.push_back(subgraph_descriptor{id, reads_keep_alive, name, datadef, {}});
	const uint32_t previous_subgraph = m_current_subgraph;
	const uint32_t previous_group = m_current_group;
	// A group of another subgraph is no parent for this one's nodes.
	m_current_subgraph = id;
	m_current_group = OGL_node_none;
	body();
	// Both scopes come back together, so a subgraph opened inside another's body, even inside a
	// group, lets the outer one carry on where it stopped.
	m_current_subgraph = previous_subgraph;
	m_current_group = previous_group;
	return id;
}

// ---- resources ----

OGL_graph_builder::resource_descriptor* OGL_graph_builder::declare(resource_type type, const std::string& name)
{
	// Each descriptor is its own allocation, so the returned pointer stays valid when later
	// declarations grow the vector.
	auto* d = new resource_descriptor(type, name, (uint32_t)m_resources.size());
	m_resources.push_back(d);
	return d;
}

uint32_t OGL_graph_builder::add_image(const OGL_image_desc& desc, const std::string& name)
{
	resource_descriptor* d = declare(resource_type::image, name);
	d->image_desc = desc;
	return d->id;
}

uint32_t OGL_graph_builder::clone_image(uint32_t image, const std::string& name)
{
	// Copies the description, not the contents. The result is a plain transient image whatever the
	// source was, so a clone of a view has the parent's size with the view's format.
	return add_image(get_image_descriptor(image), name);
}

uint32_t OGL_graph_builder::import_image(gfx_bindable_image* image, const std::string& name)
{
	GFX_ASSERT_MSG(image != nullptr, "Imported image %s can't be NULL", name.c_str());
	// One image must have one id, because the usage queries compare ids: under two ids a write
	// through one would not be seen by a reader of the other.
	for (const resource_descriptor* d : m_resources)
		if (d->type == resource_type::imported_image && d->image.get() == image)
			return d->id;
	resource_descriptor* d = declare(resource_type::imported_image, name);
	d->image.reset(image);
	return d->id;
}

uint32_t OGL_graph_builder::import_virtual_image(const OGL_virtual_image_desc& desc, const std::string& name)
{
	resource_descriptor* d = declare(resource_type::virtual_image, name);
	d->virtual_desc = desc;
	return d->id;
}

uint32_t OGL_graph_builder::declare_view(resource_type type, uint32_t image, const OGL_image_view_desc& view)
{
	// The parent must already be declared, so its id is lower than the view's. Parent chains
	// therefore end, which the recursion in get_image_descriptor needs.
	GFX_ASSERT_MSG(m_resources.size() > image, "Added image view for an image that doesn't exit!");
	const resource_descriptor* parent = m_resources[image];
	// Format none means the parent's format and asks for nothing extra; naming the parent's own
	// format has the same result.
	gfx_texture_usage required = 0;
	switch (parent->type)
	{
	case resource_type::image:
		if (view.format != gfx_render_surface_format::none && view.format != parent->image_desc.format)
			required |= gfx_texusage_mutable_format;
		break;
	case resource_type::imported_image:
		if (view.format != gfx_render_surface_format::none && view.format != parent->image->get_desc().format)
			required |= gfx_texusage_mutable_format;
		break;
	case resource_type::image_view:
		break;
	case resource_type::virtual_image:
		GFX_ABORT("build_image_view() called with a virtual image. This can't work!");
	// Mip trees, buffers and data end up here, so a mip tree can't be the parent of another view.
	default:
		GFX_ABORT("build_image_view() called with a resource that's not an image!");
	}
	// The name is built from the parent's: a view of "shadow" is called "shadow (view)", and a mip
	// tree of that view "shadow (view) (mip tree)".
	const char* suffix = type == resource_type::image_view ? " (view)" : " (mip tree)";
	resource_descriptor* d = declare(type, parent->name + suffix);
	d->view_desc = view;
	d->parent = image;
	// Stored on the view's own descriptor; the parent's is left unchanged here.
	d->required_usage = required;
	return d->id;
}

uint32_t OGL_graph_builder::build_image_view(uint32_t image, const OGL_image_view_desc& view)
{
	return declare_view(resource_type::image_view, image, view);
}

uint32_t OGL_graph_builder::build_image_view(uint32_t image, gfx_render_surface_format format)
{
	// Everything but the format keeps its default, so the view covers all mips and layers.
	OGL_image_view_desc view;
	view.format = format;
	return declare_view(resource_type::image_view, image, view);
}

uint32_t OGL_graph_builder::build_mip_tree(uint32_t image, const OGL_image_view_desc& view)
{
	return declare_view(resource_type::mip_tree, image, view);
}

uint32_t OGL_graph_builder::build_mip_tree(uint32_t image, uint32_t first_layer, uint32_t layer_count,
	bool keep_array_type)
{
	return build_mip_tree(image, gfx_render_surface_format::none, 0, first_layer, layer_count, keep_array_type);
}

uint32_t OGL_graph_builder::build_mip_tree(uint32_t image, gfx_render_surface_format format,
	gfx_channel_mapping mapping, uint32_t first_layer, uint32_t layer_count, bool keep_array_type)
{
	// first_mip and mip_count keep their defaults, so the tree spans every mip level of the chosen
	// layers.
	OGL_image_view_desc view;
	view.format = format;
	view.channel_mapping = mapping;
	view.first_layer = first_layer;
	view.layer_count = layer_count;
	view.keep_array_type = keep_array_type;
	return declare_view(resource_type::mip_tree, image, view);
}

uint32_t OGL_graph_builder::build_mip_tree(uint32_t image, gfx_render_surface_format format, uint32_t first_layer,
	uint32_t layer_count, bool keep_array_type)
{
	return build_mip_tree(image, format, 0, first_layer, layer_count, keep_array_type);
}

uint32_t OGL_graph_builder::add_buffer(const std::string& name, uint64_t size, gfx_buffer_usage usage)
{
	// Only size and usage are noted; the buffer handle stays empty at this point.
	resource_descriptor* d = declare(resource_type::buffer, name);
	d->buffer_size = size;
	d->buffer_usage = usage;
	return d->id;
}

uint32_t OGL_graph_builder::add_data(const std::string& name, void* data, std::function<void()>&& deleter)
{
	// The deleter is the only way the data is ever freed: a pointer without one is refused here.
	GFX_ASSERT_MSG(data == nullptr || deleter, "Data resource %s has no deleter", name.c_str());
	resource_descriptor* d = declare(resource_type::data, name);
	d->data = data;
	d->data_deleter = std::move(deleter);
	return d->id;
}

OGL_image_desc OGL_graph_builder::get_image_descriptor(uint32_t image) const
{
	GFX_ASSERT_MSG(image < m_resources.size(), "Invalid image ref!");
	const resource_descriptor* d = m_resources[image];
	switch (d->type)
	{
	case resource_type::image:
		return d->image_desc;
	case resource_type::imported_image: {
		const gfx_bindable_image* imported = d->image.get();
		const gfx_texture_desc& t = imported->get_desc();
		OGL_image_desc desc;
		desc.image_type = t.type;
		desc.format = t.format;
		desc.width = (uint32_t)t.width;
		desc.height = (uint32_t)t.height;
		desc.depth = (uint32_t)t.depth;
		desc.layer_count = t.layers;
		desc.sample_count = t.samples;
		// Set without looking at the imported image's mip levels, so a clone of it is declared
		// without mips.
		desc.mipmapped = false;
		// A sampler attached to the image wins over the description a gfx_texture carries. An
		// image with neither is fatal.
		if (imported->m_sampler)
			desc.sampler = imported->m_sampler->get_desc();
		else if (auto* texture = dynamic_cast<const gfx_texture*>(imported))
			desc.sampler = texture->get_sampler_desc();
		else
			GFX_ABORT("Imported image %s has no sampler", d->name.c_str());
		return desc;
	}
	case resource_type::virtual_image: {
		// A virtual image declares only type, format and sample count. Width and height stay 0, so
		// callers can't take a size from this result.
		OGL_image_desc desc;
		desc.image_type = d->virtual_desc.image_type;
		desc.format = d->virtual_desc.format;
		desc.sample_count = d->virtual_desc.sample_count;
		return desc;
	}
	case resource_type::image_view: {
		// Only the format is overridden; the view's mip and layer ranges are not applied. A view
		// of one layer of a 6-layer image still reports 6 layers.
		OGL_image_desc desc = get_image_descriptor(d->parent);
		if (d->view_desc.format != gfx_render_surface_format::none)
			desc.format = d->view_desc.format;
		return desc;
	}
	default:
		GFX_ABORT("Resource referenced by image must be a valid image ref");
	}
}

// ---- nodes ----

void OGL_graph_builder::check_subgraph() const
{
	GFX_ASSERT_MSG(m_current_subgraph != OGL_graph_none,
		"Trying to create a node without a subgraph active. Did you forget to call encode_subgraph()?");
}

uint32_t OGL_graph_builder::insert_node(OGL_graph_builder_node* node)
{
	// Ownership is taken before the checks and given up only when the node goes into m_nodes.
	std::unique_ptr<OGL_graph_builder_node> owned(node);
	check_subgraph();
	if (m_current_group != OGL_node_none)
	{
		GFX_ASSERT_MSG(m_current_group < m_nodes.size(), "parent references an invalid node!");
		// Example: group 3 has members 4 and 5, so adding 6 checks 5, then 4, and stops at 3. If 5
		// is a group with member 6, adding 7 to group 3 meets 6, whose parent is 5, and asserts.
		// An empty nested group does no harm. The walk needs no end test because the parent is
		// known to be in m_nodes.
		OGL_graph_builder_node* parent_node = m_nodes[m_current_group];
		// Members follow their group directly: a nested group with members ends its parent.
		for (auto iterator = m_nodes.rbegin(); *iterator != parent_node; ++iterator)
			GFX_ASSERT_MSG((*iterator)->get_parent() == parent_node,
				"Node order wrong! All previous nodes until the parent node need to have the same parent!");
		node->set_parent(parent_node);
	}
	node->set_graph(m_current_subgraph);
	// The node's id was set to m_nodes.size() when it was constructed. Nothing may be inserted
	// between that and this push, or id and index would differ.
	m_nodes.push_back(owned.release());
	m_subgraphs[m_current_subgraph].nodes.push_back(node);
	return node->get_id();
}

uint32_t OGL_graph_builder::encode_group(const std::string& name, const std::function<void()>& body)
{
	// Inserted before the scope changes, so the group becomes a child of the enclosing group, if
	// there is one, and stands ahead of its own members.
	const uint32_t id = insert_node(new OGL_graph_builder_group_node((uint32_t)m_nodes.size(), name));
	const uint32_t previous = m_current_group;
	m_current_group = id;
	// An empty body throws bad_function_call when called; the log names the group first.
	if (!body)
		skyvane_log_write(LOG_ERROR, "DAG", "Group node %s has no body to run\n", name.c_str());
	body();
	m_current_group = previous;
	return id;
}

uint32_t OGL_graph_builder::create_clear_node(const OGL_graph_clear_descriptor& desc, const std::string& name)
{
	// Checked before the node is constructed, as in the render, compute and custom creators;
	// insert_node repeats the check for callers that skip it.
	check_subgraph();
	return insert_node(new OGL_graph_builder_clear_node(desc, (uint32_t)m_nodes.size(), name));
}

uint32_t OGL_graph_builder::create_render_node(const OGL_graph_render_pass_descriptor& desc, const std::string& name,
	record_fn&& record)
{
	check_subgraph();
	return insert_node(new OGL_graph_builder_render_node(desc, std::move(record), (uint32_t)m_nodes.size(), name));
}

uint32_t OGL_graph_builder::create_render_node(const OGL_graph_render_pass_descriptor& desc, const std::string& name)
{
	return create_render_node(desc, name, record_fn());
}

uint32_t OGL_graph_builder::create_compute_node(const OGL_graph_compute_pass_descriptor& desc,
	const std::string& name, record_fn&& record)
{
	check_subgraph();
	return insert_node(new OGL_graph_builder_compute_node(desc, std::move(record), (uint32_t)m_nodes.size(), name));
}

uint32_t OGL_graph_builder::create_compute_node(const OGL_graph_compute_pass_descriptor& desc, const std::string& name)
{
	return create_compute_node(desc, name, record_fn());
}

uint32_t OGL_graph_builder::create_custom_node(const OGL_graph_custom_pass_descriptor& desc, const std::string& name,
	record_fn&& record)
{
	check_subgraph();
	return insert_node(new OGL_graph_builder_custom_node(desc, std::move(record), (uint32_t)m_nodes.size(), name));
}

uint32_t OGL_graph_builder::create_export_node(const OGL_graph_export_descriptor& desc, const std::string& name)
{
	OGL_graph_custom_pass_descriptor custom;
	custom.sampled_images = desc.resources;
	// The callback records no commands. Listing the resources as sampled images is all the node
	// does.
	return create_custom_node(custom, name, [](gfx_command_buffer*, const OGL_graph_resource_table*) {});
}

uint32_t OGL_graph_builder::create_fill_buffer_node(const OGL_graph_fill_buffer_descriptor& desc,
	const std::string& name)
{
	OGL_graph_custom_pass_descriptor custom;
	// Each target is declared read-write so that the usage queries see the fill as a use of the
	// buffer.
	for (const OGL_graph_fill_buffer_entry& e : desc)
		custom.buffers_read_write.push_back(e.buffer);
	// The callback runs after this call returns, when desc may be gone, so it carries its own copy
	// of the entries.
	llvm::SmallVector<OGL_graph_fill_buffer_entry, 8> entries(desc.begin(), desc.end());
	return create_custom_node(custom, name,
		[entries](gfx_command_buffer* cb, const OGL_graph_resource_table* table) {
			// Buffers are looked up when the commands are recorded, since at declaration there is
			// only an id.
			OGL_graph_resources* resources = table->get_resources();
			cb->encode_transfers([entries, resources](gfx_transfer_encoder* encoder) {
				for (const OGL_graph_fill_buffer_entry& e : entries)
					encoder->fill_buffer(resources->get_resource(e.buffer)->buffer->fetch_ref(), e.value);
			});
		});
}

uint32_t OGL_graph_builder::create_wait_for_task_node(gfx_async_compute_task* task)
{
	GFX_ASSERT_MSG(m_current_group == OGL_node_none, "Can't nest wait for async tasks into a group!");
	check_subgraph();
	// This is the subgraph's own list, so nodes of other subgraphs declared in between don't stop
	// the merge. Two waits in a row return the same id; a clear node between them in this subgraph
	// gives two nodes.
	std::vector<OGL_graph_builder_node*>& nodes = m_subgraphs[m_current_subgraph].nodes;
	if (!nodes.empty() && nodes.back()->get_type() == OGL_graph_node_type::async_task)
	{
		auto* last = static_cast<OGL_graph_builder_async_task_node*>(nodes.back());
		last->m_tasks.push_back(task);
		return last->get_id();
	}
	auto* node = new OGL_graph_builder_async_task_node((uint32_t)m_nodes.size(), "Wait for Compute");
	node->m_tasks.push_back(task);
	return insert_node(node);
}

uint32_t OGL_graph_builder::create_execute_tasks_node(uint32_t category)
{
	GFX_ASSERT_MSG(m_current_group == OGL_node_none, "Can't nest execute async tasks into a group!");
	check_subgraph();
	std::vector<OGL_graph_builder_node*>& nodes = m_subgraphs[m_current_subgraph].nodes;
	if (!nodes.empty() && nodes.back()->get_type() == OGL_graph_node_type::signal_async_task)
	{
		// Categories add up in call order and duplicates are kept: 1, 2, 1 in a row gives one node
		// holding all three.
		auto* last = static_cast<OGL_graph_builder_signal_async_task_node*>(nodes.back());
		last->m_categories.push_back(category);
		return last->get_id();
	}
	auto* node = new OGL_graph_builder_signal_async_task_node((uint32_t)m_nodes.size(), "Signal Compute");
	node->m_categories.push_back(category);
	return insert_node(node);
}

OGL_graph_node_control_block& OGL_graph_builder::get_node_control_block(uint32_t node)
{
	GFX_ASSERT_MSG(node < m_nodes.size(), "Invalid node reference!");
	// Only clear and wait nodes are refused; groups and the nodes that run tasks pass.
	GFX_ASSERT_MSG(m_nodes[node]->get_type() != OGL_graph_node_type::clear, "Clear nodes can't have control blocks");
	GFX_ASSERT_MSG(m_nodes[node]->get_type() != OGL_graph_node_type::async_task,
		"Async wait nodes can't have control blocks");
	return m_nodes[node]->get_control_block();
}

void OGL_graph_builder::add_node_render_pass_callback(uint32_t node, gfx_shader_module* module,
	render_pass_callback&& callback)
{
	GFX_ASSERT_MSG(node < m_nodes.size(), "Invalid node reference!");
	GFX_ASSERT_MSG(m_nodes[node]->get_type() == OGL_graph_node_type::render_pass,
		"Only render pass nodes can have render pass callbacks");
	m_nodes[node]->add_rp_callback(module, std::move(callback));
}

OGL_graph_builder_node* OGL_graph_builder::get_last_node_in_graph() const
{
	check_subgraph();
	const std::vector<OGL_graph_builder_node*>& nodes = m_subgraphs[m_current_subgraph].nodes;
	// The list includes group members, so after a group with members this is its last member and
	// not the group node.
	return nodes.empty() ? nullptr : nodes.back();
}

// ---- queries ----

const OGL_graph_builder::resource_descriptor* OGL_graph_builder::search_resource(uint32_t resource) const
{
	GFX_ASSERT_MSG(resource < m_resources.size(), "Invalid resource reference %u!", resource);
	return m_resources[resource];
}

namespace {

// A node's id is its index; anything else is not one of the builder's nodes.
void check_node(const std::vector<OGL_graph_builder_node*>& nodes, const OGL_graph_builder_node* node)
{
	// Null is tested first, then the range, then identity, which catches a node of another builder
	// whose id happens to be in range. The outside reader fails too, so a result of
	// find_next_resource_usage can't be passed back in unchecked.
	GFX_ASSERT_MSG(node && node->get_id() < nodes.size() && nodes[node->get_id()] == node,
		"Node isn't one of the builder's nodes!");
}

} // namespace

const OGL_graph_builder_node* OGL_graph_builder::find_previous_resource_usage(const OGL_graph_builder_node* node,
	uint32_t resource) const
{
	const resource_descriptor* d = search_resource(resource);
	if (d->type == resource_type::image_view || d->type == resource_type::mip_tree)
		resource = d->parent;
	check_node(m_nodes, node);
	// The test decrements before the body runs, so node 3 visits 2, 1, 0 and node 0 visits
	// nothing. m_nodes mixes all subgraphs, hence the graph comparison inside.
	for (uint32_t i = node->get_id(); i-- > 0;)
	{
		const OGL_graph_builder_node* n = m_nodes[i];
		if (n->get_graph() == node->get_graph() && n->get_resource_descriptors().count(resource))
			return n;
	}
	return nullptr;
}

const OGL_graph_builder_node* OGL_graph_builder::find_next_resource_usage(const OGL_graph_builder_node* node,
	uint32_t resource) const
{
	const resource_descriptor* d = search_resource(resource);
	// Kept from the id as passed in. The id may be switched to the parent's below, but the last
	// test must still see a view as a view.
	const resource_type kind = d->type;
	if (kind == resource_type::image_view || kind == resource_type::mip_tree)
		resource = d->parent;
	check_node(m_nodes, node);
	for (size_t i = node->get_id() + 1; i < m_nodes.size(); ++i)
	{
		const OGL_graph_builder_node* n = m_nodes[i];
		if (n->get_graph() == node->get_graph() && n->get_resource_descriptors().count(resource))
			return n;
	}
	// Imported and virtual images are read after the graph; a view of one is not.
	if (kind == resource_type::imported_image || kind == resource_type::virtual_image)
		return m_outside_reader.get();
	// For other kinds, null means that no later node of this subgraph uses the resource.
	return nullptr;
}

bool OGL_graph_builder::has_unconditional_resource_write_before_node(const OGL_graph_builder_node* node,
	uint32_t resource) const
{
	// Turns true once the backward walk has met node. Without that meeting the answer is false.
	bool passed = false;
	for (auto it = m_nodes.rbegin(); it != m_nodes.rend(); ++it)
	{
		const OGL_graph_builder_node* n = *it;
		if (n->get_graph() != node->get_graph())
			continue;
		if (!passed)
		{
			// The continue that follows leaves node's own write out of the answer.
			passed = n == node;
			continue;
		}
		// A node with a predicate may not run, so its write guarantees nothing and the search goes
		// on. With a plain write in 0 and a predicated one in 1, the answer for node 2 comes from
		// 0. The id is used as given, with no switch from a view to its parent.
		if (OGL_access_writes(n->get_resource_access(resource)) && !n->has_predicate())
			return true;
	}
	return false;
}

bool OGL_graph_builder::requires_resource_to_be_kept_alive(uint32_t resource) const
{
	// Holds the subgraphs, in id order, that have written the resource so far. If subgraph 0
	// writes and subgraph 1 reads, the answer is true only when subgraph 1 has reads_keep_alive
	// set.
	std::set<uint32_t> writers;
	for (const subgraph_descriptor& subgraph : m_subgraphs)
		for (const OGL_graph_builder_node* n : subgraph.nodes)
		{
			// The read is tested before the write, so a node that does both still counts as
			// reading what an earlier subgraph left.
			const OGL_graph_resource_access a = n->get_resource_access(resource);
			if (OGL_access_reads(a) && subgraph.reads_keep_alive)
				for (uint32_t writer : writers)
					if (writer != subgraph.id)
						return true;
			if (OGL_access_writes(a))
			{
				// After its first write a subgraph's later reads see its own contents, so the rest
				// of its nodes can be skipped.
				writers.insert(subgraph.id);
				break;
			}
		}
	return false;
}
