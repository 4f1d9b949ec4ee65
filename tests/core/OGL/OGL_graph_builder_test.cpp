// Declaring a render graph: defaults, the uses each node kind declares, resources, groups, the
// queries along the node order and the render-pass callbacks.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/OGL/OGL_minify_graph.h"
#include "core/gfx/gfx_async_compute.h"
#include "graph_fixture.h"
#include "kit/frame_loop.h"

using namespace graph_test;

namespace {

using GraphDecl = graph_fixture;
using GraphBuilder = graph_fixture;

// GraphDecl and GraphBuilder both name graph_fixture, so the two suites share one fixture.
TEST_F(GraphDecl, Defaults)
{
	const OGL_image_desc d;
	EXPECT_EQ(d.image_type, gfx_texture_type_2d);
	EXPECT_EQ(d.format, gfx_render_surface_format::none);
	EXPECT_EQ(d.width + d.height, 0u);
	EXPECT_EQ(d.depth, 1u);
	EXPECT_EQ(d.layer_count, 1u);
	EXPECT_EQ(d.sample_count, 1u);
	EXPECT_FALSE(d.mipmapped);
	EXPECT_EQ(d.sampler.max_anisotropy, 1.0f);
	EXPECT_EQ(d.sampler.min_lod, -1000.0f);
	EXPECT_EQ(d.sampler.max_lod, 1000.0f);
	EXPECT_EQ(d.sampler.min_filter + d.sampler.mag_filter + d.sampler.wrap_s + d.sampler.compare, 0);

	EXPECT_TRUE(b.m_subgraphs.empty() && b.m_resources.empty() && b.m_nodes.empty());
	EXPECT_EQ(b.m_current_subgraph, OGL_graph_none);
	EXPECT_EQ(b.m_current_group, OGL_node_none);
	// The outside reader stands for whoever uses a resource after the graph. It answers "sampled"
	// even for an id that was never declared, so the answer doesn't depend on a table entry.
	EXPECT_EQ(b.m_outside_reader->get_resource_access(1234), acc::sampled);

	// A virtual image has no size of its own.
	OGL_virtual_image_desc v;
	EXPECT_EQ(v.sample_count, 1u);
	v.format = gfx_render_surface_format::rgba16f;
	v.image_type = gfx_texture_type_2d_msaa;
	v.sample_count = 4;
	EXPECT_EQ(b.add_image(image_desc(), "first"), 0u);
	// Format, type and sample count come from the virtual description. Width and height stay 0,
	// and depth and layer count stay at 1 each, hence the sum of 2 below.
	const OGL_image_desc vd = b.get_image_descriptor(b.import_virtual_image(v, "virtual"));
	EXPECT_EQ(vd.format, v.format);
	EXPECT_EQ(vd.image_type, v.image_type);
	EXPECT_EQ(vd.sample_count, 4u);
	EXPECT_EQ(vd.width + vd.height, 0u);
	EXPECT_EQ(vd.depth + vd.layer_count, 2u);
	EXPECT_EQ(vd.sampler, gfx_sampler_desc{});
}

// Every row of the declared accesses: (access, layout, usage) of a resource in a node.
TEST_F(GraphDecl, EachDescriptorFieldDeclaresItsUse)
{
	uint32_t r[16];
	for (uint32_t& id : r)
		id = b.add_image(image_desc(), "r");
	// All of these are images, also the ones that go into buffer and data fields. The declared use
	// follows from the descriptor field alone, not from the kind of the resource.
	const uint32_t c0 = r[0], c1 = r[1], d = r[2], e = r[3], s = r[4], b1 = r[5], b2 = r[6], d1 = r[7], d2 = r[8],
				   x1 = r[9], x2 = r[10], x3 = r[11];
	const gfx_texture_usage smp = gfx_texusage_sampler, rt = gfx_texusage_render_target,
							st = gfx_texusage_storage_image;

	uint32_t clear, r1, r2, r3, r4, r5, r6, comp, custom, exp, fill;
	subgraph([&] {
		clear = b.create_clear_node({{c0, {}}}, "clear");
		OGL_graph_render_pass_descriptor p;
		p.color_attachments[0] = c0;
		p.color_attachments[1] = c1;
		p.depth_attachment = d;
		p.sampled_images = {s};
		p.buffers_read = {b1};
		p.data_read = {d1};
		p.buffers_read_write = {b2};
		p.data_read_write = {d2};
		r1 = b.create_render_node(p, "r1");

		OGL_graph_render_pass_descriptor q;
		// Depth is sampled, but the same image is also the stencil attachment and that isn't
		// sampled, so the node still writes it: read_write, with both usages.
		q.depth_attachment = d;
		q.depth_sampled = true;
		q.stencil_attachment = d;
		r2 = b.create_render_node(q, "depth sampled, same stencil unsampled");
		// With a separate stencil image beside the depth, only the depth image gets a use. The
		// stencil image is expected to look unused, whether or not the depth is sampled.
		q.stencil_attachment = e;
		r3 = b.create_render_node(q, "depth sampled, other stencil");
		q.depth_sampled = false;
		r4 = b.create_render_node(q, "depth, other stencil");
		// Without a depth attachment the stencil image takes the depth's part: it gets the use
		// that depth has in r1, or the sampled one when stencil_sampled is set.
		OGL_graph_render_pass_descriptor so;
		so.stencil_attachment = e;
		r5 = b.create_render_node(so, "stencil only");
		so.stencil_sampled = true;
		r6 = b.create_render_node(so, "stencil only, sampled");

		OGL_graph_compute_pass_descriptor c;
		c.sampled_images = {s};
		c.storage_images_read = {x1};
		c.storage_images_read_write = {x2};
		c.storage_images_write = {x3};
		c.buffers_read = {b1};
		c.data_read_write = {d2};
		comp = b.create_compute_node(c, "compute");

		// Custom nodes declare no texture usage: the same sampled_images field that adds the
		// sampler usage in a compute node leaves it at 0 here.
		OGL_graph_custom_pass_descriptor u;
		u.sampled_images = {s};
		u.unmanaged_images = {x1};
		u.buffers_read = {b1};
		u.data_read_write = {d2};
		custom = b.create_custom_node(u, "custom", record());
		exp = b.create_export_node({{s, OGL_resource_none}}, "export");
		fill = b.create_fill_buffer_node({{b2, 7}}, "fill");
	});

	// Layout comes before usage in a row, but the descriptor built from it in the loop takes usage
	// before layout. Keep the two orders apart when adding a row.
	struct row
	{
		const char* what;
		uint32_t node, resource;
		OGL_graph_resource_access access;
		gfx_texture_layout layout;
		gfx_texture_usage usage;
	};
	const row rows[] = {
		{"clear", clear, c0, acc::write, 5, rt},
		{"colour 0", r1, c0, acc::read_write, 2, rt},
		{"colour 1", r1, c1, acc::read_write, 2, rt},
		{"depth", r1, d, acc::read_write, 2, rt},
		{"render sampled", r1, s, acc::sampled, 0, smp},
		{"render buffer read", r1, b1, acc::read, 7, 0},
		{"render data read", r1, d1, acc::read, 7, 0},
		{"render buffer written", r1, b2, acc::read_write, 7, 0},
		{"render data written", r1, d2, acc::read_write, 7, 0},
		{"depth sampled, same stencil", r2, d, acc::read_write, 0, smp | rt},
		{"depth sampled, other stencil", r3, d, acc::sampled, 0, smp},
		{"other stencil beside sampled depth", r3, e, acc::none, 7, 0},
		{"other stencil beside depth", r4, e, acc::none, 7, 0},
		{"stencil only", r5, e, acc::read_write, 2, rt},
		{"stencil only, sampled", r6, e, acc::sampled, 0, smp},
		{"compute sampled", comp, s, acc::sampled, 0, smp},
		{"storage read", comp, x1, acc::read, 6, smp | st},
		{"storage read-write", comp, x2, acc::read_write, 6, smp | st},
		{"storage write", comp, x3, acc::write, 6, st},
		{"compute buffer read", comp, b1, acc::read, 7, 0},
		{"compute data written", comp, d2, acc::read_write, 7, 0},
		{"custom sampled", custom, s, acc::sampled, 0, 0},
		{"unmanaged", custom, x1, acc::unmanaged_write, 1, 0},
		{"custom buffer read", custom, b1, acc::read, 7, 0},
		{"custom data written", custom, d2, acc::read_write, 7, 0},
		{"export", exp, s, acc::sampled, 0, 0},
		{"fill", fill, b2, acc::read_write, 7, 0},
	};
	for (const row& w : rows)
	{
		const OGL_graph_resource_table_desc& uses = node(w.node)->get_resource_descriptors();
		// A resource without an entry is compared as a default descriptor. This lets the rows with
		// acc::none, layout 7 and usage 0 match a node that doesn't list the resource.
		auto it = uses.find(w.resource);
		const OGL_graph_resource_descriptor found =
			it == uses.end() ? OGL_graph_resource_descriptor{} : it->second;
		EXPECT_EQ(found, (OGL_graph_resource_descriptor{w.access, w.usage, w.layout})) << w.what;
		EXPECT_EQ(node(w.node)->get_resource_access(w.resource), w.access) << w.what;
	}
	EXPECT_EQ(node(exp)->get_resource_descriptors().size(), 1u) << "none entries are ignored";
	EXPECT_EQ(node(exp)->get_type(), OGL_graph_node_type::custom_pass);
}

TEST_F(GraphBuilder, ImportsViewsAndDescriptions)
{
	auto rgba = texture(gfx_render_surface_format::rgba8);
	const uint32_t imported = b.import_image(rgba.get(), "first name");
	const uint32_t image = b.add_image(image_desc(gfx_render_surface_format::rgba16f), "hdr");
	// Importing the same object again gives back the first id and keeps the first name, so two
	// callers don't end up with two entries for one image.
	EXPECT_EQ(b.import_image(rgba.get(), "second name"), imported);
	EXPECT_EQ(b.m_resources.size(), 2u);
	EXPECT_EQ(b.m_resources[imported]->name, "first name");

	// A view of another format needs mutable_format; its own format or none does not.
	struct view_case
	{
		uint32_t parent;
		gfx_render_surface_format format;
		gfx_texture_usage required;
	};
	const view_case cases[] = {
		{image, gfx_render_surface_format::none, 0},
		{image, gfx_render_surface_format::rgba16f, 0},
		{image, gfx_render_surface_format::r32f, gfx_texusage_mutable_format},
		{imported, gfx_render_surface_format::rgba8, 0},
		{imported, gfx_render_surface_format::srgba8, gfx_texusage_mutable_format},
	};
	for (const view_case& c : cases)
	{
		const uint32_t view = b.build_image_view(c.parent, c.format);
		EXPECT_EQ(b.m_resources[view]->required_usage, c.required) << int(c.format);
		EXPECT_EQ(b.m_resources[view]->parent, c.parent);
		EXPECT_EQ(b.m_resources[view]->name, b.m_resources[c.parent]->name + " (view)");
	}
	// First layer 2 and three layers, with r32f over rgba16f, so the tree needs mutable_format.
	// The level count isn't given and stays at all ones.
	const uint32_t tree = b.build_mip_tree(image, gfx_render_surface_format::r32f, 2, 3, false);
	EXPECT_EQ(b.m_resources[tree]->name, "hdr (mip tree)");
	EXPECT_EQ(b.m_resources[tree]->required_usage, gfx_texusage_mutable_format);
	EXPECT_EQ(b.m_resources[tree]->view_desc.first_layer, 2u);
	EXPECT_EQ(b.m_resources[tree]->view_desc.layer_count, 3u);
	EXPECT_EQ(b.m_resources[tree]->view_desc.mip_count, 0xFFFFFFFFu);
	OGL_image_view_desc whole;
	whole.format = gfx_render_surface_format::rgba16f;
	whole.first_layer = 1;
	const uint32_t described = b.build_mip_tree(image, whole);
	EXPECT_EQ(b.m_resources[described]->type, OGL_graph_builder::resource_type::mip_tree);
	EXPECT_EQ(b.m_resources[described]->parent, image);
	EXPECT_EQ(b.m_resources[described]->required_usage, 0u);
	EXPECT_EQ(b.m_resources[described]->view_desc.first_layer, 1u);

	// A view of a view: the root's description with the nearest format that is set.
	const uint32_t v1 = b.build_image_view(image, gfx_render_surface_format::r32f);
	// `v2` sets no format, so it demands nothing itself, although `v1` below it does. Its
	// description takes r32f from `v1` and the width of 32 from `image`.
	const uint32_t v2 = b.build_image_view(v1, gfx_render_surface_format::none);
	EXPECT_EQ(b.m_resources[v2]->required_usage, 0u);
	const OGL_image_desc vv = b.get_image_descriptor(v2);
	EXPECT_EQ(vv.format, gfx_render_surface_format::r32f);
	EXPECT_EQ(vv.width, 32u);

	// A clone of an imported image is a transient image of its size, format and sampler.
	const uint32_t clone = b.clone_image(imported, "clone");
	EXPECT_EQ(b.m_resources[clone]->type, OGL_graph_builder::resource_type::image);
	const OGL_image_desc cd = b.get_image_descriptor(clone);
	EXPECT_EQ(cd.format, gfx_render_surface_format::rgba8);
	EXPECT_EQ(cd.width, 16u);
	EXPECT_EQ(cd.height, 8u);
	EXPECT_FALSE(cd.mipmapped);
	EXPECT_EQ(cd.sampler.min_filter, 1);
}

// Only its address matters: the nodes keep pointers to the tasks, and the test never executes a
// graph, so the empty results aren't used.
class fake_task : public gfx_async_compute_task
{
public:
	fake_task() : gfx_async_compute_task(0) {}
	gfx_async_compute_images collect_resources() override { return {}; }
	gfx_async_compute_images encode_work(gfx_command_buffer*) override { return {}; }
};

// A wait joins the node before it only when that is a wait as well, and the same goes for task
// runs. So the first four calls make nodes 0 and 1, and the last wait, behind a node of the other
// kind, becomes node 2.
TEST_F(GraphBuilder, ConsecutiveWaitsAndTaskRunsShareANode)
{
	fake_task t1, t2, t3;
	uint32_t w1, w2, s1, s2, w3;
	subgraph([&] {
		w1 = b.create_wait_for_task_node(&t1);
		w2 = b.create_wait_for_task_node(&t2);
		s1 = b.create_execute_tasks_node(3);
		s2 = b.create_execute_tasks_node(3);
		w3 = b.create_wait_for_task_node(&t3);
	});
	EXPECT_EQ(w1, w2);
	EXPECT_EQ(s1, s2);
	EXPECT_EQ(w3, 2u) << "a node between makes a new one";
	EXPECT_EQ(node(w1)->get_name(), "Wait for Compute");
	EXPECT_EQ(node(s1)->get_name(), "Signal Compute");
	EXPECT_EQ(static_cast<OGL_graph_builder_async_task_node*>(node(w1))->m_tasks,
		(std::vector<gfx_async_compute_task*>{&t1, &t2}));
	// Equal categories aren't merged: running category 3 twice leaves two entries in the one node.
	EXPECT_EQ(static_cast<OGL_graph_builder_signal_async_task_node*>(node(s1))->m_categories,
		(std::vector<uint32_t>{3, 3}));
}

TEST_F(GraphBuilder, GroupsNestAndPassOnTheirPredicate)
{
	uint32_t outer, inner, leaf, after;
	subgraph([&] {
		outer = b.encode_group("outer", [&] {
			inner = b.encode_group("inner", [&] { leaf = b.create_custom_node({}, "leaf", record()); });
		});
		after = b.create_custom_node({}, "after", record());
	});
	EXPECT_EQ(node(inner)->get_parent(), node(outer));
	EXPECT_EQ(node(leaf)->get_parent(), node(inner));
	EXPECT_EQ(node(after)->get_parent(), nullptr);
	EXPECT_EQ(b.m_current_group, OGL_node_none);
	EXPECT_EQ(b.m_current_subgraph, OGL_graph_none);
	// Counts both groups as well as `leaf` and `after`: the subgraph's list is flat, and the
	// nesting shows through get_parent().
	EXPECT_EQ(b.m_subgraphs[0].nodes.size(), 4u);
	EXPECT_EQ(node(leaf)->get_graph(), 0u);

	EXPECT_FALSE(node(leaf)->has_predicate());
	// Set after the nodes were declared, so `leaf` can't have copied it. The query climbs from
	// `leaf` past `inner`, which has no predicate, to `outer` and returns that node.
	b.get_node_control_block(outer).predicate = [] { return true; };
	EXPECT_TRUE(node(leaf)->has_predicate());
	EXPECT_EQ(node(leaf)->get_predicate_node(), node(outer));
	EXPECT_FALSE(node(after)->has_predicate());
}

TEST_F(GraphBuilder, QueriesAlongTheNodeOrder)
{
	auto tex = texture(gfx_render_surface_format::rgba8);
	const uint32_t imported = b.import_image(tex.get(), "imported");
	const uint32_t virt = b.import_virtual_image({}, "virtual");
	const uint32_t transient = b.add_image(image_desc(), "transient");
	const uint32_t view = b.build_image_view(imported, gfx_render_surface_format::none);
	uint32_t writer, reader, last;
	subgraph([&] {
		EXPECT_EQ(b.get_last_node_in_graph(), nullptr);
		OGL_graph_custom_pass_descriptor w;
		// Unmanaged images count as written, so `writer` is the one writing node for all three
		// images.
		w.unmanaged_images = {imported, virt, transient};
		writer = b.create_custom_node(w, "writer", record());
		reader = b.create_export_node({{imported, transient}}, "reader");
		last = b.create_custom_node({}, "last", record());
		EXPECT_EQ(b.get_last_node_in_graph(), node(last));
	});
	const OGL_graph_builder_node* outside = b.m_outside_reader.get();
	// The search starts after the given node: `reader` uses `imported` itself, but the next use
	// after it is the outside reader. Imported and virtual images can be used after the graph, so
	// their search ends there; for a transient image it ends in null.
	EXPECT_EQ(b.find_next_resource_usage(node(writer), imported), node(reader));
	EXPECT_EQ(b.find_next_resource_usage(node(reader), imported), outside);
	EXPECT_EQ(b.find_next_resource_usage(node(writer), virt), outside);
	EXPECT_EQ(b.find_next_resource_usage(node(reader), transient), nullptr);
	// The outside reader is returned for the imported image's own id, not for that of a view,
	// though the search among the nodes treats both alike.
	EXPECT_EQ(b.find_next_resource_usage(node(reader), view), nullptr) << "a view of an imported image";
	EXPECT_EQ(b.find_next_resource_usage(node(writer), view), node(reader)) << "a view is searched as its image";
	EXPECT_EQ(b.find_previous_resource_usage(node(last), transient), node(reader));
	EXPECT_EQ(b.find_previous_resource_usage(node(writer), transient), nullptr);
	EXPECT_EQ(b.find_previous_resource_usage(node(last), view), node(reader)) << "a view is searched as its image";
	// A write counts only if it comes before the node, in the same subgraph and not under a
	// predicate. The checks from here on take these conditions away one at a time.
	EXPECT_TRUE(b.has_unconditional_resource_write_before_node(node(reader), transient));
	EXPECT_FALSE(b.has_unconditional_resource_write_before_node(node(writer), transient));

	// A predicate on the writer's group makes its write conditional; other subgraphs don't count.
	const uint32_t buffer = b.add_buffer("buffer", 64, gfx_buffer_usage_none);
	uint32_t group, probe;
	b.encode_subgraph("second", false, nullptr, [&] {
		group = b.encode_group("guarded", [&] { b.create_fill_buffer_node({{buffer, 1}}, "fill"); });
		probe = b.create_custom_node({}, "probe", record());
	});
	EXPECT_TRUE(b.has_unconditional_resource_write_before_node(node(probe), buffer));
	// `transient` was written without a condition, but in the first subgraph, so it doesn't count
	// for a node in this one.
	EXPECT_FALSE(b.has_unconditional_resource_write_before_node(node(probe), transient));
	// The fill node has no predicate of its own; its group's is enough to turn the answer for
	// `buffer` from true to false.
	b.get_node_control_block(group).predicate = [] { return true; };
	EXPECT_FALSE(b.has_unconditional_resource_write_before_node(node(probe), buffer));
}

// The two images differ only in the second argument of the subgraph that reads them later. That
// flag on the reading side decides; both are also read in the writing subgraph, which isn't enough
// to keep them.
TEST_F(GraphBuilder, ResourcesReadAcrossSubgraphsAreKeptAlive)
{
	const uint32_t image = b.add_image(image_desc(), "shared");
	const uint32_t local = b.add_image(image_desc(), "local");
	OGL_graph_custom_pass_descriptor write;
	write.unmanaged_images = {image, local};
	OGL_graph_export_descriptor read{{image, local}};
	subgraph([&] {
		b.create_custom_node(write, "write", record());
		b.create_export_node(read, "read here");
	});
	b.encode_subgraph("keeps", true, nullptr, [&] { b.create_export_node({{image}}, "read later"); });
	b.encode_subgraph("aliases", false, nullptr, [&] { b.create_export_node({{local}}, "read later"); });
	EXPECT_TRUE(b.requires_resource_to_be_kept_alive(image));
	EXPECT_FALSE(b.requires_resource_to_be_kept_alive(local));
}

// Uses of one node: merging, and the copies between a view and its image.
TEST_F(GraphBuilder, UsesMergeAndViewsShareThem)
{
	// A bare group node is enough here, since merging and view copying work on the node's own
	// table without a builder.
	OGL_graph_builder_group_node n(0, "n");
	n.add_resource_descriptor(1, acc::sampled, 0, gfx_texusage_sampler);
	n.add_resource_descriptor(1, acc::sampled, 0, gfx_texusage_mutable_format);
	n.add_resource_descriptor(OGL_resource_none, acc::write, 5, 0);
	EXPECT_EQ(n.get_resource_descriptors().size(), 1u);
	EXPECT_EQ(n.get_resource_descriptors().at(1).usage, gfx_texusage_sampler | gfx_texusage_mutable_format);

	// The two uses differ in access, usage and layout, so each case shows plainly which one was
	// copied.
	const OGL_graph_resource_descriptor image_use{acc::write, gfx_texusage_render_target, 5};
	const OGL_graph_resource_descriptor view_use{acc::sampled, gfx_texusage_sampler, 0};
	struct view_case
	{
		const char* what;
		bool image, view;
		OGL_graph_resource_descriptor image_after, view_after;
	};
	const view_case cases[] = {
		{"only the image", true, false, image_use, image_use},
		{"only the view", false, true, view_use, view_use},
		{"both", true, true, image_use, view_use},
	};
	for (const view_case& c : cases)
	{
		OGL_graph_builder_group_node g(0, "g");
		if (c.image)
			g.add_resource_descriptor(10, image_use.access, image_use.layout, image_use.usage);
		if (c.view)
			g.add_resource_descriptor(11, view_use.access, view_use.layout, view_use.usage);
		// The view comes first, then its image. A side without a use takes the other's; when both
		// have one neither is changed, so a written image and its sampled view keep their own
		// layouts.
		g.add_image_view(11, 10);
		EXPECT_EQ(g.get_resource_descriptors().at(10), c.image_after) << c.what;
		EXPECT_EQ(g.get_resource_descriptors().at(11), c.view_after) << c.what;
	}
}

TEST_F(GraphBuilder, RenderPassDescription)
{
	// The second argument is the sample count. `stencil` is made without it and has one sample,
	// which the stencil-only pass must report.
	const uint32_t c0 = b.add_image(image_desc(gfx_render_surface_format::rgba8, 4), "c0");
	const uint32_t c1 = b.add_image(image_desc(gfx_render_surface_format::rg16f, 4), "c1");
	const uint32_t depth = b.add_image(image_desc(gfx_render_surface_format::depth32f, 4), "depth");
	const uint32_t stencil = b.add_image(image_desc(gfx_render_surface_format::stencil8), "stencil");
	uint32_t full, stencil_only, both;
	subgraph([&] {
		OGL_graph_render_pass_descriptor p;
		p.color_attachments[0] = c0;
		p.color_attachments[1] = c1;
		p.depth_attachment = depth;
		p.depth_sampled = true;
		p.y_direction = 0;
		full = b.create_render_node(p, "full");
		OGL_graph_render_pass_descriptor s;
		s.stencil_attachment = stencil;
		s.stencil_sampled = true;
		stencil_only = b.create_render_node(s, "stencil only");
		OGL_graph_render_pass_descriptor ds;
		ds.depth_attachment = depth;
		ds.stencil_attachment = stencil;
		ds.stencil_sampled = true;
		both = b.create_render_node(ds, "depth and stencil");
	});
	auto desc = [&](uint32_t id) {
		return static_cast<OGL_graph_builder_render_node*>(node(id))->build_render_pass_desc(&b);
	};
	const gfx_render_pass_desc f = desc(full);
	EXPECT_EQ(f.sample_count, 4u);
	EXPECT_EQ(f.color[0].format, gfx_render_surface_format::rgba8);
	EXPECT_EQ(f.color[1].format, gfx_render_surface_format::rg16f);
	EXPECT_EQ(f.color[2].format, gfx_render_surface_format::none);
	EXPECT_EQ(f.depth.format, gfx_render_surface_format::depth32f);
	EXPECT_EQ(f.depth_read_only, 1);
	EXPECT_EQ(f.stencil_read_only, 0);
	EXPECT_EQ(f.y_direction, 0);
	const gfx_render_pass_desc s = desc(stencil_only);
	EXPECT_EQ(s.sample_count, 1u);
	// With no depth attachment the stencil image fills the depth slot of the description, which is
	// why its sampled state ends up in depth_read_only too.
	EXPECT_EQ(s.depth.format, gfx_render_surface_format::stencil8);
	EXPECT_EQ(s.depth_read_only, 1) << "a sampled stencil-only attachment sets the depth flag";
	EXPECT_EQ(s.y_direction, 1);
	const gfx_render_pass_desc d = desc(both);
	EXPECT_EQ(d.depth.format, gfx_render_surface_format::depth32f) << "the stencil image's own format is not used";
	EXPECT_EQ(d.depth_read_only, 0);
	EXPECT_EQ(d.stencil_read_only, 1);
}

// Render-pass callbacks run once, through their registration, and again on every reload until
// the hooks are gone.
TEST_F(GraphBuilder, RenderPassCallbacksStayRegisteredWithTheirHooks)
{
	skv_test::fake_shader_module module(&device, "graph_test_module");
	std::vector<std::string> runs;
	uint32_t pass;
	subgraph([&] { pass = b.create_render_node({}, "pass"); });
	// `name` is captured by value, because the loop variable is gone by the time the callbacks
	// run.
	for (const char* name : {"first", "second"})
		b.add_node_render_pass_callback(pass, &module, [&runs, name](gfx_render_pass* rp, UTL_continuation_group* g) {
			// Spells out whether the pass and the group were given, so comparing the strings
			// checks both the order of the runs and their arguments.
			runs.push_back(std::string(name) + (rp ? " rp" : " null") + (g ? " group" : " null"));
		});

	auto rp = device.create_render_pass(gfx_render_pass_desc{}, "pass");
	auto group = UTL_continuation_group::create();
	// Called directly here in place of a graph build. The returned hooks hold the registrations:
	// as long as the list keeps them, a reload runs both callbacks again with a pass and a group.
	OGL_pipeline_hook_list hooks = node(pass)->made_rp(rp.get(), group.get());
	EXPECT_EQ(hooks.size(), 2u);
	EXPECT_EQ(runs, (std::vector<std::string>{"first rp group", "second rp group"}));
	EXPECT_FALSE(node(pass)->get_rp_callbacks()[0].second) << "the callback moved into the hook";

	module.run_reload_hooks();
	EXPECT_EQ(runs.size(), 4u);
	EXPECT_EQ(runs[3], "second rp group");
	hooks.clear();
	module.run_reload_hooks();
	EXPECT_EQ(runs.size(), 4u);
}

// An empty callback is a call error of the caller's, reported as calling an empty function is.
TEST_F(GraphBuilder, AnEmptyRenderPassCallbackThrowsBadFunctionCall)
{
	skv_test::fake_shader_module module(&device, "graph_test_module");
	uint32_t pass;
	subgraph([&] { pass = b.create_render_node({}, "pass"); });
	// The empty function is accepted here; the throw comes later, when made_rp tries to call it.
	b.add_node_render_pass_callback(pass, &module, nullptr);
	auto rp = device.create_render_pass(gfx_render_pass_desc{}, "pass");
	EXPECT_THROW(node(pass)->made_rp(rp.get(), nullptr), std::bad_function_call);
}

// So is an empty body: a subgraph declares nothing, a group has its node and stays open.
TEST_F(GraphBuilder, AnEmptyBodyThrowsBadFunctionCall)
{
	skv_test::log_capture log;
	// Thrown without leaving a subgraph behind, so the builder is still empty and a proper
	// subgraph can be declared next.
	EXPECT_THROW(b.encode_subgraph("empty", false, nullptr, nullptr), std::bad_function_call);
	EXPECT_TRUE(b.m_subgraphs.empty());
	EXPECT_EQ(log.count("E/DAG: Subgraph empty has no body to run"), 1) << log.text();
	subgraph([&] {
		// The exception is caught inside the body, so the surrounding subgraph is finished
		// normally. The group's node has been added before the throw, and as node 0 it is still
		// the current group.
		EXPECT_THROW(b.encode_group("g", nullptr), std::bad_function_call);
		ASSERT_EQ(b.m_nodes.size(), 1u);
		EXPECT_EQ(b.m_current_group, 0u);
	});
	EXPECT_EQ(log.count("E/DAG: Group node g has no body to run"), 1) << log.text();
}

} // namespace

namespace {

TEST_F(GraphBuilder, MinifyNodeDeclaresTwoStorageTrees)
{
	struct minify_case
	{
		gfx_render_surface_format image, tree;
	};
	// The trees use a storage format that can differ from the image's: srgba8 is viewed as rgba8,
	// the two 8-bit channels of rg8 as one 16-bit integer, and rgba16f as itself.
	const minify_case cases[] = {
		{gfx_render_surface_format::srgba8, gfx_render_surface_format::rgba8},
		{gfx_render_surface_format::rg8, gfx_render_surface_format::r16ui},
		{gfx_render_surface_format::rgba16f, gfx_render_surface_format::rgba16f},
	};
	for (const minify_case& c : cases)
	{
		// A fresh builder for each case, so `img` is 0 and the two trees are 1 and 2.
		OGL_graph_builder builder;
		uint32_t img = builder.add_image(image_desc(c.image), "img");
		uint32_t id = OGL_graph_none;
		builder.encode_subgraph("main", false, nullptr, [&] { id = OGL_minify_graph(builder, img, minify_srgb_average); });
		// Destination first, then source, both in the storage format.
		const uint32_t dst = img + 1, src = img + 2;
		ASSERT_EQ(builder.m_resources.size(), 3u);
		for (uint32_t tree : {dst, src})
		{
			EXPECT_EQ(builder.m_resources[tree]->type, OGL_graph_builder::resource_type::mip_tree);
			EXPECT_EQ(builder.m_resources[tree]->parent, img);
			EXPECT_EQ(builder.m_resources[tree]->view_desc.format, c.tree);
		}
		OGL_graph_builder_node* n = builder.m_nodes.at(id);
		EXPECT_EQ(n->get_name(), "minify");
		const OGL_graph_resource_table_desc& uses = n->get_resource_descriptors();
		for (uint32_t tree : {dst, src})
		{
			ASSERT_EQ(uses.count(tree), 1u);
			EXPECT_EQ(uses.at(tree).access, acc::read_write);
			EXPECT_EQ(uses.at(tree).layout, OGL_layout_general);
		}
	}
	// The statement runs in a child process, so its death doesn't end the test run. The alert has
	// to be sent to stderr there first, because EXPECT_DEATH matches its pattern against that
	// stream.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			OGL_graph_builder builder;
			uint32_t img = builder.add_image(image_desc(gfx_render_surface_format::rgba32f), "img");
			builder.encode_subgraph("main", false, nullptr, [&] { OGL_minify_graph(builder, img, minify_average); });
		},
		"illegal source format for minify");
}

} // namespace
