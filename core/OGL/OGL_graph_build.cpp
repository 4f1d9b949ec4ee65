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

namespace {

OGL_offscreen_registrar& OGL_offscreen_registrar_slot()
{
	static OGL_offscreen_registrar registrar;
	return registrar;
}

struct OGL_resource_usage
{
	uint32_t first_node;
	uint32_t last_node;
	gfx_texture_usage usage;
};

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

	typedef resource_type rt;
	std::unique_ptr<OGL_graph_debug_data> debug;
	if (flags & OGL_graph_flag_debug)
	{
		debug = std::make_unique<OGL_graph_debug_data>();
		for (const subgraph_descriptor& sg : m_subgraphs)
		{
			debug->add_subgraph(sg.id, sg.name);
			for (const OGL_graph_builder_node* n : sg.nodes)
				debug->add_node(n->get_id(), n->get_parent() ? n->get_parent()->get_id() : OGL_node_none, sg.id,
					n->get_name(), n->get_type());
		}
	}

	// Usage analysis.
	std::map<uint32_t, OGL_resource_usage> usages;
	std::set<uint32_t> visited;
	bool failed_validation = false;
	for (OGL_graph_builder_node* node : m_nodes)
	{
		visited.clear();
		const uint32_t node_id = node->get_id();
		std::function<void(uint32_t, gfx_texture_usage, OGL_graph_resource_access)> visit =
			[&](uint32_t resource, gfx_texture_usage usage, OGL_graph_resource_access access) {
				if (resource == OGL_resource_none)
					return;
				auto update = [&] {
					auto it = usages.find(resource);
					if (it == usages.end())
						usages.emplace(resource, OGL_resource_usage{node_id, node_id, usage});
					else
					{
						it->second.usage |= usage;
						it->second.last_node = node_id;
					}
				};
				if (!visited.insert(resource).second)
				{
					update();
					return;
				}
				resource_descriptor* d = m_resources.at(resource);
				if (debug)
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
					debug->add_resource(shown->id, shown->name, type);
				}
				usage |= d->required_usage;
				if (d->type == rt::image || d->type == rt::imported_image)
				{
					for (const resource_descriptor* v : m_resources)
						if ((v->type == rt::image_view || v->type == rt::mip_tree) && v->parent == resource)
						{
							node->add_image_view(v->id, resource);
							visit(v->id, 0, access);
						}
				}
				else if (d->type == rt::image_view || d->type == rt::mip_tree)
				{
					node->add_image_view(resource, d->parent);
					visit(d->parent, usage, access);
				}
				if (debug)
					debug->add_node_resource(node_id, resource);

				// Nearest earlier writer in the same subgraph; clears validated on the way.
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
							std::printf("Image %s is cleared by two nodes (%s and %s), but one of them doesn't have a "
										"predicate",
								d->name.c_str(), node->get_name().c_str(), e->get_name().c_str());
							failed_validation = true;
						}
						if (!node->has_predicate() && d->type != rt::imported_image)
						{
							std::printf("Clear node %s is clearing image %s, but that image was already in use "
										"previously at %s\n",
								node->get_name().c_str(), d->name.c_str(), e->get_name().c_str());
							failed_validation = true;
						}
					}
					if (OGL_access_writes(a))
					{
						if (debug)
							debug->add_node_dependency(node_id, e->get_id(), resource, a);
						break;
					}
				}
				update();
			};
		node->iterate_resources(visit);
	}
	std::fflush(stdout);

	// Memory.
	gfx_logical_device* device = gfx_logical_device::get_tls_device();
	GFX_ASSERT_MSG(device, "Render graph built on a thread without a device");
	gfx_storage_factory* storage_factory = GFX_get_storage_factory(device);
	gfx_object_handle<gfx_storage_provider> provider = storage_factory->create_storage_provider();
	gfx_aliasing_storage_view_desc aliasing;
	for (const auto& [resource, u] : usages)
	{
		resource_descriptor* d = m_resources[resource];
		const bool own = (flags & OGL_graph_flag_no_aliasing) || requires_resource_to_be_kept_alive(resource);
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
			desc.pool = pool;
			if (own)
				d->image = device->create_texture_with_desc(desc, d->image_desc.sampler, d->name, provider.get(), true);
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
				d->buffer = device->create_buffer(d->buffer_size, d->buffer_usage, pool, d->name, gfx_allocation_behavior(0));
				d->buffer->provide_storage();
			}
			else
			{
				d->placement_tag = aliasing.add_buffer(d->buffer_size, d->buffer_usage, d->name);
				aliasing.set_object_phase(d->placement_tag, u.first_node, u.last_node);
			}
		}
		else if (d->type == rt::imported_image)
		{
			const gfx_texture_usage supported_usage = d->image->get_desc().usage;
			const OGL_resource_usage& usage = u;
			if ((usage.usage & ~supported_usage) != 0)
			{
				std::printf("Image %s requires usage '%s' based on usage inside of the render graph, but only supports "
							"'%s'!\n",
					d->name.c_str(), gfx_texture_usage_to_string(usage.usage).c_str(),
					gfx_texture_usage_to_string(supported_usage).c_str());
				std::fflush(stdout);
				GFX_ASSERT_MSG(supported_usage == usage.usage,
					"Imported image doesn't support all of the usage flag required by the render graph!");
			}
		}
	}
	gfx_object_handle<gfx_aliasing_storage_view> aliased;
	if (!aliasing.m_objects.empty())
		aliased = storage_factory->create_aliasing_storage_with_desc(aliasing, provider.get(), "Render Graph Resources");

	// Commit, and wait until everything has memory.
	{
		UTL_counted_handle<UTL_continuation_group> wait = UTL_continuation_group::create();
		provider->commit();
		provider->add_continuation(UTL_continuation(wait));
		UTL_drain_until_group_done_and_release(std::move(wait));
	}
	provider.reset();
	m_aliasing_storage = aliased;

	// Resource set.
	auto* resources = new OGL_graph_resources;
	auto image_of = [&](uint32_t resource) -> gfx_bindable_image* {
		resource_descriptor* d = m_resources[resource];
		if (d->type == rt::virtual_image)
			GFX_ABORT("get_bindable_image() called with a virtual resource. This can't work!");
		if (d->type != rt::image && d->type != rt::imported_image)
			GFX_ABORT("get_bindable_image() called with an invalid resource!");
		if (d->type == rt::image && d->placement_tag != 0xFFFFFFFFu)
			return aliased->get_texture_promise_no_use(d->placement_tag);
		return d->image.get();
	};
	auto record_position = [&](uint32_t resource, uint32_t tag) {
		if (debug)
			debug->set_resource_position(resource, aliased->get_object_offset(tag), aliased->get_object_size(tag),
				aliased->get_object_range(tag));
	};
	for (const auto& [resource, u] : usages)
	{
		resource_descriptor* d = m_resources[resource];
		switch (d->type)
		{
		case rt::image:
		case rt::imported_image:
			if (d->type == rt::image && d->placement_tag != 0xFFFFFFFFu)
				record_position(resource, d->placement_tag);
			resources->set_image(resource, image_of(resource), d->name);
			break;
		case rt::virtual_image:
			resources->set_virtual_image(resource, d->virtual_desc, d->name);
			break;
		case rt::image_view:
		{
			gfx_bindable_image* p = image_of(d->parent);
			const OGL_image_view_desc& v = d->view_desc;
			if (p->get_image_type() == gfx_image_type_texture_view)
				GFX_ABORT("Can't build a texture view from a texture view!");
			if (p->get_image_type() == gfx_image_type_texture)
				d->image = static_cast<gfx_texture*>(p)->create_texture_view(v.format, v.channel_mapping, v.first_mip,
					v.mip_count, v.first_layer, v.layer_count, v.keep_array_type, u.usage);
			else if (p->get_image_type() == gfx_image_type_framebuffer_attachment)
				d->image = static_cast<gfx_framebuffer_attachment*>(p)->create_texture_view(v.format, v.channel_mapping,
					v.first_mip, v.mip_count, v.first_layer, v.layer_count, v.keep_array_type, u.usage);
			resources->set_image(resource, d->image.get(), d->name);
			break;
		}
		case rt::mip_tree:
		{
			gfx_bindable_image* p = image_of(d->parent);
			OGL_image_view_desc v = d->view_desc;
			// A tree's views are made one level at a time and need the format spelled out.
			if (v.format == gfx_render_surface_format::none)
				v.format = p->get_desc().format;
			if (p->get_image_type() == gfx_image_type_texture)
				d->mip_tree = gfx_object_handle<gfx_texture_mip_tree>::adopt(new gfx_texture_mip_tree(
					static_cast<gfx_texture*>(p), v.format, v.channel_mapping, v.first_layer, v.layer_count,
					v.keep_array_type, u.usage));
			else if (p->get_image_type() == gfx_image_type_framebuffer_attachment)
				d->mip_tree = gfx_object_handle<gfx_texture_mip_tree>::adopt(
					new gfx_texture_mip_tree(static_cast<gfx_framebuffer_attachment*>(p), v.format, v.channel_mapping,
						v.first_layer, v.layer_count, v.keep_array_type, u.usage));
			else if (p->get_image_type() == gfx_image_type_texture_view)
				GFX_ABORT("Can't build a miptree view from a texture view!");
			resources->set_mip_tree(resource, d->mip_tree.get(), d->name);
			break;
		}
		case rt::buffer:
			if (d->placement_tag == 0xFFFFFFFFu)
				resources->set_buffer(resource, d->buffer.get(), d->name);
			else
			{
				record_position(resource, d->placement_tag);
				resources->set_buffer(resource, aliased->get_buffer_promise_no_use(d->placement_tag), d->name);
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

	// Executable nodes and subgraphs.
	std::unordered_map<const OGL_graph_builder_node*, OGL_graph_node*> node_map;
	std::map<uint32_t, std::vector<std::pair<gfx_object_handle<gfx_render_pass>, std::string>>> offscreen;
	std::vector<std::unique_ptr<OGL_graph_subgraph>> subgraphs;
	auto* rp_factory = dynamic_cast<gfx_render_pass_factory*>(device);
	for (subgraph_descriptor& sg : m_subgraphs)
	{
		std::vector<std::unique_ptr<OGL_graph_node>> top;
		for (OGL_graph_builder_node* n : sg.nodes)
		{
			std::unique_ptr<OGL_graph_node> x = n->build_node(resources, this);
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

			if (n->get_type() != OGL_graph_node_type::render_pass)
				continue;
			auto* rn = static_cast<OGL_graph_builder_render_node*>(n);
			const uint32_t category = rn->get_descriptor().offscreen_category;
			if (category == 0 && rn->get_rp_callbacks().empty())
				continue;
			GFX_ASSERT_MSG(rp_factory, "The device makes no render passes");
			gfx_object_handle<gfx_render_pass> rp =
				rp_factory->create_render_pass(rn->build_render_pass_desc(this), n->get_name());
			raw->set_pipeline_hooks(rn->made_rp(rp.get(), group));
			if (category != 0)
				offscreen[category].emplace_back(rp, n->get_name());
		}
		subgraphs.push_back(std::make_unique<OGL_graph_subgraph>(sg.name, std::move(top), sg.datadef));
	}

	// Offscreen registration, by category, one pass at a time.
	if (const OGL_offscreen_registrar& registrar = OGL_offscreen_registrar_slot())
		for (auto& [category, passes] : offscreen)
			for (auto& [rp, name] : passes)
				registrar(category, rp.get(), name, group);
	offscreen.clear();

	m_aliasing_storage.reset();
	if (debug)
		debug->finalize();
	if ((flags & OGL_graph_flag_ignore_validation) || !failed_validation)
		return new OGL_graph(resources, debug.release(), aliased.get(), std::move(subgraphs));
	GFX_ASSERT_MSG(failed_validation == false,
		"Render graph failed validation during contruction! Check stdout for more details");
	return nullptr;
}
