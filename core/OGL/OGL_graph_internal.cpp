/*
 * Holds the resources of a built render graph and runs its nodes against them. OGL_graph_resources
 * maps ids to entries, and begin must run ahead of an execution to reset the layout and phases
 * that the nodes' tables then track. For a node, want_execute gives the number of runs, setup
 * issues barriers and calls the setup callback, execute records the commands, and teardown calls
 * the last callback. Nodes look images up by id through their table at execution time, so a
 * virtual image can receive its real image after the graph is built.
 */
#include "core/OGL/OGL_graph_internal.h"

#include <utility>

#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_async_compute.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_sampler.h"
#include "core/types/assert.h"
#include "core/types/log.h"

namespace {

// What a virtual image's placeholder starts from.
gfx_texture_desc null_texture_desc()
{
	gfx_texture_desc desc;
	desc.type = gfx_texture_type_2d;
	desc.format = gfx_render_surface_format::none;
	desc.usage = gfx_texusage_sampler;
	desc.width = 1;
	desc.height = 1;
	desc.depth = 1;
	desc.layers = 1;
	desc.mipmapped = 0;
	desc.samples = 1;
	return desc;
}

} // namespace

bool OGL_format_has_stencil(gfx_render_surface_format format)
{
	// The render pass relies on this to reuse a depth image for stencil, so a further format with
	// a stencil part has to be listed here.
	switch (format)
	{
	case gfx_render_surface_format::depth24_stencil8:
	case gfx_render_surface_format::depth32f_stencil8:
	case gfx_render_surface_format::stencil8:
	case gfx_render_surface_format::x24_stencil8:
	case gfx_render_surface_format::x32_stencil8:
		return true;
	default:
		return false;
	}
}

// ---- OGL_graph_data_resource ----

OGL_graph_data_resource::OGL_graph_data_resource(void* d, std::function<void()>&& del)
	: data(d), deleter(std::move(del))
{
	GFX_ASSERT_MSG(data == nullptr || deleter, "%s", "Render graph data needs a deleter");
}

// A moved-from std::function is left in an unspecified state, so the source's deleter is cleared
// by hand; with its data null, the source's destructor frees nothing.
OGL_graph_data_resource::OGL_graph_data_resource(OGL_graph_data_resource&& o) noexcept
	: data(std::exchange(o.data, nullptr)), deleter(std::move(o.deleter))
{
	o.deleter = nullptr;
}

OGL_graph_data_resource& OGL_graph_data_resource::operator=(OGL_graph_data_resource&& o) noexcept
{
	// Moving onto itself would otherwise free the data and then keep nothing.
	if (this != &o)
	{
		free();
		data = std::exchange(o.data, nullptr);
		deleter = std::move(o.deleter);
		o.deleter = nullptr;
	}
	return *this;
}

void OGL_graph_data_resource::free()
{
	// The deleter gets no argument and must know what to free by itself. It is not called for null
	// data. data is cleared before the call, so a nested call to free does not run the deleter
	// twice.
	if (data)
	{
		GFX_ASSERT_MSG(deleter, "%s", "Render graph data needs a deleter");
		data = nullptr;
		deleter();
	}
	deleter = nullptr;
}

// ---- OGL_graph_resources ----

void OGL_graph_resources::replace(uint32_t id, OGL_graph_resource_entry&& entry)
{
	// The old entry goes first: its objects are released and its data freed.
	m_entries.erase(id);
	// emplace leaves an existing key untouched, so the new entry is stored only because the old
	// one was erased.
	m_entries.emplace(id, std::move(entry));
}

void OGL_graph_resources::set_image(uint32_t id, gfx_bindable_image* image, const std::string& name)
{
	GFX_ASSERT(image);
	OGL_graph_resource_entry entry;
	entry.name = name;
	entry.type = OGL_graph_resource_type::image;
	entry.image.reset(image);
	entry.has_image = true;
	replace(id, std::move(entry));
}

void OGL_graph_resources::set_mip_tree(uint32_t id, gfx_texture_mip_tree* mip_tree, const std::string& name)
{
	GFX_ASSERT(mip_tree);
	// has_image stays false here, as it does for buffers and data, so get_image on the node's
	// table rejects such an id.
	OGL_graph_resource_entry entry;
	entry.name = name;
	entry.type = OGL_graph_resource_type::mip_tree;
	entry.mip_tree.reset(mip_tree);
	replace(id, std::move(entry));
}

void OGL_graph_resources::set_virtual_image(uint32_t id, const OGL_virtual_image_desc& desc, const std::string& name)
{
	gfx_logical_device* device = gfx_logical_device::get_tls_device();
	GFX_ASSERT_MSG(device != nullptr, "%s", "A virtual image's placeholder needs the calling thread's device");
	// The placeholder takes over only format and type from the description; its size stays 1 by 1,
	// and the full description is kept in virtual_desc.
	gfx_texture_desc placeholder = null_texture_desc();
	placeholder.format = desc.format;
	placeholder.type = desc.image_type;
	placeholder.usage = 0;

	OGL_graph_resource_entry entry;
	entry.name = name;
	entry.type = OGL_graph_resource_type::virtual_image;
	entry.virtual_desc = desc;
	entry.image =
		device->create_texture_with_desc(placeholder, gfx_null_sampler_desc, "Graph placeholder", nullptr, true);
	entry.has_image = false;
	replace(id, std::move(entry));
}

void OGL_graph_resources::set_buffer(uint32_t id, gfx_buffer_static* buffer, const std::string& name)
{
	GFX_ASSERT(buffer);
	OGL_graph_resource_entry entry;
	entry.name = name;
	entry.type = OGL_graph_resource_type::buffer;
	entry.buffer.reset(buffer);
	replace(id, std::move(entry));
}

void OGL_graph_resources::set_data(uint32_t id, void* data, std::function<void()>&& deleter, const std::string& name)
{
	GFX_ASSERT_MSG(data == nullptr || deleter, "Data resource %s has no deleter", name.c_str());
	OGL_graph_resource_entry entry;
	entry.name = name;
	entry.type = OGL_graph_resource_type::data;
	entry.data = OGL_graph_data_resource(data, std::move(deleter));
	replace(id, std::move(entry));
}

void OGL_graph_resources::update_virtual_image(uint32_t id, gfx_bindable_image* image)
{
	GFX_ASSERT(image);
	OGL_graph_resource_entry& entry = m_entries[id];
	entry.image.reset(image);
	// Nothing is known yet about the new image's layout, so the one tracked for the previous image
	// must not carry over.
	entry.layout = OGL_layout_undefined;
	entry.has_image = true;
}

OGL_graph_resource_entry* OGL_graph_resources::get_resource(uint32_t id)
{
	// Map entries keep their address while others are added, so the pointer holds until this id is
	// set again, which erases the entry.
	auto it = m_entries.find(id);
	GFX_ASSERT_MSG(it != m_entries.end(), "Render graph resource %u has no entry", id);
	return &it->second;
}

void OGL_graph_resources::begin()
{
	bool preflight_failed = false;
	for (auto& [id, entry] : m_entries)
	{
		// With both phases at 0, the first use in an execution passes the table's write_phase >=
		// barrier_phase test and gets a barrier.
		entry.layout = OGL_layout_undefined;
		entry.barrier_phase = 0;
		entry.write_phase = 0;
		const bool is_image =
			entry.type == OGL_graph_resource_type::image || entry.type == OGL_graph_resource_type::virtual_image;
		// A virtual image still on its placeholder is passed over here; the table's update checks
		// it if a node uses it.
		if (is_image && entry.has_image && !entry.image->has_storage())
		{
			skyvane_log_write(LOG_ERROR, "DAG", "Render graph image %s has no storage and is incomplete!",
				entry.name.c_str());
			preflight_failed = true;
		}
	}
	YQ_ASSERT_MSG(preflight_failed == false, "Render graph pre-flight failed validation");
}

// ---- executable nodes ----

OGL_graph_node::OGL_graph_node(OGL_graph_node_descriptor&& desc, OGL_graph_node_type type)
	: m_id(desc.id), m_control_block(std::move(desc.control_block)), m_resource_table(std::move(desc.resource_table)),
	  m_name(std::move(desc.name)), m_type(type), m_execute_result(desc.execute_result)
{
}

OGL_graph_node::~OGL_graph_node()
{
	// Members are destroyed in reverse order of declaration, which would release the hooks before
	// the children and the table. Clearing them by hand gives the order the header promises.
	for (std::unique_ptr<OGL_graph_node>& child : m_children)
		child.reset();
	m_resource_table.reset();
	while (!m_pipeline_hooks.empty())
		m_pipeline_hooks.pop_back();
}

uint32_t OGL_graph_node::want_execute()
{
	// The predicate comes first, so execute_count is not called for a node that is switched off.
	// Without either callback the node runs once; the count itself may also be 0.
	if (m_control_block.predicate && !m_control_block.predicate())
		return 0;
	if (!m_control_block.execute_count)
		return 1;
	return m_control_block.execute_count(m_resource_table.get());
}

void OGL_graph_node::run_record_callback(gfx_command_buffer* cb)
{
	// An empty callback throws bad_function_call when called; the log names the node first.
	if (!m_control_block.execute)
		skyvane_log_write(LOG_ERROR, "DAG", "Render graph node %s has no record callback\n", m_name.c_str());
	m_control_block.execute(cb, m_resource_table.get());
}

uint32_t OGL_graph_node::execute(gfx_command_buffer* cb)
{
	run_record_callback(cb);
	return m_execute_result;
}

void OGL_graph_node::setup(gfx_command_buffer* cb)
{
	// The phase is id + 1 so that node 0 records phase 1 and is not mistaken for 0, which means
	// never. A node may have no table, and then no barriers are issued.
	if (m_resource_table)
		m_resource_table->update(cb, m_id + 1, m_name);
	if (m_control_block.setup)
		m_control_block.setup(cb, m_resource_table.get());
}

void OGL_graph_node::teardown(gfx_command_buffer* cb)
{
	if (m_control_block.teardown)
		m_control_block.teardown(cb, m_resource_table.get());
}

void OGL_graph_node::add_child(OGL_graph_node* child)
{
	// The parent pointer is a plain back link, while the unique_ptr in m_children owns the child.
	// Adding one child twice would delete it twice.
	child->m_parent = this;
	m_children.emplace_back(child);
}

void OGL_graph_node::set_pipeline_hooks(OGL_pipeline_hook_list&& hooks)
{
	// Old registrations are released from the last to the first, as in the destructor; the move
	// assignment alone would not promise that order.
	while (!m_pipeline_hooks.empty())
		m_pipeline_hooks.pop_back();
	m_pipeline_hooks = std::move(hooks);
}

uint32_t OGL_clear_attachment_graph_node::execute(gfx_command_buffer* cb)
{
	// Clears need no record callback; the values were fixed when the node was created.
	for (const entry& e : m_entries)
	{
		gfx_bindable_image* image = m_resource_table->get_image(e.image);
		cb->clear_image(image, e.value.color[0], e.value.color[1], e.value.color[2], e.value.color[3]);
	}
	return 0;
}

uint32_t OGL_render_pass_graph_node::execute(gfx_command_buffer* cb)
{
	// Images are filled into a copy, so m_pass stays unchanged and the next execution looks them
	// up afresh.
	gfx_rendering_info info = m_pass.rendering_info;
	for (unsigned i = 0; i < gfx_max_color_attachments; ++i)
	{
		const uint32_t id = m_pass.attachment_ids[i];
		// Colour attachments must be packed from slot 0: with ids in slots 0 and 2 only, the loop
		// stops at slot 1 and slot 2 gets no image.
		if (id == OGL_resource_none)
			break;
		info.color[i].image = m_resource_table->get_image(id);
	}
	const uint32_t depth = m_pass.attachment_ids[gfx_max_color_attachments];
	const uint32_t stencil = m_pass.attachment_ids[gfx_max_color_attachments + 1];
	if (depth != OGL_resource_none)
		info.depth.image = m_resource_table->get_image(depth);
	// A pass without its own stencil id uses the depth image for both when its format has stencil,
	// as with depth24_stencil8.
	if (stencil != OGL_resource_none)
		info.stencil.image = m_resource_table->get_image(stencil);
	else if (depth != OGL_resource_none && OGL_format_has_stencil(info.depth.image->get_desc().format))
		info.stencil.image = info.depth.image;

	cb->begin_rendering(info, m_name.c_str());
	run_record_callback(cb);
	cb->end_rendering();
	return m_execute_result;
}

uint32_t OGL_compute_pass_graph_node::execute(gfx_command_buffer* cb)
{
	// The flag, marker and begin command are undone below in reverse order, so the callback's
	// commands lie inside all three.
	cb->set_in_compute_pass(true);
	cb->push_marker(m_name);
	gfx_command_begin_compute_pass begin{};
	begin.opcode = gfx_op_begin_compute_pass;
	begin.name.set(m_name);
	cb->encode_command(begin, sizeof(begin));

	run_record_callback(cb);
	const uint32_t result = m_execute_result;

	gfx_command_end_compute_pass end{};
	end.opcode = gfx_op_end_compute_pass;
	cb->encode_command(end, sizeof(end));
	cb->pop_marker();
	cb->set_in_compute_pass(false);
	return result;
}

uint32_t OGL_async_task_node::execute(gfx_command_buffer* cb)
{
	gfx_logical_device* device = gfx_logical_device::get_tls_device();
	GFX_ASSERT_MSG(device != nullptr, "%s", "Waiting for async compute needs the calling thread's device");
	bool waited = false;
	// Tasks that are not queued are passed over; if none is queued the result is 0 and the command
	// buffer carries on.
	for (gfx_async_compute_task* task : m_tasks)
		if (task->is_queued())
		{
			device->wait_for_task(task, cb);
			waited = true;
		}
	return waited ? 1 : 0;
}

uint32_t OGL_execute_async_task_node::execute(gfx_command_buffer* cb)
{
	gfx_logical_device* device = gfx_logical_device::get_tls_device();
	GFX_ASSERT_MSG(device != nullptr, "%s", "Running async compute needs the calling thread's device");
	// This node shares the type async_task with the waiting node, but always returns 0 and so does
	// not end the command buffer.
	for (uint32_t category : m_categories)
		device->run_tasks(category, cb, 0xFFFFFFFFu);
	return 0;
}
