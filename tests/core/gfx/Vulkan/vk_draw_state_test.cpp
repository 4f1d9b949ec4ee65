// Draw state as sent to Vulkan: pipeline keys, viewports, descriptor runs, stencil and
// attachment operations.
#include <gtest/gtest.h>

#include <functional>

#include "core/gfx/Vulkan/gfx_vk_draw_state.h"
#include "kit/death.h"

namespace {

using desc = gfx_graphics_pipeline_desc;

// The descriptors a and b differ only in blend mode and cull face. With both flags off their keys
// must be equal, and switching on either flag alone must be enough to tell them apart.
TEST(VkDrawState, BlendAndCullLeaveTheKeyWhenDisabled)
{
	desc a;
	a.set(desc::f_primitive_type, 3);
	a.set(desc::f_blend_mode, 1);
	a.set(desc::f_cull_face, 2);
	desc b = a;
	b.set(desc::f_blend_mode, 3);
	b.set(desc::f_cull_face, 1);
	EXPECT_EQ(GFX_vk_draw_pipeline_key(a, false, false, 0x11), GFX_vk_draw_pipeline_key(b, false, false, 0x11));
	EXPECT_NE(GFX_vk_draw_pipeline_key(a, true, false, 0x11), GFX_vk_draw_pipeline_key(b, true, false, 0x11));
	EXPECT_NE(GFX_vk_draw_pipeline_key(a, false, true, 0x11), GFX_vk_draw_pipeline_key(b, false, true, 0x11));
	// The last argument comes back in the upper 32 bits of the key, so shifting by 32 yields 0x11
	// whatever the state bits below it hold.
	EXPECT_EQ(GFX_vk_draw_pipeline_key(a, true, true, 0x11).value >> 32, 0x11u);
}

TEST(VkDrawState, ViewportsAreFlippedAndScissorsFollow)
{
	const std::vector<gfx_vk_tracked_viewport> vp = {{0, 0, 100, 200, 0, 1}};
	const std::vector<gfx_vk_tracked_scissor> sc = {{0, 10, 100, 20}};

	// The flip moves the origin to the far edge and negates the height: y becomes 0 + 200 = 200
	// and height becomes -200, while x and width stay as they were.
	gfx_vk_viewport_state s = GFX_vk_viewport_state(vp, sc, true, false, false);
	ASSERT_EQ(s.viewports.size(), 1u);
	EXPECT_EQ(s.viewports[0].x, 0.0f);
	EXPECT_EQ(s.viewports[0].y, 200.0f);
	EXPECT_EQ(s.viewports[0].width, 100.0f);
	EXPECT_EQ(s.viewports[0].height, -200.0f);
	ASSERT_EQ(s.scissors.size(), 1u);
	// The scissor is mirrored inside the 200 high viewport: 200 - (10 + 20) = 170. Its own height
	// stays positive at 20, since a Vulkan scissor extent is unsigned.
	EXPECT_EQ(s.scissors[0].offset.y, 170);
	EXPECT_EQ(s.scissors[0].extent.height, 20u);

	s = GFX_vk_viewport_state(vp, sc, true, true, false);
	EXPECT_EQ(s.scissors[0].offset.y, 10) << "a flipped pass takes the scissor as given";

	// One tracked viewport goes in and two must come out, because Vulkan wants as many viewports
	// and scissors as the pipeline declares. The extra entry carries the same flipped height as
	// the first.
	s = GFX_vk_viewport_state(vp, sc, false, false, true);
	ASSERT_EQ(s.viewports.size(), 2u) << "pipelines with viewport-index output declare two";
	EXPECT_EQ(s.viewports[1].height, -200.0f);
	ASSERT_EQ(s.scissors.size(), 2u);
	EXPECT_EQ(s.scissors[1].extent.height, 200u) << "scissoring off: the viewport's rectangle";
}

// The numbers serve only as identities to compare in the planned calls; no Vulkan object stands
// behind them.
VkDescriptorSet handle(uintptr_t n) { return reinterpret_cast<VkDescriptorSet>(n); }

TEST(VkDrawState, ChangedDescriptorSetsBindInRuns)
{
	const VkDescriptorSet empty = handle(99);
	// Each slot starts with equal generation and bound_generation, which means nothing to bind. A
	// case marks a set as changed by raising generation to 6. The planner writes to the slots, so
	// each case takes a fresh copy.
	auto slots = [&] {
		std::vector<gfx_vk_set_slot> s(4);
		for (uint32_t i = 0; i < 4; ++i)
		{
			s[i].has_template = true;
			s[i].set = handle(i + 1);
			s[i].generation = 5;
			s[i].bound_generation = 5;
		}
		return s;
	};

	std::vector<gfx_vk_set_slot> s = slots();
	s[2].generation = 6;
	auto calls = GFX_vk_plan_descriptor_binds(s, 0, empty);
	ASSERT_EQ(calls.size(), 1u);
	EXPECT_EQ(calls[0].first_set, 2u);
	EXPECT_EQ(calls[0].sets, std::vector<VkDescriptorSet>{handle(3)});
	// Planning itself records the generation as bound, so the plan has to be carried out: a second
	// call with the same slots yields nothing.
	EXPECT_EQ(s[2].bound_generation, 6);
	EXPECT_TRUE(GFX_vk_plan_descriptor_binds(s, 0, empty).empty()) << "nothing twice";

	s = slots();
	s[0].generation = 6;
	s[2].generation = 6;
	// Set 1 has no template and lies between two changed sets. Filling the gap with the empty set
	// keeps sets 0 to 2 in one call; the unchanged set 3 is not added to the run.
	s[1].has_template = false;
	calls = GFX_vk_plan_descriptor_binds(s, 0, empty);
	ASSERT_EQ(calls.size(), 1u);
	EXPECT_EQ(calls[0].first_set, 0u);
	EXPECT_EQ(calls[0].sets, (std::vector<VkDescriptorSet>{handle(1), empty, handle(3)}));

	s = slots();
	// Set 2 is unchanged but has a template, so it splits the run into two calls. Each call must
	// carry just the dynamic offsets of its own sets, because Vulkan hands them out in set order.
	s[1].generation = 6;
	s[1].dynamic_offsets = {256};
	s[3].generation = 6;
	s[3].dynamic_offsets = {512, 64};
	calls = GFX_vk_plan_descriptor_binds(s, 0, empty);
	ASSERT_EQ(calls.size(), 2u);
	EXPECT_EQ(calls[0].first_set, 1u);
	EXPECT_EQ(calls[0].dynamic_offsets, std::vector<uint32_t>{256});
	EXPECT_EQ(calls[1].first_set, 3u);
	EXPECT_EQ(calls[1].dynamic_offsets, (std::vector<uint32_t>{512, 64}));

	s = slots();
	s[0].generation = 6;
	calls = GFX_vk_plan_descriptor_binds(s, 1, empty);
	EXPECT_TRUE(calls.empty()) << "sets below the first set index belong to push descriptors";
}

TEST(VkDrawState, DescriptorBuffersBindEachAddressOnceAndSendOffsetsInRuns)
{
	typedef gfx_vk_buffer_set_slot S;
	// Sets 0 and 2 share a buffer; set 1 is bound but not used by the layout; set 3 is empty.
	std::vector<S> slots = {{true, true, 0xA000, 64}, {true, false, 0xB000, 0}, {true, true, 0xA000, 128}, {}};
	// Both this array and the slots carry state from one plan to the next, so the same ones are
	// passed to all three calls.
	uint64_t addresses[4] = {};
	gfx_vk_descriptor_buffer_plan plan = GFX_vk_plan_descriptor_buffers(slots, 0, addresses);
	EXPECT_TRUE(plan.bind_buffers);
	// Two addresses serve three bound sets: 0xA000 gets index 0 and is reused by set 2, and 0xB000
	// gets index 1 even though the layout does not use set 1. Set 2 therefore refers to buffer 0
	// at offset 128.
	EXPECT_EQ(plan.buffer_count, 2u);
	EXPECT_EQ(addresses[0], 0xA000u);
	EXPECT_EQ(addresses[1], 0xB000u);
	ASSERT_EQ(plan.offsets.size(), 2u) << "an unused set ends a run";
	EXPECT_EQ(plan.offsets[0].first_set, 0u);
	EXPECT_EQ(plan.offsets[1].first_set, 2u);
	EXPECT_EQ(plan.offsets[1].buffer_indices, std::vector<uint32_t>{0});
	EXPECT_EQ(plan.offsets[1].offsets, std::vector<VkDeviceSize>{128});

	plan = GFX_vk_plan_descriptor_buffers(slots, 0, addresses);
	EXPECT_FALSE(plan.bind_buffers);
	EXPECT_TRUE(plan.offsets.empty()) << "nothing changed";

	// Set 1 used and set 2 rebound: one run of three; the push set (0) is left out.
	slots[1].used = true;
	slots[2].stale = true;
	// Starting at set 1, the walk gives 0xB000 index 0 and 0xA000 index 1, the reverse of the
	// first plan. The buffers must be bound again, since the old indices would point at the wrong
	// addresses.
	plan = GFX_vk_plan_descriptor_buffers(slots, 1, addresses);
	EXPECT_TRUE(plan.bind_buffers) << "binding indices follow the walk, which now meets 0xB000 first";
	EXPECT_EQ(addresses[0], 0xB000u);
	EXPECT_EQ(addresses[1], 0xA000u);
	ASSERT_EQ(plan.offsets.size(), 1u);
	EXPECT_EQ(plan.offsets[0].first_set, 1u);
	EXPECT_EQ(plan.offsets[0].buffer_indices, (std::vector<uint32_t>{0, 1}));
}

TEST(VkDrawState, DynamicStencilCalls)
{
	// The result is a list because one operation may need different state for front and back
	// faces. Operation 2 treats both alike and fits in a single call.
	const auto both = GFX_vk_dynamic_stencil_calls(2);
	ASSERT_EQ(both.size(), 1u);
	EXPECT_EQ(both[0].faces, VkStencilFaceFlags(VK_STENCIL_FACE_FRONT_AND_BACK));
	EXPECT_EQ(both[0].pass, VK_STENCIL_OP_REPLACE);
	EXPECT_EQ(GFX_vk_dynamic_stencil_calls(0)[0].compare, VK_COMPARE_OP_NEVER);
	EXPECT_EQ(GFX_vk_dynamic_stencil_calls(8)[0].compare, VK_COMPARE_OP_NOT_EQUAL);

	// Operation 5 counts in opposite directions on depth failure, down for front faces and up for
	// back faces, so it takes two calls with one face bit each.
	const auto split = GFX_vk_dynamic_stencil_calls(5);
	ASSERT_EQ(split.size(), 2u);
	EXPECT_EQ(split[0].faces, VkStencilFaceFlags(VK_STENCIL_FACE_FRONT_BIT));
	EXPECT_EQ(split[0].depth_fail, VK_STENCIL_OP_DECREMENT_AND_WRAP);
	EXPECT_EQ(split[1].faces, VkStencilFaceFlags(VK_STENCIL_FACE_BACK_BIT));
	EXPECT_EQ(split[1].depth_fail, VK_STENCIL_OP_INCREMENT_AND_WRAP);
}

TEST(VkDynamicRendering, AttachmentOperations)
{
	struct row
	{
		uint32_t load, store;
		bool resume;
		VkAttachmentLoadOp want_load;
		VkAttachmentStoreOp want_store;
	};
	// The second row holds the resume rule: a clear becomes a load, as clearing again would wipe
	// what was drawn before the pause. The last row shows that resuming leaves a "don't care" load
	// alone. Store values 1 and 2 both end as STORE.
	const row rows[] = {
		{1, 1, false, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE},
		{1, 2, true, VK_ATTACHMENT_LOAD_OP_LOAD, VK_ATTACHMENT_STORE_OP_STORE},
		{2, 0, false, VK_ATTACHMENT_LOAD_OP_LOAD, VK_ATTACHMENT_STORE_OP_DONT_CARE},
		{0, 0, true, VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_ATTACHMENT_STORE_OP_DONT_CARE},
	};
	for (const row& r : rows)
	{
		const gfx_vk_attachment_ops ops = GFX_vk_attachment_ops(r.load, r.store, r.resume);
		EXPECT_EQ(ops.load, r.want_load) << r.load << r.resume;
		EXPECT_EQ(ops.store, r.want_store) << r.store;
	}
	// A depth of 0.0 reaches Vulkan as 1.0, while the stencil value passes through unchanged.
	EXPECT_EQ(GFX_vk_depth_stencil_clear(0.0f, 7).depthStencil.depth, 1.0f);
	EXPECT_EQ(GFX_vk_depth_stencil_clear(0.0f, 7).depthStencil.stencil, 7u);
	// Store values 1 and 2 give the same Vulkan store operation above; this is where they differ.
	EXPECT_TRUE(GFX_vk_store_leaves_for_sampling(1));
	EXPECT_FALSE(GFX_vk_store_leaves_for_sampling(2));
	// The smaller attachment sets the extent, because Vulkan requires the render area to fit
	// inside each attachment.
	const VkExtent2D e = GFX_vk_rendering_extent({{512, 512}, {256, 256}});
	EXPECT_EQ(e.width, 256u);
	EXPECT_EQ(e.height, 256u);
}

TEST(VkDrawState, UnknownValuesAreFatal)
{
	struct row
	{
		std::function<void()> fn;
		const char* text;
	};
	// Both values lie one past the largest used above: stencil operation 8 and load operation 2.
	const row rows[] = {
		{[] { GFX_vk_dynamic_stencil_calls(9); }, "Unhandled stencil op"},
		{[] { GFX_vk_attachment_ops(3, 0, false); }, "Unknown attachment load up"},
	};
	// The comma expression sends alerts to stderr before the call runs, because EXPECT_DEATH
	// matches its pattern against the stderr of the dying child process.
	for (const row& r : rows)
		EXPECT_DEATH((skv_test::show_alerts_on_stderr(), r.fn()), r.text);
}

} // namespace
