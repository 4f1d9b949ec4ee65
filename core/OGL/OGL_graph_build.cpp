// OGL_graph_builder::build: lifetimes and usage of every used resource, memory (own or aliased),
// the resource set, the executable nodes and subgraphs, and the render passes of render nodes.
#include <cstdio>
#include <map>
#include <set>
#include <unordered_map>

#include "core/OGL/OGL_graph.h"
#include "core/OGL/OGL_graph_builder.h"
#include "core/OGL/OGL_graph_builder_internal.h"
#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_framebuffer_attachment.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_render_pass.h"
#include "core/thread/UTL_drain.h"

// A used resource's lifetime (node ids, inclusive) and the usage all its uses need.
struct OGL_graph_builder::resource_usage
{
	uint32_t first_node;
	uint32_t last_node;
	gfx_texture_usage usage;
};

// The working state of one build.
struct OGL_graph_builder::build_state
{
	typedef std::vector<std::pair<gfx_object_handle<gfx_render_pass>, std::string>> offscreen_passes;

	build_state(OGL_graph_flags f, UTL_continuation_group* g, gfx_memory_pool p) : flags(f), group(g), pool(p) {}

	const OGL_graph_flags flags;
	UTL_continuation_group* const group;
	const gfx_memory_pool pool;
	std::unique_ptr<OGL_graph_debug_data> debug;
	std::map<uint32_t, resource_usage> usages;  // by ascending resource id
	std::set<uint32_t> visited;					 // by the node being analysed
	bool failed_validation = false;
	gfx_logical_device* device = nullptr;
	gfx_aliasing_storage_view_desc aliasing;
	gfx_object_handle<gfx_storage_provider> provider;
	gfx_object_handle<gfx_aliasing_storage_view> aliased;
	std::unique_ptr<OGL_graph_resources> resources;
	std::map<uint32_t, offscreen_passes> offscreen;  // by category, passes in node order
	std::vector<std::unique_ptr<OGL_graph_subgraph>> subgraphs;
};

namespace {

OGL_offscreen_registrar& OGL_offscreen_registrar_slot()
{
	static OGL_offscreen_registrar registrar;
	return registrar;
}

} // namespace

void OGL_set_offscreen_registrar(OGL_offscreen_registrar&& registrar)
{
	OGL_offscreen_registrar_slot() = std::move(registrar);
}

OGL_graph* OGL_graph_builder::build(OGL_graph_flags flags, UTL_continuation_group* group, gfx_memory_pool pool)
{
	GFX_ASSERT_MSG(!m_nodes.empty(), "No nodes when building the graph. What are you trying to build here?");
	// Data and render-pass callbacks were handed to the first graph.
	GFX_ASSERT_MSG(!m_built, "A graph builder builds only once");
	m_built = true;

	build_state state(flags, group, pool);
	start_debug_record(state);
	analyse_usage(state);
	place_memory(state);
	commit_memory(state);
	fill_resource_set(state);
	build_executable_nodes(state);
	register_offscreen_passes(state);
	return finish_build(state);
}

void OGL_graph_builder::start_debug_record(build_state& state) const
{
	if (!(state.flags & OGL_graph_flag_debug))
		return;
	state.debug = std::make_unique<OGL_graph_debug_data>();
	for (const subgraph_descriptor& sg : m_subgraphs)
	{
		state.debug->add_subgraph(sg.id, sg.name);
		for (const OGL_graph_builder_node* n : sg.nodes)
			state.debug->add_node(n->get_id(), n->get_parent() ? n->get_parent()->get_id() : OGL_node_none, sg.id,
				n->get_name(), n->get_type());
	}
}

// Every node in id order presents its uses; each use extends the resource's lifetime and usage.
void OGL_graph_builder::analyse_usage(build_state& state)
{
	for (OGL_graph_builder_node* node : m_nodes)
	{
		state.visited.clear();
		node->iterate_resources([&](uint32_t resource, gfx_texture_usage usage, OGL_graph_resource_access access) {
			visit_resource(state, node, resource, usage, access);
		});
	}
}

// One use of a resource by node; a use of an image is a use of its views and mip trees too, and a
// use of a view one of its parent.
void OGL_graph_builder::visit_resource(build_state& state, OGL_graph_builder_node* node, uint32_t resource,
	gfx_texture_usage usage, OGL_graph_resource_access access)
{
	typedef resource_type rt;
	if (resource == OGL_resource_none)
		return;
	if (!state.visited.insert(resource).second)
	{
		record_usage(state, node, resource, usage);
		return;
	}
	resource_descriptor* d = m_resources.at(resource);
	if (state.debug)
	{
		const bool child = d->type == rt::image_view || d->type == rt::mip_tree;
		const resource_descriptor* shown = child ? m_resources.at(d->parent) : d;
		OGL_graph_resource_type type = OGL_graph_resource_type::image;
		if (d->type == rt::mip_tree)
			type = OGL_graph_resource_type::mip_tree;
		else if (d->type == rt::buffer)
			type = OGL_graph_resource_type::buffer;
		else if (d->type == rt::data)
			type = OGL_graph_resource_type::data;
		state.debug->add_resource(shown->id, shown->name, type);
	}
	usage |= d->required_usage;
	if (d->type == rt::image || d->type == rt::imported_image)
	{
		for (const resource_descriptor* v : m_resources)
			if ((v->type == rt::image_view || v->type == rt::mip_tree) && v->parent == resource)
			{
				node->add_image_view(v->id, resource);
				visit_resource(state, node, v->id, 0, access);
			}
	}
	else if (d->type == rt::image_view || d->type == rt::mip_tree)
	{
		node->add_image_view(resource, d->parent);
		visit_resource(state, node, d->parent, usage, access);
	}
	if (state.debug)
		state.debug->add_node_resource(node->get_id(), resource);
	check_earlier_users(state, node, resource, *d);
	record_usage(state, node, resource, usage);
}

// Walks back through the node's subgraph to the nearest earlier writer of the resource (the
// dependency the debug record shows); clears are validated against the nodes on the way.
// Problems are printed to standard output, all of them before the build's one assertion.
void OGL_graph_builder::check_earlier_users(build_state& state, const OGL_graph_builder_node* node, uint32_t resource,
	const resource_descriptor& d) const
{
	const uint32_t node_id = node->get_id();
	for (auto it = m_nodes.rbegin(); it != m_nodes.rend(); ++it)
	{
		const OGL_graph_builder_node* e = *it;
		if (e->get_id() >= node_id || e->get_graph() != node->get_graph())
			continue;
		const OGL_graph_resource_access a = e->get_resource_access(resource);
		if (node->get_type() == OGL_graph_node_type::clear && a != OGL_graph_resource_access::none &&
			a != OGL_graph_resource_access::unmanaged_write)
		{
			if (node->has_predicate() != e->has_predicate())
			{
				std::printf("Image %s is cleared by two nodes (%s and %s), but one of them doesn't have a predicate",
					d.name.c_str(), node->get_name().c_str(), e->get_name().c_str());
				std::fflush(stdout);
				state.failed_validation = true;
			}
			if (!node->has_predicate() && d.type != resource_type::imported_image)
			{
				std::printf("Clear node %s is clearing image %s, but that image was already in use previously at %s\n",
					node->get_name().c_str(), d.name.c_str(), e->get_name().c_str());
				std::fflush(stdout);
				state.failed_validation = true;
			}
		}
		if (OGL_access_writes(a))
		{
			if (state.debug)
				state.debug->add_node_dependency(node_id, e->get_id(), resource, a);
			break;
		}
	}
}

void OGL_graph_builder::record_usage(build_state& state, const OGL_graph_builder_node* node, uint32_t resource,
	gfx_texture_usage usage)
{
	const uint32_t node_id = node->get_id();
	auto it = state.usages.find(resource);
	if (it == state.usages.end())
		state.usages.emplace(resource, resource_usage{node_id, node_id, usage});
	else
	{
		it->second.usage |= usage;
		it->second.last_node = node_id;
	}
}

// Transient images and buffers get memory of their own, or a place in the aliased block for the
// nodes that use them; imported images must already allow every usage the graph needs.
void OGL_graph_builder::place_memory(build_state& state)
{
	typedef resource_type rt;
	gfx_logical_device* device = gfx_logical_device::get_tls_device();
	GFX_ASSERT_MSG(device, "Render graph built on a thread without a device");
	state.device = device;
	state.provider = device->create_storage_provider();
	gfx_aliasing_storage_view_desc& aliasing = state.aliasing;
	for (const auto& [resource, u] : state.usages)
	{
		resource_descriptor* d = m_resources[resource];
		const bool own = (state.flags & OGL_graph_flag_no_aliasing) || requires_resource_to_be_kept_alive(resource);
		if (d->type == rt::image)
		{
			gfx_texture_desc desc;
			desc.type = d->image_desc.image_type;
			desc.format = d->image_desc.format;
			desc.width = int32_t(d->image_desc.width);
			desc.height = int32_t(d->image_desc.height);
			desc.depth = int32_t(d->image_desc.depth);
			desc.layers = d->image_desc.layer_count;
			desc.samples = d->image_desc.sample_count;
			desc.mipmapped = d->image_desc.mipmapped ? 1 : 0;
			desc.usage = u.usage;
			desc.pool = state.pool;
			if (own)
				d->image =
					device->create_texture_with_desc(desc, d->image_desc.sampler, d->name, state.provider.get(), true);
			else
			{
				d->placement_tag = aliasing.add_texture(desc, d->image_desc.sampler, d->name);
				aliasing.set_object_phase(d->placement_tag, u.first_node, u.last_node);
			}
		}
		else if (d->type == rt::buffer)
		{
			if (own)
			{
				d->buffer = device->create_buffer(d->buffer_size, d->buffer_usage, state.pool, d->name,
					gfx_allocation_behavior(0));
				d->buffer->provide_storage();
			}
			else
			{
				d->placement_tag = aliasing.add_buffer(d->buffer_size, d->buffer_usage, d->name);
				aliasing.set_object_phase(d->placement_tag, u.first_node, u.last_node);
			}
		}
		else if (d->type == rt::imported_image)
			check_imported_usage(*d, u);
	}
	if (!aliasing.m_objects.empty())
		state.aliased = device->create_aliasing_storage_with_desc(aliasing, state.provider.get(),
			"Render Graph Resources");
}

void OGL_graph_builder::check_imported_usage(const resource_descriptor& d, const resource_usage& usage)
{
	const gfx_texture_usage supported_usage = d.image->get_desc().usage;
	if ((usage.usage & ~supported_usage) != 0)
	{
		std::printf("Image %s requires usage '%s' based on usage inside of the render graph, but only supports '%s'!\n",
			d.name.c_str(), gfx_texture_usage_to_string(usage.usage).c_str(),
			gfx_texture_usage_to_string(supported_usage).c_str());
		std::fflush(stdout);
		GFX_ASSERT_MSG(supported_usage == usage.usage,
			"Imported image doesn't support all of the usage flag required by the render graph!");
	}
}

// Commits the memory and waits until everything has it.
void OGL_graph_builder::commit_memory(build_state& state)
{
	{
		UTL_counted_handle<UTL_continuation_group> wait = UTL_continuation_group::create();
		state.provider->commit();
		state.provider->add_continuation(UTL_continuation(wait));
		UTL_drain_until_group_done_and_release(std::move(wait));
	}
	state.provider.reset();
	m_aliasing_storage = state.aliased;
}

// The image a view or the resource set takes for an image resource: its place in the aliased
// block, or its own. A view declared over a view gets the view made for that one (made first, its
// id being lower), which the view and mip-tree makers then refuse by name.
gfx_bindable_image* OGL_graph_builder::bindable_image(const build_state& state, uint32_t resource) const
{
	typedef resource_type rt;
	resource_descriptor* d = m_resources[resource];
	if (d->type == rt::virtual_image)
		GFX_ABORT("get_bindable_image() called with a virtual resource. This can't work!");
	if (d->type != rt::image && d->type != rt::imported_image && d->type != rt::image_view)
		GFX_ABORT("get_bindable_image() called with an invalid resource!");
	if (d->type == rt::image && d->placement_tag != 0xFFFFFFFFu)
		return state.aliased->get_texture_promise_no_use(d->placement_tag);
	return d->image.get();
}

// The debug record's place of an object in the aliased block.
void OGL_graph_builder::record_position(const build_state& state, uint32_t resource, uint32_t tag)
{
	if (state.debug)
		state.debug->set_resource_position(resource, state.aliased->get_object_offset(tag),
			state.aliased->get_object_size(tag), state.aliased->get_object_range(tag));
}

// Every used resource enters the graph's resource set; views and mip trees are made here, and
// data passes to the graph.
void OGL_graph_builder::fill_resource_set(build_state& state)
{
	typedef resource_type rt;
	state.resources = std::make_unique<OGL_graph_resources>();
	OGL_graph_resources* resources = state.resources.get();
	for (const auto& [resource, u] : state.usages)
	{
		resource_descriptor* d = m_resources[resource];
		switch (d->type)
		{
		case rt::image:
		case rt::imported_image:
			if (d->type == rt::image && d->placement_tag != 0xFFFFFFFFu)
				record_position(state, resource, d->placement_tag);
			resources->set_image(resource, bindable_image(state, resource), d->name);
			break;
		case rt::virtual_image:
			resources->set_virtual_image(resource, d->virtual_desc, d->name);
			break;
		case rt::image_view:
			make_image_view(*d, bindable_image(state, d->parent), u.usage);
			resources->set_image(resource, d->image.get(), d->name);
			break;
		case rt::mip_tree:
			make_mip_tree(*d, bindable_image(state, d->parent), u.usage);
			resources->set_mip_tree(resource, d->mip_tree.get(), d->name);
			break;
		case rt::buffer:
			if (d->placement_tag == 0xFFFFFFFFu)
				resources->set_buffer(resource, d->buffer.get(), d->name);
			else
			{
				record_position(state, resource, d->placement_tag);
				resources->set_buffer(resource, state.aliased->get_buffer_promise_no_use(d->placement_tag), d->name);
			}
			break;
		case rt::data:
		{
			resource_descriptor* descriptor = d;
			GFX_ASSERT(descriptor->data);
			resources->set_data(resource, descriptor->data, std::move(descriptor->data_deleter), descriptor->name);
			descriptor->data = nullptr;
			descriptor->data_deleter = nullptr;
			break;
		}
		}
	}
}

void OGL_graph_builder::make_image_view(resource_descriptor& d, gfx_bindable_image* p, gfx_texture_usage usage)
{
	const OGL_image_view_desc& v = d.view_desc;
	if (p->get_image_type() == gfx_image_type_texture_view)
		GFX_ABORT("Can't build a texture view from a texture view!");
	if (p->get_image_type() == gfx_image_type_texture)
		d.image = static_cast<gfx_texture*>(p)->create_texture_view(v.format, v.channel_mapping, v.first_mip,
			v.mip_count, v.first_layer, v.layer_count, v.keep_array_type, usage);
	else if (p->get_image_type() == gfx_image_type_framebuffer_attachment)
		d.image = static_cast<gfx_framebuffer_attachment*>(p)->create_texture_view(v.format, v.channel_mapping,
			v.first_mip, v.mip_count, v.first_layer, v.layer_count, v.keep_array_type, usage);
}

void OGL_graph_builder::make_mip_tree(resource_descriptor& d, gfx_bindable_image* p, gfx_texture_usage usage)
{
	OGL_image_view_desc v = d.view_desc;
	// A tree's views are made one level at a time and need the format spelled out.
	if (v.format == gfx_render_surface_format::none)
		v.format = p->get_desc().format;
	if (p->get_image_type() == gfx_image_type_texture)
		d.mip_tree = gfx_object_handle<gfx_texture_mip_tree>::adopt(new gfx_texture_mip_tree(
			static_cast<gfx_texture*>(p), v.format, v.channel_mapping, v.first_layer, v.layer_count,
			v.keep_array_type, usage));
	else if (p->get_image_type() == gfx_image_type_framebuffer_attachment)
		d.mip_tree = gfx_object_handle<gfx_texture_mip_tree>::adopt(
			new gfx_texture_mip_tree(static_cast<gfx_framebuffer_attachment*>(p), v.format, v.channel_mapping,
				v.first_layer, v.layer_count, v.keep_array_type, usage));
	else if (p->get_image_type() == gfx_image_type_texture_view)
		GFX_ABORT("Can't build a miptree view from a texture view!");
}

// One executable node per builder node (children under their parent's) and one subgraph per
// declared subgraph; render nodes that need it get their render pass.
void OGL_graph_builder::build_executable_nodes(build_state& state)
{
	std::unordered_map<const OGL_graph_builder_node*, OGL_graph_node*> node_map;
	for (subgraph_descriptor& sg : m_subgraphs)
	{
		std::vector<std::unique_ptr<OGL_graph_node>> top;
		for (OGL_graph_builder_node* n : sg.nodes)
		{
			std::unique_ptr<OGL_graph_node> x = n->build_node(state.resources.get(), this);
			if (!x)
				continue;
			OGL_graph_node* raw = x.get();
			if (n->get_parent())
			{
				auto iterator = node_map.find(n->get_parent());
				GFX_ASSERT_MSG(iterator != node_map.end(), "Couldn't find parent for node!");
				iterator->second->add_child(x.release());
			}
			else
				top.push_back(std::move(x));
			node_map[n] = raw;
			if (n->get_type() == OGL_graph_node_type::render_pass)
				make_render_pass(state, static_cast<OGL_graph_builder_render_node*>(n), raw);
		}
		state.subgraphs.push_back(std::make_unique<OGL_graph_subgraph>(sg.name, std::move(top), sg.datadef));
	}
}

// The render pass of a render node with pipeline callbacks or an offscreen category; the node's
// callbacks run for it now, and offscreen passes wait for registration.
void OGL_graph_builder::make_render_pass(build_state& state, OGL_graph_builder_render_node* rn,
	OGL_graph_node* raw) const
{
	const uint32_t category = rn->get_descriptor().offscreen_category;
	if (category == 0 && rn->get_rp_callbacks().empty())
		return;
	gfx_object_handle<gfx_render_pass> rp =
		state.device->create_render_pass(rn->build_render_pass_desc(this), rn->get_name());
	raw->set_pipeline_hooks(rn->made_rp(rp.get(), state.group));
	if (category != 0)
		state.offscreen[category].emplace_back(rp, rn->get_name());
}

void OGL_graph_builder::register_offscreen_passes(build_state& state)
{
	const std::map<uint32_t, build_state::offscreen_passes>& offscreen = state.offscreen;
	UTL_continuation_group* group = state.group;
	// Offscreen registration, by category, one pass at a time.
	if (const OGL_offscreen_registrar& registrar = OGL_offscreen_registrar_slot())
		for (auto& [category, passes] : offscreen)
			for (auto& [rp, name] : passes)
				registrar(category, rp.get(), name, group);
	state.offscreen.clear();
}

// Every validation problem has been logged; the graph, unless one of them stops the build.
OGL_graph* OGL_graph_builder::finish_build(build_state& state)
{
	const bool failed_validation = state.failed_validation;
	m_aliasing_storage.reset();
	if (state.debug)
		state.debug->finalize();
	if ((state.flags & OGL_graph_flag_ignore_validation) || !failed_validation)
		return new OGL_graph(state.resources.release(), state.debug.release(), state.aliased.get(),
			std::move(state.subgraphs));
	GFX_ASSERT_MSG(failed_validation == false,
		"Render graph failed validation during contruction! Check stdout for more details");
	return nullptr;
}
