/*
 * Turns builder nodes into executable graph nodes and derives clears and attachment load and store
 * actions from the neighbouring users of an image. Constructors record the resources a node uses
 * in one table, and build_node later asks the builder utilities for the previous or next user and
 * reads that user's access from its table. All nodes and their uses therefore have to be in place
 * before build_node runs. A clear node and the render pass after it share one decision: the clear
 * drops an image that the pass clears as an attachment, and the pass takes over the clear value.
 */
#include "core/OGL/OGL_graph_builder_internal.h"

#include <functional>
#include <utility>

#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_render_pass.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/types/log.h"

namespace {

typedef OGL_graph_resource_access rga;

// An id of OGL_resource_none in the list is harmless, as add_resource_descriptor ignores it. An id
// listed twice in the same list is merged into one record.
void add_list(OGL_graph_builder_node& node, const OGL_graph_resource_list& list, rga a, gfx_texture_layout layout,
	gfx_texture_usage usage)
{
	for (uint32_t id : list)
		node.add_resource_descriptor(id, a, layout, usage);
}

// The buffers and data of a render, compute or custom pass.
template <class D>
void add_buffers_and_data(OGL_graph_builder_node& node, const D& d)
{
	// Buffers, data and images share one table keyed by id. A buffer named in both the read and
	// the read_write list trips the assertion in add_resource_descriptor, since the access
	// differs; such a buffer belongs in read_write alone.
	add_list(node, d.buffers_read, rga::read, OGL_layout_undefined, 0);
	add_list(node, d.data_read, rga::read, OGL_layout_undefined, 0);
	add_list(node, d.buffers_read_write, rga::read_write, OGL_layout_undefined, 0);
	add_list(node, d.data_read_write, rga::read_write, OGL_layout_undefined, 0);
}

// Clear colour first, then what the neighbours that use the image say: a clear before it gives
// its value, any other user before it means load; the next user's access decides the store.
void prepare_attachment(gfx_rendering_attachment& slot, const OGL_graph_builder_node* node, uint32_t image,
	const OGL_graph_builder_utilities* builder)
{
	// These defaults stand when no node before this one uses the image: there is nothing to load,
	// so it is cleared to the value below. The store action stays 0 unless a later user is found.
	slot.load_action = gfx_load_action_clear;
	slot.store_action = 0;
	slot.clear_value = gfx_clear_value{{1.0f, 0.0f, 1.0f, 1.0f}, 1.0f, 0};

	if (const OGL_graph_builder_node* previous = builder->find_previous_resource_usage(node, image))
	{
		// The class is tested rather than get_type(), because the fake node also reports the clear
		// type but has no clear entries. With a fake node as previous user the cast gives null and
		// the attachment is loaded.
		if (auto* clear = dynamic_cast<const OGL_graph_builder_clear_node*>(previous))
		{
			for (const OGL_graph_clear_entry& e : clear->get_descriptor())
				if (e.image == image)
				{
					// The first entry for the image wins. This value reaches the image only
					// through the pass, since the clear node leaves such an attachment out of its
					// own work.
					slot.load_action = gfx_load_action_clear;
					slot.clear_value = e.value;
					break;
				}
		}
		else
			slot.load_action = gfx_load_action_load;
	}

	if (const OGL_graph_builder_node* next = builder->find_next_resource_usage(node, image))
	{
		// Read and read_write give 2 and sampled gives 1. Any other access leaves 0: if the next
		// user is a clear node, its access is write, so the present contents are not asked for.
		const rga a = next->get_resource_access(image);
		if (a == rga::read || a == rga::read_write)
			slot.store_action = 2;
		else if (a == rga::sampled)
			slot.store_action = 1;
	}
}

// The colour slots up to the first empty one, the depth and the stencil attachment.
bool is_attachment_of(const OGL_graph_render_pass_descriptor& d, uint32_t image)
{
	for (uint32_t id : d.color_attachments)
	{
		// Stops where the render node's build_node stops filling colour slots. With slots {4,
		// none, 6}, image 6 does not count, so a clear of it is kept instead of being left to a
		// pass that would never load it.
		if (id == OGL_resource_none)
			break;
		if (id == image)
			return true;
	}
	return d.depth_attachment == image || d.stencil_attachment == image;
}

} // namespace

// ---- the node base ----

OGL_graph_builder_node::OGL_graph_builder_node(OGL_graph_node_type type, uint32_t id, std::string name)
	: m_type(type), m_id(id), m_name(std::move(name))
{
}

// The record function becomes the control block's execute; a predicate can be set later through
// get_control_block().
OGL_graph_builder_node::OGL_graph_builder_node(OGL_graph_node_type type,
	OGL_graph_node_control_block::record_fn&& record, uint32_t id, std::string name)
	: OGL_graph_builder_node(type, id, std::move(name))
{
	m_control_block.execute = std::move(record);
}

OGL_graph_resource_access OGL_graph_builder_node::get_resource_access(uint32_t resource) const
{
	auto it = m_resource_descriptors.find(resource);
	return it == m_resource_descriptors.end() ? rga::none : it->second.access;
}

// The parent can be set to a node once only and is not owned. get_predicate_node follows these
// links until a null parent, so they must never form a cycle.
void OGL_graph_builder_node::set_parent(OGL_graph_builder_node* parent)
{
	GFX_ASSERT_MSG(m_parent == nullptr, "Node parent can't be already set");
	m_parent = parent;
}

// Usage bits are merged before the conflict test. For example, a depth attachment that is sampled
// with no writable stencil may also appear in sampled_images, because both uses are sampled in the
// shader-read layout. The same image as a writable attachment has read_write access and would trip
// the assertion.
void OGL_graph_builder_node::add_resource_descriptor(uint32_t resource, OGL_graph_resource_access a,
	gfx_texture_layout layout, gfx_texture_usage usage)
{
	if (resource == OGL_resource_none)
		return;
	auto iterator = m_resource_descriptors.find(resource);
	if (iterator != m_resource_descriptors.end())
	{
		iterator->second.usage |= usage;
		if (iterator->second.access == a && iterator->second.layout == layout)
			return;
		GFX_ASSERT_MSG(iterator == m_resource_descriptors.end(),
			"Resource was used multiple times with different access");
	}
	m_resource_descriptors.emplace(resource, OGL_graph_resource_descriptor{a, usage, layout});
}

// At least one of the two must already have a record. If image 4 is recorded and view 9 is not, 9
// gets a copy of 4's access, layout and usage; if only 9 is recorded, 4 gets the copy. When both
// are recorded, neither changes. The copy is made once, so usage added later to one does not reach
// the other.
void OGL_graph_builder_node::add_image_view(uint32_t view, uint32_t image)
{
	auto iterator = m_resource_descriptors.find(image);
	if (iterator == m_resource_descriptors.end())
	{
		iterator = m_resource_descriptors.find(view);
		GFX_ASSERT(iterator != m_resource_descriptors.end());
		m_resource_descriptors.emplace(image, iterator->second);
		return;
	}
	if (m_resource_descriptors.count(view) == 0)
		m_resource_descriptors.emplace(view, iterator->second);
}

void OGL_graph_builder_node::iterate_resources(const resource_visitor& visitor) const
{
	// The copy lets a visitor add records to this same node, for instance through add_image_view,
	// without changing the table being walked. Usage bits merged during the walk are not seen
	// either.
	const OGL_graph_resource_table_desc snapshot = m_resource_descriptors;
	for (const auto& [resource, d] : snapshot)
		visitor(resource, d.usage, d.access);
}

// The nearest predicate wins: the node's own comes before its group's, and an inner group's before
// an outer one's.
const OGL_graph_builder_node* OGL_graph_builder_node::get_predicate_node() const
{
	for (const OGL_graph_builder_node* n = this; n; n = n->m_parent)
		if (n->m_control_block.predicate)
			return n;
	return nullptr;
}

// The control block is copied, so later changes to this node's callbacks do not reach an
// executable node that is already built.
OGL_graph_node_descriptor OGL_graph_builder_node::build_node_descriptor(OGL_graph_resources* resources) const
{
	OGL_graph_node_descriptor d;
	d.id = m_id;
	d.control_block = m_control_block;
	d.resource_table = std::make_unique<OGL_graph_resource_table>(resources, m_resource_descriptors);
	d.name = m_name;
	d.execute_result = 0;
	return d;
}

void OGL_graph_builder_node::add_rp_callback(gfx_shader_module* module, render_pass_callback&& callback)
{
	m_rp_callbacks.emplace_back(module, std::move(callback));
}

OGL_pipeline_hook_list OGL_graph_builder_node::made_rp(gfx_render_pass* render_pass, UTL_continuation_group* group)
{
	// Each wrapper below captures its own copy of this handle, because it runs again on shader
	// reloads, long after this call has returned.
	const gfx_object_handle<gfx_render_pass> held(render_pass);
	OGL_pipeline_hook_list hooks;
	for (auto& [module, callback] : m_rp_callbacks)
	{
		if (!callback)
		{
			skyvane_log_write(LOG_ERROR, "DAG", "Render pass callback of node %s is empty\n", m_name.c_str());
			throw std::bad_function_call();
		}
		// A null module would be dereferenced by the registration below.
		GFX_ASSERT_MSG(module, "Render pass callback of node %s has no shader module", m_name.c_str());
		// The registration runs it now and after every reload of the module's shaders.
		gfx_shader_module::reload_function run = [fn = std::move(callback), rp = held](UTL_continuation_group* g) {
			fn(rp.get(), g);
		};
		// A moved-from function has no specified state, so it is emptied explicitly. Callbacks are
		// thus handed over once: a second made_rp on a node that has callbacks meets an empty one
		// and throws.
		callback = nullptr;
		hooks.push_back(module->build_pipelines_reloadable(std::move(run), group));
	}
	return hooks;
}

// ---- node kinds ----

std::unique_ptr<OGL_graph_node> OGL_graph_builder_group_node::build_node(OGL_graph_resources* resources,
	const OGL_graph_builder_utilities*) const
{
	return std::make_unique<OGL_group_graph_node>(build_node_descriptor(resources));
}

OGL_graph_builder_clear_node::OGL_graph_builder_clear_node(const OGL_graph_clear_descriptor& desc, uint32_t id,
	std::string name)
	: OGL_graph_builder_node(OGL_graph_node_type::clear, id, std::move(name)), m_desc(desc)
{
	for (const OGL_graph_clear_entry& e : m_desc)
		add_resource_descriptor(e.image, rga::write, OGL_layout_transfer_destination, gfx_texusage_render_target);
}

std::unique_ptr<OGL_graph_node> OGL_graph_builder_clear_node::build_node(OGL_graph_resources* resources,
	const OGL_graph_builder_utilities* builder) const
{
	// Suppose images 5, 6 and 7 are cleared, 5 is next a colour attachment of a render pass, 6 is
	// next read by a compute pass and 7 has no later user. Only 6 is kept.
	std::vector<OGL_clear_attachment_graph_node::entry> kept;
	for (const OGL_graph_clear_entry& e : m_desc)
	{
		if (e.image == OGL_resource_none)
			continue;
		// Nobody reads what is cleared, or a render pass clears it itself when it loads it.
		const OGL_graph_builder_node* next = builder->find_next_resource_usage(this, e.image);
		if (!next)
			continue;
		const rga a = next->get_resource_access(e.image);
		// Only an attachment is cleared by the pass's load operation; an image the pass merely
		// samples would be read uncleared.
		if (next->get_type() == OGL_graph_node_type::render_pass &&
			(a == rga::read || a == rga::sampled || a == rga::read_write) &&
			is_attachment_of(static_cast<const OGL_graph_builder_render_node*>(next)->get_descriptor(), e.image))
			continue;
		kept.push_back({e.image, e.value});
	}
	// Every image was skipped, so no executable node is needed and callers must accept null.
	if (kept.empty())
		return nullptr;
	return std::make_unique<OGL_clear_attachment_graph_node>(build_node_descriptor(resources), std::move(kept));
}

OGL_graph_builder_render_node::OGL_graph_builder_render_node(const OGL_graph_render_pass_descriptor& desc,
	OGL_graph_node_control_block::record_fn&& record, uint32_t id, std::string name)
	: OGL_graph_builder_node(OGL_graph_node_type::render_pass, std::move(record), id, std::move(name)), m_desc(desc)
{
	for (uint32_t color : m_desc.color_attachments)
		add_resource_descriptor(color, rga::read_write, OGL_layout_attachment, gfx_texusage_render_target);

	// Example: depth and stencil are both image 7, with depth sampled and stencil written. The
	// image is recorded as read_write for the stencil writes, yet in the shader-read layout with
	// both usages so that shaders can sample its depth. If stencil is sampled too, plain sampled
	// access is enough.
	if (m_desc.depth_attachment != OGL_resource_none)
	{
		// One depth-stencil attachment: a separate stencil image is not used.
		if (!m_desc.depth_sampled)
			add_resource_descriptor(m_desc.depth_attachment, rga::read_write, OGL_layout_attachment,
				gfx_texusage_render_target);
		else if (m_desc.stencil_attachment == m_desc.depth_attachment && !m_desc.stencil_sampled)
			add_resource_descriptor(m_desc.depth_attachment, rga::read_write, OGL_layout_shader_read,
				gfx_texusage_sampler | gfx_texusage_render_target);
		else
			add_resource_descriptor(m_desc.depth_attachment, rga::sampled, OGL_layout_shader_read,
				gfx_texusage_sampler);
	}
	else if (m_desc.stencil_attachment != OGL_resource_none)
	{
		if (!m_desc.stencil_sampled)
			add_resource_descriptor(m_desc.stencil_attachment, rga::read_write, OGL_layout_attachment,
				gfx_texusage_render_target);
		else
			add_resource_descriptor(m_desc.stencil_attachment, rga::sampled, OGL_layout_shader_read,
				gfx_texusage_sampler);
	}

	add_list(*this, m_desc.sampled_images, rga::sampled, OGL_layout_shader_read, gfx_texusage_sampler);
	add_buffers_and_data(*this, m_desc);
}

std::unique_ptr<OGL_graph_node> OGL_graph_builder_render_node::build_node(OGL_graph_resources* resources,
	const OGL_graph_builder_utilities* builder) const
{
	OGL_render_pass_graph_node_descriptor pass;
	gfx_rendering_info& info = pass.rendering_info;
	info.y_direction = m_desc.y_direction;
	info.rendering_param = m_desc.rendering_param;
	info.rendering_param_64 = m_desc.rendering_param_64;

	for (unsigned i = 0; i < gfx_max_color_attachments; ++i)
	{
		const uint32_t id = m_desc.color_attachments[i];
		pass.attachment_ids[i] = id;
		// The empty id has already been stored, so it marks the end of the colour attachments in
		// attachment_ids.
		if (id == OGL_resource_none)
			break;
		prepare_attachment(info.color[i], this, id, builder);
	}
	// Depth and stencil follow the colour slots at fixed positions, however many colour slots are
	// in use.
	pass.attachment_ids[gfx_max_color_attachments] = m_desc.depth_attachment;
	pass.attachment_ids[gfx_max_color_attachments + 1] = m_desc.stencil_attachment;

	if (m_desc.depth_attachment != OGL_resource_none)
	{
		prepare_attachment(info.depth, this, m_desc.depth_attachment, builder);
		info.depth_read_only = m_desc.depth_sampled;
		// With no stencil attachment named, the stencil slot takes the same actions and clear
		// value as the depth image.
		if (m_desc.stencil_attachment == OGL_resource_none)
			prepare_attachment(info.stencil, this, m_desc.depth_attachment, builder);
	}
	if (m_desc.stencil_attachment != OGL_resource_none)
	{
		prepare_attachment(info.stencil, this, m_desc.stencil_attachment, builder);
		info.stencil_read_only = m_desc.stencil_sampled;
	}
	return std::make_unique<OGL_render_pass_graph_node>(build_node_descriptor(resources), pass);
}

gfx_render_pass_desc OGL_graph_builder_render_node::build_render_pass_desc(const OGL_graph_builder* builder) const
{
	gfx_render_pass_desc rp;
	rp.sample_count = 1;
	rp.y_direction = 1;
	for (unsigned i = 0; i < gfx_max_color_attachments; ++i)
	{
		const uint32_t id = m_desc.color_attachments[i];
		if (id == OGL_resource_none)
			continue;
		// The last attachment visited sets the sample count, and depth or stencil comes after
		// colour, so the result describes the whole pass only if its attachments agree.
		const OGL_image_desc d = builder->get_image_descriptor(id);
		rp.color[i].format = d.format;
		rp.sample_count = d.sample_count;
	}
	if (m_desc.depth_attachment != OGL_resource_none)
	{
		const OGL_image_desc d = builder->get_image_descriptor(m_desc.depth_attachment);
		rp.depth.format = d.format;
		rp.sample_count = d.sample_count;
		rp.depth_read_only = m_desc.depth_sampled;
		if (m_desc.stencil_attachment != OGL_resource_none)
			rp.stencil_read_only = m_desc.stencil_sampled;
	}
	else if (m_desc.stencil_attachment != OGL_resource_none)
	{
		// A stencil-only pass puts its format in the depth slot, which serves for depth and
		// stencil alike.
		const OGL_image_desc d = builder->get_image_descriptor(m_desc.stencil_attachment);
		rp.depth.format = d.format;
		rp.sample_count = d.sample_count;
		rp.depth_read_only = m_desc.stencil_sampled;
	}
	rp.y_direction = m_desc.y_direction;
	return rp;
}

OGL_graph_builder_compute_node::OGL_graph_builder_compute_node(const OGL_graph_compute_pass_descriptor& desc,
	OGL_graph_node_control_block::record_fn&& record, uint32_t id, std::string name)
	: OGL_graph_builder_node(OGL_graph_node_type::compute_pass, std::move(record), id, std::move(name)), m_desc(desc)
{
	// An image may appear in only one of these four lists, as each pairs a different access or
	// layout. One that is both read and written as storage goes in storage_images_read_write, not
	// in the read and write lists together.
	add_list(*this, m_desc.sampled_images, rga::sampled, OGL_layout_shader_read, gfx_texusage_sampler);
	// Storage access needs the general layout: after a clear or a render pass the shader-read
	// layout would be chosen, which a storage image can't be read in.
	add_list(*this, m_desc.storage_images_read, rga::read, OGL_layout_general,
		gfx_texusage_sampler | gfx_texusage_storage_image);
	add_list(*this, m_desc.storage_images_read_write, rga::read_write, OGL_layout_general,
		gfx_texusage_sampler | gfx_texusage_storage_image);
	add_list(*this, m_desc.storage_images_write, rga::write, OGL_layout_general, gfx_texusage_storage_image);
	add_buffers_and_data(*this, m_desc);
}

std::unique_ptr<OGL_graph_node> OGL_graph_builder_compute_node::build_node(OGL_graph_resources* resources,
	const OGL_graph_builder_utilities*) const
{
	return std::make_unique<OGL_compute_pass_graph_node>(build_node_descriptor(resources));
}

OGL_graph_builder_custom_node::OGL_graph_builder_custom_node(const OGL_graph_custom_pass_descriptor& desc,
	OGL_graph_node_control_block::record_fn&& record, uint32_t id, std::string name)
	: OGL_graph_builder_node(OGL_graph_node_type::custom_pass, std::move(record), id, std::move(name)), m_desc(desc)
{
	// Usage 0 means the custom pass adds no usage bits for its images; those come from the other
	// nodes that use them.
	add_list(*this, m_desc.sampled_images, rga::sampled, OGL_layout_shader_read, 0);
	add_list(*this, m_desc.unmanaged_images, rga::unmanaged_write, OGL_layout_shader_read_or_general, 0);
	add_buffers_and_data(*this, m_desc);
}

std::unique_ptr<OGL_graph_node> OGL_graph_builder_custom_node::build_node(OGL_graph_resources* resources,
	const OGL_graph_builder_utilities*) const
{
	return std::make_unique<OGL_custom_pass_graph_node>(build_node_descriptor(resources));
}

namespace {

// The async kinds hand on neither their control block nor a table; they end the command buffer.
OGL_graph_node_descriptor async_descriptor(const OGL_graph_builder_node& node)
{
	OGL_graph_node_descriptor d;
	d.id = node.get_id();
	d.name = node.get_name();
	// An empty function keeps execute callable. As the node's own control block is not copied, a
	// predicate set on an async node is not carried over.
	d.control_block.execute = [](gfx_command_buffer*, const OGL_graph_resource_table*) {};
	d.execute_result = 1;
	return d;
}

} // namespace

OGL_graph_builder_async_task_node::OGL_graph_builder_async_task_node(uint32_t id, std::string name)
	: OGL_graph_builder_node(OGL_graph_node_type::async_task,
		  [](gfx_command_buffer*, const OGL_graph_resource_table*) {}, id, std::move(name))
{
}

std::unique_ptr<OGL_graph_node> OGL_graph_builder_async_task_node::build_node(OGL_graph_resources*,
	const OGL_graph_builder_utilities*) const
{
	// Takes the tasks listed at this moment, so m_tasks has to be filled before the graph is
	// built.
	return std::make_unique<OGL_async_task_node>(async_descriptor(*this), m_tasks);
}

OGL_graph_builder_signal_async_task_node::OGL_graph_builder_signal_async_task_node(uint32_t id, std::string name)
	: OGL_graph_builder_node(OGL_graph_node_type::signal_async_task,
		  [](gfx_command_buffer*, const OGL_graph_resource_table*) {}, id, std::move(name))
{
}

std::unique_ptr<OGL_graph_node> OGL_graph_builder_signal_async_task_node::build_node(OGL_graph_resources*,
	const OGL_graph_builder_utilities*) const
{
	// As with the tasks above, categories added to m_categories after this call do not reach the
	// executable node.
	return std::make_unique<OGL_execute_async_task_node>(async_descriptor(*this), m_categories);
}
