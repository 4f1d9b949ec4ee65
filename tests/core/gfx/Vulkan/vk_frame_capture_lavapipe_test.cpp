// What command buffers offer an armed frame capture at the end of a render pass, at the end of
// dynamic rendering and at each dispatch, on Mesa's software driver under validation.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_command_buffer_capture.h"
#include "core/gfx/Vulkan/gfx_vk_descriptor_utilities.h"
#include "core/gfx/Vulkan/gfx_vk_draw_state.h"
#include "core/gfx/Vulkan/gfx_vk_render_pass.h"
#include "core/gfx/Vulkan/gfx_vk_shader.h"
#include "core/gfx/Vulkan/gfx_vk_shader_module.h"
#include "core/gfx/gfx_frame_capture.h"
#include "kit/frame_loop.h"
#include "vk_raw_objects.h"
#include "vk_device_test.h"
#include "vk_fill_shader.h"

// Found by argument lookup, so beside the entry type.
bool operator==(const gfx_frame_capture_operation_desc::entry& a, const gfx_frame_capture_operation_desc::entry& b)
{
	// Vector comparisons in the tests go through this for their elements. A field added to the
	// entry has to be added here too, or differences in it pass unnoticed.
	return a.image == b.image && a.read == b.read && a.written == b.written && a.index == b.index;
}

// Lets a failed comparison print readable entries, such as {0x100 r1 w0 #0}. The casts make the
// two flags print as numbers whatever small type they have.
std::ostream& operator<<(std::ostream& out, const gfx_frame_capture_operation_desc::entry& e)
{
	return out << "{" << e.image << " r" << int(e.read) << " w" << int(e.written) << " #" << e.index << "}";
}

namespace {

typedef gfx_frame_capture_operation_desc::entry entry;

// Keeps what it is offered instead of copying images.
class recording_capture : public gfx_generic_frame_capture
{
public:
	using gfx_generic_frame_capture::gfx_generic_frame_capture;
	// Takes the description over by move and ignores the command buffer. Offers stay in the order
	// they were made, which is what the tests index by.
	void capture_data(gfx_command_buffer*, gfx_frame_capture_operation_desc&& desc) override
	{
		offered.push_back(std::move(desc));
	}
	std::vector<gfx_frame_capture_operation_desc> offered;
};

// Stamps the opcode into its own copy of the record, so callers can pass a default-built one. The
// size comes from R, so the argument must have the full record type and not a base of it.
template <class R>
void encode(gfx_vk_command_buffer* cb, gfx_opcode op, R record)
{
	record.opcode = op;
	cb->encode_command(record, sizeof(record));
}

class VkFrameCapture : public skv_test::vk_device_test
{
protected:
	void SetUp() override
	{
		vk_device_test::SetUp();
		// The base set-up can leave the device null, so this and TearDown both test it before
		// touching anything that needs one.
		if (!device)
			return;
		bring_to_life();
		capture = gfx_object_handle<recording_capture>::adopt(new recording_capture(device, 0));
	}

	void TearDown() override
	{
		if (device)
		{
			// Waits for the device before the pool is cleaned, so that nothing still executing
			// uses what the clean-up frees. The base TearDown comes last because this step still
			// needs the device.
			device->wait_idle();
			device->get_resource_pool()->clean_up();
		}
		vk_device_test::TearDown();
	}

	// Ends the recording, submits it and drains, so the work of one frame is dealt with before the
	// next frame of the test starts.
	void run(gfx_vk_command_buffer* cb)
	{
		cb->end();
		cb->submit();
		drain();
	}

	gfx_object_handle<recording_capture> capture;
};

} // namespace

// Colors come first in slot order, then depth, then stencil, and the index counts the entries
// listed so far. A load action of load makes an entry read, and a nonzero store action makes it
// written: depth with load and 2 gives 1, 1, while stencil with clear and 0 gives 0, 0.
TEST(VkFrameCaptureEntries, PassesListTheirAttachmentsInOrder)
{
	// Fake image pointers: the entries only carry them.
	auto* c0 = reinterpret_cast<gfx_bindable_image*>(0x100);
	auto* c1 = reinterpret_cast<gfx_bindable_image*>(0x200);
	auto* ds = reinterpret_cast<gfx_bindable_image*>(0x300);
	gfx_render_pass_desc desc;
	desc.color[0] = {gfx_render_surface_format::rgba8, gfx_load_action_load, 1, 0, 0};
	desc.color[1] = {gfx_render_surface_format::rgba8, gfx_load_action_clear, 0, 0, 0};
	desc.color[3] = {gfx_render_surface_format::rgba8, gfx_load_action_load, 1, 0, 0};  // after a gap: left out
	desc.depth = {gfx_render_surface_format::depth32f_stencil8, gfx_load_action_load, 2, gfx_load_action_clear, 0};
	// Answers c1 for any slot but 0, so if slot 3 were listed it would show up as an extra c1
	// entry.
	auto target = [&](uint32_t i) { return i == 0 ? c0 : c1; };
	EXPECT_EQ(GFX_vk_render_pass_capture_entries(desc, target, ds),
		(std::vector<entry>{{c0, 1, 1, 0}, {c1, 0, 0, 1}, {ds, 1, 1, 2}, {ds, 0, 0, 3}}));
	// The depth actions stay set, but a format with stencil alone yields one entry, which moves up
	// from index 3 to 2.
	desc.depth.format = gfx_render_surface_format::stencil8;
	EXPECT_EQ(GFX_vk_render_pass_capture_entries(desc, target, ds).back(), (entry{ds, 0, 0, 2}))
		<< "stencil alone";

	// Dynamic rendering follows the same rules: color 2 is dropped because slot 1 is empty, and
	// the unset depth leaves no entry, so stencil gets index 1.
	gfx_rendering_info info;
	info.color[0] = {c0, nullptr, gfx_load_action_clear, 1};
	info.color[2] = {c1, nullptr, gfx_load_action_load, 1};
	info.stencil = {ds, nullptr, gfx_load_action_load, 0};
	EXPECT_EQ(GFX_vk_rendering_capture_entries(info), (std::vector<entry>{{c0, 0, 1, 0}, {ds, 1, 0, 1}}));
}

// Walks the bindings of one set and turns the images found in its slots into entries.
// first_element is the slot where a binding starts, so the first binding covers slots 0 and 1.
TEST(VkFrameCaptureEntries, DispatchesListTheImagesOfTheirSets)
{
	auto* a = reinterpret_cast<gfx_bindable_image*>(0x100);
	auto* b = reinterpret_cast<gfx_bindable_image*>(0x200);
	auto make = [](int32_t type, uint32_t set, uint32_t count, uint32_t first) {
		gfx_binding_desc d;
		d.type = type;
		d.set = set;
		d.element_count = count;
		d.first_element = first;
		return d;
	};
	// Set 1: two sampled images (the second the default texture), a uniform buffer, a storage
	// image; a binding of set 0 is not looked at.
	const std::vector<gfx_binding_desc> bindings = {make(3, 1, 2, 0), make(5, 1, 1, 2), make(4, 1, 1, 3),
		make(1, 0, 1, 0)};
	gfx_vk_descriptor_slot slots[4] = {};
	slots[0].bound_object = reinterpret_cast<uint64_t>(a);
	// A nonzero value for the uniform buffer, so that taking it for an image would add a visible
	// entry. Slot 1 stays zero and is skipped.
	slots[2].bound_object = 0xABC;
	slots[3].bound_object = reinterpret_cast<uint64_t>(b);
	std::vector<entry> entries;
	GFX_vk_append_set_capture_entries(entries, bindings, 1, slots);
	// Sampled images count as read, storage images as read and written. The index counts entries
	// and not slots: b sits in slot 3 but gets index 1.
	EXPECT_EQ(entries, (std::vector<entry>{{a, 1, 0, 0}, {b, 1, 1, 1}}));
}

// Records the same four operations in two frames and compares the offers afterwards. Since the
// capture keeps what it is given across frames, anything offered in the second frame would raise
// the count above four.
TEST_F(VkFrameCapture, PassesAndDispatchesAreOfferedOnlyWhileACaptureIsArmed)
{
	gfx_render_pass_desc desc;
	desc.color[0] = {gfx_render_surface_format::rgba8, gfx_load_action_load, 1, 0, 0};
	desc.depth = {gfx_render_surface_format::depth32f_stencil8, gfx_load_action_clear, 1, gfx_load_action_clear, 0};
	// detach gives up the first handle's hold on the pass and adopt takes it over under the
	// derived type, so the reference changes hands without being counted twice.
	auto pass = gfx_object_handle<gfx_vk_render_pass>::adopt(
		static_cast<gfx_vk_render_pass*>(device->create_render_pass(desc, "capture pass").detach()));
	gfx_framebuffer_desc fb_desc;
	fb_desc.color(0) = skv_test::framebuffer_slot(skv_test::target_desc(gfx_render_surface_format::rgba8, 8, 8));
	fb_desc.depth() =
		skv_test::framebuffer_slot(skv_test::target_desc(gfx_render_surface_format::depth32f_stencil8, 8, 8));
	auto fb = committed_framebuffer(fb_desc);
	gfx_bindable_image* color = fb->get_attachment(0);
	gfx_bindable_image* depth = fb->get_attachment(gfx_vk_framebuffer::k_depth_index);

	gfx_vk_shader_module module(device, skv_test::fill_module_desc(), nullptr);
	auto* shader = static_cast<gfx_vk_compute_shader*>(module.build_shader({}, 0, false));
	ASSERT_NE(shader, nullptr);
	skv_test::vk_raw_objects raw(device);
	VkBuffer buffer = raw.make_buffer(256, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, nullptr);
	auto set = skv_test::fill_storage_set(device, shader, buffer, 256);

	// One frame with the capture armed, then one without.
	for (bool armed : {true, false})
	{
		// The capture is armed by handing it to the frame start, and null leaves the frame without
		// one. This has to come before recording, since the offers are made while the frame's
		// commands are encoded or run.
		device->mark_start_of_frame(armed ? capture.get() : nullptr);
		auto cb = recording("capture");
		device->push_command_buffer(cb.get());
		// Each begin_render_pass in this test is followed by its end command and then pop_marker,
		// while begin_rendering is closed by end_rendering alone.
		cb->begin_render_pass(pass.get(), fb.get(), gfx_render_pass_begin_desc(), "scene");
		encode(cb.get(), gfx_op_end_render_pass, gfx_command_end_render_pass{});
		cb->pop_marker();

		// A pass that cannot resume ends at its interruption: offered there, and only there.
		cb->begin_render_pass(pass.get(), fb.get(), gfx_render_pass_begin_desc(), "cut");
		encode(cb.get(), gfx_op_interrupt_render_pass, gfx_command_interrupt_render_pass{});
		encode(cb.get(), gfx_op_resume_render_pass, gfx_command_resume_render_pass{});
		encode(cb.get(), gfx_op_end_render_pass, gfx_command_end_render_pass{});
		cb->pop_marker();

		gfx_rendering_info info;
		info.color[0] = {color, nullptr, gfx_load_action_load, 2};
		cb->begin_rendering(info, "overlay");
		cb->end_rendering();

		// The shader and its set are bound before the dispatch, because the dispatch uses the
		// bindings current at that point.
		gfx_command_bind_shader bind{};
		bind.shader = shader;
		encode(cb.get(), gfx_op_bind_shader, bind);
		cb->bind_descriptor_set(set.get());
		gfx_command_dispatch dispatch{};
		dispatch.x = dispatch.y = dispatch.z = 1;
		encode(cb.get(), gfx_op_dispatch, dispatch);
		device->pop_command_buffer();
		run(cb.get());
		device->mark_end_of_frame();
	}

	const std::vector<gfx_frame_capture_operation_desc>& offered = capture->offered;
	ASSERT_EQ(offered.size(), 4u) << "the frame without a capture offers nothing";
	EXPECT_EQ(offered[0].kind, gfx_frame_capture_render_pass);
	EXPECT_EQ(offered[0].name, "scene");
	// Color loads and stores, so it is read and written. Depth clears and stores, so it is just
	// written. Stencil clears and is not stored, so it is neither, yet it still has an entry.
	EXPECT_EQ(offered[0].entries, (std::vector<entry>{{color, 1, 1, 0}, {depth, 0, 1, 1}, {depth, 0, 0, 2}}));
	EXPECT_EQ(offered[1].name, "cut");
	// Color, depth and stencil are listed once, although the pass was interrupted, resumed and
	// ended.
	EXPECT_EQ(offered[1].entries.size(), 3u);
	EXPECT_EQ(offered[2].kind, gfx_frame_capture_render_pass);
	EXPECT_EQ(offered[2].name, "overlay");
	EXPECT_EQ(offered[2].entries, (std::vector<entry>{{color, 1, 1, 0}}));
	EXPECT_EQ(offered[3].kind, gfx_frame_capture_compute);
	EXPECT_TRUE(offered[3].entries.empty()) << "a storage buffer is no image";

	// Lets the pool and the device go idle before the module gives up its Vulkan objects, which
	// submitted work may still refer to until then.
	skv_test::frame_loop::wait_pool_idle();
	device->wait_idle();
	module.release_vulkan_objects();
}
