// The executable side of a render graph on the recording backend: the resource set, the
// barriers of a node's resource table, and what each node kind records.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/gfx/gfx_async_compute.h"
#include "graph_fixture.h"
#include "kit/frame_loop.h"

using namespace graph_test;
using skv_test::fake_command_buffer;

namespace {

// Checks barriers one use at a time: update_once sends a single use through a resource table and
// reports what was recorded, while the state that decides about the next barrier stays in res
// between calls.
struct GraphResources : graph_fixture
{
	gfx_object_handle<gfx_buffer_static> buffer()
	{
		return device.create_buffer(64, gfx_buffer_usage_none, gfx_memory_pool_main, "buffer",
			gfx_allocation_behavior(0));
	}

	// A table over one use, updated on a fresh command buffer: the number of barrier entries
	// recorded, or -1 when no barrier command was recorded at all.
	int update_once(uint32_t id, acc a, gfx_texture_layout layout, uint32_t phase)
	{
		// The table is rebuilt on each call, so everything remembered from one use to the next has
		// to come from the entry in res.
		OGL_graph_resource_table table(&res, {{id, {a, 0, layout}}});
		fake_command_buffer cb(device.get_root_queue(), &device);
		table.update(&cb, phase, "node");
		// The value -2 means that something other than a barrier was recorded. No case expects it,
		// so it always fails the comparison.
		if (cb.barriers.empty())
			return cb.records.empty() ? -1 : -2;
		last_barrier = cb.barriers.back();
		// Image transitions and buffers are counted together; with one use in the table a correct
		// result is 1.
		return int(last_barrier.transitions.size() + last_barrier.buffers.size());
	}

	// A copy of the latest batch, since the command buffer it came from is a local of update_once.
	gfx_barrier_data last_barrier;
};

TEST_F(GraphResources, BarrierRuleOverUseSequences)
{
	auto tex = texture(gfx_render_surface_format::rgba8);
	auto view = tex->create_texture_view(gfx_render_surface_format::none, 0, 0, 1, 0, 1, false, 0);
	auto buf = buffer();
	res.set_image(0, tex.get(), "image");
	res.set_buffer(1, buf.get(), "buffer");
	res.set_image(2, view.get(), "view");
	// The data is a local variable, so its free callback does nothing.
	int value = 0;
	res.set_data(3, &value, [] {}, "data");

	struct step
	{
		uint32_t id;
		acc access;
		gfx_texture_layout layout;
	};
	// steps and barriers run in parallel: barriers[i] is the result expected from update_once for
	// steps[i].
	struct sequence
	{
		const char* what;
		std::vector<step> steps;
		std::vector<int> barriers;
	};
	// In "write, read, read" the first use moves the image from its starting layout to 6 and gives
	// 1, the read after the write needs a barrier in the same layout and gives 1, and the second
	// read finds nothing to wait for and gives -1. Views and plain data record nothing in any
	// case.
	const sequence cases[] = {
		{"two same-layout reads", {{0, acc::sampled, 0}, {0, acc::sampled, 0}}, {1, -1}},
		{"read, then another layout", {{0, acc::sampled, 0}, {0, acc::read, 1}}, {1, 1}},
		{"write, read, read", {{0, acc::write, 6}, {0, acc::read, 6}, {0, acc::read, 6}}, {1, 1, -1}},
		{"buffer write, write, read, read",
			{{1, acc::read_write, 7}, {1, acc::write, 7}, {1, acc::read, 7}, {1, acc::read, 7}}, {1, 1, 1, -1}},
		{"a view, even on a layout change", {{2, acc::sampled, 0}, {2, acc::write, 2}}, {-1, -1}},
		{"data only", {{3, acc::read_write, 7}}, {-1}},
	};
	for (const sequence& c : cases)
	{
		res.begin();  // every case starts fresh, whatever the one before did
		std::vector<int> found;
		// Phases count from 1, because 0 is the value begin leaves in the entry's phase fields.
		for (size_t i = 0; i < c.steps.size(); ++i)
			found.push_back(update_once(c.steps[i].id, c.steps[i].access, c.steps[i].layout, uint32_t(i + 1)));
		EXPECT_EQ(found, c.barriers) << c.what;
	}

	// A barrier moves the image to the use's layout; begin forgets everything.
	res.begin();
	ASSERT_EQ(update_once(0, acc::sampled, 1, 1), 1);
	EXPECT_EQ(last_barrier.transitions[0], std::make_pair(static_cast<gfx_bindable_image*>(tex.get()), 1u));
	EXPECT_EQ(res.get_resource(0)->layout, 1u);
	res.begin();
	// 7 is the layout an entry has before its first use in a run, so a first use in another layout
	// needs a transition.
	EXPECT_EQ(res.get_resource(0)->layout, 7u);
	// One comparison for two fields: the sum is zero when both have been reset.
	EXPECT_EQ(res.get_resource(0)->barrier_phase + res.get_resource(0)->write_phase, 0u);
	// The same use as before begin. Had the state survived, this would be a second read in the
	// same layout and return -1.
	EXPECT_EQ(update_once(0, acc::sampled, 1, 5), 1);
	// Even a first read of a buffer gets a barrier after begin, although no write came before it.
	ASSERT_EQ(update_once(1, acc::read, 7, 6), 1);
	EXPECT_EQ(last_barrier.buffers[0], static_cast<gfx_buffer*>(buf.get()));
}

TEST_F(GraphResources, VirtualImageHasAPlaceholderUntilUpdated)
{
	// Only format and type are given, and the placeholder has to mirror just these two: it has no
	// usage and no storage.
	OGL_virtual_image_desc v;
	v.format = gfx_render_surface_format::rgba16f;
	v.image_type = gfx_texture_type_2d_array;
	res.set_virtual_image(4, v, "virtual");
	// The pointer is kept across the update below, which checks that the entry is changed in
	// place.
	const OGL_graph_resource_entry* e = res.get_resource(4);
	ASSERT_TRUE(e->image);
	EXPECT_EQ(e->image->get_name(), "Graph placeholder");
	EXPECT_FALSE(e->image->has_storage());
	EXPECT_FALSE(e->has_image);
	EXPECT_EQ(e->image->get_desc().format, v.format);
	EXPECT_EQ(e->image->get_desc().type, v.image_type);
	EXPECT_EQ(e->image->get_desc().usage, 0u);
	res.begin();  // an unspecified virtual image is no pre-flight failure

	auto real = texture(gfx_render_surface_format::rgba16f);
	// Set by hand to something other than 7, so that the reset of the layout by the update can be
	// seen.
	res.get_resource(4)->layout = 2;
	res.update_virtual_image(4, real.get());
	EXPECT_EQ(e->type, OGL_graph_resource_type::virtual_image);
	EXPECT_EQ(e->name, "virtual");
	EXPECT_EQ(e->layout, 7u);
	OGL_graph_resource_table table(&res, {{4, {acc::sampled, 0, 0}}});
	EXPECT_EQ(table.get_image(4), real.get());

	// Id 9 was never declared. The update then makes a plain image entry with an empty name
	// instead of a virtual one.
	res.update_virtual_image(9, real.get());
	EXPECT_EQ(res.get_resource(9)->type, OGL_graph_resource_type::image);
	EXPECT_EQ(res.get_resource(9)->name, "");
}

TEST_F(GraphResources, ReplacedEntriesLetGoOfTheirObjectsAndData)
{
	auto tex = texture(gfx_render_surface_format::rgba8);
	// The count is taken as a baseline, so the test does not depend on how many references the
	// fixture already holds.
	const int32_t refs = tex->get_ref_count();
	int freed_a = 0, freed_b = 0;
	res.set_image(0, tex.get(), "image");
	EXPECT_EQ(tex->get_ref_count(), refs + 1);
	// The counter serves as the data and is also what its free callback increments. Setting data
	// under id 0 replaces the image there, which has to drop the image's reference.
	res.set_data(0, &freed_a, [&] { ++freed_a; }, "a");
	EXPECT_EQ(tex->get_ref_count(), refs);
	res.set_data(0, &freed_b, [&] { ++freed_b; }, "b");
	EXPECT_EQ(freed_a, 1) << "the replaced data is freed once";
	EXPECT_EQ(freed_b, 0);
	EXPECT_EQ(OGL_graph_resource_table(&res, {{0, {acc::read, 0, 7}}}).get_data<int>(0), &freed_b);
	// Replacement works in the other direction too: an image taking the place of data frees that
	// data.
	res.set_image(0, tex.get(), "image");
	EXPECT_EQ(freed_b, 1);

	int moved_frees = 0;
	OGL_graph_data_resource moved;
	{
		OGL_graph_data_resource held(&moved_frees, [&] { ++moved_frees; });
		// Ownership moves along with the object. When held is destroyed at the end of the block it
		// must not call the free callback, so the count is still 0 afterwards.
		moved = std::move(held);
	}
	EXPECT_EQ(moved_frees, 0);
	// Assigning an empty resource frees what the target held, exactly once.
	moved = OGL_graph_data_resource();
	EXPECT_EQ(moved_frees, 1);

	// Data a builder never handed on is freed with it.
	int builder_data = 0;
	{
		OGL_graph_builder other;
		// The builder goes out of scope without build being called, so it still owns the data and
		// has to free it.
		other.add_data("d", &builder_data, [&] { ++builder_data; });
	}
	EXPECT_EQ(builder_data, 1);
}

TEST_F(GraphResources, NodeStorageIsOneZeroedBlock)
{
	OGL_graph_resource_table table(&res, {});
	bool created = false;
	auto* first = static_cast<unsigned char*>(table.get_node_storage_ptr(64, created));
	EXPECT_TRUE(created);
	// Compared with a vector of 64 value-initialised bytes, which are all zero.
	EXPECT_EQ(std::memcmp(first, std::vector<unsigned char>(64).data(), 64), 0);
	first[0] = 9;
	created = false;
	// A later, smaller request gets the same block back with its contents untouched, which the 9
	// in the first byte shows. created must not become true again, or a node would initialise its
	// storage twice.
	EXPECT_EQ(table.get_node_storage_ptr(32, created), first);
	EXPECT_FALSE(created);
	EXPECT_EQ(first[0], 9);
}

// ---- node kinds ----

struct GraphNodes : GraphResources
{
	// Every declared resource in the set: transient images get a texture with memory.
	void fill_resources()
	{
		// Needed before any test that runs a node on images or buffers. Tests that only inspect a
		// built render pass go without it.
		for (OGL_graph_builder::resource_descriptor* d : b.m_resources)
			switch (d->type)
			{
			case OGL_graph_builder::resource_type::image:
				// owned holds a handle besides the one in the set, so the textures last as long as
				// the fixture.
				owned.push_back(texture(d->image_desc.format, true, 0, d->name.c_str()));
				res.set_image(d->id, owned.back().get(), d->name);
				break;
			case OGL_graph_builder::resource_type::imported_image:
				res.set_image(d->id, d->image.get(), d->name);
				break;
			case OGL_graph_builder::resource_type::virtual_image:
				// Leaves the placeholder in the entry; no real image is supplied.
				res.set_virtual_image(d->id, d->virtual_desc, d->name);
				break;
			case OGL_graph_builder::resource_type::buffer:
				// The temporary handle is gone after this statement, so the buffer lives on only
				// through the set.
				res.set_buffer(d->id, buffer().get(), d->name);
				break;
			default:
				break;
			}
	}
	// Turns a node declared in the builder into its executable form over res. The result can be
	// null, as for a clear that a render pass takes over.
	std::unique_ptr<OGL_graph_node> build(uint32_t id) { return node(id)->build_node(&res, &b); }
	// The cast is unchecked, so n must come from create_render_node. The reference points into the
	// node and is valid only as long as n is.
	const gfx_rendering_info& pass_info(const std::unique_ptr<OGL_graph_node>& n)
	{
		return static_cast<OGL_render_pass_graph_node*>(n.get())->get_pass().rendering_info;
	}

	std::vector<gfx_object_handle<gfx_texture>> owned;
	// One command buffer for the whole test: barriers, clears and markers pile up over all nodes
	// run on it, so later checks index past the earlier entries.
	fake_command_buffer cb{device.get_root_queue(), &device};
};

TEST_F(GraphNodes, AClearBeforeARenderPassBecomesItsLoad)
{
	const uint32_t image = b.add_image(image_desc(), "target");
	gfx_clear_value value{{0.25f, 0.5f, 0.75f, 1.0f}, 0.5f, 3};
	// Assigned inside the lambda, which subgraph runs before it returns, so the ids are set when
	// build uses them.
	uint32_t clear, pass;
	subgraph([&] {
		clear = b.create_clear_node({{image, value}}, "clear");
		OGL_graph_render_pass_descriptor p;
		p.color_attachments[0] = image;
		pass = b.create_render_node(p, "pass", record());
		b.create_export_node({{image}}, "export");
	});
	// Null because the pass does the clearing through its load action, leaving nothing for a node
	// of its own.
	EXPECT_EQ(build(clear), nullptr);
	auto n = build(pass);
	const gfx_rendering_attachment& a = pass_info(n).color[0];
	EXPECT_EQ(a.load_action, 1u);
	// Compared byte for byte: the value has to arrive unchanged, along with depth and stencil.
	EXPECT_EQ(std::memcmp(a.clear_value.color, value.color, sizeof(value.color)), 0);
	EXPECT_EQ(a.clear_value.depth, 0.5f);
	EXPECT_EQ(a.clear_value.stencil, 3);
	EXPECT_EQ(a.store_action, 1u) << "sampled next";
}

TEST_F(GraphNodes, AClearBeforeARenderPassThatOnlySamplesIsKept)
{
	const uint32_t target = b.add_image(image_desc(), "target");
	const uint32_t texture_in = b.add_image(image_desc(), "sampled");
	uint32_t clear;
	subgraph([&] {
		// One clear node with two images that fare differently: target is an attachment of the
		// next pass, texture_in is only sampled by it.
		clear = b.create_clear_node({{target, {{1, 0, 0, 1}}}, {texture_in, {{0, 1, 0, 1}}}}, "clear");
		OGL_graph_render_pass_descriptor p;
		p.color_attachments[0] = target;
		p.sampled_images = {texture_in};
		b.create_render_node(p, "pass", record());
	});
	fill_resources();
	auto n = build(clear);
	ASSERT_NE(n, nullptr) << "no load operation clears an image the pass only samples";
	n->setup(&cb);
	n->execute(&cb);
	ASSERT_EQ(cb.clears.size(), 1u) << "the attachment is still left to the pass";
	// The remaining clear is the sampled image's, with its own colour: green is 1, whereas the
	// target's colour has red.
	EXPECT_EQ(cb.clears[0].image, res.get_resource(texture_in)->image.get());
	EXPECT_EQ(cb.clears[0].color[1], 1.0f);
}

TEST_F(GraphNodes, LoadAndStoreFollowTheNeighbours)
{
	auto imported = texture(gfx_render_surface_format::rgba8);
	const uint32_t alone = b.add_image(image_desc(), "alone");
	const uint32_t loaded = b.add_image(image_desc(), "loaded");
	const uint32_t sampled_next = b.add_image(image_desc(), "sampled next");
	const uint32_t storage_next = b.add_image(image_desc(), "storage next");
	const uint32_t outside = b.import_image(imported.get(), "imported");
	const uint32_t virt = b.import_virtual_image({}, "virtual");
	uint32_t pass;
	subgraph([&] {
		OGL_graph_custom_pass_descriptor before;
		// An earlier user of loaded, so the pass below is not the first to touch that image.
		before.unmanaged_images = {loaded};
		b.create_custom_node(before, "before", record());
		OGL_graph_render_pass_descriptor p;
		// The order has to match the slots table further down, since both are indexed by colour
		// attachment.
		const uint32_t ids[] = {alone, loaded, sampled_next, storage_next, outside, virt};
		std::copy(std::begin(ids), std::end(ids), p.color_attachments);
		pass = b.create_render_node(p, "pass", record());
		b.create_export_node({{sampled_next}}, "sampler");
		OGL_graph_compute_pass_descriptor c;
		c.storage_images_read = {storage_next};
		b.create_compute_node(c, "storage reader", record());
	});
	auto n = build(pass);
	const gfx_rendering_info& info = pass_info(n);
	struct expectation
	{
		const char* what;
		uint32_t load, store;
	};
	// Load is 1 on a first use, the value also seen when a clear is taken over, and 2 once another
	// node has used the image. An imported or virtual image gets 1 as well on its first use, but
	// is stored even if no later node uses it, unlike the graph's own images.
	const expectation slots[] = {
		{"first use, nobody after", 1, 0},
		{"after another user", 2, 0},
		{"sampled next", 1, 1},
		{"storage read next", 1, 2},
		{"imported, nobody after", 1, 1},
		{"virtual, nobody after", 1, 1},
	};
	for (unsigned i = 0; i < 6; ++i)
	{
		EXPECT_EQ(info.color[i].load_action, slots[i].load) << slots[i].what;
		EXPECT_EQ(info.color[i].store_action, slots[i].store) << slots[i].what;
	}
	// With no clear node in front, a first use gets a default value: magenta with depth 1 and
	// stencil 0.
	const gfx_clear_value& first = info.color[0].clear_value;
	EXPECT_EQ(std::vector<float>(first.color, first.color + 4), (std::vector<float>{1, 0, 1, 1}));
	EXPECT_EQ(first.depth, 1.0f);
	EXPECT_EQ(first.stencil, 0);
}

TEST_F(GraphNodes, ClearsKeepOnlyImagesSomeoneReads)
{
	auto imported = texture(gfx_render_surface_format::rgba8);
	const uint32_t unread = b.add_image(image_desc(), "unread");
	const uint32_t outside = b.import_image(imported.get(), "imported");
	const uint32_t computed = b.add_image(image_desc(), "computed");
	uint32_t clear;
	subgraph([&] {
		// unread is dropped because no later node uses it, computed stays because the next node
		// reads it, and the imported image stays although nothing in this graph reads it.
		clear = b.create_clear_node({{unread, {{1, 1, 1, 1}}}, {outside, {{0, 1, 0, 1}}}, {computed, {{0, 0, 1, 1}}}},
			"clear");
		OGL_graph_compute_pass_descriptor c;
		c.storage_images_read_write = {computed};
		b.create_compute_node(c, "compute", record());
	});
	fill_resources();
	auto n = build(clear);
	ASSERT_NE(n, nullptr);
	n->setup(&cb);
	// A result of 0 leaves the command buffer open for the next node.
	EXPECT_EQ(n->execute(&cb), 0u);
	ASSERT_EQ(cb.clears.size(), 2u);
	// The clears that remain keep the order in which they were declared.
	EXPECT_EQ(cb.clears[0].image, imported.get());
	EXPECT_EQ(cb.clears[0].color[1], 1.0f);
	EXPECT_EQ(cb.clears[1].image, res.get_resource(computed)->image.get());
	EXPECT_EQ(cb.clears[1].color[2], 1.0f);
	ASSERT_EQ(cb.barriers.size(), 1u);
	EXPECT_EQ(cb.barriers[0].transitions.size(), 3u) << "the table still covers every image it declared";
}

TEST_F(GraphNodes, RenderPassBindsACombinedDepthAsStencil)
{
	const uint32_t color = b.add_image(image_desc(), "color");
	const uint32_t ds = b.add_image(image_desc(gfx_render_surface_format::depth24_stencil8), "ds");
	const uint32_t depth = b.add_image(image_desc(gfx_render_surface_format::depth32f), "depth");
	const uint32_t stencil = b.add_image(image_desc(gfx_render_surface_format::stencil8), "stencil");
	std::vector<std::string> order;
	uint32_t combined, plain, stencil_only;
	subgraph([&] {
		OGL_graph_render_pass_descriptor p;
		p.color_attachments[0] = color;
		p.depth_attachment = ds;
		// Sampling the depth while it is attached makes the pass treat it as read-only.
		p.depth_sampled = true;
		p.rendering_param = 7;
		// Wider than 32 bits on purpose: cut to 32 bits it would arrive as 2.
		p.rendering_param_64 = 0x100000002ull;
		combined = b.create_render_node(p, "combined", record([&](gfx_command_buffer* c) {
			order.push_back(c->in_render_pass() ? "record inside" : "record outside");
		}));
		// The same descriptor is reused, so colour attachment and parameters carry over and only
		// the depth fields change.
		p.depth_attachment = depth;
		p.depth_sampled = false;
		plain = b.create_render_node(p, "plain", record());
		OGL_graph_render_pass_descriptor s;
		s.color_attachments[0] = color;
		s.stencil_attachment = stencil;
		s.stencil_sampled = true;
		stencil_only = b.create_render_node(s, "stencil only", record());
	});
	fill_resources();
	auto n = build(combined);
	const gfx_rendering_info& info = pass_info(n);
	// The depth-stencil image was given as depth only, so the stencil slot has to take over its
	// load and store actions.
	EXPECT_EQ(info.stencil.load_action, info.depth.load_action);
	EXPECT_EQ(info.stencil.store_action, info.depth.store_action);
	EXPECT_TRUE(info.depth_read_only);
	EXPECT_EQ(n->execute(&cb), 0u);
	EXPECT_EQ(order, std::vector<std::string>{"record inside"});
	// The callback runs between begin and end of the pass, and the pass is closed again when
	// execute returns.
	EXPECT_FALSE(cb.in_render_pass());
	build(plain)->execute(&cb);
	ASSERT_EQ(cb.renderings.size(), 2u);
	gfx_bindable_image* ds_image = res.get_resource(ds)->image.get();
	EXPECT_EQ(cb.renderings[0].color[0].image, res.get_resource(color)->image.get());
	EXPECT_EQ(cb.renderings[0].depth.image, ds_image);
	EXPECT_EQ(cb.renderings[0].stencil.image, ds_image);
	EXPECT_EQ(cb.renderings[1].stencil.image, nullptr) << "depth32f has no stencil";
	// The two further parameters travel with the description to the device.
	EXPECT_EQ(cb.renderings[0].rendering_param, 7u);
	EXPECT_EQ(cb.renderings[0].rendering_param_64, 0x100000002ull);
	EXPECT_EQ(cb.markers, (std::vector<std::string>{"push combined", "pop", "push plain", "pop"}));

	// A stencil attachment alone goes into the stencil slot, read-only when it is sampled.
	auto s = build(stencil_only);
	EXPECT_TRUE(pass_info(s).stencil_read_only);
	// The read-only flags are separate: sampling the stencil leaves the depth flag alone.
	EXPECT_FALSE(pass_info(s).depth_read_only);
	s->execute(&cb);
	ASSERT_EQ(cb.renderings.size(), 3u);
	EXPECT_EQ(cb.renderings[2].stencil.image, res.get_resource(stencil)->image.get());
	EXPECT_EQ(cb.renderings[2].depth.image, nullptr);
}

TEST_F(GraphNodes, ComputePassCutsItsNameButNotItsMarker)
{
	// 38 characters long. The command's fixed text field keeps the first 31, "a compute pass with
	// a rather lo", while the marker carries the full name.
	const std::string name = "a compute pass with a rather long name";
	bool inside = false;
	uint32_t id;
	subgraph([&] {
		id = b.create_compute_node({}, name, record([&](gfx_command_buffer* c) { inside = c->in_compute_pass(); }));
	});
	auto n = build(id);
	EXPECT_EQ(n->execute(&cb), 0u);
	EXPECT_TRUE(inside);
	EXPECT_FALSE(cb.in_compute_pass());
	EXPECT_EQ(cb.markers, (std::vector<std::string>{"push " + name, "pop"}));
	// An ASSERT, because the next line reads record 0 as a begin command.
	ASSERT_EQ(cb.opcodes(), (std::vector<uint8_t>{gfx_op_begin_compute_pass, gfx_op_end_compute_pass}));
	EXPECT_EQ(std::string(cb.record<gfx_command_begin_compute_pass>(0).name.text), name.substr(0, 31));
}

// A record callback left empty is the caller's call error, reported as calling an empty function
// is, once the log names the node.
TEST_F(GraphNodes, ANodeWithoutRecordCallbackThrowsBadFunctionCall)
{
	// The callback is left out for the first two kinds and given as a null pointer for the third;
	// all three have to end the same way.
	uint32_t ids[3];
	subgraph([&] {
		ids[0] = b.create_render_node({}, "pass");
		ids[1] = b.create_compute_node({}, "compute");
		ids[2] = b.create_custom_node({}, "custom", nullptr);
	});
	for (uint32_t id : ids)
	{
		const std::string name = node(id)->get_name();
		// A new capture in every round, so the expected count of 1 applies to this node alone.
		skv_test::log_capture log;
		// Building succeeds without a callback; the failure comes only when the node is executed.
		auto n = build(id);
		EXPECT_THROW(n->execute(&cb), std::bad_function_call) << name;
		EXPECT_EQ(log.count("E/DAG: Render graph node " + name + " has no record callback"), 1) << log.text();
	}
}

TEST_F(GraphNodes, FillAndExportNodes)
{
	const uint32_t first = b.add_buffer("first", 64, gfx_buffer_usage_none);
	const uint32_t second = b.add_buffer("second", 64, gfx_buffer_usage_none);
	const uint32_t image = b.add_image(image_desc(), "image");
	uint32_t fill, exp;
	subgraph([&] {
		// The second value is 0 to show that a zero fill is recorded like any other.
		fill = b.create_fill_buffer_node({{first, 7}, {second, 0}}, "fill");
		exp = b.create_export_node({{image}}, "export");
	});
	fill_resources();
	auto f = build(fill);
	EXPECT_EQ(f->get_resource_table()->get_buffer(second), res.get_resource(second)->buffer.get());
	f->setup(&cb);
	f->execute(&cb);
	// Builds the text the recording backend keeps for a fill, such as "@0+64 7" after the buffer's
	// number: offset 0, all 64 bytes, value 7.
	auto fill_text = [&](uint32_t id, const char* value) {
		return "fill " + std::to_string(res.get_resource(id)->buffer->fetch_ref().buffer) + "@0+64 " + value;
	};
	// Both fills go into one transfer recording, in the order they were declared.
	ASSERT_EQ(device.coordinator()->command_buffer_records.size(), 1u);
	EXPECT_EQ(device.coordinator()->command_buffer_records[0],
		(std::vector<std::string>{fill_text(first, "7"), fill_text(second, "0")}));
	cb.submit();  // the transfer encoder lives until then

	// An export only brings the image into the shader-read layout.
	auto e = build(exp);
	e->setup(&cb);
	EXPECT_EQ(e->execute(&cb), 0u);
	// The first batch comes from the fill node's setup, the second from the export's.
	ASSERT_EQ(cb.barriers.size(), 2u);
	EXPECT_EQ(cb.barriers[1].transitions,
		(gfx_barrier_transition_list{{res.get_resource(image)->image.get(), 0}}));
	// The fills do not appear here: they were recorded through the transfer coordinator, not on
	// this command buffer.
	EXPECT_EQ(cb.opcodes(), (std::vector<uint8_t>{gfx_op_execute_barriers, gfx_op_execute_barriers}));
}

// Counts how often its work is encoded. The 7 passed to the base is the same number
// AsyncNodesWaitAndRun gives to the node that executes queued tasks.
class counting_task : public gfx_async_compute_task
{
public:
	counting_task() : gfx_async_compute_task(7) {}
	gfx_async_compute_images collect_resources() override { return {}; }
	gfx_async_compute_images encode_work(gfx_command_buffer*) override
	{
		++runs;
		return {};
	}
	int runs = 0;
};

TEST_F(GraphNodes, AsyncNodesWaitAndRun)
{
	counting_task waited_for, idle, queued;
	uint32_t wait, run;
	subgraph([&] {
		wait = b.create_wait_for_task_node(&waited_for);
		b.create_wait_for_task_node(&idle);
		run = b.create_execute_tasks_node(7);
	});
	auto w = build(wait);
	// A wait touches no resources, so callers have to expect a null table from this kind of node.
	EXPECT_EQ(w->get_resource_table(), nullptr);
	EXPECT_EQ(w->execute(&cb), 0u) << "nothing queued: nothing to wait for";
	// The flag changes after the node was built, and the same node then answers differently, so it
	// is read on each execute.
	waited_for.m_is_queued = true;
	EXPECT_EQ(w->execute(&cb), 1u) << "it waited: the command buffer ends";

	device.queue_task(&queued);
	EXPECT_EQ(build(run)->execute(&cb), 0u);
	EXPECT_EQ(queued.runs, 1);
	// Running a task also takes it off the device's queue, so a second execute node would not run
	// it again.
	EXPECT_TRUE(device.get_queued_tasks().empty());
}

TEST_F(GraphNodes, AChildlessGroupRunsAsALeaf)
{
	const uint32_t image = b.add_image(image_desc(), "image");
	std::vector<std::string> calls;
	uint32_t group, member;
	subgraph([&] {
		// The body declares no nodes, so the group has no children when it is built.
		group = b.encode_group("empty", [] {});
		member = b.create_custom_node({}, "member", record());
	});
	// The control block is filled in on the builder and has to be complete before build is called
	// for this node.
	OGL_graph_node_control_block& block = b.get_node_control_block(group);
	block.setup = [&](gfx_command_buffer*, const OGL_graph_resource_table* t) {
		// Logs a different word if the table is null, so the comparison below also checks that the
		// group passes its table on.
		calls.push_back(t ? "setup" : "no table");
	};
	block.teardown = [&](gfx_command_buffer*, const OGL_graph_resource_table*) { calls.push_back("teardown"); };
	// Added by hand because encode_group takes no resources; this use is what gives the group a
	// barrier to record.
	node(group)->add_resource_descriptor(image, acc::sampled, 0, gfx_texusage_sampler);
	fill_resources();

	auto g = build(group);
	EXPECT_EQ(g->get_type(), OGL_graph_node_type::group);
	// With neither a count nor a predicate set, a node runs once.
	EXPECT_EQ(g->want_execute(), 1u);
	g->setup(&cb);
	EXPECT_EQ(g->execute(&cb), 0u);
	g->teardown(&cb);
	EXPECT_EQ(calls, (std::vector<std::string>{"setup", "teardown"}));
	EXPECT_EQ(cb.opcodes(), std::vector<uint8_t>{gfx_op_execute_barriers}) << "its barriers and nothing else";

	// Whether and how often a node runs.
	auto m = build(member);
	// The group takes the raw pointer and m gives up its claim; the child's parent is set as part
	// of adding it.
	g->add_child(m.release());
	EXPECT_EQ(g->get_children()[0]->get_parent(), g.get());
	// The node is built anew after each change to its block, so every check sees the block as it
	// stands then.
	b.get_node_control_block(member).execute_count = [](const OGL_graph_resource_table*) { return 3u; };
	EXPECT_EQ(build(member)->want_execute(), 3u);
	// The count of 3 is still in place, and a false predicate overrides it: the result is 0.
	b.get_node_control_block(member).predicate = [] { return false; };
	EXPECT_EQ(build(member)->want_execute(), 0u);
}

} // namespace
