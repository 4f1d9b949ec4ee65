// Command records decoded on a recording command buffer of Mesa's software driver: which records
// mark state out of date, what binds reach Vulkan, barrier order, clear rectangles and the
// quads and fan expansions.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk_command_decode.h"
#include "core/gfx/gfx_texture.h"
#include "kit/death.h"
#include "vk_raw_objects.h"
#include "vk_device_test.h"

namespace {

template <class R>
void encode(gfx_vk_command_buffer* cb, gfx_opcode op, R record)
{
	record.opcode = op;
	cb->encode_command(record, sizeof(record));
}

gfx_cmd_value value(uint32_t v)
{
	gfx_cmd_value r{};
	r.value = v;
	return r;
}

gfx_cmd_flag flag(bool on)
{
	gfx_cmd_flag r{};
	r.enabled = on;
	return r;
}

class VkCommandDecode : public skv_test::vk_device_test
{
protected:
	void SetUp() override
	{
		vk_device_test::SetUp();
		if (!device)
			return;
		cb = recording("decode test");
		clean();
	}

	void TearDown() override
	{
		if (cb)
		{
			cb->end();
			cb->submit(false);
			drain();
			cb = {};
		}
		vk_device_test::TearDown();
	}

	void clean()
	{
		cb->m_dynamic_dirty = 0;
		cb->m_pipeline_dirty = false;
	}

	gfx_object_handle<gfx_vk_command_buffer> cb;
};

using VkCommandDecodeDeathTest = VkCommandDecode;

TEST_F(VkCommandDecode, StateRecordsMarkOnlyWhatChanged)
{
	const bool eds = device->m_extended_dynamic_state;
	struct row
	{
		const char* what;
		gfx_opcode op;
		std::function<void(gfx_vk_command_buffer*, gfx_opcode)> send;
		uint32_t dirty;
		bool pipeline;
	};
	auto with_value = [](uint32_t v) { return [v](gfx_vk_command_buffer* c, gfx_opcode op) { encode(c, op, value(v)); }; };
	auto with_flag = [](bool on) { return [on](gfx_vk_command_buffer* c, gfx_opcode op) { encode(c, op, flag(on)); }; };
	const row rows[] = {
		{"cull enable", gfx_op_cull_enable, with_flag(false), gfx_vk_command_buffer::dirty_cull, true},
		{"cull face", gfx_op_cull_face, with_value(gfx_cull_front), gfx_vk_command_buffer::dirty_cull, true},
		{"alpha mask", gfx_op_alpha_mask, with_value(1), 0, true},
		{"depth mode", gfx_op_depth_mode, with_value(gfx_depth_test), gfx_vk_command_buffer::dirty_depth, !eds},
		{"blend mode", gfx_op_blend_mode, with_value(gfx_blend_additive), 0, true},
		{"blend enable", gfx_op_blend_enable, with_flag(false), 0, true},
		{"polygon mode", gfx_op_polygon_mode, with_value(gfx_polygon_line), 0, true},
		{"colour mask", gfx_op_color_mask, with_value(gfx_color_mask_rgb), 0, true},
		{"stencil write mask", gfx_op_stencil_write_mask, with_value(0x0F), gfx_vk_command_buffer::dirty_stencil_values, false},
		{"scissor enable", gfx_op_scissor_enable, with_flag(true), gfx_vk_command_buffer::dirty_viewport, false},
	};
	for (const row& r : rows)
	{
		clean();
		r.send(cb.get(), r.op);
		EXPECT_EQ(cb->m_dynamic_dirty, r.dirty) << r.what;
		EXPECT_EQ(cb->m_pipeline_dirty, r.pipeline) << r.what;
		clean();
		r.send(cb.get(), r.op);
		EXPECT_EQ(cb->m_dynamic_dirty, 0u) << r.what << " again";
		EXPECT_FALSE(cb->m_pipeline_dirty) << r.what << " again";
	}

	// The stencil operation and its values are tracked apart.
	clean();
	gfx_cmd_stencil_op stencil{};
	stencil.op = gfx_stencil_always;
	stencil.reference = 3;
	stencil.compare_mask = 0xFF;
	encode(cb.get(), gfx_op_stencil_op, stencil);
	EXPECT_EQ(cb->m_dynamic_dirty, uint32_t(gfx_vk_command_buffer::dirty_stencil_op | gfx_vk_command_buffer::dirty_stencil_values));
	EXPECT_EQ(cb->m_pipeline_dirty, !eds);
	clean();
	stencil.reference = 4;
	encode(cb.get(), gfx_op_stencil_op, stencil);
	EXPECT_EQ(cb->m_dynamic_dirty, uint32_t(gfx_vk_command_buffer::dirty_stencil_values));
	EXPECT_FALSE(cb->m_pipeline_dirty);
}

TEST_F(VkCommandDecode, DepthModeMarksThePipelineOnlyWithoutExtendedDynamicState)
{
	const bool saved = device->m_extended_dynamic_state;
	for (bool eds : {true, false})
	{
		device->m_extended_dynamic_state = eds;
		clean();
		encode(cb.get(), gfx_op_depth_mode, value(eds ? gfx_depth_test_and_write : gfx_depth_test));
		EXPECT_EQ(cb->m_dynamic_dirty, uint32_t(gfx_vk_command_buffer::dirty_depth)) << eds;
		EXPECT_EQ(cb->m_pipeline_dirty, !eds) << eds;
	}
	device->m_extended_dynamic_state = saved;
}

TEST_F(VkCommandDecode, ViewportsAndScissorsAreReplacedAndScissorsStartAtZero)
{
	gfx_cmd_scissor scissor{};
	scissor.rect = gfx_rect{-5, -2, 20, 10};
	encode(cb.get(), gfx_op_scissor, scissor);
	EXPECT_EQ(cb->get_scissors(), (std::vector<gfx_rect>{{0, 0, 20, 10}}));
	// Scissoring is off: nothing to send.
	EXPECT_EQ(cb->m_dynamic_dirty, 0u);

	gfx_cmd_multi_viewport multi{};
	for (int i = 0; i < 4; ++i)
		multi.viewports[i] = gfx_viewport{i * 10, 0, 10, 10, 0.0f, 1.0f};
	multi.count = 3;
	encode(cb.get(), gfx_op_multi_viewport, multi);
	EXPECT_EQ(cb->get_viewports().size(), 3u);
	EXPECT_EQ(cb->m_dynamic_dirty, uint32_t(gfx_vk_command_buffer::dirty_viewport));
	gfx_cmd_viewport one{};
	one.viewport = gfx_viewport{1, 2, 3, 4, 0.0f, 1.0f};
	encode(cb.get(), gfx_op_viewport, one);
	EXPECT_EQ(cb->get_viewports(), (std::vector<gfx_viewport>{one.viewport}));
}

TEST_F(VkCommandDecode, BindingsSkipWhatNeedsNoVulkanCall)
{
	skv_test::vk_raw_objects raw(device);
	gfx_memory_ref ref;
	ref.buffer = reinterpret_cast<uint64_t>(
		raw.make_buffer(4096, VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT));
	ref.size = 4096;

	// A vertex reference of size 0 replaces the binding but binds nothing.
	gfx_cmd_bind_vertices vertices{};
	vertices.vertices = ref;
	vertices.vertices.size = 0;
	encode(cb.get(), gfx_op_bind_vertices, vertices);
	EXPECT_EQ(cb->m_vertex_binding.buffer, reinterpret_cast<VkBuffer>(ref.buffer));
	EXPECT_FALSE(cb->m_vertex_binding.bound());

	// Two ranges of one 16-bit index buffer: one bind at offset 0, the second range as a bias.
	const uint32_t binds = cb->m_index_buffer_binds;
	gfx_cmd_bind_indices indices{};
	indices.indices = ref;
	indices.index_type = gfx_index_16;
	encode(cb.get(), gfx_op_bind_indices, indices);
	EXPECT_EQ(cb->m_first_index_bias, 0u);
	indices.indices.offset = ref.offset + 600;
	encode(cb.get(), gfx_op_bind_indices, indices);
	EXPECT_EQ(cb->m_index_buffer_binds, binds + 1);
	EXPECT_EQ(cb->m_first_index_bias, 300u);
	// Another type is another bind.
	indices.index_type = gfx_index_32;
	encode(cb.get(), gfx_op_bind_indices, indices);
	EXPECT_EQ(cb->m_index_buffer_binds, binds + 2);

	// The same instance range again leaves the descriptors alone.
	gfx_cmd_bind_instances instances{};
	instances.instances = ref;
	encode(cb.get(), gfx_op_bind_instances, instances);
	cb->m_descriptors_dirty = false;
	encode(cb.get(), gfx_op_bind_instances, instances);
	EXPECT_FALSE(cb->m_descriptors_dirty);
	cb->end();
	cb->submit(false);
	drain();
	cb = {};
}

TEST_F(VkCommandDecode, RestoredStateBringsBackTheFirstIndexBias)
{
	skv_test::vk_raw_objects raw(device);
	gfx_memory_ref ref;
	ref.buffer = reinterpret_cast<uint64_t>(raw.make_buffer(4096, VK_BUFFER_USAGE_INDEX_BUFFER_BIT));
	ref.size = 2048;
	gfx_cmd_bind_indices indices{};
	indices.indices = ref;
	indices.indices.offset = 600;
	indices.index_type = gfx_index_16;
	encode(cb.get(), gfx_op_bind_indices, indices);
	ASSERT_EQ(cb->m_first_index_bias, 300u);
	std::unique_ptr<gfx_command_buffer_state> saved = cb->get_command_buffer_state();
	// What an interrupting pass binds in between: 32-bit indices from the start.
	indices.indices.offset = 0;
	indices.index_type = gfx_index_32;
	encode(cb.get(), gfx_op_bind_indices, indices);
	ASSERT_EQ(cb->m_first_index_bias, 0u);
	cb->apply_command_buffer_state(saved.get());
	EXPECT_EQ(cb->m_first_index_bias, 300u);
	// The restored binding is 16-bit: the same range again needs no new bind.
	const uint32_t binds = cb->m_index_buffer_binds;
	indices.indices.offset = 600;
	indices.index_type = gfx_index_16;
	encode(cb.get(), gfx_op_bind_indices, indices);
	EXPECT_EQ(cb->m_index_buffer_binds, binds);
	cb->end();
	cb->submit(false);
	drain();
	cb = {};
}

TEST_F(VkCommandDecode, UnusedOpcodesChangeNothing)
{
	const gfx_graphics_pipeline_desc before = cb->get_pipeline_desc();
	const std::vector<gfx_viewport> viewports = cb->get_viewports();
	for (uint8_t op : {33, 34, 41, 42, 47, 200})
	{
		gfx_cmd_point_size record{};
		record.size = 9.0f;
		record.opcode = gfx_opcode(op);
		cb->encode_command(record, sizeof(record));
		EXPECT_EQ(cb->m_dynamic_dirty, 0u) << int(op);
		EXPECT_FALSE(cb->m_pipeline_dirty) << int(op);
		EXPECT_EQ(cb->get_pipeline_desc(), before) << int(op);
		EXPECT_EQ(cb->get_viewports(), viewports) << int(op);
		EXPECT_EQ(cb->m_draw_count, 0u) << int(op);
	}
}

// Records the layouts it is moved to, in order, under its tag.
class logged_image : public gfx_bindable_image
{
public:
	logged_image(gfx_logical_device* device, std::string tag, std::vector<std::pair<std::string, uint32_t>>& log)
		: gfx_bindable_image(device, tag, nullptr, gfx_texture_desc{}, gfx_image_type_texture, gfx_memory_region_device),
		  m_tag(std::move(tag)), m_log(log)
	{
	}
	bool has_storage() const override { return true; }
	void transfer_layout(gfx_command_buffer*, gfx_texture_layout layout, bool) override
	{
		m_log.emplace_back(m_tag, layout);
	}

private:
	std::string m_tag;
	std::vector<std::pair<std::string, uint32_t>>& m_log;
};

TEST_F(VkCommandDecode, BarrierListsRunInTheirOrder)
{
	std::vector<std::pair<std::string, uint32_t>> log;
	auto make = [&](const char* tag) { return make_handle<logged_image>(device, tag, log); };
	auto paired = make("paired");
	auto read = make("read");
	auto six_a = make("six a");
	auto six_b = make("six b");
	auto zero = make("zero");
	gfx_cmd_execute_barriers record{};
	record.data.transitions.emplace_back(paired.get(), 4);
	record.data.compute_reads.push_back(read.get());
	record.data.storage_writes.push_back(six_a.get());
	record.data.storage_read_writes.push_back(six_b.get());
	record.data.shader_reads.push_back(zero.get());
	encode(cb.get(), gfx_op_execute_barriers, std::move(record));
	const std::vector<std::pair<std::string, uint32_t>> expected = {
		{"paired", 4}, {"read", 1}, {"six b", 6}, {"six a", 6}, {"zero", 0}};
	EXPECT_EQ(log, expected);
}

TEST_F(VkCommandDecodeDeathTest, NullShadersAndTextureSlotsPastTheTableAreFatal)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	gfx_cmd_bind_shader shader{};
	EXPECT_DEATH((skv_test::show_alerts_on_stderr(), encode(cb.get(), gfx_op_bind_shader, shader)),
		"null shader was bound");
	gfx_cmd_bind_texture texture{};
	texture.slot = 16;
	EXPECT_DEATH((skv_test::show_alerts_on_stderr(), encode(cb.get(), gfx_op_bind_texture, texture)),
		"Texture slot 16 out of range");
	gfx_cmd_multi_viewport multi{};
	multi.count = 5;
	EXPECT_DEATH((skv_test::show_alerts_on_stderr(), encode(cb.get(), gfx_op_multi_viewport, multi)),
		"At most four viewports");
}

TEST(VkCommandDecodeRules, ClearsCoverWhereViewportScissorAndRenderAreaMeet)
{
	const gfx_rect area{0, 0, 200, 100};
	const gfx_rect no_scissor{0, 0, 0, 0};
	struct row
	{
		const char* what;
		gfx_viewport viewport;
		bool scissor_on;
		gfx_rect scissor;
		bool flip_y;
		gfx_rect expected;
	};
	const row rows[] = {
		{"viewport inside", {100, 10, 50, 20, 0, 1}, false, no_scissor, false, {100, 10, 50, 20}},
		{"viewport past the right edge", {180, 0, 50, 100, 0, 1}, false, no_scissor, false, {180, 0, 20, 100}},
		{"viewport left of the area", {-30, 0, 50, 100, 0, 1}, false, no_scissor, false, {0, 0, 20, 100}},
		{"flipped scissor", {0, 0, 200, 100, 0, 1}, true, {10, 20, 30, 40}, true, {10, 20, 30, 40}},
		{"unflipped scissor counts from the top", {0, 0, 200, 100, 0, 1}, true, {10, 20, 30, 40}, false,
			{10, 40, 30, 40}},
		{"scissor outside", {0, 0, 50, 50, 0, 1}, true, {60, 0, 10, 10}, true, {0, 0, 0, 0}},
		{"viewport outside", {300, 0, 50, 50, 0, 1}, false, no_scissor, false, {0, 0, 0, 0}},
	};
	for (const row& r : rows)
		EXPECT_EQ(GFX_vk_clear_rect(r.viewport, area, r.scissor_on, r.scissor, r.flip_y), r.expected) << r.what;
}

TEST(VkCommandDecodeRules, QuadsAndFansBecomeIndexedTriangles)
{
	struct row
	{
		uint32_t primitive, vertices;
		uint64_t items;
		uint32_t indices;
	};
	const row rows[] = {
		{gfx_prim_quads, 10, 2, 12},
		{gfx_prim_quads, 3, 0, 0},
		{gfx_prim_triangle_fan, 5, 3, 9},
		{gfx_prim_triangle_fan, 2, 0, 0},
		{gfx_prim_triangles, 6, 0, 0},
	};
	for (const row& r : rows)
	{
		const gfx_vk_expanded_draw e = GFX_vk_expand_draw(r.primitive, r.vertices);
		EXPECT_EQ(e.items, r.items) << r.primitive << " " << r.vertices;
		EXPECT_EQ(e.index_count, r.indices) << r.primitive << " " << r.vertices;
	}
}

} // namespace
