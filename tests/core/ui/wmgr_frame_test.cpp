// Window frames over the fake device: the records a frame encodes, when the swapchain
// framebuffer is rebuilt, the console commands, and the offscreen render-pass registry with
// passes of scripted compatibility.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/CLI/CLI_command.h"
#include "core/OGL/OGL_minify.h"
#include "core/gfx/gfx_immediate.h"
#include "core/CLI/CLI_parser.h"
#include "core/CLI/CLI_pipes.h"
#include "core/types/hl_string.h"
#include "core/ui/rp_watch.h"
#include "core/ui/wmgr_capture.h"
#include "core/ui/wmgr_frame.h"
#include "core/ui/ytim.h"
#include "shaders/minify_digest.h"
#include "wmgr_test_util.h"

namespace {

using skv_test::fake_command_buffer;
using skv_test::fake_framebuffer_attachment;

// Runs a console line through the command registered under tmpl, as the console would.
std::string run_console(const std::string& tmpl, const std::string& line)
{
	// Commands are registered for this one call and unregistered at the end, so repeated calls
	// start from the same list.
	CLI_register_base::do_global_registered_commands();
	std::vector<std::string> tmpl_words, words;
	// The template is split by the same tokenizer as the line, and a command is found by comparing
	// whole word lists, placeholders such as <int> included.
	CLI_tokenize_line(tmpl, tmpl_words);
	CLI_tokenize_line(line, words);
	CLI_output_mem pipe;
	for (const command_info_t& c : CLI_command_list())
		if (c.words == tmpl_words)
		{
			for (auto& command : c.factory->build(&pipe, words))
			{
				// The commands tested here must finish in a single frame; one that wants to go on
				// fails the retire check.
				command->per_frame();
				EXPECT_TRUE(command->retire()) << line;
			}
			break;
		}
	CLI_unregister_builtins();
	// A template that matches no command also gives an empty text, so callers expecting no output
	// check the state as well.
	return pipe.str();
}

// A framebuffer request that came with a storage provider, committed once.
::testing::AssertionResult built_through_committed_provider(const skv_test::fake_device::framebuffer_request& r)
{
	// The cast gives null both for a missing provider and for one of another type, and both are
	// reported as missing.
	auto* provider = dynamic_cast<skv_test::fake_storage_provider*>(r.provider.get());
	if (!provider)
		return ::testing::AssertionFailure() << "\"" << r.name << "\" was built without a storage provider";
	// Zero commits and repeated commits are both failures, with the number in the message.
	if (provider->commits != 1)
		return ::testing::AssertionFailure() << "\"" << r.name << "\": " << provider->commits << " commits";
	return ::testing::AssertionSuccess();
}

// The clock moves 1000 microseconds with each reading, so the time between two neighbouring
// readings is exactly one millisecond, however fast the test runs.
int64_t s_fake_usec = 0;
int64_t fake_clock() { return s_fake_usec += 1000; }

class WmgrFrame : public skv_test::wmgr_test
{
protected:
	void SetUp() override
	{
		wmgr_test::SetUp();
		device.come_to_life();
		// The observer hears of several steps by name; only rebuilds are kept, in order and with
		// their window, so that tests can count them per window.
		wmgr_set_frame_observer([this](skyvane_window* w, const char* step) {
			if (std::string(step) == "rebuild")
				rebuilds.push_back(w);
		});
	}
	void TearDown() override
	{
		// The observer holds a pointer to this fixture, so it is removed before the base class
		// tears down the rest.
		wmgr_set_frame_observer({});
		wmgr_test::TearDown();
	}

	// A window whose swapchain image is the given attachment from its first frame on.
	skyvane_window* window_with_image(std::array<int, 4> bounds, gfx_framebuffer_attachment* image)
	{
		// The window exists before it gets its image, so creating it builds no framebuffer here;
		// the first frame does. The image comes in as a plain pointer, and tests keep its handle
		// in a local variable while they draw.
		skyvane_window* w = make(wmgr_mode_window, bounds);
		os(w)->color = image;
		return w;
	}
	gfx_object_handle<gfx_framebuffer_attachment> image(int width, int height)
	{
		gfx_texture_desc desc;
		desc.format = gfx_render_surface_format::bgra8;
		desc.usage = gfx_texusage_render_target;
		desc.width = width;
		desc.height = height;
		return gfx_object_handle<gfx_framebuffer_attachment>::adopt(
			new fake_framebuffer_attachment(&device, "swapchain image", desc));
	}
	// One complete frame. The two calls belong together: the first leaves the window active with
	// an open command buffer, the second submits it and clears both.
	void frame(skyvane_window* w)
	{
		wmgr_window_acquire_and_begin_render(w);
		wmgr_window_end_render_and_present(w);
	}
	int rebuilds_of(skyvane_window* w) const { return (int)std::count(rebuilds.begin(), rebuilds.end(), w); }

	std::vector<skyvane_window*> rebuilds;
};

TEST_F(WmgrFrame, OneFrameEncodesAcquireThePresentPassAndPresent)
{
	auto color = image(800, 700);
	skyvane_window* w = window_with_image({100, 100, 900, 800}, color.get());
	// The clock is a static function pointer shared by the whole program, so the old one is put
	// back at the end of the test.
	int64_t (*saved_clock)() = ytim_class::s_clock_usec;
	ytim_class::s_clock_usec = &fake_clock;
	const double waited = ytim.gpu_wait_total;
	// A scale of 2 separates pixels from interface units: the window stays 800 x 700 in
	// wins.win_width and wins.win_height, while wins.win_right and wins.win_top become 400 and
	// 350.
	wins.ui_scale = 2.0f;

	wmgr_window_acquire_and_begin_render(w);
	// The command buffer has to be fetched between begin and end, because the device has no active
	// one after the submit. The cast holds because the fake device makes the buffers.
	auto* cb = static_cast<fake_command_buffer*>(device.get_active_command_buffer());
	ASSERT_NE(cb, nullptr);
	EXPECT_EQ(cb->get_name(), stl_printf("begin render window %p", (void*)w));
	EXPECT_EQ(wmgr_get_active_window(), w);
	EXPECT_EQ(MACIBM_get_cur_win(), w->m_window.get());
	EXPECT_EQ(wins.win_width, 800);
	EXPECT_EQ(wins.win_height, 700);
	EXPECT_FLOAT_EQ(wins.win_right, 400.0f);
	EXPECT_FLOAT_EQ(wins.win_top, 350.0f);
	wmgr_window_end_render_and_present(w);

	// The acquire comes before the pass that draws into the image, and the present after that pass
	// has ended. The record numbers used below are positions in this list: 0 acquire, 1 begin, 3
	// present.
	EXPECT_EQ(cb->opcodes(), (std::vector<uint8_t>{gfx_op_acquire_window_image, gfx_op_begin_render_pass,
								 gfx_op_end_render_pass, gfx_op_present_window}));
	EXPECT_EQ(cb->record<gfx_command_acquire_window>(0).window, w->m_window.get());
	EXPECT_EQ(cb->record<gfx_command_present_window>(3).window, w->m_window.get());
	const auto begin = cb->record<gfx_command_begin_render_pass>(1);
	auto [framebuffer, pass] = wmgr_window_get_swapchain_fbo(w);
	EXPECT_EQ(begin.framebuffer, framebuffer);
	EXPECT_EQ(begin.render_pass, pass);
	EXPECT_EQ(pass->get_name(), "window direct present");
	EXPECT_EQ(std::string(begin.name.text), "window_begin (acquire+render)");
	EXPECT_EQ(cb->submits, 1);
	EXPECT_EQ(cb->get_state(), gfx_cb_executing);
	EXPECT_EQ(device.get_active_command_buffer(), nullptr);
	EXPECT_EQ(wmgr_get_active_window(), nullptr);
	// Two measured waits of 1000 microseconds each add up to 0.002 seconds. The total is compared
	// with its earlier value because ytim keeps it across tests.
	EXPECT_NEAR(ytim.gpu_wait_total - waited, 0.002, 1e-9) << "one millisecond each for acquire and present";

	ytim_class::s_clock_usec = saved_clock;
	wins.ui_scale = 1.0f;
}

TEST_F(WmgrFrame, WindowWithoutImageStillAcquiresAndPresents)
{
	skyvane_window* w = make(wmgr_mode_window, {0, 0, 400, 300});
	frame(w);
	auto* cb = device.command_buffers_made.back();
	// Without an image there is nothing to draw into, so the pass is left out and no framebuffer
	// is built, but the acquire and present pair stays complete.
	EXPECT_EQ(cb->opcodes(), (std::vector<uint8_t>{gfx_op_acquire_window_image, gfx_op_present_window}));
	EXPECT_EQ(w->m_swapchain_fbo.get(), nullptr);
	EXPECT_TRUE(rebuilds.empty());
}

TEST_F(WmgrFrame, FramebufferFollowsTheImageAndCountsForcedRebuilds)
{
	// A second window that is never drawn in this test. It shows later that the console command
	// reaches windows other than w.
	skyvane_window* main = make(wmgr_mode_window, {0, 0, 100, 100});
	auto first = image(640, 480);
	skyvane_window* w = window_with_image({100, 100, 740, 580}, first.get());

	frame(w);
	ASSERT_EQ(rebuilds_of(w), 1);
	ASSERT_FALSE(device.framebuffers_made.empty());
	EXPECT_TRUE(built_through_committed_provider(device.framebuffers_made.back()));
	// The colour attachment is the swapchain image itself, while depth is described afresh with
	// the image's 640 x 480 and the window's own memory pool. These reads come before the next
	// rebuild appends to the list.
	const gfx_framebuffer_desc& desc = device.framebuffers_made.back().desc;
	EXPECT_EQ(desc.color(0).attachment.get(), first.get());
	EXPECT_EQ(desc.color(0).texture_desc.format, gfx_render_surface_format::bgra8);
	EXPECT_EQ(desc.depth().texture_desc.format, gfx_render_surface_format::depth32f_stencil8);
	EXPECT_EQ(desc.depth().texture_desc.width, 640);
	EXPECT_EQ(desc.depth().texture_desc.height, 480);
	EXPECT_EQ(desc.depth().texture_desc.pool, w->m_pool_id);
	EXPECT_EQ(desc.color(0).texture_desc.pool, w->m_pool_id);
	EXPECT_EQ(device.framebuffers_made.back().name, stl_printf("window %p swapchain", (void*)w));
	EXPECT_EQ(memory_backend.cleared_pools, (std::vector<gfx_memory_pool>{w->m_pool_id}));

	for (int i = 0; i < 5; ++i)
		frame(w);
	EXPECT_EQ(rebuilds_of(w), 1) << "steady frames reuse the framebuffer";

	auto same_size = image(640, 480);
	// Only the attachment object differs here, so a check on size alone would keep a framebuffer
	// that still points at the old image.
	os(w)->color = same_size.get();
	frame(w);
	EXPECT_EQ(rebuilds_of(w), 2) << "another image of the same size";
	auto larger = image(800, 600);
	os(w)->color = larger.get();
	frame(w);
	EXPECT_EQ(rebuilds_of(w), 3);
	// The depth texture is rebuilt along with the colour one and takes the new width.
	EXPECT_EQ(w->m_swapchain_fbo->get_texture_object_for_depth_stencil()->get_desc().width, 800);

	// Without its number the command prints nothing and sets no count.
	EXPECT_EQ(run_console("wmgr force rebuild <int>", "wmgr force rebuild"), "");
	EXPECT_EQ(w->m_force_rebuild, 0);
	EXPECT_EQ(run_console("wmgr force rebuild <int>", "wmgr force rebuild 3"), "Rebuilding 3\n");
	// The count is set per window and goes down only as that window draws, so the undrawn one
	// still holds the full 3.
	EXPECT_EQ(main->m_force_rebuild, 3);
	for (int i = 0; i < 6; ++i)
		frame(w);
	// Three rebuilds came from image changes. Of the six frames after the command the first three
	// rebuild as well, which makes 6, and the last three reuse.
	EXPECT_EQ(rebuilds_of(w), 6) << "three forced rebuilds, then none";
	EXPECT_EQ(memory_backend.cleared_pools.size(), 6u) << "each rebuild clears the window's pool first";

}

// A new window that already shows a swapchain image gets its framebuffer while it is created,
// through a storage provider committed at once.
TEST_F(WmgrFrame, NewWindowBuildsItsFramebufferThroughAProvider)
{
	auto color = image(640, 480);
	// This hands the image to the window during its creation, unlike window_with_image, which sets
	// it afterwards.
	device.first_window_color = color.get();
	skyvane_window* w = make(wmgr_mode_window, {100, 100, 740, 580});
	ASSERT_NE(w->m_swapchain_fbo.get(), nullptr);
	EXPECT_EQ(w->m_swapchain_fbo->get_texture_object_for_color_layer(0), color.get());
	ASSERT_EQ(device.framebuffers_made.size(), 1u);
	EXPECT_EQ(device.framebuffers_made[0].name, stl_printf("window %p swapchain", (void*)w));
	EXPECT_TRUE(built_through_committed_provider(device.framebuffers_made[0]));
	frame(w);
	EXPECT_EQ(device.framebuffers_made.size(), 1u) << "the first frame reuses it";
}

// Counts what the window's capture code asks of it; never captures.
struct idle_handler : wmgr_capture_handler
{
	// A null return means no capture for this frame, so handle_capture is not expected to run, yet
	// decorate still is.
	void* start_capture() override { return nullptr; }
	void handle_capture(const wmgr_captured_image&, unsigned, void*, UTL_continuation_group*) override {}
	void decorate(int width, int height) override { decorated.push_back({width, height}); }
	void finalize(UTL_continuation_group*) override { ++finalized; }

	std::vector<std::pair<int, int>> decorated;
	int finalized = 0;
};

TEST_F(WmgrFrame, PresentRunsCapturesAndARebuildEndsThem)
{
	auto color = image(320, 200);
	skyvane_window* w = window_with_image({0, 0, 320, 200}, color.get());
	// The first frame builds the framebuffer before the record is added. In the other order that
	// rebuild would end the capture straight away.
	frame(w);
	idle_handler handler;
	// The record is filled in by hand, without the function that attaches handlers, so no readback
	// is set up. With keep set it stays in the list after a frame.
	skyvane_capture_info record;
	record.handler = &handler;
	record.keep = true;
	record.group = UTL_continuation_group::create();
	w->m_capture_list.records.push_back(std::move(record));

	frame(w);
	EXPECT_EQ(handler.decorated, (std::vector<std::pair<int, int>>{{320, 200}}));
	EXPECT_EQ(handler.finalized, 0);

	// An image of another size forces a rebuild at the start of the next frame, and the captures
	// tied to the old framebuffer are finalized there, before that frame could decorate.
	auto resized = image(640, 400);
	os(w)->color = resized.get();
	frame(w);
	EXPECT_EQ(handler.finalized, 1) << "the rebuild ended the capture";
	EXPECT_TRUE(w->m_capture_list.records.empty());
	EXPECT_EQ(handler.decorated.size(), 1u) << "nothing left to annotate";
}

TEST_F(WmgrFrame, AbortedRenderMakesTheNextEndANoOp)
{
	auto color = image(64, 64);
	skyvane_window* w = window_with_image({0, 0, 64, 64}, color.get());
	wmgr_window_acquire_and_begin_render(w);
	auto* cb = static_cast<fake_command_buffer*>(device.get_active_command_buffer());
	// The abort finishes the frame properly: the pass is closed, the present is recorded as the
	// last command and the buffer is submitted.
	wmgr_window_abort_render();
	EXPECT_EQ(cb->opcodes().back(), gfx_op_present_window);
	// Taken after the abort, so the checks below show that the following end neither makes a
	// buffer nor submits the old one again.
	const size_t made = device.command_buffers_made.size();
	wmgr_window_end_render_and_present(w);
	EXPECT_EQ(device.command_buffers_made.size(), made);
	EXPECT_EQ(cb->submits, 1);
	// The skip applies to one end only. If it stayed in force, this frame would begin but never be
	// submitted.
	frame(w);
	EXPECT_EQ(device.command_buffers_made.size(), made + 1) << "only the one end was skipped";
}

// ---- registry ----

// A pass whose compatibility is its family: passes of one family are compatible.
class family_pass : public gfx_render_pass
{
public:
	family_pass(gfx_logical_device* device, const char* name, int family)
		: gfx_render_pass(device, name, desc_for(family)), m_family(family)
	{
	}
	bool is_compatible(const gfx_render_pass* other) const override
	{
		// The cast assumes that the other pass is a family_pass too, which holds because the
		// registry tests add only passes made by their own helper.
		return m_family == static_cast<const family_pass*>(other)->m_family;
	}

private:
	// Static because it runs for the base class's constructor, before m_family has a value.
	// Formats do not decide compatibility here: families 2 and 3 share rg16f and are still
	// incompatible.
	static gfx_render_pass_desc desc_for(int family)
	{
		gfx_render_pass_desc d;
		d.color[0].format = family == 1 ? gfx_render_surface_format::rgba8 : gfx_render_surface_format::rg16f;
		return d;
	}
	int m_family;
};

struct call
{
	std::string watcher;
	offscreen_category category;
	std::vector<std::string> passes;

	// Compares the members in turn, so a vector of calls matches only with the same watchers,
	// categories and pass names in the same order.
	bool operator==(const call&) const = default;
};

class OffscreenRegistry : public ::testing::Test
{
protected:
	// The registry belongs to the whole program, so passes from earlier tests must go first. It is
	// emptied again afterwards because its watchers hold pointers to this fixture.
	void SetUp() override { rp_watch_reset_for_tests(); }
	void TearDown() override { rp_watch_reset_for_tests(); }

	void subscribe(const std::string& name, offscreen_category mask)
	{
		// The callback notes names instead of pass pointers, which keeps the expected lists
		// readable.
		subscribe_to_offscreen_category(
			mask,
			[this, name](offscreen_category c, const offscreen_pass_list& passes, UTL_continuation_group*) {
				call seen{name, c, {}};
				for (gfx_render_pass* p : passes)
					seen.passes.push_back(p->get_name());
				calls.push_back(seen);
			},
			name.c_str(), nullptr);
	}
	gfx_render_pass* pass(const char* name, int family)
	{
		// The fixture keeps a handle to each pass it makes, so the plain pointers given to the
		// registry stay valid for the whole test.
		passes.push_back(gfx_object_handle<family_pass>::adopt(new family_pass(&device, name, family)));
		return passes.back().get();
	}

	// Declared before passes and so destroyed after them, since the passes were created with a
	// pointer to this device.
	skv_test::fake_device device;
	std::vector<gfx_object_handle<family_pass>> passes;
	std::vector<call> calls;
};

TEST_F(OffscreenRegistry, CategoryNames)
{
	// Names of the set bits are joined with no separator, and bits without a name add nothing,
	// which makes 0x40 | 0x80 an empty text.
	EXPECT_EQ(offscreen_category_to_string(0x1 | 0x2), "uiannotate_video");
	EXPECT_EQ(offscreen_category_to_string(0x1000), "weather_copywater_data");
	EXPECT_EQ(offscreen_category_to_string(0x40 | 0x80), "");
	EXPECT_EQ(offscreen_category_to_string(0x4000 | 0x4), "gbufferwater_depth");
}

TEST_F(OffscreenRegistry, CompatiblePassOnlyWidensTheRegisteredOne)
{
	subscribe("ui", offscreen_category_ui);
	subscribe("video", offscreen_category_annotate_video);
	gfx_render_pass* present = pass("present", 1);
	// Both passes are of family 1, so the second is taken as covered by the first although they
	// arrive in one call, and the watcher sees one pass.
	add_offscreen_rps(offscreen_category_ui, {present, pass("twin in the same call", 1)}, "", nullptr, false);
	EXPECT_EQ(calls, (std::vector<call>{{"ui", offscreen_category_ui, {"present"}}}));

	calls.clear();
	// The late pass matches the registered one, which gains the video category. The ui watcher
	// already knows that pass and is not called again.
	add_offscreen_rps(offscreen_category_ui | offscreen_category_annotate_video, {pass("late twin", 1)}, "", nullptr,
		false);
	EXPECT_EQ(calls, (std::vector<call>{{"video", offscreen_category_annotate_video, {"present"}}}))
		<< "only the new bit's watchers hear of it, with the registered pass";
	EXPECT_EQ(get_offscreen_passes(offscreen_category_annotate_video), offscreen_pass_list{present});

	calls.clear();
	// The last argument turns matching off: the pass is registered as an entry of its own although
	// its family is already there.
	add_offscreen_rps(offscreen_category_ui, {pass("skip matching", 1)}, "", nullptr, true);
	EXPECT_EQ(calls, (std::vector<call>{{"ui", offscreen_category_ui, {"skip matching"}}}));
	EXPECT_EQ(get_offscreen_passes(offscreen_category_ui).size(), 2u);
}

TEST_F(OffscreenRegistry, LateSubscriberGetsPassesGroupedByIntersection)
{
	// The four passes are of different families, so none is merged into another and each keeps the
	// categories given here.
	add_offscreen_rps(offscreen_category_tonemap | offscreen_category_ui, {pass("a", 1)}, "", nullptr, false);
	add_offscreen_rps(offscreen_category_gbuffer, {pass("b", 2)}, "", nullptr, false);
	add_offscreen_rps(offscreen_category_ui, {pass("c", 3)}, "", nullptr, false);
	add_offscreen_rps(offscreen_category_clouds, {pass("d", 4)}, "", nullptr, false);
	// The late subscriber is called once for each distinct overlap between its mask and a pass's
	// categories. That makes three calls, not in the order of registration; the clouds pass lies
	// outside the mask and is left out.
	subscribe("late", offscreen_category_ui | offscreen_category_gbuffer | offscreen_category_tonemap);
	EXPECT_EQ(calls, (std::vector<call>{{"late", offscreen_category_ui, {"c"}},
						 {"late", offscreen_category_gbuffer, {"b"}},
						 {"late", offscreen_category_ui | offscreen_category_tonemap, {"a"}}}));
}

TEST_F(OffscreenRegistry, WatchersMayRegisterAndSubscribeFromTheirCallback)
{
	bool nested = false;
	subscribe_to_offscreen_category(
		offscreen_category_ui,
		[&](offscreen_category, const offscreen_pass_list&, UTL_continuation_group*) {
			// The outer watcher acts only once; later notifications, such as the one from
			// debug_tickle_all_rps, return here.
			if (nested)
				return;
			nested = true;
			// Both calls change the registry while it is still notifying watchers of the ui pass.
			// The new subscriber then gets the shadows pass that was registered just before it.
			add_offscreen_rps(offscreen_category_shadows, {pass("from a watcher", 5)}, "", nullptr, false);
			subscribe("inner", offscreen_category_shadows);
		},
		"outer", nullptr);
	add_offscreen_rps(offscreen_category_ui, {pass("first", 1)}, "", nullptr, false);
	// Only watchers made through subscribe are recorded, so the outer one does not show up in this
	// list.
	EXPECT_EQ(calls, (std::vector<call>{{"inner", offscreen_category_shadows, {"from a watcher"}}}));
	int tickled = 0;
	subscribe_to_offscreen_category(
		offscreen_category_ui | offscreen_category_shadows,
		[&](offscreen_category, const offscreen_pass_list&, UTL_continuation_group*) { ++tickled; }, "count",
		nullptr);
	// Subscribing already delivered the passes registered so far, so the count starts again before
	// the tickle. The two left to report are the ui pass and the shadows pass.
	tickled = 0;
	debug_tickle_all_rps();
	EXPECT_EQ(tickled, 2) << "once per registered pass of its categories";
}

TEST_F(WmgrFrame, WindowPassesAreListedUnderTheirCategories)
{
	// Creating a window is enough to register its passes; no frame has to be drawn.
	make(wmgr_mode_window, {0, 0, 100, 100});
	// The annotate pass is a subset of the present pass's formats, but not compatible: both stay.
	const offscreen_pass_list ui = get_offscreen_passes(offscreen_category_ui);
	ASSERT_EQ(ui.size(), 1u);
	const gfx_render_pass_desc& d = ui[0]->get_desc();
	EXPECT_EQ(d.color[0].format, gfx_render_surface_format::rgba8);
	EXPECT_EQ(d.color[0].load_action, 1u);
	EXPECT_EQ(d.depth.format, gfx_render_surface_format::depth32f_stencil8);
	ASSERT_EQ(get_offscreen_passes(offscreen_category_annotate_video).size(), 1u);
	EXPECT_EQ(get_offscreen_passes(offscreen_category_annotate_video)[0]->get_name(),
		"window final post-capture annotate");

	// A compatible pass registered for video widens the present pass: listed under both.
	add_offscreen_rps(offscreen_category_annotate_video, {ui[0]}, "", nullptr, false);
	// The output has one heading per category with its passes listed below it. The pass line is
	// searched for together with its heading, so it must come first under both ui and
	// annotate_video.
	const std::string text = run_console("show render_passes", "show render_passes");
	const std::string line = "   window direct present (" + d.to_string() + ")\n";
	EXPECT_NE(text.find("ui:\n" + line), std::string::npos) << text;
	EXPECT_NE(text.find("annotate_video:\n" + line), std::string::npos) << text;
	EXPECT_NE(text.find("water_depth:\n"), std::string::npos) << "every named bit has its heading";
}

} // namespace

// ---- VR targets and surfaces ----

namespace {

// Surfaces minify their mips at the end of their render: the minify module stands in, read from
// its embedded mapping.
class WmgrVr : public WmgrFrame
{
protected:
	void SetUp() override
	{
		WmgrFrame::SetUp();
		gfx_shader_module_desc desc;
		desc.name = "minify";
		desc.expected_mapping_digest = k_minify_mapping_digest;
		desc.stages = {4};
		// Each entry pairs a specialization's name with its number of possible values, and lookups
		// give their choices in this order.
		desc.specializations = {{"MODE", 5}, {"CONFIG", 3}, {"FORMAT", 2}, {"COLOR", 4}, {"USE_SUBGROUP_OPS", 2}};
		minify = std::make_unique<skv_test::fake_shader_module>(&device, desc);
		minify->make_shaders = true;
		s_minify_module = minify.get();
	}
	void TearDown() override
	{
		// The global is a plain pointer, so it is cleared before the module it points to is
		// destroyed, and the module goes before the base class tears down the device.
		s_minify_module = nullptr;
		minify.reset();
		WmgrFrame::TearDown();
	}

	std::unique_ptr<skv_test::fake_shader_module> minify;
};

TEST_F(WmgrVr, SurfacesSitRightOfTheWindowsAndDieAfterTheirRender)
{
	make(wmgr_mode_window, {0, 0, 1200, 800});
	vr_surface* s = wmgr_create_vr_surface(300, 400, "panel in vr");
	int bounds[4];
	wmgr_vr_surface_get_global_bounds(s, bounds);
	// The window ends at x = 1200, so the surface starts there and runs to 1200 + 300 = 1500.
	// Vertically it starts at 0, not at the window's top.
	EXPECT_EQ(std::vector<int>(bounds, bounds + 4), (std::vector<int>{1200, 0, 1500, 400}));
	ASSERT_NE(s->framebuffer.get(), nullptr);
	ASSERT_FALSE(device.framebuffers_made.empty());
	EXPECT_TRUE(built_through_committed_provider(device.framebuffers_made.back()));
	const gfx_framebuffer_desc& desc = device.framebuffers_made.back().desc;
	EXPECT_EQ(device.framebuffers_made.back().name, "panel in vr");
	EXPECT_EQ(desc.color(0).texture_desc.width, 300);
	EXPECT_EQ(desc.color(0).texture_desc.mipmapped, 1u);
	EXPECT_EQ(desc.depth().texture_desc.format, gfx_render_surface_format::depth32f);
	EXPECT_EQ(wmgr_vr_surface_get_texture(s), s->views[1].get());
	// Halving the longer side gives 400, 200, 100, 50, 25, 12, 6, 3 and 1, which is nine levels.
	EXPECT_EQ(s->mip_tree->get_mip_count(), 9u);

	const size_t built = device.framebuffers_made.size();
	wmgr_vr_surface_resize(s, 300, 400);
	EXPECT_EQ(device.framebuffers_made.size(), built) << "the same size builds nothing";

	// A point on the surface is in its virtual monitor; the desktop with pop-outs takes it in.
	EXPECT_EQ(wmgr_count_vr_surfaces(), 1);
	EXPECT_EQ(wmgr_get_nth_vr_surface(0), s);
	int found[4] = {};
	// Of the returned pair only one side is set: a point on a surface gives no window.
	EXPECT_EQ(wmgr_get_virtual_monitor_for_point(1300.0f, 100.0f, found), (std::pair<skyvane_window*, vr_surface*>{nullptr, s}));
	EXPECT_EQ(std::vector<int>(found, found + 4), (std::vector<int>{1200, 0, 1500, 400}));
	int desktop[4];
	wmgr_get_global_desktop_with_popouts(desktop);
	// The window covers 0 to 1200 by 0 to 800 and the surface reaches 1500 to the right, so
	// together they span 1500 x 800.
	EXPECT_EQ(std::vector<int>(desktop, desktop + 4), (std::vector<int>{0, 0, 1500, 800}));

	float x = -1.0f, y = -1.0f;
	// There is no pointer until one is set. Once it is, x and y can be asked for separately by
	// passing null for the other, and after the clear the result is false again.
	EXPECT_FALSE(wmgr_vr_surface_get_virtual_mouse_pointer(s, &x, &y));
	wmgr_vr_surface_set_virtual_mouse_pointer(s, 10.5f, 20.0f);
	EXPECT_TRUE(wmgr_vr_surface_get_virtual_mouse_pointer(s, &x, nullptr));
	EXPECT_EQ(x, 10.5f);
	EXPECT_TRUE(wmgr_vr_surface_get_virtual_mouse_pointer(s, nullptr, &y));
	EXPECT_EQ(y, 20.0f);
	wmgr_vr_surface_clear_virtual_mouse_pointer(s);
	EXPECT_FALSE(wmgr_vr_surface_get_virtual_mouse_pointer(s, nullptr, nullptr));

	// The surface records into whichever command buffer is active, so the test puts its own on
	// top. It lives on the stack and is popped again before the records are read.
	fake_command_buffer cb(device.get_root_queue(), &device);
	device.push_command_buffer(&cb);
	wmgr_vr_surface_begin_render(s);
	EXPECT_EQ(wmgr_get_current_vr_surface_for_render(), s);
	EXPECT_EQ(cb.get_rendering_info()->color[0].image, s->framebuffer->get_texture_object_for_color_layer(0));
	// Destroying a surface during its own render only marks it, because the render still needs its
	// framebuffer. The end of the render does the rest, and s must not be used after that.
	wmgr_destroy_vr_surface(s);
	EXPECT_EQ(wmgr_count_vr_surfaces(), 1) << "kept until its render ends";
	wmgr_vr_surface_end_render(s);
	device.pop_command_buffer();
	EXPECT_EQ(wmgr_count_vr_surfaces(), 0);
	EXPECT_EQ(wmgr_get_current_vr_surface_for_render(), nullptr);
	// 300 x 400 has 9 levels: mips 1 to 6, then 7 and 8, each dispatch with its shader and set.
	const uint8_t dispatch[] = {gfx_op_bind_shader, gfx_op_bind_descriptor_set, gfx_op_dispatch};
	// One dispatch fills mips 1 to 6 and a second fills 7 and 8. A barrier stands before, between
	// and after them, since the second reads what the first wrote and later users read the result.
	std::vector<uint8_t> expected{gfx_op_begin_compute_pass, gfx_op_execute_barriers};
	expected.insert(expected.end(), std::begin(dispatch), std::end(dispatch));
	expected.push_back(gfx_op_execute_barriers);
	expected.insert(expected.end(), std::begin(dispatch), std::end(dispatch));
	expected.push_back(gfx_op_execute_barriers);
	expected.push_back(gfx_op_end_compute_pass);
	EXPECT_EQ(cb.opcodes(), expected);
	EXPECT_EQ(std::string(cb.record<gfx_command_begin_compute_pass>(0).name.text), "VR surface downsample");
	EXPECT_EQ(minify->shader_lookups.back().specializations, (std::vector<uint32_t>{1, 0, 0, 0, 1}))
		<< "the sRGB average of rgba8 storage";
	// The downsample writes the mips from a compute shader, so the colour texture has to be
	// created with storage use as well.
	EXPECT_TRUE(desc.color(0).texture_desc.usage & gfx_texusage_storage_image);

	vr_surface* other = wmgr_create_vr_surface(100, 100, "other");
	wmgr_destroy_vr_surface(other);
	EXPECT_EQ(wmgr_count_vr_surfaces(), 0) << "not being rendered: destroyed at once";
}

TEST_F(WmgrVr, RenderTargetLifecycleAndMessages)
{
	make(wmgr_mode_window, {0, 0, 800, 600});
	// Creating the main window sent messages of its own; they are dropped so that the final list
	// holds only those of the render target.
	messages.clear();
	EXPECT_FALSE(wmgr_has_vr_render());
	EXPECT_EQ(wmgr_get_vr_render_surface(), nullptr);
	wmgr_enable_vr_render(640, 480, nullptr, nullptr);
	// A second enable while the target exists is ignored: the width stays 640 and the memory pool
	// has been cleared only once.
	wmgr_enable_vr_render(320, 240, nullptr, nullptr);
	ASSERT_NE(wmgr_get_vr_render_fbo(), nullptr);
	ASSERT_FALSE(device.framebuffers_made.empty());
	EXPECT_EQ(device.framebuffers_made.back().name, "vr offscreen stereo surface");
	EXPECT_TRUE(built_through_committed_provider(device.framebuffers_made.back()));
	EXPECT_EQ(wmgr_get_vr_render_fbo()->get_color_width(), 640u);
	EXPECT_NE(wmgr_get_vr_render_surface(), nullptr);
	// A null window stands for the VR target in the window calls, so shared drawing code can ask
	// for its framebuffer and pass in the same way.
	EXPECT_EQ(wmgr_window_get_swapchain_fbo(nullptr).first, wmgr_get_vr_render_fbo());
	EXPECT_EQ(wmgr_window_get_swapchain_fbo(nullptr).second->get_name(), "s_vr_render_pass_present");
	EXPECT_EQ(memory_backend.cleared_pools, (std::vector<gfx_memory_pool>{5}));
	// The same size changes nothing. Only the step to 800 rebuilds the target, which is why the
	// final list holds a single reshape message.
	wmgr_change_vr_render_size(640, 480);
	wmgr_change_vr_render_size(800, 480);
	EXPECT_EQ(wmgr_get_vr_render_fbo()->get_color_width(), 800u);
	wmgr_acquire_vr_render();
	EXPECT_TRUE(wmgr_is_vr_render_now());
	// An abort ends the pass the target is being drawn in; the next end is then a no-op.
	{
		fake_command_buffer cb(device.get_root_queue(), &device);
		device.push_command_buffer(&cb);
		const auto [fbo, pass] = wmgr_window_get_swapchain_fbo(nullptr);
		GFX_begin_render_pass(pass, fbo, gfx_render_pass_begin_desc{}, "vr");
		wmgr_window_abort_render();
		// With the abort just before it, this call adds nothing, so the buffer holds only the
		// begin and end of the pass. No present is recorded for the VR target.
		wmgr_window_end_render_and_present(nullptr);
		device.pop_command_buffer();
		EXPECT_EQ(cb.opcodes(), (std::vector<uint8_t>{gfx_op_begin_render_pass, gfx_op_end_render_pass}));
	}
	wmgr_release_vr_render();
	EXPECT_FALSE(wmgr_is_vr_render_now());
	wmgr_disable_vr_render();
	EXPECT_EQ(wmgr_get_vr_render_fbo(), nullptr);
	// Disabling gives the target's memory pool back as a whole, the same pool 5 that was cleared
	// when the target was built.
	EXPECT_EQ(memory_backend.destroyed_pools.back(), 5u);
	// The messages carry a null window, which again means the VR target. Enabling sends created,
	// resizing sends reshaped and disabling sends will be destroyed.
	EXPECT_EQ(messages, (std::vector<std::pair<wmgr_message, skyvane_window*>>{
							{wmgr_message_window_created, nullptr}, {wmgr_message_window_reshaped, nullptr},
							{wmgr_message_window_will_be_destroyed, nullptr}}));
	// The target's pass matches the window's present pass here (both rgba8 over depth-stencil),
	// so only the surface pass joined "ui" as a pass of its own.
	const offscreen_pass_list ui = get_offscreen_passes(offscreen_category_ui);
	ASSERT_EQ(ui.size(), 2u);
	EXPECT_EQ(ui[1]->get_name(), "s_vr_surface_fbo_rp");
}

TEST_F(WmgrVr, PreviewViewportIsLetterBoxed)
{
	// The picture keeps its shape and is centred. Both eyes are 2 to 1, so a width of 1000 gives a
	// height of 500 with 250 below; one eye in 1600 x 400 becomes 400 x 400, starting at (1600 -
	// 400) / 2 = 600.
	struct row
	{
		int width, height;
		wmgr_vr_preview_type type;
		bool shown;
		gfx_viewport viewport;
	};
	// Source 2000 x 1000: one eye is 1000 x 1000.
	const row rows[] = {
		{1000, 1000, wmgr_vr_preview_both_eyes, true, {0, 250, 1000, 500, 0.0f, 1.0f}},
		{1000, 1000, wmgr_vr_preview_one_eye, true, {0, 0, 1000, 1000, 0.0f, 1.0f}},
		{1600, 400, wmgr_vr_preview_one_eye, true, {600, 0, 400, 400, 0.0f, 1.0f}},
		{4000, 1000, wmgr_vr_preview_both_eyes, true, {1000, 0, 2000, 1000, 0.0f, 1.0f}},
		{1000, 1000, wmgr_vr_preview_none, false, {}},
		{0, 1000, wmgr_vr_preview_both_eyes, false, {}},
	};
	for (const row& r : rows)
	{
		gfx_viewport v{};
		EXPECT_EQ(wmgr_vr_preview_viewport(r.width, r.height, r.type, 2000, 1000, v), r.shown) << r.width;
		// The viewport is compared only when something is shown; for no preview or an empty window
		// only the false result counts.
		if (r.shown)
		{
			EXPECT_EQ(v, r.viewport) << r.width << "x" << r.height << " type " << r.type;
		}
	}

	make(wmgr_mode_window, {0, 0, 800, 600});
	wmgr_enable_vr_render(640, 480, nullptr, nullptr);
	fake_command_buffer cb(device.get_root_queue(), &device);
	device.push_command_buffer(&cb);
	// With the preview turned off not even a viewport is recorded, so the caller's drawing state
	// is untouched.
	wmgr_show_vr_preview(800, 600, wmgr_vr_preview_none);
	EXPECT_TRUE(cb.opcodes().empty());
	// Inside a window's pass of 640 x 480: the preview's viewport, then the viewports set before.
	gfx_render_pass_begin_desc area;
	area.width = 640;
	area.height = 480;
	// Puts the buffer into a pass without recording a command, which keeps the list of opcodes
	// free for what the preview itself adds.
	cb.reset_render_pass(nullptr, nullptr, area);
	const gfx_viewport before{1, 2, 3, 4, 0.0f, 1.0f};
	cb.viewports() = {before};
	wmgr_show_vr_preview(640, 240, wmgr_vr_preview_both_eyes);
	// Undoes the pass state set by hand above before the buffer is popped.
	cb.set_pass(false, false);
	device.pop_command_buffer();
	EXPECT_EQ(cb.opcodes(), (std::vector<uint8_t>{gfx_op_viewport, gfx_op_multi_viewport}));
	// The target is 640 x 480, so a height of 240 allows a width of 320, and (640 - 320) / 2 = 160
	// is left on either side.
	EXPECT_EQ(cb.record<gfx_command_set_viewport>(0).viewport, (gfx_viewport{160, 0, 320, 240, 0.0f, 1.0f}));
	EXPECT_EQ(cb.record<gfx_command_set_multi_viewport>(1).count, 1u);
	// The earlier viewport comes back unchanged, so what the window draws after the preview is not
	// confined to the preview's area.
	EXPECT_EQ(cb.record<gfx_command_set_multi_viewport>(1).viewports[0], before);
}

} // namespace
