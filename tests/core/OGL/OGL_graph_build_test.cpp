// Building a render graph on the recording backend: lifetimes, own or aliased memory, usage,
// the executable nodes, render passes and the debug record.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/OGL/OGL_graph.h"
#include "graph_fixture.h"
#include "kit/frame_loop.h"

using namespace graph_test;

namespace {

// Counts the render passes the build makes.
struct build_counting_device : skv_test::fake_storage_device
{
	// Counts the call and hands it on to the fake device, so the build still gets a usable handle.
	gfx_object_handle<gfx_render_pass> create_render_pass(const gfx_render_pass_desc& desc,
		std::string_view name) override
	{
		++render_passes;
		return fake_storage_device::create_render_pass(desc, name);
	}
	int render_passes = 0;
};

struct GraphBuild : testing::Test
{
	// The thread's old device is saved before ours replaces it; in the other order the destructor
	// would put back a pointer to a device that is being destroyed.
	GraphBuild()
	{
		previous = gfx_logical_device::get_tls_device();
		gfx_logical_device::set_tls_device(&device);
		device.come_to_life_once();
	}
	// The graph goes first, while the device it was built on is still the current one. Left to the
	// member destructors, it would die after the old device is back in place. The registrar is
	// cleared because DebugRecordAndRenderPasses installs one that refers to a local vector.
	~GraphBuild() override
	{
		graph.reset();
		gfx_logical_device::set_tls_device(previous);
		OGL_set_offscreen_registrar(nullptr);
	}

	uint32_t image(const char* name, gfx_render_surface_format format = gfx_render_surface_format::rgba8)
	{
		return b.add_image(graph_env::image_desc(format), name);
	}
	// A compute node writing the images.
	uint32_t writer(std::vector<uint32_t> images, const char* name = "w")
	{
		OGL_graph_compute_pass_descriptor d;
		for (uint32_t i : images)
			d.storage_images_write.push_back(i);
		return b.create_compute_node(d, name, graph_env::record());
	}
	uint32_t reader(std::vector<uint32_t> images, const char* name = "r")
	{
		OGL_graph_compute_pass_descriptor d;
		for (uint32_t i : images)
			d.sampled_images.push_back(i);
		return b.create_compute_node(d, name, graph_env::record());
	}
	gfx_object_handle<gfx_texture> graph_env_texture(gfx_texture_usage usage = gfx_texusage_sampler)
	{
		gfx_texture_desc desc;
		desc.format = gfx_render_surface_format::rgba8;
		desc.usage = usage;
		desc.width = 16;
		desc.height = 8;
		auto t = device.create_texture_with_desc(desc, gfx_sampler_desc(), "imported", nullptr, false);
		t->m_image = &t;  // only tested for null
		return t;
	}
	void build(OGL_graph_flags flags = 0) { graph.reset(b.build(flags, nullptr, gfx_memory_pool_main)); }
	// Finds where the build put a resource in the shared block, by the tag it left on the
	// builder's resource. Valid only after build(), and only when there is a block; a resource
	// without a place has the tag 0xFFFFFFFF, for which `at` throws.
	const gfx_aliasing_storage_view_desc::object& placed(uint32_t resource)
	{
		return graph->get_aliasing_storage()->m_desc.m_objects.at(b.m_resources[resource]->placement_tag);
	}

	build_counting_device device;
	gfx_logical_device* previous;
	OGL_graph_builder b;
	std::unique_ptr<OGL_graph> graph;
};

// Node ids double as time here. `first` is used by nodes 0 and 1, `second` by 2 and 3,
// `long_lived` by 0 and 5. The two short ranges don't meet, so they can share an offset;
// `long_lived` overlaps both.
TEST_F(GraphBuild, LifetimesDecideAliasing)
{
	const uint32_t first = image("first"), second = image("second"), long_lived = image("long"), unused = image("unused");
	b.encode_subgraph("main", false, nullptr, [&] {
		writer({first, long_lived});
		reader({first});
		writer({second});
		reader({second});
		reader({});
		reader({long_lived});
	});
	build();
	gfx_aliasing_storage_view* view = graph->get_aliasing_storage();
	ASSERT_NE(view, nullptr);
	EXPECT_EQ(view->get_name(), "Render Graph Resources");
	EXPECT_EQ(placed(first).range.first, 0u);
	EXPECT_EQ(placed(first).range.last(), 1u);
	EXPECT_EQ(placed(second).range.first, 2u);
	EXPECT_EQ(placed(second).range.last(), 3u);
	EXPECT_EQ(placed(long_lived).range.last(), 5u);
	EXPECT_EQ(view->get_object_offset(b.m_resources[first]->placement_tag),
		view->get_object_offset(b.m_resources[second]->placement_tag));
	EXPECT_FALSE(graph->get_resources()->has_resource(unused));
	EXPECT_TRUE(graph->get_resources()->get_resource(first)->image.get() != nullptr);
}

// One image, written in subgraph a and read in subgraph b. With `keep` set on the reading subgraph
// it must have its own memory; without it, the image goes into the block even though its use
// crosses a subgraph border.
TEST_F(GraphBuild, OwnMemoryWithoutAliasingOrAcrossKeptSubgraphs)
{
	for (bool keep : {false, true})
	{
		OGL_graph_builder builder;
		const uint32_t img = builder.add_image(graph_env::image_desc(), "img");
		OGL_graph_compute_pass_descriptor w, r;
		w.storage_images_write.push_back(img);
		r.sampled_images.push_back(img);
		builder.encode_subgraph("a", false, nullptr, [&] { builder.create_compute_node(w, "w", graph_env::record()); });
		builder.encode_subgraph("b", keep, nullptr, [&] { builder.create_compute_node(r, "r", graph_env::record()); });
		std::unique_ptr<OGL_graph> g(builder.build(0, nullptr, gfx_memory_pool_main));
		// Both checks compare against `keep`: in the first round the tag is a real one and the
		// block exists, so false equals false; in the second the tag is 0xFFFFFFFF and there is no
		// block.
		EXPECT_EQ(builder.m_resources[img]->placement_tag == 0xFFFFFFFFu, keep) << keep;
		EXPECT_EQ(g->get_aliasing_storage() == nullptr, keep) << keep;
	}
	// Used by node 0 and node 1 alone, these two could share memory. Only the flag given to the
	// build keeps them apart.
	const uint32_t one = image("one"), two = image("two");
	b.encode_subgraph("main", false, nullptr, [&] {
		writer({one});
		writer({two});
	});
	build(OGL_graph_flag_no_aliasing);
	EXPECT_EQ(graph->get_aliasing_storage(), nullptr);
	EXPECT_NE(b.m_resources[one]->image.get(), b.m_resources[two]->image.get());
	EXPECT_NE(b.m_resources[one]->image.get(), nullptr);
}

TEST_F(GraphBuild, BuffersTakeOwnOrAliasedMemoryAndTheDebugRecordKnowsEveryKind)
{
	int value = 1;
	// Declares the same resources and nodes on either builder, so the two builds differ only in
	// their flags. The first fill is node 0, the compute use node 1 and the second fill node 2.
	// `ids` is a pointer here, so the ids reach the caller's array.
	auto declare = [&](OGL_graph_builder& builder, uint32_t ids[4]) {
		ids[0] = builder.add_buffer("first", 256, gfx_buffer_usage_none);
		ids[1] = builder.add_buffer("second", 256, gfx_buffer_usage_none);
		// The value lives on the stack, so its deleter has nothing to do.
		ids[2] = builder.add_data("data", &value, [] {});
		ids[3] = builder.add_image(graph_env::image_desc(), "img");
		const uint32_t tree = builder.build_mip_tree(ids[3], 0, 1, false);
		builder.encode_subgraph("main", false, nullptr, [&] {
			builder.create_fill_buffer_node({{ids[0], 1}}, "fill first");
			OGL_graph_compute_pass_descriptor d;
			d.buffers_read.push_back(ids[0]);
			d.data_read.push_back(ids[2]);
			d.storage_images_read_write.push_back(tree);
			builder.create_compute_node(d, "use", graph_env::record());
			builder.create_fill_buffer_node({{ids[1], 2}}, "fill second");
		});
	};
	uint32_t ids[4];
	declare(b, ids);
	build(OGL_graph_flag_debug);
	// Aliased: the set holds the block's buffers, placed over the nodes that use them.
	EXPECT_EQ(placed(ids[0]).range.first, 0u);
	EXPECT_EQ(placed(ids[0]).range.last(), 1u);
	EXPECT_EQ(placed(ids[1]).range.first, 2u);
	// An aliased buffer is found in the graph's set, while the builder's resource stays empty. The
	// build without aliasing below expects the same buffer in both.
	EXPECT_EQ(b.m_resources[ids[0]]->buffer.get(), nullptr);
	EXPECT_NE(graph->get_resources()->get_resource(ids[0])->buffer.get(), nullptr);
	const OGL_graph_debug_data* debug = graph->get_debug_data();
	ASSERT_NE(debug, nullptr);
	auto kind = [&](uint32_t id) { return debug->resources.at(debug->resource_index.at(id)).type; };
	EXPECT_EQ(kind(ids[0]), OGL_graph_resource_type::buffer);
	EXPECT_EQ(kind(ids[2]), OGL_graph_resource_type::data);
	EXPECT_EQ(kind(ids[3]), OGL_graph_resource_type::mip_tree) << "an image used only through its mip tree";
	EXPECT_GT(debug->resources.at(debug->resource_index.at(ids[1])).size, 0u);

	// Without aliasing each buffer is its own, and the set holds that one.
	OGL_graph_builder own;
	declare(own, ids);
	std::unique_ptr<OGL_graph> g(own.build(OGL_graph_flag_no_aliasing, nullptr, gfx_memory_pool_main));
	EXPECT_EQ(g->get_aliasing_storage(), nullptr);
	for (uint32_t id : {ids[0], ids[1]})
	{
		ASSERT_NE(own.m_resources[id]->buffer.get(), nullptr) << id;
		EXPECT_EQ(g->get_resources()->get_resource(id)->buffer.get(), own.m_resources[id]->buffer.get()) << id;
	}
}

// A virtual image keeps its placeholder until the caller names the real image; the node then
// finds that one in its table.
TEST_F(GraphBuild, AVirtualImageIsSpecifiedBeforeExecution)
{
	OGL_virtual_image_desc vd;
	vd.format = gfx_render_surface_format::rgba8;
	const uint32_t target = b.import_virtual_image(vd, "target");
	// Filled in by the node's callback during execute(). Capturing by reference holds because that
	// call comes while these locals are alive.
	gfx_bindable_image* seen = nullptr;
	b.encode_subgraph("main", false, nullptr, [&] {
		OGL_graph_custom_pass_descriptor d;
		d.unmanaged_images.push_back(target);
		b.create_custom_node(d, "draw",
			[&](gfx_command_buffer*, const OGL_graph_resource_table* t) { seen = t->get_image(target); });
	});
	build();
	// Fetched once, before the image is named, and checked again after execution: naming a real
	// image must not change the entry's type.
	const OGL_graph_resource_entry* e = graph->get_resources()->get_resource(target);
	EXPECT_EQ(e->type, OGL_graph_resource_type::virtual_image);
	EXPECT_FALSE(e->has_image);
	auto real = graph_env_texture();
	graph->specify_image(target, real.get());
	graph->execute(0);
	EXPECT_EQ(seen, real.get());
	EXPECT_EQ(e->type, OGL_graph_resource_type::virtual_image);
}

// The reader only asks to sample the view, so the mutable_format bit can't come from the node's
// descriptor. It comes from putting an srgba8 view over an rgba8 image, and the build has to carry
// it to the texture description of the parent.
TEST_F(GraphBuild, ViewOfAnotherFormatMakesTheTextureMutable)
{
	const uint32_t img = image("img");
	const uint32_t view = b.build_image_view(img, gfx_render_surface_format::srgba8);
	b.encode_subgraph("main", false, nullptr, [&] { reader({view}); });
	build();
	EXPECT_NE(placed(img).texture_desc.usage & gfx_texusage_mutable_format, 0u);
	EXPECT_NE(graph->get_resources()->get_resource(view)->image.get(), nullptr);
}

// Runs the same checks on an imported texture and an imported framebuffer attachment. In both
// cases the view must point at the imported object itself, not at a copy.
TEST_F(GraphBuild, ViewsOfImportedTexturesAndAttachmentsViewTheirParent)
{
	gfx_texture_desc desc;
	desc.format = gfx_render_surface_format::rgba8;
	desc.usage = gfx_texusage_sampler | gfx_texusage_render_target;
	desc.width = 16;
	desc.height = 8;
	desc.mipmapped = 1;
	auto texture = device.create_texture_with_desc(desc, gfx_sampler_desc(), "texture", nullptr, false);
	auto attachment = gfx_object_handle<skv_test::fake_framebuffer_attachment>::adopt(
		new skv_test::fake_framebuffer_attachment(&device, "attachment", desc));
	for (gfx_bindable_image* parent : {static_cast<gfx_bindable_image*>(texture.get()),
			 static_cast<gfx_bindable_image*>(attachment.get())})
	{
		SCOPED_TRACE(parent->get_name());
		parent->m_image = parent;  // only tested for null
		OGL_graph_builder builder;
		OGL_image_view_desc level;
		level.first_mip = 1;
		level.mip_count = 1;
		const uint32_t imported = builder.import_image(parent, "imported");
		const uint32_t view = builder.build_image_view(imported, level);
		const uint32_t tree = builder.build_mip_tree(imported, 0, 1, false);
		OGL_graph_compute_pass_descriptor r;
		r.sampled_images.push_back(view);
		r.sampled_images.push_back(tree);
		builder.encode_subgraph("main", false, nullptr, [&] { builder.create_compute_node(r, "r", graph_env::record()); });
		std::unique_ptr<OGL_graph> g(builder.build(0, nullptr, gfx_memory_pool_main));
		gfx_bindable_image* made = g->get_resources()->get_resource(view)->image.get();
		ASSERT_NE(made, nullptr);
		// Asserted before the casts below, which would be undefined for an image of another type.
		ASSERT_EQ(made->get_image_type(), gfx_image_type_texture_view);
		EXPECT_EQ(static_cast<gfx_texture_view*>(made)->get_viewed_image(), parent);
		EXPECT_EQ(static_cast<gfx_texture_view*>(made)->m_base_mip, 1u);
		// The parent can also be a render target, yet the view gets only the usage that the node
		// asks for.
		EXPECT_EQ(made->get_desc().usage, gfx_texusage_sampler);
		// A mip tree over it has one view of the parent per level.
		gfx_texture_mip_tree* levels = g->get_resources()->get_resource(tree)->mip_tree.get();
		ASSERT_NE(levels, nullptr);
		// 16 by 8 halves to 8x4, 4x2, 2x1 and 1x1, which makes five levels with the full size.
		EXPECT_EQ(levels->get_mip_count(), 5u);
		EXPECT_EQ(static_cast<gfx_texture_view*>(levels->get_mip_view(2))->get_viewed_image(), parent);
	}
}

// An imported image brings its memory along, so here the build has nothing to place in a block.
TEST_F(GraphBuild, ImportedImageAloneNeedsNoBlockAndDataDiesWithTheGraph)
{
	auto tex = graph_env_texture();
	int deleted = 0;
	const uint32_t imported = b.import_image(tex.get(), "imported");
	int value = 7;
	const uint32_t data = b.add_data("data", &value, [&deleted] { ++deleted; });
	b.encode_subgraph("main", false, nullptr, [&] {
		OGL_graph_compute_pass_descriptor d;
		d.sampled_images.push_back(imported);
		d.data_read.push_back(data);
		b.create_compute_node(d, "r", graph_env::record());
	});
	build();
	EXPECT_EQ(graph->get_aliasing_storage(), nullptr);
	EXPECT_EQ(graph->get_data_ptr(data), &value);
	EXPECT_EQ(deleted, 0);
	// The builder is still alive here, so the deleter runs because the graph ends, and it runs
	// exactly once.
	graph.reset();
	EXPECT_EQ(deleted, 1);
}

TEST_F(GraphBuild, DebugRecordAndRenderPasses)
{
	struct registration
	{
		uint32_t category;
		bool has_pass;
		std::string name;
	};
	std::vector<registration> registered;
	OGL_set_offscreen_registrar([&](uint32_t category, gfx_render_pass* rp, const std::string& name,
									UTL_continuation_group*) { registered.push_back({category, rp != nullptr, name}); });
	const uint32_t colour = image("colour");
	uint32_t plain = 0;
	skv_test::fake_shader_module module(&device, "graph_build_module");
	int pipeline_builds = 0;
	b.encode_subgraph("Frame", false, nullptr, [&] {
		OGL_graph_render_pass_descriptor rp;
		rp.color_attachments[0] = colour;
		rp.offscreen_category = 2;
		const uint32_t scene = b.create_render_node(rp, "scene", graph_env::record());
		// A missing pass would add 100 instead of 1, so the count of runs below also shows that
		// each run got a pass.
		b.add_node_render_pass_callback(scene, &module,
			[&](gfx_render_pass* pass, UTL_continuation_group*) { pipeline_builds += pass ? 1 : 100; });
		b.encode_group("post", [&] { reader({colour}, "tone"); });
		OGL_graph_render_pass_descriptor again;
		again.color_attachments[0] = colour;
		plain = b.create_render_node(again, "plain", graph_env::record());
	});
	build(OGL_graph_flag_debug);
	// Only the pass with a category gets a render pass.
	EXPECT_EQ(device.render_passes, 1);
	ASSERT_EQ(registered.size(), 1u);
	EXPECT_EQ(registered[0].category, 2u);
	EXPECT_TRUE(registered[0].has_pass);
	EXPECT_EQ(registered[0].name, "scene");
	// Only top-level nodes are listed: scene, the group and plain. `tone` is inside the group, so
	// index 2 is `plain` although its id is 3.
	const auto& top = graph->get_subgraphs().at(0)->get_nodes();
	ASSERT_EQ(top.size(), 3u);
	EXPECT_EQ(top[2]->get_id(), plain);
	EXPECT_TRUE(top[2]->get_pipeline_hooks().empty());

	const OGL_graph_debug_data* debug = graph->get_debug_data();
	ASSERT_NE(debug, nullptr);
	// The numbers jump from nid0 to nid2 because node 1 is the group, drawn as a nested subgraph.
	// Both arrows start at scene: tone only samples the colour, so plain still depends on what
	// scene wrote, not on tone.
	EXPECT_EQ(debug->build_graph_description(0),
		"flowchart TD\n"
		"subgraph sid0 [\"Frame\"]\n"
		"\tnid0(\"scene\")\n"
		"subgraph sid1 [\"post\"]\n"
		"\tnid2{{\"tone\"}}\n"
		"end\n"
		"\tnid3(\"plain\")\n"
		"end\n"
		"\tnid0 --> nid2\n"
		"\tnid0 --> nid3\n");
	// Placed objects carry their place in the block.
	const auto& res = debug->resources.at(debug->resource_index.at(colour));
	EXPECT_EQ(res.range.first, 0u);
	EXPECT_EQ(res.range.last(), 3u);
	EXPECT_GT(res.size, 0u);

	// The pass's pipeline callback stays registered while the graph lives, and no longer.
	EXPECT_EQ(pipeline_builds, 1);
	EXPECT_EQ(top[0]->get_pipeline_hooks().size(), 1u);
	// A reload runs the hook a second time. Once the graph is gone its hook is gone too, so the
	// next reload must leave the count at 2.
	module.run_reload_hooks();
	EXPECT_EQ(pipeline_builds, 2);
	graph.reset();
	module.run_reload_hooks();
	EXPECT_EQ(pipeline_builds, 2);
}

// Clearing an image that an earlier node has written is a validation problem. With the ignore flag
// it is still reported, but the build returns a graph.
TEST_F(GraphBuild, IgnoringValidationStillGivesTheGraph)
{
	const uint32_t img = image("img");
	b.encode_subgraph("main", false, nullptr, [&] {
		writer({img});
		b.create_clear_node({{img, gfx_clear_value()}}, "clear");
	});
	// Validation problems go to standard output, not to the log.
	skv_test::log_capture log;
	testing::internal::CaptureStdout();
	build(OGL_graph_flag_ignore_validation);
	const std::string text = testing::internal::GetCapturedStdout();
	EXPECT_NE(graph, nullptr);
	// The level letter is left out of the pattern, so a DAG line of any level would count.
	EXPECT_EQ(log.count("/DAG: "), 0) << log.text();
	EXPECT_NE(text.find("Clear node clear is clearing image img, but that image was already in use previously at w\n"),
		std::string::npos)
		<< text;
}

} // namespace
