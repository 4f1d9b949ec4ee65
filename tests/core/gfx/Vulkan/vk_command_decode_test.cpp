// Command records decoded on a recording command buffer of Mesa's software driver: which records
// mark state out of date, what binds reach Vulkan, barrier order, clear rectangles and the
// quads and fan expansions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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

// Stamps the opcode on a copy of the record, so callers need to fill in only the payload. Taking
// the record by value also lets a record that holds lists be moved in.
template <class R>
void encode(gfx_vk_command_buffer* cb, gfx_opcode op, R record)
{
	record.opcode = op;
	cb->encode_command(record, sizeof(record));
}

// A state record of type R carrying v (a flag record: v != 0).
template <class R>
R state(uint32_t v)
{
	// Zeroes the record, then picks the field at compile time: flag records have `enabled`, the
	// others `value`. The branch not taken is discarded, so R needs only one of the two fields.
	R r{};
	if constexpr (requires { r.enabled; })
		r.enabled = v != 0;
	else
		r.value = v;
	return r;
}

class VkCommandDecode : public skv_test::vk_device_test
{
protected:
	void SetUp() override
	{
		vk_device_test::SetUp();
		// Without a device no command buffer is made, and TearDown then finds cb empty and skips
		// its part.
		if (!device)
			return;
		cb = recording("decode test");
		// Drops whatever starting the command buffer has marked, so that a test sees only what its
		// own records change.
		clean();
	}

	void TearDown() override
	{
		// Empty when there was no device or when the test has already submitted and released the
		// command buffer itself; ending it a second time would be wrong.
		if (cb)
		{
			cb->end();
			cb->submit(false);
			// Waits for the submission to complete before the handle is released and the base
			// tears the device down.
			drain();
			cb = {};
		}
		vk_device_test::TearDown();
	}

	// Clears only the two dirty marks, not the state behind them. That is why a record sent again
	// after clean() still counts as unchanged.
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
	// With extended dynamic state the depth and stencil operations are set on the command buffer,
	// so a change leaves the pipeline valid; without it they are baked into the pipeline.
	const bool eds = device->m_extended_dynamic_state;
	struct row
	{
		const char* what;
		std::function<void(gfx_vk_command_buffer*)> send;
		uint32_t dirty;
		bool pipeline;
	};
	// Binds a record to a function, so that rows with different record types fit one table. The
	// record is captured by value and can be sent twice.
	auto with = []<class R>(R record) { return [record](gfx_vk_command_buffer* c) { encode(c, R::k_opcode, record); }; };
	// Each value differs from the state the command buffer holds when its row is reached,
	// otherwise the first send would mark nothing. The state builds up from row to row, because
	// clean() does not reset it.
	const row rows[] = {
		{"cull enable", with(state<gfx_command_set_cull_enabled>(false)), gfx_vk_command_buffer::dirty_cull, true},
		{"cull face", with(state<gfx_command_set_cull_face>(gfx_cull_front)), gfx_vk_command_buffer::dirty_cull, true},
		{"alpha mask", with(state<gfx_command_set_alpha_mask>(1)), 0, true},
		{"depth mode", with(state<gfx_command_set_depth_mode>(gfx_depth_test)), gfx_vk_command_buffer::dirty_depth, !eds},
		{"blend mode", with(state<gfx_command_set_blend_mode>(gfx_blend_additive)), 0, true},
		{"blend enable", with(state<gfx_command_set_blend_enabled>(false)), 0, true},
		{"polygon mode", with(state<gfx_command_set_polygon_mode>(gfx_polygon_line)), 0, true},
		{"colour mask", with(state<gfx_command_set_color_mask>(gfx_color_mask_rgb)), 0, true},
		{"stencil write mask", with(state<gfx_command_set_stencil_write_mask>(0x0F)),
			gfx_vk_command_buffer::dirty_stencil_values, false},
		{"scissor enable", with(state<gfx_command_set_scissor_enabled>(true)), gfx_vk_command_buffer::dirty_viewport,
			false},
	};
	for (const row& r : rows)
	{
		clean();
		r.send(cb.get());
		EXPECT_EQ(cb->m_dynamic_dirty, r.dirty) << r.what;
		EXPECT_EQ(cb->m_pipeline_dirty, r.pipeline) << r.what;
		// The marks are cleared but the value stays, so the second send compares equal and must
		// mark nothing.
		clean();
		r.send(cb.get());
		EXPECT_EQ(cb->m_dynamic_dirty, 0u) << r.what << " again";
		EXPECT_FALSE(cb->m_pipeline_dirty) << r.what << " again";
	}

	// The stencil operation and its values are tracked apart.
	clean();
	gfx_command_set_stencil_op stencil{};
	stencil.op = gfx_stencil_always;
	stencil.reference = 3;
	stencil.compare_mask = 0xFF;
	encode(cb.get(), gfx_op_stencil_op, stencil);
	// The first record changes the operation as well as the reference, so both marks are raised,
	// and the operation reaches the pipeline where it is not dynamic.
	EXPECT_EQ(cb->m_dynamic_dirty, uint32_t(gfx_vk_command_buffer::dirty_stencil_op | gfx_vk_command_buffer::dirty_stencil_values));
	EXPECT_EQ(cb->m_pipeline_dirty, !eds);
	clean();
	// Only the reference moves, from 3 to 4. It is dynamic state either way, so neither the
	// operation nor the pipeline is marked.
	stencil.reference = 4;
	encode(cb.get(), gfx_op_stencil_op, stencil);
	EXPECT_EQ(cb->m_dynamic_dirty, uint32_t(gfx_vk_command_buffer::dirty_stencil_values));
	EXPECT_FALSE(cb->m_pipeline_dirty);
}

TEST_F(VkCommandDecode, DepthModeMarksThePipelineOnlyWithoutExtendedDynamicState)
{
	const bool saved = device->m_extended_dynamic_state;
	// Overrides what the driver reported, so that both behaviours are tested whichever one it
	// supports.
	for (bool eds : {true, false})
	{
		device->m_extended_dynamic_state = eds;
		clean();
		// The two rounds send different modes on purpose. The same mode in the second round would
		// equal the stored one and mark nothing.
		encode(cb.get(), gfx_op_depth_mode,
			state<gfx_command_set_depth_mode>(eds ? gfx_depth_test_and_write : gfx_depth_test));
		EXPECT_EQ(cb->m_dynamic_dirty, uint32_t(gfx_vk_command_buffer::dirty_depth)) << eds;
		EXPECT_EQ(cb->m_pipeline_dirty, !eds) << eds;
	}
	// Put back because TearDown still ends and submits this command buffer on the device.
	device->m_extended_dynamic_state = saved;
}

TEST_F(VkCommandDecode, ViewportsAndScissorsAreReplacedAndScissorsStartAtZero)
{
	gfx_command_set_scissor scissor{};
	// Only the origin is raised to zero; width and height stay 20 and 10 and are not shortened by
	// the part cut off.
	scissor.rect = gfx_rect{-5, -2, 20, 10};
	encode(cb.get(), gfx_op_scissor, scissor);
	EXPECT_EQ(cb->get_scissors(), (std::vector<gfx_rect>{{0, 0, 20, 10}}));
	// Scissoring is off: nothing to send.
	EXPECT_EQ(cb->m_dynamic_dirty, 0u);

	gfx_command_set_multi_viewport multi{};
	for (int i = 0; i < 4; ++i)
		multi.viewports[i] = gfx_viewport{i * 10, 0, 10, 10, 0.0f, 1.0f};
	// All four array entries are filled but the count says 3, so the fourth must not reach the
	// stored list.
	multi.count = 3;
	encode(cb.get(), gfx_op_multi_viewport, multi);
	EXPECT_EQ(cb->get_viewports().size(), 3u);
	EXPECT_EQ(cb->m_dynamic_dirty, uint32_t(gfx_vk_command_buffer::dirty_viewport));
	// A single viewport replaces the whole list of three and does not just overwrite its first
	// entry.
	gfx_command_set_viewport one{};
	one.viewport = gfx_viewport{1, 2, 3, 4, 0.0f, 1.0f};
	encode(cb.get(), gfx_op_viewport, one);
	EXPECT_EQ(cb->get_viewports(), (std::vector<gfx_viewport>{one.viewport}));
}

TEST_F(VkCommandDecode, BindingsSkipWhatNeedsNoVulkanCall)
{
	skv_test::vk_raw_objects raw(device);
	// References carry the Vulkan buffer handle as a 64-bit integer, hence the casts here and in
	// the comparison below.
	gfx_memory_ref ref;
	ref.buffer = reinterpret_cast<uint64_t>(
		raw.make_buffer(4096, VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT));
	ref.size = 4096;

	// A vertex reference of size 0 replaces the binding but binds nothing.
	gfx_command_bind_vertices vertices{};
	vertices.vertices = ref;
	vertices.vertices.size = 0;
	encode(cb.get(), gfx_op_bind_vertices, vertices);
	// The handle is stored even for an empty range, while bound() is what tells that there is
	// nothing to bind.
	EXPECT_EQ(cb->m_vertex_binding.buffer, reinterpret_cast<VkBuffer>(ref.buffer));
	EXPECT_FALSE(cb->m_vertex_binding.bound());

	// Two ranges of one 16-bit index buffer: one bind at offset 0, the second range as a bias.
	const uint32_t binds = cb->m_index_buffer_binds;
	gfx_command_bind_indices indices{};
	indices.indices = ref;
	indices.index_type = gfx_index_16;
	encode(cb.get(), gfx_op_bind_indices, indices);
	EXPECT_EQ(cb->m_first_index_bias, 0u);
	// 600 bytes into a 16-bit buffer are 600 / 2 = 300 indices. The bias makes up for the offset,
	// so the buffer bound at 0 can stay.
	indices.indices.offset = ref.offset + 600;
	encode(cb.get(), gfx_op_bind_indices, indices);
	EXPECT_EQ(cb->m_index_buffer_binds, binds + 1);
	EXPECT_EQ(cb->m_first_index_bias, 300u);
	// Another type is another bind.
	indices.index_type = gfx_index_32;
	encode(cb.get(), gfx_op_bind_indices, indices);
	// Vulkan fixes the index type at bind time, so a bias cannot stand in for a bind when the type
	// changes, even with the same buffer and offset.
	EXPECT_EQ(cb->m_index_buffer_binds, binds + 2);

	// The same instance range again leaves the descriptors alone.
	gfx_command_bind_instances instances{};
	instances.instances = ref;
	encode(cb.get(), gfx_op_bind_instances, instances);
	// Cleared by hand after the first bind, so that the second one is the only thing that could
	// raise it again.
	cb->m_descriptors_dirty = false;
	encode(cb.get(), gfx_op_bind_instances, instances);
	EXPECT_FALSE(cb->m_descriptors_dirty);
	// Submitted and completed here and not in TearDown, because `raw` dies at the end of this test
	// and its buffer is referenced by the recorded commands. Emptying cb tells TearDown that this
	// is done.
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
	gfx_command_bind_indices indices{};
	indices.indices = ref;
	// The starting point is a bias that is not zero: 600 bytes of 16-bit indices make 300.
	indices.indices.offset = 600;
	indices.index_type = gfx_index_16;
	encode(cb.get(), gfx_op_bind_indices, indices);
	ASSERT_EQ(cb->m_first_index_bias, 300u);
	// Taken while the 16-bit binding is current. The caller owns the copy, so later binds do not
	// alter it.
	std::unique_ptr<gfx_command_buffer_state> saved = cb->get_command_buffer_state();
	// What an interrupting pass binds in between: 32-bit indices from the start.
	indices.indices.offset = 0;
	indices.index_type = gfx_index_32;
	encode(cb.get(), gfx_op_bind_indices, indices);
	ASSERT_EQ(cb->m_first_index_bias, 0u);
	// Must bring back the bias together with the buffer and type. A draw after the interruption
	// would otherwise read indices from the start of the buffer and not from index 300.
	cb->apply_command_buffer_state(saved.get());
	EXPECT_EQ(cb->m_first_index_bias, 300u);
	// The restored binding is 16-bit: the same range again needs no new bind.
	const uint32_t binds = cb->m_index_buffer_binds;
	indices.indices.offset = 600;
	indices.index_type = gfx_index_16;
	encode(cb.get(), gfx_op_bind_indices, indices);
	// The counter was read after the restore, so equality shows that the tracked binding matches
	// the one in effect.
	EXPECT_EQ(cb->m_index_buffer_binds, binds);
	// As in the test above, the work has to complete before `raw` releases the index buffer.
	cb->end();
	cb->submit(false);
	drain();
	cb = {};
}

TEST_F(VkCommandDecode, UnusedOpcodesChangeNothing)
{
	// Copies taken before any record is sent, so each opcode is compared with the untouched state.
	const gfx_graphics_pipeline_desc before = cb->get_pipeline_desc();
	const std::vector<gfx_viewport> viewports = cb->get_viewports();
	// 33 has a record type, point size, that has no effect when decoded. The other numbers have no
	// entry in the layout table below, and 200 lies far past its end.
	for (uint8_t op : {33, 34, 41, 42, 47, 200})
	{
		// One record serves as the carrier for every opcode. Its size of 9 would show up if one of
		// these were decoded into state.
		gfx_command_set_point_size record{};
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
	// The base is initialised before m_tag, so it reads `tag` before the string is moved from. The
	// log is held by reference and must outlive the image.
	logged_image(gfx_logical_device* device, std::string tag, std::vector<std::pair<std::string, uint32_t>>& log)
		: gfx_bindable_image(device, tag, nullptr, gfx_texture_desc{}, gfx_image_type_texture, gfx_memory_region_device),
		  m_tag(std::move(tag)), m_log(log)
	{
	}
	// Claims storage although no Vulkan image exists, so that barriers do not pass over it.
	bool has_storage() const override { return true; }
	// Only notes the request. No Vulkan barrier is recorded, which is why an image without a
	// handle will do.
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
	// Declared before the images, which hold a reference to it, so it is destroyed after them.
	std::vector<std::pair<std::string, uint32_t>> log;
	auto make = [&](const char* tag) { return make_handle<logged_image>(device, tag, log); };
	auto paired = make("paired");
	auto read = make("read");
	auto six_a = make("six a");
	auto six_b = make("six b");
	auto zero = make("zero");
	// One image goes into each list, so the order of the log gives the order in which the lists
	// are run.
	gfx_command_execute_barriers record{};
	record.data.transitions.emplace_back(paired.get(), 4);
	record.data.compute_reads.push_back(read.get());
	record.data.storage_writes.push_back(six_a.get());
	record.data.storage_read_writes.push_back(six_b.get());
	record.data.shader_reads.push_back(zero.get());
	encode(cb.get(), gfx_op_execute_barriers, std::move(record));
	// The lists run as transitions, compute reads, storage read-writes, storage writes, shader
	// reads. Read-writes come before writes although the record was filled the other way round.
	// The transition alone carries its own layout; the others get the one that belongs to their
	// list.
	const std::vector<std::pair<std::string, uint32_t>> expected = {
		{"paired", 4}, {"read", 1}, {"six b", 6}, {"six a", 6}, {"zero", 0}};
	EXPECT_EQ(log, expected);

	// A transition record moves its one image to its layout.
	log.clear();
	gfx_command_transition_layout transition{};
	transition.image = paired.get();
	transition.layout = 3;
	encode(cb.get(), gfx_op_transition_layout, transition);
	EXPECT_EQ(log, (std::vector<std::pair<std::string, uint32_t>>{{"paired", 3}}));
}

namespace {

// These globals link the test with its two hooks: Vulkan entry points are plain functions and
// cannot carry a pointer to the test.
std::vector<std::pair<float, float>> g_depth_biases;
int g_blend_constant_calls = 0;
PFN_vkCmdSetDepthBias s_set_depth_bias;
PFN_vkCmdSetBlendConstants s_set_blend_constants;

// Notes the two factors and passes the call on, so the command buffer still receives valid
// commands.
VKAPI_ATTR void VKAPI_CALL record_depth_bias(VkCommandBuffer cb, float constant, float clamp, float slope)
{
	g_depth_biases.emplace_back(constant, slope);
	s_set_depth_bias(cb, constant, clamp, slope);
}

VKAPI_ATTR void VKAPI_CALL record_blend_constants(VkCommandBuffer cb, const float constants[4])
{
	++g_blend_constant_calls;
	s_set_blend_constants(cb, constants);
}

} // namespace

TEST_F(VkCommandDecode, DepthBiasGoesOutOnAChangeAndBlendConstantsEveryTime)
{
	g_depth_biases.clear();
	g_blend_constant_calls = 0;
	// The real entry points must be saved before the hooks replace them, since the hooks call
	// through these pointers.
	s_set_depth_bias = vkCmdSetDepthBias;
	s_set_blend_constants = vkCmdSetBlendConstants;
	vkCmdSetDepthBias = record_depth_bias;
	vkCmdSetBlendConstants = record_blend_constants;
	const float nan = std::numeric_limits<float>::quiet_NaN();
	// The pairs in turn: {1, 2} is sent, its repeat is not, {1, 3} is sent for its slope, and both
	// NaN pairs are sent. That makes four calls out of five records.
	for (const auto& [constant, slope] : std::vector<std::pair<float, float>>{{1, 2}, {1, 2}, {1, 3}, {nan, 3}, {nan, 3}})
	{
		gfx_command_set_depth_bias bias{};
		bias.constant_factor = constant;
		bias.slope_factor = slope;
		encode(cb.get(), gfx_op_depth_bias, bias);
	}
	// Two equal records, both expected to reach Vulkan, as blend constants are not compared with
	// the previous ones.
	for (int i = 0; i < 2; ++i)
		encode(cb.get(), gfx_op_blend_constants, gfx_command_set_blend_constants{{}, 0.5f, 0.5f, 0.5f, 1.0f});
	// Restored before the assertions, because a failing ASSERT leaves the function at once and
	// would leave the hooks in place for later tests.
	vkCmdSetDepthBias = s_set_depth_bias;
	vkCmdSetBlendConstants = s_set_blend_constants;
	// Equal factors send nothing; a NaN never compares equal, so it goes out every time.
	ASSERT_EQ(g_depth_biases.size(), 4u);
	EXPECT_EQ(g_depth_biases[1], (std::pair<float, float>{1, 3}));
	EXPECT_TRUE(std::isnan(g_depth_biases[3].first));
	EXPECT_EQ(g_blend_constant_calls, 2);
	// Both kinds of record call Vulkan directly while being decoded, so nothing is left for the
	// next draw to send.
	EXPECT_EQ(cb->m_dynamic_dirty, 0u);
	EXPECT_FALSE(cb->m_pipeline_dirty);
}

TEST_F(VkCommandDecodeDeathTest, NullShadersAndTextureSlotsPastTheTableAreFatal)
{
	// This style starts the test binary afresh for the child instead of only forking, which
	// matters in a process where the driver may have threads running.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	gfx_command_bind_shader shader{};
	// The comma expression lets the child redirect its alerts to stderr first, where EXPECT_DEATH
	// looks for the message.
	EXPECT_DEATH((skv_test::show_alerts_on_stderr(), encode(cb.get(), gfx_op_bind_shader, shader)),
		"null shader was bound");
	gfx_command_bind_texture texture{};
	// The first slot past the end: the table has slots 0 to 15.
	texture.slot = 16;
	EXPECT_DEATH((skv_test::show_alerts_on_stderr(), encode(cb.get(), gfx_op_bind_texture, texture)),
		"Texture slot 16 out of range");
	gfx_command_set_multi_viewport multi{};
	// One more than the four viewports the record's array can hold.
	multi.count = 5;
	EXPECT_DEATH((skv_test::show_alerts_on_stderr(), encode(cb.get(), gfx_op_multi_viewport, multi)),
		"At most four viewports");
}

// Where a field of a record lies, measured on a record (the records are not standard-layout).
template <class R, class F>
size_t offset_of(F R::*field)
{
	// Subtracts addresses inside a real object, because offsetof is only guaranteed for
	// standard-layout types. The static object is built once per record and field type.
	static const R record{};
	return size_t(reinterpret_cast<const char*>(&(record.*field)) - reinterpret_cast<const char*>(&record));
}

// Holds measured values next to expected ones, so a single loop can compare records of unrelated
// types.
struct record_layout
{
	const char* name;
	int opcode, expected_opcode;
	size_t size, expected_size;  // expected 0: the record holds lists, its size is theirs
	std::vector<std::pair<size_t, size_t>> offsets;  // measured, expected
};

// Measures the opcode and size from R itself; the caller passes only what it expects and the name
// to print on a failure.
template <class R>
record_layout layout_of(const char* name, int opcode, size_t size, std::vector<std::pair<size_t, size_t>> offsets)
{
	return {name, R::k_opcode, opcode, sizeof(R), size, std::move(offsets)};
}

// Turns the type into both the template argument and its printed name, so the two cannot drift
// apart.
#define RECORD(R, ...) layout_of<R>(#R, __VA_ARGS__)

// Pairs a measured offset with the expected one, in the order the loop reads them.
template <class R, class F>
std::pair<size_t, size_t> at(F R::*field, size_t expected)
{
	return {offset_of(field), expected};
}

TEST(VkCommandDecodeRules, RecordsCarryTheirOpcodeAndFieldsInTableOrder)
{
	using G = gfx_command;
	// The pass descriptions have no fixed size here, so the fields behind them are expected at an
	// offset relative to the measured size, such as 8 + compute_desc for the name.
	const size_t compute_desc = sizeof(gfx_compute_pass_begin_desc);
	const size_t render_desc = sizeof(gfx_render_pass_begin_desc);
	// Sizes follow from the parts. A viewport takes 24 bytes, so four of them from offset 4 end at
	// 4 + 4 * 24 = 100, where the count sits, giving 104 in all. A memory reference takes 32, so a
	// mesh has its vertices at 24, its indices at 56 and ends at 88.
	const record_layout rows[] = {
		RECORD(gfx_command_acquire_window, 0, 16, {at(&gfx_command_acquire_window::window, 8)}),
		RECORD(gfx_command_present_window, 1, 16, {at(&gfx_command_present_window::window, 8)}),
		RECORD(gfx_command_bind_vertices, 2, 48,
			{at(&gfx_command_bind_vertices::format, 8), at(&gfx_command_bind_vertices::vertices, 16)}),
		RECORD(gfx_command_bind_indices, 3, 48,
			{at(&gfx_command_bind_indices::indices, 8), at(&gfx_command_bind_indices::index_type, 40)}),
		RECORD(gfx_command_bind_mesh, 4, 88,
			{at(&gfx_command_bind_mesh::format, 8), at(&gfx_command_bind_mesh::index_type, 16),
				at(&gfx_command_bind_mesh::vertices, 24), at(&gfx_command_bind_mesh::indices, 56)}),
		RECORD(gfx_command_bind_instances, 5, 40, {at(&gfx_command_bind_instances::instances, 8)}),
		RECORD(gfx_command_bind_descriptor_set, 6, 16, {at(&gfx_command_bind_descriptor_set::set, 8)}),
		RECORD(gfx_command_bind_shader, 7, 16, {at(&gfx_command_bind_shader::shader, 8)}),
		RECORD(gfx_command_bind_texture, 8, 24,
			{at(&gfx_command_bind_texture::image, 8), at(&gfx_command_bind_texture::slot, 16)}),
		RECORD(gfx_command_transition_layout, 9, 24,
			{at(&gfx_command_transition_layout::image, 8), at(&gfx_command_transition_layout::layout, 16)}),
		RECORD(gfx_command_begin_compute_pass, 10, 0,
			{at(&gfx_command_begin_compute_pass::desc, 8),
				at(&gfx_command_begin_compute_pass::name, 8 + compute_desc)}),
		RECORD(gfx_command_end_compute_pass, 11, 1, {}),
		RECORD(gfx_command_execute_barriers, 12, 0, {at(&gfx_command_execute_barriers::data, 8)}),
		RECORD(gfx_command_dispatch, 13, 16,
			{at(&gfx_command_dispatch::x, 4), at(&gfx_command_dispatch::y, 8), at(&gfx_command_dispatch::z, 12)}),
		RECORD(gfx_command_dispatch_threads, 14, 16,
			{at(&gfx_command_dispatch_threads::x, 4), at(&gfx_command_dispatch_threads::y, 8),
				at(&gfx_command_dispatch_threads::z, 12)}),
		RECORD(gfx_command_begin_render_pass, 15, 0,
			{at(&gfx_command_begin_render_pass::render_pass, 8), at(&gfx_command_begin_render_pass::framebuffer, 16),
				at(&gfx_command_begin_render_pass::desc, 24),
				at(&gfx_command_begin_render_pass::mode, 24 + render_desc),
				at(&gfx_command_begin_render_pass::name, 28 + render_desc)}),
		RECORD(gfx_command_end_render_pass, 16, 2, {at(&gfx_command_end_render_pass::reserved, 1)}),
		RECORD(gfx_command_set_cull_enabled, 17, 2, {at(&gfx_command_set_cull_enabled::enabled, 1)}),
		RECORD(gfx_command_set_cull_face, 18, 8, {at(&gfx_command_set_cull_face::value, 4)}),
		RECORD(gfx_command_set_alpha_mask, 19, 8, {at(&gfx_command_set_alpha_mask::value, 4)}),
		RECORD(gfx_command_set_depth_mode, 20, 8, {at(&gfx_command_set_depth_mode::value, 4)}),
		RECORD(gfx_command_set_depth_bias, 21, 12,
			{at(&gfx_command_set_depth_bias::constant_factor, 4), at(&gfx_command_set_depth_bias::slope_factor, 8)}),
		RECORD(gfx_command_set_blend_mode, 22, 8, {at(&gfx_command_set_blend_mode::value, 4)}),
		RECORD(gfx_command_set_blend_enabled, 23, 2, {at(&gfx_command_set_blend_enabled::enabled, 1)}),
		RECORD(gfx_command_set_blend_constants, 24, 20,
			{at(&gfx_command_set_blend_constants::red, 4), at(&gfx_command_set_blend_constants::green, 8),
				at(&gfx_command_set_blend_constants::blue, 12), at(&gfx_command_set_blend_constants::alpha, 16)}),
		RECORD(gfx_command_set_polygon_mode, 25, 8, {at(&gfx_command_set_polygon_mode::value, 4)}),
		RECORD(gfx_command_set_stencil_op, 26, 16,
			{at(&gfx_command_set_stencil_op::op, 4), at(&gfx_command_set_stencil_op::reference, 8),
				at(&gfx_command_set_stencil_op::compare_mask, 12)}),
		RECORD(gfx_command_set_stencil_write_mask, 27, 8, {at(&gfx_command_set_stencil_write_mask::value, 4)}),
		RECORD(gfx_command_set_viewport, 28, 28, {at(&gfx_command_set_viewport::viewport, 4)}),
		RECORD(gfx_command_set_multi_viewport, 29, 104,
			{at(&gfx_command_set_multi_viewport::viewports, 4), at(&gfx_command_set_multi_viewport::count, 100)}),
		RECORD(gfx_command_set_scissor, 30, 20, {at(&gfx_command_set_scissor::rect, 4)}),
		RECORD(gfx_command_set_scissor_enabled, 31, 2, {at(&gfx_command_set_scissor_enabled::enabled, 1)}),
		RECORD(gfx_command_set_color_mask, 32, 8, {at(&gfx_command_set_color_mask::value, 4)}),
		RECORD(gfx_command_set_point_size, 33, 8, {at(&gfx_command_set_point_size::size, 4)}),
		RECORD(gfx_command_clear_stencil, 35, 1, {}),
		RECORD(gfx_command_clear_depth, 36, 1, {}),
		RECORD(gfx_command_draw, 37, 24,
			{at(&gfx_command_draw::primitive, 4), at(&gfx_command_draw::first_vertex, 8),
				at(&gfx_command_draw::vertex_count, 12), at(&gfx_command_draw::instance_count, 16),
				at(&gfx_command_draw::first_instance, 20)}),
		RECORD(gfx_command_draw_indexed, 38, 28,
			{at(&gfx_command_draw_indexed::primitive, 4), at(&gfx_command_draw_indexed::first_index, 8),
				at(&gfx_command_draw_indexed::index_count, 12), at(&gfx_command_draw_indexed::vertex_offset, 16),
				at(&gfx_command_draw_indexed::instance_count, 20), at(&gfx_command_draw_indexed::first_instance, 24)}),
		RECORD(gfx_command_draw_indirect, 39, 48,
			{at(&gfx_command_draw_indirect::primitive, 4), at(&gfx_command_draw_indirect::records, 8),
				at(&gfx_command_draw_indirect::first_record, 40), at(&gfx_command_draw_indirect::record_count, 44)}),
		RECORD(gfx_command_draw_indexed_indirect, 40, 48,
			{at(&gfx_command_draw_indexed_indirect::primitive, 4), at(&gfx_command_draw_indexed_indirect::records, 8),
				at(&gfx_command_draw_indexed_indirect::first_record, 40),
				at(&gfx_command_draw_indexed_indirect::record_count, 44)}),
		RECORD(gfx_command_interrupt_render_pass, 43, 1, {}),
		RECORD(gfx_command_resume_render_pass, 44, 1, {}),
		RECORD(gfx_command_push_marker, 45, 2, {at(&gfx_command_push_marker::label, 1)}),
		RECORD(gfx_command_pop_marker, 46, 1, {}),
	};
	for (const record_layout& r : rows)
	{
		EXPECT_EQ(r.opcode, r.expected_opcode) << r.name;
		// Zero marks records that hold strings or lists, whose size depends on the standard
		// library, so only their offsets are checked.
		if (r.expected_size)
		{
			EXPECT_EQ(r.size, r.expected_size) << r.name;
		}
		for (size_t i = 0; i < r.offsets.size(); ++i)
			EXPECT_EQ(r.offsets[i].first, r.offsets[i].second) << r.name << " field " << i;
	}
	// The opcode is the record's first byte.
	EXPECT_EQ(offset_of(&G::opcode), 0u);
	// With a one-byte base, a flag can follow at offset 1, which gives the two-byte records in the
	// table.
	EXPECT_EQ(sizeof(G), 1u);
	// The shared values inside the records: viewport and rectangle in their field order.
	EXPECT_EQ(offset_of(&gfx_viewport::height), 12u);
	EXPECT_EQ(offset_of(&gfx_viewport::max_depth), 20u);
	EXPECT_EQ(offset_of(&gfx_rect::height), 12u);
}

#undef RECORD

TEST(VkCommandDecodeRules, ClearsCoverWhereViewportScissorAndRenderAreaMeet)
{
	// The render area's height of 100 is what an unflipped scissor is turned over against.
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
	// A viewport from -30 with width 50 ends at 20, so 0 to 20 remains; one from 180 to 230 is cut
	// at 200. An unflipped scissor at y 20 with height 40 moves to 100 - 20 - 40 = 40. Where
	// nothing overlaps, the result is the all-zero rectangle, not one with a negative size.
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
	// Ten vertices make two whole quads of six indices each, and the two left over are dropped. A
	// fan of n vertices makes n - 2 triangles, so five give three and nine indices. Too few
	// vertices give zero, and so do plain triangles, which need no expansion.
	const row rows[] = {
		{gfx_prim_quads, 10, 2, 12},
		{gfx_prim_quads, 3, 0, 0},
		{gfx_prim_triangle_fan, 5, 3, 9},
		{gfx_prim_triangle_fan, 2, 0, 0},
		{gfx_prim_triangles, 6, 0, 0},
	};
	for (const row& r : rows)
	{
		// Needs no device, as the counts follow from the primitive and the vertex count alone.
		const gfx_vk_expanded_draw e = GFX_vk_expand_draw(r.primitive, r.vertices);
		EXPECT_EQ(e.items, r.items) << r.primitive << " " << r.vertices;
		EXPECT_EQ(e.index_count, r.indices) << r.primitive << " " << r.vertices;
	}
}

} // namespace
