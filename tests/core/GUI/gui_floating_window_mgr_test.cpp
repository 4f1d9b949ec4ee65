// The floating-window manager over fake OS windows on two synthetic monitors: window order by
// layer, visibility, the modal barrier and its observers, keyboard focus, the desktop's layout and
// destruction; clients without a window are answered with nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/GUI/gui_draw_loop.h"
#include "core/GUI/gui_event_dispatcher.h"
#include "core/GUI/gui_floating_window.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/types/UTL_stat.h"
#include "core/ui/wmgr_test_util.h"
#include "kit/gui_reset.h"

namespace {

// The content of a test window: records presses and keys, eats presses while eats holds.
struct fwm_content : gui_widget
{
	fwm_content() : gui_widget(nullptr, 0) {}
	gui_event_result click_down(float, float, int, int) override
	{
		++presses;
		return eats ? gui_ate_it : gui_pass_it_up;
	}
	bool handle_keyboard_input(int, int, int) override
	{
		++keys;
		return true;
	}
	bool can_take_focus() override { return true; }
	int presses = 0, keys = 0;
	bool eats = true;
};

struct fwm_client : gui_widget_controller
{
	explicit fwm_client(const std::string& name, int l = 100, int b = 100, int r = 300, int t = 250)
		: gui_widget_controller(name)
	{
		content = new fwm_content;
		content->set_bounds(l, b, r, t);
		set_this_as_my_root_widget(content);
	}
	void did_become_inactive(bool) override { ++inactive; }
	fwm_content* content;
	int inactive = 0;
};

struct fwm_observer : gui_floating_window_mgr_observer
{
	void modal_window_shown(gui_widget_controller* c) override { log.push_back("shown " + name_of(c)); }
	void modal_window_hidden(gui_widget_controller* c) override { log.push_back("hidden " + name_of(c)); }
	void modal_barrier_added() override { log.push_back("barrier added"); }
	void modal_barrier_removed() override { log.push_back("barrier removed"); }
	static std::string name_of(gui_widget_controller* c) { return c ? c->command_debug_name() : "null"; }
	std::vector<std::string> log;
};

class FloatingWindowMgr : public skv_test::wmgr_test
{
protected:
	void SetUp() override
	{
		wmgr_test::SetUp();
		skv_test::gui_reset();
		g_window_mgr->reset_for_tests();
		gui_widget_controller::set_root_controller(g_window_mgr, 0);
	}
	void TearDown() override
	{
		g_window_mgr->reset_for_tests();
		gui_widget_controller::set_root_controller(nullptr, 0);
		skv_test::gui_reset();
		wmgr_test::TearDown();
	}

	gui_desktop_widget* desktop() { return g_window_mgr->get_desktop(); }
	gui_floating_window_controller* window(gui_widget_controller* c) { return desktop()->get_frame(c); }
	// Clients of the window list, front to back.
	std::vector<gui_widget_controller*> order()
	{
		std::vector<gui_widget_controller*> out;
		for (auto* w : desktop()->get_window_list())
			out.push_back(w->m_client);
		return out;
	}
	std::vector<gui_widget*> children()
	{
		std::vector<gui_widget*> out;
		for (int i = 0; i < desktop()->count_children(); ++i)
			out.push_back(desktop()->get_nth_child(i));
		return out;
	}
	bool is_child_controller(gui_widget_controller* w)
	{
		const auto& l = g_window_mgr->get_child_controllers();
		return std::find(l.begin(), l.end(), w) != l.end();
	}
	// The desktop laid out over the main window, as a frame's layout pass does it.
	void layout()
	{
		int b[4] = {};
		wmgr_window_get_global_bounds(wmgr_get_main_window(), b);
		gui_repack_recursive(desktop(), b);
	}
};

TEST_F(FloatingWindowMgr, CreateShowHideKeepTheListInLayerOrder)
{
	fwm_client a("a"), b("b"), c("c"), hidden("hidden"), tip("tip");
	g_window_mgr->create_window(&a, 1, 3, true);
	g_window_mgr->create_window(&b, 1, 3, true);
	g_window_mgr->create_window(&hidden, 1, 3, false);
	g_window_mgr->create_window(&c, 2, 1, true);
	g_window_mgr->create_window(&tip, 5, 0, false);

	// Shown at creation: the front of the layer; created hidden: the back.
	EXPECT_EQ(order(), (std::vector<gui_widget_controller*>{&tip, &c, &b, &a, &hidden}));
	EXPECT_FALSE(desktop()->contains_child(window(&hidden)->m_frame));
	EXPECT_FALSE(is_child_controller(window(&hidden)));
	EXPECT_TRUE(desktop()->contains_child(window(&a)->m_frame));
	EXPECT_TRUE(is_child_controller(window(&a)));
	EXPECT_FALSE(g_window_mgr->window_is_visible(&hidden));

	// The frontmost window may be hidden: it is the first of the highest non-empty layer.
	EXPECT_EQ(g_window_mgr->get_frontmost_window(), &tip);
	EXPECT_EQ(g_window_mgr->get_frontmost_window_in_layer(1), &b);
	EXPECT_EQ(g_window_mgr->get_frontmost_window_in_layer(3), nullptr);

	// Showing a visible window raises it; hiding puts it at the back of its layer.
	g_window_mgr->set_window_visible(&a, 1);
	EXPECT_EQ(order(), (std::vector<gui_widget_controller*>{&tip, &c, &a, &b, &hidden}));
	g_window_mgr->set_window_visible(&a, 0);
	EXPECT_EQ(order(), (std::vector<gui_widget_controller*>{&tip, &c, &b, &hidden, &a}));
	EXPECT_EQ(a.inactive, 1);
	EXPECT_FALSE(is_child_controller(window(&a)));
	EXPECT_FALSE(desktop()->contains_child(window(&a)->m_frame));

	// Hiding a hidden window changes nothing.
	g_window_mgr->set_window_visible(&hidden, 0);
	EXPECT_EQ(order(), (std::vector<gui_widget_controller*>{&tip, &c, &b, &hidden, &a}));
	EXPECT_EQ(g_window_mgr->get_windows_for_layer(1), (std::vector<gui_widget_controller*>{&b}));

	g_window_mgr->toggle_window_visible(&hidden);
	EXPECT_TRUE(g_window_mgr->window_is_visible(&hidden));
	g_window_mgr->send_window_to_back(&hidden);
	EXPECT_EQ(order(), (std::vector<gui_widget_controller*>{&tip, &c, &b, &a, &hidden}));
	g_window_mgr->bring_window_to_front(&hidden);
	EXPECT_EQ(order(), (std::vector<gui_widget_controller*>{&tip, &c, &hidden, &b, &a}));
}

TEST_F(FloatingWindowMgr, BarrierSitsBehindTheFrontModalAndObserversHearIt)
{
	fwm_observer observer;
	fwm_client low("low"), back("back"), front("front");
	UTL_stat::SetFloat(&s_barrier_opacity, 0.45f);
	g_window_mgr->create_window(&low, 1, 3, true);
	EXPECT_EQ(g_window_mgr->get_modal_widget(), nullptr);
	g_window_mgr->create_window(&back, 2, 1, true);
	g_window_mgr->create_window(&front, 2, 1, true);
	UTL_stat::SetFloat(&s_barrier_opacity, 0.3f);

	auto* barrier = static_cast<gui_barrier_widget*>(g_window_mgr->get_modal_widget());
	ASSERT_NE(barrier, nullptr);
	// The tunable's value when the barrier was made.
	EXPECT_FLOAT_EQ(barrier->get_barrier_opacity(), 0.45f);
	EXPECT_TRUE(g_window_mgr->has_visible_modal());
	EXPECT_EQ(children(), (std::vector<gui_widget*>{window(&front)->m_frame, barrier, window(&back)->m_frame,
							  window(&low)->m_frame}));
	EXPECT_FLOAT_EQ(desktop()->get_modal_ratio(), 1.0f);

	g_window_mgr->set_modal_barrier_opacity(0.8f);
	EXPECT_FLOAT_EQ(barrier->get_barrier_opacity(), 0.8f);
	g_window_mgr->reset_modal_barrier_opacity();
	EXPECT_FLOAT_EQ(barrier->get_barrier_opacity(), 0.3f);

	// Hiding the front modal moves the barrier behind the other; the last one takes it away.
	g_window_mgr->set_window_visible(&front, 0);
	EXPECT_EQ(children(), (std::vector<gui_widget*>{window(&back)->m_frame, barrier, window(&low)->m_frame}));
	g_window_mgr->destroy_window(&back, 0);
	EXPECT_EQ(g_window_mgr->get_modal_widget(), nullptr);
	EXPECT_EQ(children(), (std::vector<gui_widget*>{window(&low)->m_frame}));
	EXPECT_EQ(observer.log, (std::vector<std::string>{"shown WC:back", "barrier added", "shown WC:front",
								"hidden WC:front", "barrier removed", "hidden WC:back"}));

	// Hiding a hidden modal window tells nobody.
	g_window_mgr->set_window_visible(&front, 0);
	EXPECT_EQ(observer.log.size(), 6u);

	// Without a barrier the opacity calls do nothing.
	g_window_mgr->set_modal_barrier_opacity(0.5f);
	g_window_mgr->reset_modal_barrier_opacity();
}

TEST_F(FloatingWindowMgr, ClicksKeysAndWheelBehindTheBarrierGoNowhere)
{
	skyvane_window* main_window = make(wmgr_mode_window, {0, 0, 1000, 800});
	ASSERT_NE(main_window, nullptr);
	fwm_client back("back", 100, 100, 400, 400), front("front", 500, 100, 800, 400);
	g_window_mgr->create_window(&back, 2, 1, true);
	g_window_mgr->create_window(&front, 2, 1, true);
	layout();
	int mb[4];
	wmgr_window_get_global_bounds(main_window, mb);

	(void)mb;
	click_event_info_t press;
	press.x = 200;
	press.y = 200;
	gui_event_dispatcher::event_mouse_down(press, 1);
	gui_event_dispatcher::event_mouse_up(press);
	EXPECT_EQ(back.content->presses, 0);
	EXPECT_FALSE(gui_event_dispatcher::event_mouse_wheel(200, 200, 1)) << "the barrier eats the wheel";
	press.x = 600;
	gui_event_dispatcher::event_mouse_down(press, 1);
	gui_event_dispatcher::event_mouse_up(press);
	EXPECT_EQ(front.content->presses, 1);

	// Keys go to the front window: its content takes the focus, the one behind cannot keep it.
	EXPECT_TRUE(front.content->try_take_focus());
	gui_commander::dispatch_keyboard_input('a', 0, 8);
	EXPECT_EQ(front.content->keys, 1);
	EXPECT_EQ(back.content->keys, 0);
	EXPECT_TRUE(window(&front)->is_in_focus_chain());
	EXPECT_FALSE(window(&back)->is_in_focus_chain());
}

TEST_F(FloatingWindowMgr, FocusGoesToTheFirstVisibleWindowUpToLayerFour)
{
	fwm_client tip("tip"), overlay("overlay"), list("list"), plain("plain");
	g_window_mgr->create_window(&tip, 5, 0, true);
	g_window_mgr->create_window(&overlay, 6, 0, true);
	// Only layers 5 and 6 visible: the desktop holds the focus itself.
	EXPECT_TRUE(desktop()->has_focus());
	g_window_mgr->create_window(&plain, 1, 3, true);
	EXPECT_TRUE(window(&plain)->is_in_focus_chain());
	g_window_mgr->create_window(&list, 4, 0, true);
	EXPECT_TRUE(window(&list)->is_in_focus_chain());
	EXPECT_FALSE(window(&plain)->is_in_focus_chain());
	g_window_mgr->set_window_visible(&list, 0);
	EXPECT_TRUE(window(&plain)->is_in_focus_chain());
	EXPECT_FALSE(window(&tip)->is_in_focus_chain());
	// Windows overlapping the one on the focus path (inclusive edges), and one apart.
	fwm_client touching("touching", 300, 250, 400, 350), apart("apart", 600, 600, 700, 700);
	g_window_mgr->create_window(&touching, 0, 1, true);
	g_window_mgr->create_window(&apart, 0, 1, true);
	gui_repack_recursive(desktop(), nullptr);
	EXPECT_TRUE(window(&plain)->is_in_focus_chain());
	EXPECT_TRUE(g_window_mgr->window_overlaps_focus_parent(&touching));
	EXPECT_FALSE(g_window_mgr->window_overlaps_focus_parent(&apart));
	// Destroying the focused window cuts its client out of the chain.
	g_window_mgr->destroy_window(&plain, 0);
	EXPECT_FALSE(plain.is_in_focus_chain());
	EXPECT_TRUE(window(&apart)->is_in_focus_chain());
	g_window_mgr->destroy_window(&apart, 0);
	g_window_mgr->destroy_window(&touching, 0);
	EXPECT_TRUE(desktop()->has_focus());
	// A tip's widget that took the focus itself loses it to the desktop at the next raise.
	ASSERT_TRUE(tip.content->try_take_focus());
	g_window_mgr->bring_window_to_front(&overlay);
	EXPECT_TRUE(desktop()->has_focus());
	EXPECT_FALSE(tip.is_in_focus_chain());
}

TEST_F(FloatingWindowMgr, DestroyPoliciesAndClientDeath)
{
	fwm_client kept("kept");
	g_window_mgr->create_window(&kept, 1, 3, true);
	g_window_mgr->destroy_window(&kept, 0);
	EXPECT_FALSE(g_window_mgr->has_window(&kept));
	EXPECT_EQ(kept.get_parent_controller(), nullptr);
	EXPECT_EQ(kept.get_command_parent(), nullptr);
	EXPECT_EQ(kept.get_root_widget()->get_parent(), nullptr);
	// A client kept alive can have a new window.
	g_window_mgr->create_window(&kept, 1, 3, true);
	EXPECT_TRUE(g_window_mgr->window_is_visible(&kept));

	auto* doomed = new fwm_client("doomed");
	g_window_mgr->create_window(doomed, 1, 3, true);
	g_window_mgr->destroy_window(doomed, 1);
	const auto& dl = gui_widget_controller::deletion_list();
	EXPECT_NE(std::find(dl.begin(), dl.end(), doomed), dl.end());
	gui_widget_controller::end_widgets_per_frame();
	EXPECT_TRUE(gui_widget_controller::deletion_list().empty());

	// A client deleted while it has a window takes the window with it.
	auto* dying = new fwm_client("dying");
	g_window_mgr->create_window(dying, 1, 3, true);
	delete dying;
	EXPECT_EQ(order(), (std::vector<gui_widget_controller*>{&kept}));
	gui_widget_controller::end_widgets_per_frame();
}

TEST_F(FloatingWindowMgr, ClientsWithoutAWindowAreAnsweredWithNothing)
{
	fwm_client stray("stray");
	const int pos[4] = {1, 2, 3, 4};
	const int limits[4] = {10, 10, 100, 100};
	g_window_mgr->destroy_window(&stray, 1);
	EXPECT_TRUE(gui_widget_controller::deletion_list().empty());
	g_window_mgr->set_window_visible(&stray, 1);
	g_window_mgr->toggle_window_visible(&stray);
	g_window_mgr->set_window_position(&stray, pos);
	g_window_mgr->set_window_positioning_mode(&stray, 4, 0);
	g_window_mgr->set_window_resizing_limits(&stray, limits);
	g_window_mgr->set_window_aspect_ratio(&stray, 1.5f);
	g_window_mgr->set_window_gravity(&stray, 0, 0, 0, 0);
	g_window_mgr->set_window_title(&stray, "x");
	g_window_mgr->set_window_flags(&stray, 1);
	g_window_mgr->set_window_close_handler(&stray, [] {});
	g_window_mgr->ensure_bounds_fit_within_monitor(&stray);
	g_window_mgr->bring_window_to_front(&stray);
	g_window_mgr->send_window_to_back(&stray);
	g_window_mgr->set_vr_mapped_window_size(&stray, 10, 10);
	int out[4] = {9, 9, 9, 9};
	g_window_mgr->get_window_position(&stray, out);
	EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{0, 0, 0, 0}));
	std::fill(out, out + 4, 9);
	g_window_mgr->get_pop_out_window_os_bounds(&stray, out);
	EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{0, 0, 0, 0}));
	std::fill(out, out + 4, 9);
	g_window_mgr->set_pop_out_window_os_bounds(&stray, out);
	EXPECT_EQ(out[0], 9);
	EXPECT_EQ(g_window_mgr->get_window_flags(&stray), 0);
	EXPECT_EQ(g_window_mgr->get_window_title(&stray), "");
	EXPECT_FALSE(g_window_mgr->window_is_visible(&stray));
	EXPECT_FALSE(g_window_mgr->window_is_popped_out(&stray));
	EXPECT_FALSE(g_window_mgr->window_is_vr_mapped(&stray));
	EXPECT_FALSE(g_window_mgr->window_is_in_front_of_its_layer(&stray));
	EXPECT_FALSE(g_window_mgr->window_overlaps_focus_parent(&stray));
	EXPECT_EQ(g_window_mgr->get_monitor_for_popped_out_window(&stray), 0);
	EXPECT_EQ(g_window_mgr->get_vr_texture(&stray), nullptr);
	EXPECT_EQ(g_window_mgr->get_vr_surface(&stray), nullptr);
	EXPECT_TRUE(order().empty());
	EXPECT_EQ(stray.get_parent_controller(), nullptr);
}

TEST_F(FloatingWindowMgr, DebugListingsSkipLayerFiveAndExcludeRightAndTopEdges)
{
	fwm_client tip("tip", 0, 0, 500, 500), a("a", 100, 100, 200, 200), hidden("hidden", 0, 0, 500, 500);
	g_window_mgr->create_window(&tip, 5, 0, true);
	g_window_mgr->create_window(&a, 1, 0, true);
	g_window_mgr->create_window(&hidden, 1, 0, false);
	g_window_mgr->set_window_title(&a, "A");
	layout();
	const auto all = g_window_mgr->debug_get_all_windows();
	ASSERT_EQ(all.size(), 2u);
	EXPECT_EQ(all[0].first, "A");
	EXPECT_EQ(all[0].second, &a);
	EXPECT_EQ(all[1].second, &hidden);
	struct
	{
		int x, y;
		gui_widget_controller* want;
	} cases[] = {{100, 100, &a}, {199, 199, &a}, {200, 150, nullptr}, {150, 200, nullptr}, {50, 50, nullptr}};
	for (auto& c : cases)
		EXPECT_EQ(g_window_mgr->debug_top_window_for_location(c.x, c.y), c.want) << c.x << "," << c.y;
}

TEST_F(FloatingWindowMgr, RepackMovesFreeWindowsWithTheirOsWindowAfterTheFirst)
{
	skyvane_window* main_window = make(wmgr_mode_window, {0, 0, 1000, 800});
	int mb[4];
	wmgr_window_get_global_bounds(main_window, mb);
	fwm_client free_w("free", mb[0] + 100, mb[3] - 300, mb[0] + 300, mb[3] - 100);
	fwm_client filled("filled");
	g_window_mgr->create_window(&free_w, 1, 0, true);
	g_window_mgr->create_window(&filled, 2, 1, true);
	const int limits[4] = {0, 0, 400, 300};
	g_window_mgr->set_window_resizing_limits(&filled, limits);
	g_window_mgr->set_window_positioning_mode(&filled, 2, -1);

	layout();
	int fb[4], cb[4];
	g_window_mgr->get_window_position(&free_w, fb);
	EXPECT_EQ(std::vector<int>(fb, fb + 4), (std::vector<int>{mb[0] + 100, mb[3] - 300, mb[0] + 300, mb[3] - 100}))
		<< "the first repack moves nothing";
	// Mode 2 with a maximum smaller than the main window: centred at that size.
	g_window_mgr->get_window_position(&filled, cb);
	EXPECT_EQ(std::vector<int>(cb, cb + 4), (std::vector<int>{mb[0] + (mb[2] - mb[0] - 400) / 2,
												  mb[1] + (mb[3] - mb[1] - 300) / 2,
												  mb[0] + (mb[2] - mb[0] - 400) / 2 + 400,
												  mb[1] + (mb[3] - mb[1] - 300) / 2 + 300}));

	// The OS window grows by 200 x 100 at its bottom right: with the default gravity the free
	// window keeps its distance from the top-left corner.
	skyvane_window::reshaped(main_window, 0, 0, 1200, 900);
	int nb[4];
	wmgr_window_get_global_bounds(main_window, nb);
	ASSERT_NE(nb[3] - nb[1], mb[3] - mb[1]);
	desktop()->inval_repack(gui_repack_self);
	layout();
	const std::vector<int> before(fb, fb + 4);
	g_window_mgr->get_window_position(&free_w, fb);
	EXPECT_NE(std::vector<int>(fb, fb + 4), before) << "the top edge of the OS window moved";
	EXPECT_EQ(fb[0] - nb[0], 100);
	EXPECT_EQ(nb[3] - fb[3], 100);
	EXPECT_EQ(fb[2] - fb[0], 200);
	EXPECT_EQ(fb[3] - fb[1], 200);
}

TEST_F(FloatingWindowMgr, OverlapOfRecordedOsWindows)
{
	skyvane_window* main_window = make(wmgr_mode_window, {0, 0, 1000, 800});
	(void)main_window;
	layout();
	int mb[4];
	wmgr_window_get_global_bounds(main_window, mb);
	const int inside[4] = {mb[0] + 10, mb[1] + 10, mb[0] + 20, mb[1] + 20};
	const int outside[4] = {mb[2] + 100, mb[1], mb[2] + 200, mb[3]};
	EXPECT_EQ(desktop()->get_last_sim_window_that_overlaps_bounds(inside), 0);
	EXPECT_EQ(desktop()->get_last_sim_window_that_overlaps_bounds(outside), -1);
}

TEST_F(FloatingWindowMgr, AWindowControllerDeletedWhileListedLeavesTheList)
{
	auto* client = new fwm_client("gone");
	fwm_client other("other");
	g_window_mgr->create_window(client, 1, 3, false);
	g_window_mgr->create_window(&other, 1, 3, true);
	// Hidden, so not a child of the manager: only its own destructor can take it off the list.
	delete window(client);
	EXPECT_EQ(order(), (std::vector<gui_widget_controller*>{&other}));
	EXPECT_TRUE(g_window_mgr->get_window_controllers().size() == 1);
}

TEST_F(FloatingWindowMgr, PositionModesPlaceWindowsAtEachRepack)
{
	skyvane_window* main_window = make(wmgr_mode_window, {0, 0, 1000, 800});
	int mb[4], whole[4], mon1[4];
	wmgr_window_get_global_bounds(main_window, mb);
	wmgr_get_global_desktop_with_popouts(whole);
	// No OS window lies on monitor 1: it has no global bounds and the main window stands in.
	ASSERT_FALSE(wmgr_get_global_bounds_of_monitor(1, mon1));
	std::copy(mb, mb + 4, mon1);
	fwm_client centred("centred", 0, 0, 200, 100), on_monitor("on monitor", 0, 0, 200, 100), cover("cover");
	g_window_mgr->create_window(&centred, 1, 1, true);
	g_window_mgr->create_window(&on_monitor, 1, 1, true);
	g_window_mgr->create_window(&cover, 6, 0, true);
	g_window_mgr->set_window_positioning_mode(&centred, 1, -1);
	g_window_mgr->set_window_positioning_mode(&on_monitor, 1, 1);
	g_window_mgr->set_window_positioning_mode(&cover, 3, -1);
	layout();
	int b[4];
	g_window_mgr->get_window_position(&centred, b);
	EXPECT_EQ(std::vector<int>(b, b + 4), (std::vector<int>{mb[0] + (mb[2] - mb[0] - 200) / 2,
											 mb[1] + (mb[3] - mb[1] - 100) / 2, mb[0] + (mb[2] - mb[0] - 200) / 2 + 200,
											 mb[1] + (mb[3] - mb[1] - 100) / 2 + 100}));
	g_window_mgr->get_window_position(&on_monitor, b);
	EXPECT_EQ(b[0], mon1[0] + (mon1[2] - mon1[0] - 200) / 2);
	EXPECT_EQ(b[2] - b[0], 200);
	g_window_mgr->get_window_position(&cover, b);
	EXPECT_EQ(std::vector<int>(b, b + 4), std::vector<int>(whole, whole + 4));
	// The frame follows: style 1 lies 4 px inside its window.
	int f[4];
	window(&centred)->m_frame->get_bounds(f);
	g_window_mgr->get_window_position(&centred, b);
	EXPECT_EQ(f[0], b[0] + 4);
	EXPECT_EQ(f[3], b[3] - 4);
	EXPECT_TRUE(window(&centred)->is_visible_with_bounds(b));
	const int elsewhere[4] = {b[2] + 10, b[3] + 10, b[2] + 20, b[3] + 20};
	EXPECT_FALSE(window(&centred)->is_visible_with_bounds(elsewhere));
}

TEST_F(FloatingWindowMgr, DesktopOperationsOnClientsWithAndWithoutAWindow)
{
	fwm_client a("a"), b("b"), stranger("stranger");
	g_window_mgr->create_window(&a, 1, 3, true);
	g_window_mgr->create_window(&b, 1, 3, true);
	EXPECT_EQ(desktop()->get_frame(nullptr), nullptr);
	// A client without a window changes nothing.
	desktop()->show(&stranger);
	desktop()->finalize_hide(&stranger);
	desktop()->remove(&stranger);
	EXPECT_EQ(order(), (std::vector<gui_widget_controller*>{&b, &a}));
	// hide is finalize_hide of a visible window and nothing for a hidden one.
	desktop()->hide(&b);
	EXPECT_FALSE(g_window_mgr->window_is_visible(&b));
	EXPECT_EQ(order(), (std::vector<gui_widget_controller*>{&a, &b}));
	desktop()->hide(&b);
	EXPECT_EQ(order(), (std::vector<gui_widget_controller*>{&a, &b}));
	EXPECT_FALSE(is_child_controller(window(&b)));
	// Only listed frames are recovered; other children are always composited.
	EXPECT_EQ(desktop()->recover_frame(nullptr), nullptr);
	EXPECT_EQ(desktop()->recover_frame(a.content), nullptr);
	EXPECT_EQ(desktop()->recover_frame(window(&a)->m_frame), window(&a)->m_frame);
	gui_widget stray(desktop(), 0);
	EXPECT_TRUE(desktop()->want_composite_child(desktop()->count_children() - 1, &stray, nullptr));
	stray.set_parent(nullptr);
	// Out of the list only; the window itself stays.
	gui_floating_window_controller* wa = window(&a);
	desktop()->remove_from_list(&a);
	EXPECT_EQ(order(), (std::vector<gui_widget_controller*>{&b}));
	desktop()->insert_into_list(wa, true);
	EXPECT_EQ(order(), (std::vector<gui_widget_controller*>{&a, &b}));
}

TEST_F(FloatingWindowMgr, FrontRatiosGravityAndAWindowDyingWhileShown)
{
	make(wmgr_mode_window, {0, 0, 1000, 800});
	EXPECT_EQ(g_window_mgr->get_frontmost_window(), nullptr) << "no window at all";
	fwm_client low("low"), modal_a("modal a"), modal_b("modal b"), popup("popup");
	g_window_mgr->create_window(&low, 1, 3, true);
	g_window_mgr->create_window(&modal_a, 2, 1, true);
	g_window_mgr->create_window(&modal_b, 2, 1, true);
	g_window_mgr->create_window(&popup, 4, 0, true);
	// Modal opacities combine from the front, past the higher layer, down to the first lower one.
	window(&modal_a)->m_frame->set_opacity(0.5f);
	window(&modal_b)->m_frame->set_opacity(0.5f);
	EXPECT_FLOAT_EQ(desktop()->get_modal_ratio(), 0.75f);
	EXPECT_TRUE(g_window_mgr->get_modal_widget()->handle_keyboard_input('a', 65, 8)) << "keys go nowhere";

	// A window behind which every window in front has its own OS window is in front.
	g_window_mgr->destroy_window(&modal_a, 0);
	g_window_mgr->destroy_window(&modal_b, 0);
	g_window_mgr->destroy_window(&popup, 0);
	fwm_client over("over");
	g_window_mgr->create_window(&over, 1, 3, true);
	EXPECT_FALSE(desktop()->is_in_front(&low));
	g_window_mgr->set_window_flags(&over, 64);
	g_window_mgr->set_window_positioning_mode(&over, 4, 0);
	ASSERT_TRUE(g_window_mgr->window_is_popped_out(&over));
	EXPECT_TRUE(desktop()->is_in_front(&low));
	EXPECT_TRUE(desktop()->is_in_front(&over)) << "its own OS window";
	g_window_mgr->set_window_positioning_mode(&over, 0, 0);
	g_window_mgr->destroy_window(&over, 0);

	// Gravity (1, 0, 1, 0): the window keeps its distance from the OS window's bottom-right corner.
	layout();
	int before[4], mb[4], nb[4], after[4];
	wmgr_window_get_global_bounds(wmgr_get_main_window(), mb);
	g_window_mgr->get_window_position(&low, before);
	g_window_mgr->set_window_gravity(&low, 1, 0, 1, 0);
	skyvane_window::reshaped(wmgr_get_main_window(), 0, 0, 1200, 900);
	wmgr_window_get_global_bounds(wmgr_get_main_window(), nb);
	desktop()->inval_repack(gui_repack_self);
	layout();
	g_window_mgr->get_window_position(&low, after);
	EXPECT_EQ(nb[2] - after[2], mb[2] - before[2]);
	EXPECT_EQ(after[1] - nb[1], before[1] - mb[1]);
	EXPECT_EQ(after[2] - after[0], before[2] - before[0]);

	// A shown window's controller deleted: the manager drops it from the list.
	auto* doomed = new fwm_client("doomed");
	g_window_mgr->create_window(doomed, 1, 3, true);
	delete window(doomed);
	EXPECT_EQ(order(), (std::vector<gui_widget_controller*>{&low}));
}

TEST_F(FloatingWindowMgr, FillingAMonitorThatHasNoArea)
{
	// The main window lies on monitor 1: monitor 0 has no OS window and falls back to it; any other
	// monitor has no area and leaves the window uncentred.
	skyvane_window* main_window = make(wmgr_mode_window, {2000, 0, 3000, 800});
	int mb[4];
	wmgr_window_get_global_bounds(main_window, mb);
	fwm_client first("first"), other("other");
	g_window_mgr->create_window(&first, 2, 1, true);
	g_window_mgr->create_window(&other, 2, 1, true);
	const int limits[4] = {100, 50, 0, 0};
	g_window_mgr->set_window_resizing_limits(&first, limits);
	g_window_mgr->set_window_resizing_limits(&other, limits);
	int m0[4];
	ASSERT_FALSE(wmgr_get_global_bounds_of_monitor(0, m0));
	g_window_mgr->set_window_positioning_mode(&first, 2, 0);
	g_window_mgr->set_window_positioning_mode(&other, 2, 7);
	layout();
	int b[4];
	g_window_mgr->get_window_position(&first, b);
	EXPECT_EQ(std::vector<int>(b, b + 4), std::vector<int>(mb, mb + 4));
	g_window_mgr->get_window_position(&other, b);
	EXPECT_EQ(std::vector<int>(b, b + 4), (std::vector<int>{-50, -25, 50, 25}));
}

} // namespace
