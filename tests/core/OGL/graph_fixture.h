/*
 * Sets up the surroundings that render-graph tests share and undoes them afterwards. Constructing
 * graph_env makes its fake device current on the thread, and destroying it brings the former
 * device back. Tests encode nodes through subgraph() and inspect them with node(), which reads the
 * builder's own list, while the other helpers supply textures, descriptions and record callbacks
 * with plain defaults.
 */
#pragma once
// A fake device current on the test's thread, a builder, and images with or without memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "core/OGL/OGL_graph_builder.h"
#include "core/OGL/OGL_graph_builder_internal.h"
#include "core/OGL/OGL_graph_internal.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/types/alert.h"
#include "kit/death.h"
#include "kit/gfx_fake.h"

namespace graph_test {

typedef OGL_graph_resource_access acc;

struct graph_env
{
	graph_env()
	{
		// The builder and the resources are members, so they are constructed before this body
		// runs, while the former device is still current.
		previous = gfx_logical_device::get_tls_device();
		gfx_logical_device::set_tls_device(&device);
		device.come_to_life_once();
	}
	~graph_env() { gfx_logical_device::set_tls_device(previous); }
	graph_env(const graph_env&) = delete;
	graph_env& operator=(const graph_env&) = delete;

	// A 2D image of the format; with storage it reports memory behind it.
	gfx_object_handle<gfx_texture> texture(gfx_render_surface_format format, bool storage = true,
		gfx_texture_usage usage = gfx_texusage_sampler | gfx_texusage_render_target, const char* name = "tex")
	{
		gfx_texture_desc desc;
		desc.format = format;
		desc.usage = usage;
		desc.width = 16;
		desc.height = 8;
		gfx_sampler_desc sampler;
		sampler.min_filter = 1;
		gfx_object_handle<gfx_texture> t = device.create_texture_with_desc(desc, sampler, name, nullptr, false);
		if (storage)
			t->m_image = &t;  // only tested for null
		return t;
	}

	static OGL_image_desc image_desc(gfx_render_surface_format format = gfx_render_surface_format::rgba8,
		uint32_t samples = 1)
	{
		OGL_image_desc d;
		d.format = format;
		d.width = 32;
		d.height = 32;
		d.sample_count = samples;
		return d;
	}

	uint32_t subgraph(const std::function<void()>& body, bool reads_keep_alive = false)
	{
		return b.encode_subgraph("main", reads_keep_alive, nullptr, body);
	}
	OGL_graph_builder_node* node(uint32_t id) { return b.m_nodes.at(id); }

	// Wraps a callback that needs just the command buffer, dropping the resource table. Without a
	// callback the node records nothing.
	static OGL_graph_node_control_block::record_fn record(std::function<void(gfx_command_buffer*)> fn = nullptr)
	{
		return [fn](gfx_command_buffer* cb, const OGL_graph_resource_table*) {
			if (fn)
				fn(cb);
		};
	}

	// Declared first so that it outlives the builder and the resources below.
	skv_test::fake_device device;
	gfx_logical_device* previous;
	OGL_graph_builder b;
	OGL_graph_resources res;
};

struct graph_fixture : testing::Test, graph_env
{
};

// Alerts on standard error as "ALERT: <title>|<condition or message>|<source file>".
inline void alerts_to_stderr()
{
	skv_test::show_alerts_on_stderr();
	MACIBM_set_alert_sink([](const MACIBM_alert_record& r) {
		// Without a slash, rfind returns npos and adding 1 wraps to 0, so the whole name is kept.
		const std::string file = r.file.substr(r.file.rfind('/') + 1);
		std::fprintf(stderr, "ALERT: %s|%s|%s\n", r.text[0].c_str(), r.text[1].c_str(), file.c_str());
	});
}

} // namespace graph_test
