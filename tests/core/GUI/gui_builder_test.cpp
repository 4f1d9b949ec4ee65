// The builder: root and stack rules, sub-controller placeholders and finish, the UI scale on
// sizes and image names as pure logic; the controls it dresses (skins, labels, minima, masks,
// segmented controls) with the recording device current, since buttons load their skins; misuse
// ends the program.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/GUI/gui_builder.h"
#include "core/GUI/gui_buttons.h"
#include "core/GUI/gui_decorator.h"
#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_image.h"
#include "core/GUI/gui_images.h"
#include "core/GUI/gui_row_col.h"
#include "core/GUI/gui_scroller.h"
#include "core/GUI/gui_sliders.h"
#include "core/GUI/gui_tab_view.h"
#include "core/GUI/gui_click_barrier_container.h"
#include "core/GUI/gui_bindings.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/OGL/OGL_font.h"
#include "kit/death.h"
#include "kit/gui_recorded.h"
#include "kit/gui_reset.h"
#include "kit/gui_tree_dump.h"

namespace {

// Counts the roots it was given.
struct bld_screen : gui_layout_widget_controller
{
	bld_screen() : gui_layout_widget_controller("screen") {}
	void set_this_as_my_root_widget(gui_widget* w) override
	{
		// Counts, then lets the base do the real work, so the screen behaves as usual and a second
		// installation by the builder would show.
		++roots_installed;
		gui_layout_widget_controller::set_this_as_my_root_widget(w);
	}
	int roots_installed = 0;
};

// A sub-controller with a root of its own.
struct bld_sub : gui_widget_controller
{
	// The id goes to the root widget, so a test can ask whether a search from the screen reaches
	// into the sub-controller.
	explicit bld_sub(int root_id) : gui_widget_controller("sub") { set_this_as_my_root_widget(new gui_widget(root_id, nullptr, 0)); }
};

// A fixed-size box that counts its deaths.
struct bld_box : gui_widget
{
	bld_box(int w, int h) : gui_widget(nullptr, 0), w(w), h(h) {}
	~bld_box() override { ++deaths; }
	// Both minima are fixed, so any extra length measured on a container must come from its
	// paddings.
	void minimum_width(int& out) override { out = w; }
	void minimum_height(int, int& out) override { out = h; }
	int w, h;
	// Shared by every box in the program, hence the reset in the fixture's SetUp; a box from an
	// earlier test would otherwise be counted.
	static int deaths;
};
int bld_box::deaths = 0;

// Draws nothing. Its name is printed in the expected tree of the panel test, so renaming it means
// changing that text too.
struct bld_decorator : gui_decorator
{
	void draw_before(OGL_draw_context*, float, const int*, const int*) override {}
	void draw_after(OGL_draw_context*, float, const int*, const int*) override {}
};

class BuilderLogic : public skv_test::gui_test
{
protected:
	void SetUp() override
	{
		gui_test::SetUp();
		bld_box::deaths = 0;
	}
};

int bld_min_width(gui_widget* w)
{
	int out = 0;
	w->get_minimum_width(out);
	return out;
}

int bld_min_height(gui_widget* w)
{
	// A height may depend on the width offered; 1000 is far more than the few dozen units measured
	// here, so width never limits the result.
	int out = 0;
	w->get_minimum_height(1000, out);
	return out;
}

} // namespace

TEST_F(BuilderLogic, RootIsTheFirstContainerAndATopLevelAddReplacesIt)
{
	bld_screen s;
	// Belongs to the test until it is attached to a screen. Here that never happens, so the test
	// deletes it at the end.
	auto* stray_sub = new bld_sub(1);
	{
		gui_builder b(&s, &g_pln_theme, 1.0f);
		b.START_packer("outer");
		gui_widget* packer = b.get_root();
		b.ADD_wc_placeholder(5);
		b.END_packer();
		// An END_ call clears the last-added widget, so a PROP_ call straight after it has nothing
		// to act on.
		EXPECT_EQ(b.get_last_added(), nullptr);
		EXPECT_EQ(b.get_stack_depth(), 0);

		// A further top-level container has no parent and does not become the root.
		b.START_col(gui_rc_left, gui_rc_top, "stray");
		gui_widget* stray = b.get_current_container();
		EXPECT_EQ(stray->get_parent(), nullptr);
		// Only the first container became the root; the column opened after it is kept apart until
		// finish.
		EXPECT_EQ(b.get_root(), packer);
		b.ADD_custom_widget(new bld_box(1, 1));
		// Its placeholder is not in the installed tree: the sub-controller stays ours.
		b.ADD_wc(stray_sub);
		b.END_col();
		b.finish();
		EXPECT_EQ(s.get_root_widget(), packer);
	}
	// The stray column went with finish, its box with it.
	EXPECT_EQ(bld_box::deaths, 1);
	// Finish looks for placeholders in the installed tree only, so the one in the stray column was
	// never joined to its sub-controller.
	EXPECT_EQ(stray_sub->get_parent_controller(), nullptr);
	delete stray_sub;
	EXPECT_EQ(skv_test::gui_tree_dump(s.get_root_widget()),
		"gui_packer \"packer outer\" id=-1 flags=0x0 [gui_bkgnd_mode=gui_bkgnd_flood]\n"
		"  gui_wc_placeholder \"wc placeholder widget\" id=5 flags=0x0 [gui_pack_position=gui_position_fill]\n");

	// A top-level ADD_ replaces the root; the replaced tree is freed by finish.
	bld_screen s2;
	auto* last = new bld_box(2, 2);
	{
		// No explicit finish here: the builder's destructor at the closing brace installs the
		// root.
		gui_builder b(&s2, nullptr, 1.0f);
		b.START_frame(gui_rc_left, gui_rc_top, "first");
		b.ADD_custom_widget(new bld_box(1, 1));
		b.END_frame();
		b.ADD_custom_widget(last);
		// A widget added at top level takes over as root at once, even though a closed frame was
		// there before.
		EXPECT_EQ(b.get_root(), last);
	}
	EXPECT_EQ(s2.get_root_widget(), last);
	// One box from the stray column above and one from the replaced frame. The box that became the
	// root is still alive.
	EXPECT_EQ(bld_box::deaths, 2);
}

TEST_F(BuilderLogic, PlaceholdersAreKeyedAttachedAndReKeyed)
{
	bld_screen s;
	// Never deleted by this test, because all three end up attached to the screen. The next test
	// deletes the one that stays unattached.
	auto* a = new bld_sub(101);
	auto* c2 = new bld_sub(102);
	auto* c3 = new bld_sub(103);
	{
		gui_builder b(&s, nullptr, 1.0f);
		b.START_col(gui_rc_h_fill, gui_rc_top, "subs");
		b.ADD_wc(a);
		// Generated keys count up from here: 2, 3, 4 in the low digits. The top bit makes them
		// negative as an int, which keeps them apart from small ids chosen by hand.
		EXPECT_EQ(b.get_last_added()->get_id(), (int)0x80000002u);
		b.ADD_wc(c2);
		b.ADD_wc(c3);
		EXPECT_EQ(b.get_last_added()->get_id(), (int)0x80000004u);
		// The last-added widget is the placeholder of c3, so its entry must move from 0x80000004
		// to 7 together with the widget's id; otherwise finish would look for a widget that no
		// longer has the key.
		b.PROP_set_id(7);
		// An ordinary widget only changes its id.
		b.ADD_wc_placeholder(9);
		b.PROP_set_id(8);
		// Copied into a sorted map so that the comparison does not depend on how the builder
		// stores its keys. The plain placeholder, 9 and then 8, has no entry.
		std::map<int, gui_widget_controller*> keys(b.get_placeholders().begin(), b.get_placeholders().end());
		EXPECT_EQ(keys, (std::map<int, gui_widget_controller*>{{(int)0x80000002u, a}, {(int)0x80000003u, c2}, {7, c3}}));
		b.END_col();
		b.finish();
	}
	// Adding sub-controllers installs nothing; the one installation comes from finish.
	EXPECT_EQ(s.roots_installed, 1);
	EXPECT_TRUE(s.is_sub_widget_attached((int)0x80000002u, a));
	EXPECT_TRUE(s.is_sub_widget_attached((int)0x80000003u, c2));
	EXPECT_TRUE(s.is_sub_widget_attached(7, c3));
	EXPECT_FALSE(s.is_sub_widget_attached(8));
	for (gui_widget_controller* sub : {a, c2, c3})
		EXPECT_EQ(sub->get_parent_controller(), &s);
	// Commands the sub-controller does not take go on to its placeholder, and so into the screen's
	// widget tree.
	EXPECT_EQ(c3->get_command_parent(), s.find_by_id(7));
	// The sub-controllers' ids stay behind their placeholders.
	EXPECT_EQ(s.find_by_id(103), nullptr);
}

TEST_F(BuilderLogic, FinishRunsOnceAndAttachesOnlyOnALayoutController)
{
	// The destructor finishes a builder still building, and only that one.
	bld_screen s;
	auto* sub = new bld_sub(1);
	{
		// The placeholder is added with no container open, so it is itself the root that the
		// destructor installs.
		gui_builder b(&s, nullptr, 1.0f);
		b.ADD_wc(sub);
	}
	EXPECT_EQ(s.roots_installed, 1);
	EXPECT_EQ(sub->get_parent_controller(), &s);
	{
		gui_builder b(&s, nullptr, 1.0f);
		b.ADD_wc_placeholder(3);
		b.finish();
		// The destructor checks this state. If it finished again, the count below would be 3
		// instead of 2.
		EXPECT_TRUE(b.is_finished());
	}
	EXPECT_EQ(s.roots_installed, 2);
	// The replaced root took the attached sub-controller's widgets with it; the controller itself
	// is still s's.
	delete sub;

	// A plain controller takes the root and attaches nothing.
	gui_widget_controller plain("plain");
	auto* kept = new bld_sub(2);
	{
		gui_builder b(&plain, nullptr, 1.0f);
		// The packer is there so that the placeholder is child 0 of the root, where the test can
		// look inside it.
		b.START_packer("p");
		b.ADD_wc(kept);
		b.END_packer();
	}
	ASSERT_NE(plain.get_root_widget(), nullptr);
	// The placeholder was built as usual but stays empty, because a plain controller has no way to
	// attach a sub-controller.
	EXPECT_EQ(plain.get_root_widget()->get_nth_child(0)->count_children(), 0);
	EXPECT_EQ(kept->get_parent_controller(), nullptr);
	// Still the test's own, as it never got a parent.
	delete kept;
}

TEST_F(BuilderLogic, ScaledPaddingsAndTruncation)
{
	struct frame_case
	{
		float scale;
		int edge, inner;
	};
	// Edges are 4 and the gap 6 before scaling. At 1.5 they are 6 and 9; at 1.3 they are 5.2 and
	// 7.8, cut to 5 and 7. Rounding would give 8 for the gap, so this case tells the two apart.
	for (const frame_case& c : {frame_case{1.5f, 6, 9}, frame_case{1.3f, 5, 7}, frame_case{1.0f, 4, 6}})
	{
		SCOPED_TRACE(c.scale);
		// With no controller there is nobody to take the root, so after finish it belongs to the
		// caller.
		gui_builder b(nullptr, nullptr, c.scale);
		b.START_frame(gui_rc_h_fill, gui_rc_v_center, 4, 4, 4, 4, 6);
		auto* row = dynamic_cast<gui_row_col*>(b.get_root());
		ASSERT_NE(row, nullptr);
		EXPECT_EQ(row->get_fill_ratio(), 1.0f);
		b.ADD_custom_widget(new bld_box(10, 10));
		b.ADD_custom_widget(new bld_box(10, 10));
		b.END_frame();
		b.finish();
		// Taken over only after finish, when the builder no longer needs the tree. row points at
		// the same object and stays valid as long as root does.
		std::unique_ptr<gui_widget> root(b.get_root());
		// At 1.5: 2 * 6 + 9 + 20 = 41. The boxes count as 10 each at every scale, since a widget
		// handed in ready-made is not scaled.
		EXPECT_EQ(bld_min_width(row), 2 * c.edge + c.inner + 20);
		EXPECT_EQ(bld_min_height(row), 2 * c.edge + 10);
	}
	// A frame not filling sideways keeps the ratio 0.
	{
		gui_builder b(nullptr, nullptr, 1.0f);
		b.START_frame(gui_rc_left, gui_rc_top);
		EXPECT_EQ(static_cast<gui_row_col*>(b.get_root())->get_fill_ratio(), 0.0f);
		b.END_frame();
		b.finish();
		delete b.get_root();
	}

	// Four paddings: the inner one is the two along the line.
	struct pad_case
	{
		bool column;
		int length;
	};
	// Of the paddings 2, 3, 4, 5, a column uses 3 and 5 and a row 2 and 4. Their sum is also the
	// gap between two children: 3 + 5 + 8 + 20 = 36 for the column and 2 + 4 + 6 + 20 = 32 for the
	// row.
	for (const pad_case& c : {pad_case{true, 3 + 5 + 8 + 20}, pad_case{false, 2 + 4 + 6 + 20}})
	{
		SCOPED_TRACE(c.column);
		gui_builder b(nullptr, nullptr, 1.0f);
		if (c.column)
			b.START_col(gui_rc_left, gui_rc_top, "c");
		else
			b.START_row(gui_rc_left, gui_rc_top, "r");
		b.PROP_row_col_set_padding(2, 3, 4, 5);
		b.ADD_custom_widget(new bld_box(10, 10));
		b.ADD_custom_widget(new bld_box(10, 10));
		// One call closes whichever of the two was opened.
		b.END_col();
		b.finish();
		std::unique_ptr<gui_widget> root(b.get_root());
		EXPECT_EQ(c.column ? bld_min_height(root.get()) : bld_min_width(root.get()), c.length);
	}
}

TEST_F(BuilderLogic, ScaledSpacers)
{
	gui_builder b(nullptr, nullptr, 1.5f);
	b.START_row(gui_rc_left, gui_rc_top, "r");
	b.ADD_spacer_h(5);
	// 5 * 1.5 = 7.5, cut to 7. Each directed spacer takes length one way only; the plain spacer
	// asks for none.
	EXPECT_EQ(bld_min_width(b.get_last_added()), 7);
	EXPECT_EQ(bld_min_height(b.get_last_added()), 0);
	b.ADD_spacer_v(5);
	EXPECT_EQ(bld_min_width(b.get_last_added()), 0);
	EXPECT_EQ(bld_min_height(b.get_last_added()), 7);
	b.ADD_spacer();
	EXPECT_EQ(bld_min_width(b.get_last_added()), 0);
	// No controller: nothing to subscribe to, and no length.
	b.ADD_dynamic_spacer(4, gui_orient_horizontal);
	EXPECT_EQ(bld_min_width(b.get_last_added()), 0);
	b.END_row();
	b.finish();
	delete b.get_root();
}

TEST_F(BuilderLogic, ScaleTwoImageNames)
{
	struct name_case
	{
		const char* name;
		float scale;
		const char* expected;
	};
	// The mark goes in before the dot, wherever in the path that is; a name without a dot gets one
	// after the mark, and an empty name stays empty. Only scales close to 2 count: 2.03 does, 1.96
	// and 2.05 do not.
	const name_case cases[] = {
		{"button.png", 2.0f, "button2x.png"},
		{"button.png", 1.0f, "button.png"},
		{"button.png", 1.96f, "button.png"},
		{"button.png", 2.05f, "button.png"},
		{"button.png", 2.03f, "button2x.png"},
		{"", 2.0f, ""},
		{"skins.old/arrow", 2.0f, "skins2x.old/arrow"},
		{"arrow", 2.0f, "arrow2x."},
		{"button.png", 0.0f, "button.png"},
	};
	for (const name_case& c : cases)
		EXPECT_EQ(gui_scale_res_path(c.name, c.scale), c.expected) << c.name << " at " << c.scale;
	gui_builder b(nullptr, nullptr, 2.0f);
	// The builder applies its own scale, so callers pass the plain name.
	EXPECT_EQ(b.res("a.png"), "a2x.png");
}

TEST_F(BuilderLogic, ContainersAndTheirDebugNames)
{
	bld_screen s;
	{
		gui_builder b(&s, &g_pln_theme, 1.0f);
		b.START_packer("main");
		// Sets the position for children added from now on. It shows up in the expected tree as
		// gui_pack_position on the row and, after pack_fill, on the vertical divider.
		b.pack_top();
		b.START_row(gui_rc_right, gui_rc_bottom, "bar");
		b.END_row();
		b.pack_fill();
		b.START_v_div(gui_rc_h_center, "body");
		b.START_grid(2);
		b.END_grid();
		b.START_focus_barrier();
		b.END_focus_barrier();
		b.START_layering();
		b.END_layering();
		b.END_v_div();
		// Works on the packer because every inner container has been closed by now; any earlier
		// the current container would be another type.
		b.PROP_packer_set_padding(3, 4);
		b.END_packer();
	}
	// The divider was given only a horizontal setting and comes out as center/fill. The focus name
	// is taken from the theme, so a change of theme does not break the text.
	EXPECT_EQ(skv_test::gui_tree_dump(s.get_root_widget()),
		"gui_packer \"packer main\" id=-1 flags=0x0 [gui_padding_horizontal=3 gui_padding_vertical=4 gui_bkgnd_mode=gui_bkgnd_flood]\n"
		"  gui_row_col \"horizontal linear layout bar (right/botom)\" id=-1 flags=0x0 "
		"[gui_pack_position=gui_position_top]\n"
		"  gui_row_col \"vertical linear layout body (center/fill)\" id=-1 flags=0x0 "
		"[gui_pack_position=gui_position_fill]\n"
		"    gui_grid \"\" id=-1 flags=0x0\n"
		"    gui_focus_subgroup \"\" id=-1 flags=0x100 {focus=" +
			std::string(g_pln_theme.focus_res) +
			"}\n"
			"    gui_layering_widget \"layering widget\" id=-1 flags=0x40\n");
}

TEST_F(BuilderLogic, MisuseIsFatal)
{
	// Other suites of the program may have left worker threads running.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	struct misuse_case
	{
		// Serves twice: as the row's name and as the pattern searched for in what the dying
		// program prints. A partial match is enough, so some rows stop in the middle of the
		// message.
		const char* what;
		// A plain function pointer, so the lambdas cannot capture anything and each must set up
		// its own builder.
		void (*run)();
	};
	const misuse_case cases[] = {
		{"END_ with no open container",
			[] {
				gui_builder b(nullptr, nullptr, 1.0f);
				b.END_packer();
			}},
		{"PROP_text_set_just on a",
			[] {
				gui_builder b(nullptr, nullptr, 1.0f);
				b.ADD_wc_placeholder(1);
				b.PROP_text_set_just(1);
			}},
		{"PROP_set_id with no last-added widget",
			[] {
				gui_builder b(nullptr, nullptr, 1.0f);
				b.START_col(gui_rc_left, gui_rc_top, "c");
				// Closing the column has cleared the last-added widget, which is the state this
				// row needs.
				b.END_col();
				b.PROP_set_id(3);
			}},
		{"PROP_row_col_set_padding on a",
			[] {
				gui_builder b(nullptr, nullptr, 1.0f);
				b.START_packer("p");
				b.PROP_row_col_set_padding(1, 1, 1, 1);
			}},
		{"ADD_segment outside a segmented control",
			[] {
				gui_builder b(nullptr, nullptr, 1.0f);
				b.ADD_segment(1, "one");
			}},
		{"BEGIN_tab on a",
			[] {
				gui_builder b(nullptr, nullptr, 1.0f);
				// A column is open, so this fails on the type of the container and not for want of
				// one.
				b.START_col(gui_rc_left, gui_rc_top, "c");
				b.BEGIN_tab(1, "t", "", nullptr, nullptr);
			}},
		{"finish called twice",
			[] {
				gui_builder b(nullptr, nullptr, 1.0f);
				b.finish();
				b.finish();
			}},
	};
	// Alerts are sent to stderr inside the block, which means in the child process; that is the
	// only output EXPECT_DEATH can match.
	for (const misuse_case& c : cases)
		EXPECT_DEATH(
			{
				skv_test::show_alerts_on_stderr();
				c.run();
			},
			c.what);
}

namespace {

// The recording device current, so that buttons can load their skins.
using BuilderControls = skv_test::gui_recorded<>;

struct bld_controls_screen : gui_layout_widget_controller
{
	bld_controls_screen() : gui_layout_widget_controller("controls") {}
};

std::vector<std::string> bld_labels(gui_basic_button* b)
{
	// One entry for each phase, in phase order, so one comparison covers all seven and a phase
	// left without a label cannot slip through.
	std::vector<std::string> out;
	for (int p = 0; p < k_button_phases; ++p)
		out.push_back(b->get_phase_label(button_state_t(p)));
	return out;
}

// Gives the skin row used by each phase, in the same order as bld_labels.
std::vector<int> bld_pics(gui_basic_button* b)
{
	std::vector<int> out;
	for (int p = 0; p < k_button_phases; ++p)
		out.push_back(b->get_phase_pic(button_state_t(p)));
	return out;
}

} // namespace

// Scrollbars load their images.
TEST_F(BuilderControls, OuterWidgetsAreTheRootWhenTheyPushAnInnerOne)
{
	gui_builder b(nullptr, &g_pln_theme, 1.0f);
	b.START_v_scroll_controller();
	auto* sc = dynamic_cast<gui_scroll_controller*>(b.get_root());
	ASSERT_NE(sc, nullptr);
	// The call makes two widgets: the outer scroll controller becomes the root, while the inner
	// content area is pushed so that children land in it.
	EXPECT_EQ(b.get_current_container(), sc->get_content_area());
	EXPECT_EQ(b.get_last_added(), sc->get_content_area());
	// The last-added widget is the content area, so the call has to find its way to the scroll
	// controller around it.
	b.PROP_scroll_controller_max_height(300);
	EXPECT_EQ(sc->get_max_height(), 300);
	b.END_scroll_controller();
	b.finish();
	// Without a controller the root stays the caller's.
	delete b.get_root();
}

TEST_F(BuilderControls, TabViewsAndDrawers)
{
	bld_controls_screen s;
	int selected = 1;
	{
		gui_builder b(&s, &g_pln_theme, 1.0f);
		// The tab view is the root while its contents are current and last added.
		b.START_tabview("right_tab.png", 2, &selected, false);
		// Looked up through the root because the builder hands back only the contents as current
		// and last added.
		auto* view = dynamic_cast<gui_tabview*>(b.get_root());
		ASSERT_NE(view, nullptr);
		EXPECT_EQ(b.get_current_container(), view->get_tab_contents());
		EXPECT_EQ(b.get_last_added(), view->get_tab_contents());
		b.BEGIN_tab(1, "First", "", nullptr, nullptr);
		b.ADD_spacer();
		b.END_tab();
		// A child added with no tab open belongs to the placeholder tab.
		b.ADD_spacer();

		b.START_drawer(7, gui_drawer_bottom, "", UTL_postcard(), UTL_postcard());
		// Three levels: the tab contents, the drawer and the click barrier inside it. END_drawer
		// has to take off two of them, which the depth of 1 below confirms.
		EXPECT_EQ(b.get_stack_depth(), 3);
		EXPECT_NE(dynamic_cast<gui_click_barrier_container*>(b.get_current_container()), nullptr);
		EXPECT_NE(dynamic_cast<gui_drawer*>(b.get_current_container()->get_parent()), nullptr);
		b.END_drawer();
		EXPECT_EQ(b.get_stack_depth(), 1);
		EXPECT_EQ(b.get_current_container(), view->get_tab_contents());
		b.END_tabview();
	}
	// Fetched again from the screen, to show that the builder's destructor installed the tab view
	// and not its contents.
	auto* view = dynamic_cast<gui_tabview*>(s.get_root_widget());
	ASSERT_NE(view, nullptr);
	gui_tabcontents* contents = view->get_tab_contents();
	// The two spacers and the drawer. The second spacer came after END_tab, so index 1 has the
	// placeholder name.
	ASSERT_EQ(contents->count_children(), 3);
	EXPECT_EQ(contents->get_tab_name(0), "First");
	EXPECT_EQ(contents->get_tab_name(1), "OMG BEGIN_TAB NEVER CALLED!!");
}

TEST_F(BuilderControls, StandardButtons)
{
	bld_controls_screen s;
	// Declared after the screen and so destroyed before it: the destructor's finish still has a
	// live controller to install into.
	gui_builder b(&s, &g_pln_theme, 1.5f);
	b.START_col(gui_rc_left, gui_rc_top, "buttons");

	b.ADD_action_button_std_text("Install", 12);
	auto* push = dynamic_cast<gui_action_button*>(b.get_last_added());
	ASSERT_NE(push, nullptr);
	EXPECT_EQ(push->get_resource(), "dg_pushbutton.png");
	EXPECT_EQ(push->get_focus_res(), g_pln_theme.focus_res);
	EXPECT_EQ(push->get_id(), 12);
	// Fixed minima at any scale.
	EXPECT_EQ(push->get_width_minimum(), 50);
	EXPECT_EQ(push->get_label_margin(), 10);
	// The single text given is set for all seven phases.
	EXPECT_EQ(bld_labels(push), std::vector<std::string>(7, "Install"));
	EXPECT_EQ(push->get_phase_style(button_disabled).color1, 51);
	EXPECT_EQ(push->get_phase_style(button_normal).color1, 75);
	EXPECT_EQ(push->get_phase_style(button_normal).main_font, 0);
	EXPECT_EQ(push->get_skin_rows(), 6);
	// Seven phases share six skin rows, so the last phase reuses row 0, the row of the fifth.
	EXPECT_EQ(bld_pics(push), (std::vector<int>{2, 3, 4, 5, 0, 1, 0}));
	EXPECT_EQ(push->upsizing_mode(), 1);
	// Button minima follow the scale.
	b.PROP_button_set_width_minima(40, 10);
	// 40 * 1.5 = 60 and 10 * 1.5 = 15, whereas the standard button's own 50 and 10 are set without
	// scaling.
	EXPECT_EQ(push->get_width_minimum(), 60);
	EXPECT_EQ(push->get_label_margin(), 15);

	b.ADD_toggle_button_std_text("Agree", 13, 4);
	auto* check = dynamic_cast<gui_toggle_button*>(b.get_last_added());
	ASSERT_NE(check, nullptr);
	EXPECT_EQ(check->get_resource(), "dg_checkbox.png");
	// Against the push button, the second and third phases trade rows: 4, 3 here and 3, 4 there.
	EXPECT_EQ(bld_pics(check), (std::vector<int>{2, 4, 3, 5, 0, 1, 0}));
	EXPECT_EQ(check->get_icon_padding(), 4);
	EXPECT_EQ(check->upsizing_mode(), 0);
	EXPECT_EQ(bld_labels(check), std::vector<std::string>(7, "Agree"));

	b.ADD_text_static("Label", 4);
	b.PROP_text_set_width_minima(40);
	// Stays 40 at scale 1.5; text minima are taken as given, unlike button minima.
	EXPECT_EQ(static_cast<gui_text*>(b.get_last_added())->m_width_minimum, 40);

	b.ADD_action_button_std_icon("button_minor.png", 14);
	auto* icon = static_cast<gui_basic_button*>(b.get_last_added());
	// The image goes in as an icon on top of the standard skin and does not replace it.
	EXPECT_EQ(icon->get_icon(), "button_minor.png");
	EXPECT_EQ(icon->get_resource(), "dg_pushbutton.png");
	b.END_col();
}

TEST_F(BuilderControls, RadioSkinFollowsTheFontHeight)
{
	// The limit is 16: exactly 16 still takes the small skin, and anything above takes the large
	// one.
	EXPECT_STREQ(gui_std_radio_skin_for_height(17.0f), "dg_radiobutton_large.png");
	EXPECT_STREQ(gui_std_radio_skin_for_height(16.0f), "dg_radiobutton.png");
	EXPECT_STREQ(gui_std_radio_skin_for_height(16.5f), "dg_radiobutton_large.png");

	// Through the builder, with the styles' real fonts: one short and one tall style.
	int short_style = -1, tall_style = -1;
	// Searches the real styles instead of naming two, so the test survives a change of fonts.
	// Styles without a main font are passed over, and the search stops once one of each kind is
	// found.
	for (gui_font_style st = 0; st < gui_font_style_count && (short_style < 0 || tall_style < 0); ++st)
		if (OGL_font* f = gui_font_style_info(st).get_main_font())
		{
			const float h = f->get_minimum_height_for_aligned_text();
			if (h <= 16.0f && short_style < 0)
				short_style = st;
			if (h > 16.0f && tall_style < 0)
				tall_style = st;
		}
	// Asserted, because going on would hand the style -1 to the builder.
	ASSERT_GE(short_style, 0);
	ASSERT_GE(tall_style, 0);
	bld_controls_screen s;
	gui_builder b(&s, &g_pln_theme, 1.0f);
	b.START_col(gui_rc_left, gui_rc_top, "radios");
	b.ADD_radio_button_std_text("Small", 1, 10, short_style, "focus_res_radio.png");
	EXPECT_EQ(static_cast<gui_basic_button*>(b.get_last_added())->get_resource(), "dg_radiobutton.png");
	// The focus image given in the call is used instead of the theme's.
	EXPECT_EQ(b.get_last_added()->get_focus_res(), "focus_res_radio.png");
	b.ADD_radio_button_std_text("Large", 1, 11, tall_style, "focus_res_radio.png");
	EXPECT_EQ(static_cast<gui_basic_button*>(b.get_last_added())->get_resource(), "dg_radiobutton_large.png");
	EXPECT_EQ(bld_pics(static_cast<gui_basic_button*>(b.get_last_added())), (std::vector<int>{2, 4, 3, 5, 0, 1, 0}));
	b.END_col();
}

TEST_F(BuilderControls, SegmentedControls)
{
	struct seg_case
	{
		std::vector<int> ids;
		std::vector<int> order;
		std::vector<std::string> skins;
	};
	// Segments are laid out by id, not in the order added. The first skin goes to the lowest id,
	// the last to the highest and the middle one to the rest; a single segment takes the first
	// skin.
	const seg_case cases[] = {
		{{5, 1, 9}, {1, 5, 9}, {"button_minor.png", "button_tertiary.png", "button_minor_disableable.png"}},
		{{2, 1}, {1, 2}, {"button_minor.png", "button_minor_disableable.png"}},
		{{4}, {4}, {"button_minor.png"}},
		{{}, {}, {}},
	};
	for (const seg_case& c : cases)
	{
		SCOPED_TRACE(c.ids.size());
		bld_controls_screen s;
		gui_builder b(&s, &g_pln_theme, 1.5f);
		b.START_col(gui_rc_left, gui_rc_top, "segments");
		b.BEGIN_segmented_control("button_minor.png", "button_tertiary.png", "button_minor_disableable.png", 3, 75, 20);
		for (int id : c.ids)
		{
			// Adding an id twice keeps one segment with the later label, which is why the child
			// count matches order and no label reads "old".
			b.ADD_segment(id, "old");
			b.ADD_segment(id, "S" + std::to_string(id));
		}
		// With no segments the id 0 names nothing, and the control must stay empty. Otherwise the
		// colour goes to the first id added, which for 5, 1, 9 is the middle button.
		b.PROP_segment_state_color(c.ids.empty() ? 0 : c.ids[0], button_hovered, 30);
		b.PROP_segment_state_color(c.ids.empty() ? 0 : c.ids[0], button_hovered, 31);
		// The buttons can be settled only here: until the last id is known, neither the order nor
		// the owner of the end skin is fixed.
		b.END_segmented_control();
		EXPECT_EQ(b.get_last_added(), nullptr);
		// The divider has been taken off the stack, so the column is current again and later
		// widgets do not fall into the control.
		EXPECT_EQ(b.get_stack_depth(), 1);
		gui_widget* col = b.get_current_container();
		ASSERT_EQ(col->count_children(), 1);
		auto* divider = dynamic_cast<gui_row_col*>(col->get_nth_child(0));
		ASSERT_NE(divider, nullptr);
		EXPECT_EQ(divider->debug_name(), "horizontal linear layout  (fill/fill)");
		ASSERT_EQ(divider->count_children(), (int)c.order.size());
		for (int i = 0; i < divider->count_children(); ++i)
		{
			auto* t = dynamic_cast<gui_toggle_button*>(divider->get_nth_child(i));
			ASSERT_NE(t, nullptr);
			EXPECT_EQ(t->get_id(), c.order[i]);
			EXPECT_EQ(t->get_resource(), c.skins[i]);
			EXPECT_EQ(t->get_phase_label(button_normal), "S" + std::to_string(c.order[i]));
			EXPECT_EQ(t->get_width_minimum(), 0);
			// 20 * 1.5 = 30. The width minimum is 0 and every ratio is 1, so the segments share
			// the width equally, whatever their labels.
			EXPECT_EQ(t->get_label_margin(), 30);
			EXPECT_EQ(t->upsizing_mode(), 1);
			EXPECT_EQ(divider->get_ratios().at(t), 1.0f);
			// The later colour for a state wins; the other states keep the style's.
			const bool coloured = c.order[i] == c.ids[0];
			EXPECT_EQ(t->get_phase_style(button_hovered).color1, coloured ? 31 : 75);
			EXPECT_EQ(t->get_phase_style(button_normal).color1, 75);
		}
		b.END_col();
	}
}

TEST_F(BuilderControls, UpsizingFollowsTheLabelAndFiltersGiveMasks)
{
	bld_controls_screen s;
	gui_builder b(&s, &g_pln_theme, 1.0f);
	b.START_col(gui_rc_left, gui_rc_top, "c");
	// An empty label turns upsizing off and a text turns it on; the toggle buttons below follow
	// the same rule.
	b.ADD_action_button("button_minor.png", 1, "", 0, 75, false, false, 0, true, nullptr);
	EXPECT_EQ(static_cast<gui_basic_button*>(b.get_last_added())->upsizing_mode(), 0);
	b.ADD_action_button("button_minor.png", 1, "Go", 0, 75, false, false, 0, true, nullptr);
	EXPECT_EQ(static_cast<gui_basic_button*>(b.get_last_added())->upsizing_mode(), 1);
	EXPECT_EQ(bld_labels(static_cast<gui_basic_button*>(b.get_last_added())), std::vector<std::string>(7, "Go"));
	b.ADD_toggle_button("button_minor.png", 2, "", 4, false, false);
	EXPECT_EQ(static_cast<gui_basic_button*>(b.get_last_added())->upsizing_mode(), 0);
	b.ADD_toggle_button("button_minor.png", 2, "On", 4, false, false);
	EXPECT_EQ(static_cast<gui_basic_button*>(b.get_last_added())->upsizing_mode(), 1);

	struct mask_case
	{
		int filter, mask;
	};
	// Filter 1 clears bit 0x200 from the full mask 0x1FFF, and filter 2 clears 0x380. An unknown
	// filter such as 3 leaves the full mask, as 0 does.
	for (const mask_case& c : {mask_case{1, 0x1DFF}, mask_case{2, 0x1C7F}, mask_case{0, 0x1FFF}, mask_case{3, 0x1FFF}})
	{
		// A new field for each case, so no mask is left over from the one before.
		b.ADD_edit_text(5, 0, edit_scroll_single_line, 100, false, 2, false, "field");
		b.PROP_edit_text_set_keyboard_filter(c.filter);
		EXPECT_EQ(b.get_last_added()->get_key_filter_mask(), c.mask) << c.filter;
	}

	// The stationary slider is no widget at all.
	const std::string before = skv_test::gui_tree_dump(b.get_root());
	// Kept to show that the call leaves even the last-added widget alone; a PROP_ call after it
	// would still act on the edit field.
	gui_widget* last = b.get_last_added();
	b.ADD_stationary_slider(3, "slider.png", true);
	EXPECT_EQ(b.get_last_added(), last);
	EXPECT_EQ(skv_test::gui_tree_dump(b.get_root()), before);
	b.END_col();
}

TEST_F(BuilderControls, SlidersDialsAndNumbers)
{
	bld_controls_screen s;
	{
		gui_builder b(&s, &g_pln_theme, 1.0f);
		b.START_col(gui_rc_left, gui_rc_top, "c");
		b.ADD_slider(1, "slider_handle_tight.png", "slider_bg_h.png", "slider_fg_h.png", false, 100.0f);
		// Given only an id, the slider uses the controller itself as its provider.
		EXPECT_EQ(static_cast<gui_slider*>(b.get_last_added())->get_provider(), &s);
		// The detent slider owns its wrapper (freed with it) in front of the controller.
		b.ADD_detent_slider(2, 10.0f, "slider_handle_tight.png", "slider_bg_h.png", "slider_fg_h.png", false, 100.0f);
		// The wrapper stands between the slider and the controller, so the provider is not the
		// controller as it was for the plain slider.
		EXPECT_NE(dynamic_cast<gui_detent_slider_provider_wrapper*>(
					  static_cast<gui_slider*>(b.get_last_added())->get_provider()),
			nullptr);
		b.ADD_wind_dial(3, "wind_dial.png", "wind_needle.png", gui_direction_from);
		b.ADD_number_field(4, 0, 5, 2);
		b.ADD_page_control(5, "page_dot.png", "page_track.png", "page_position.png");
		b.END_col();
	}
	// Only the class names are looked for, so the other details of these widgets may change
	// freely.
	const std::string dump = skv_test::gui_tree_dump(s.get_root_widget());
	for (const char* cls : {"gui_slider", "gui_wind_dial", "gui_number_widget", "gui_page_control"})
		EXPECT_NE(dump.find(cls), std::string::npos) << cls;
}

TEST_F(BuilderControls, ImagesPlacardsAndDecorators)
{
	bld_controls_screen s;
	{
		gui_builder b(&s, &g_pln_theme, 1.5f);
		b.START_col(gui_rc_left, gui_rc_top, "c");
		// Providers the builder makes are freed with their widgets (LSan).
		b.ADD_image_static("button_minor.png", 1, 1, 0.5f, 0, true);
		// Opacity is not printed in the tree, so it is checked here. The clipping flag shows up
		// again below as 0x20.
		EXPECT_EQ(b.get_last_added()->get_own_opacity(), 0.5f);
		EXPECT_NE(b.get_last_added()->get_flags() & gui_wf_clips_children, 0);
		b.PROP_image_set_scale(2.0f);
		// The image factor is taken as given and not multiplied by the builder's 1.5.
		EXPECT_EQ(static_cast<gui_image*>(b.get_last_added())->get_size_factor(), 2.0f);
		b.ADD_placard_label("Beta");
		EXPECT_EQ(b.get_last_added()->get_text(), "Beta");
		b.ADD_placard_image_h("button_minor.png");
		// All four decorators go on the last-added widget, the image placard, and the tree lists
		// them in the order added.
		b.PROP_add_decorator_rounded_solid_bkgnd(40, 27, 1.0f);
		b.PROP_add_decorator_solid_bkgnd(3, 0.5f);
		b.PROP_add_decorator_clipped_rrect(10.0f);
		b.PROP_add_decorator_focus_ring("focus_res_minor.png", true);
		b.END_col();
	}
	EXPECT_EQ(skv_test::gui_tree_dump(s.get_root_widget()),
		"gui_row_col \"vertical linear layout c (left/top)\" id=-1 flags=0x0\n"
		"  gui_image \"button_minor.png\" id=-1 flags=0x20\n"
		"  gui_builder_label_placard \"\" id=-1 flags=0x0 {text=Beta}\n"
		"  gui_placard \"\" id=-1 flags=0x0\n"
		"    + decorator gui_decorator_rounded_solid_bkgnd\n"
		"    + decorator gui_decorator_solid_bkgnd\n"
		"    + decorator gui_decorator_clipped_roundrect\n"
		"    + decorator gui_decorator_focus_ring\n");
}

// The operations no screen of the program uses, one of each, and what they build.
TEST_F(BuilderControls, EveryRemainingOperationAsATree)
{
	bld_controls_screen s;
	bool open = true, flag = false;
	int selection = 2;
	float level = 0.5f;
	bool_2_way_binding_provider* open_binding = nullptr;
	// The object is a local, so the decorators given its address may use it but never delete it.
	struct bld_colours : gui_color_provider
	{
		colr_enum get_color() override { return 3; }
		float get_alpha() override { return 1.0f; }
	} colours;
	{
		gui_builder b(&s, &g_pln_theme, 1.5f);
		// One binding serves the squisher, switcher, drawer, edit field and spacer below. It comes
		// from the screen, so none of them may free it.
		auto* binding = s.bind_bool(&flag);
		// The cast gives back the two-way type that the disclosure and the focus ring ask for.
		open_binding = static_cast<bool_2_way_binding_provider*>(s.bind_bool(&open));
		auto* ratio = s.bind_ratio(&level);
		b.START_col(gui_rc_left, gui_rc_top, "all");
		b.PROP_widget_set_bounds(10, 20, 110, 220);
		// 10, 20, 110, 220 times 1.5. The call acts on the column, which START_col left as the
		// last-added widget.
		EXPECT_EQ(b.get_current_container()->get_bounds(), (Bbox2{15, 30, 165, 330})) << "scaled, truncated";

		b.START_aspect_ratio(2.0f);
		b.END_aspect_ratio();
		b.START_gui_positioning_frame(gui_rc_right, gui_rc_bottom);
		b.END_gui_positioning_frame();
		b.START_v_splitter(2, 3, 4);
		b.END_v_splitter();
		// The three ways to open a disclosure: with a title, without one, and with a binding that
		// holds the open state.
		b.START_disclosure(5, "Titled", 4, 5, "", gui_bkgnd_flood);
		b.END_disclosure();
		b.START_disclosure(6, 4, 5, "", gui_bkgnd_flood);
		b.END_disclosure();
		b.START_disclosure(7, open_binding, 4, 5, "", gui_bkgnd_flood);
		b.END_disclosure();
		b.START_squisher(binding);
		b.END_squisher();
		b.START_switcher(binding);
		b.END_switcher();
		b.START_switcher_swipable(8);
		b.END_switcher();
		b.START_switcher_navigate(9);
		b.END_switcher();
		b.START_ladder(true);
		b.END_ladder();
		b.START_clipper();
		b.END_clipper();
		b.START_drawer(binding, gui_drawer_left, "", UTL_postcard(), UTL_postcard());
		b.END_drawer();
		b.START_growl_overlay();
		b.END_growl_overlay();

		b.ADD_text(ratio, 4);
		EXPECT_EQ(b.get_last_added()->get_text(), "50%") << "the binding's text";
		b.PROP_text_set_vert_just(2);
		EXPECT_EQ(static_cast<gui_text*>(b.get_last_added())->m_vjust, 2);
		b.ADD_text_static("Fixed", 3, 22);
		// These two properties land on the "Fixed" text, as the last-added widget, and appear in
		// its line of the tree.
		b.PROP_set_string(gui_bkgnd_image, "palette.png");
		b.PROP_set_enum(gui_bkgnd_mode, gui_bkgnd_zoom);
		b.ADD_edit_text(binding, 5, edit_scroll_single_line, 40, false, 3, false, "bound field");
		b.PROP_edit_text_set_placeholder("Search");
		b.PROP_edit_text_set_placeholder_color(30);
		b.PROP_set_keyboard_filter_mask(0x20);
		// This mask is set directly, with no translation from a filter number.
		EXPECT_EQ(b.get_last_added()->get_key_filter_mask(), 0x20);
		b.ADD_action_button_dynamic_text("button_minor.png", 10, 4, 75, false, true, 0, false, nullptr);
		b.ADD_toggle_button("button_minor.png", 11, "On", 5, 22, false, true);
		EXPECT_EQ(static_cast<gui_basic_button*>(b.get_last_added())->get_phase_style(button_on).color1, 22);
		b.ADD_momentary_button("button_minor.png", 12, "Hold", 5, 22, false, true);
		b.ADD_momentary_button("button_minor.png", 13, "", 4, false, true);
		b.PROP_button_set_height_minima(20);
		b.PROP_button_set_icon_padding(4);
		auto* held = static_cast<gui_basic_button*>(b.get_last_added());
		// 20 * 1.5 = 30 and 4 * 1.5 = 6: minima and icon padding both follow the scale.
		EXPECT_EQ(held->get_height_minimum(), 30);
		EXPECT_EQ(held->get_icon_padding(), 6);
		int w = 0;
		held->minimum_width(w);
		// With no label, the width is the skin's 24 plus the padding of 6.
		EXPECT_EQ(w, 24 + 6);
		b.PROP_button_ignore_asset_width_in_size_calculations();
		held->minimum_width(w);
		EXPECT_EQ(w, 6) << "the skin's width left out";
		b.ADD_action_button_with_icon("button_minor.png", "palette.png", 2, &s, "Icon", 4, true);
		auto* with_icon = static_cast<gui_basic_button*>(b.get_last_added());
		// The 2 in the call does not become the widget's id, which stays -1.
		EXPECT_EQ(with_icon->get_id(), -1);
		EXPECT_EQ(with_icon->get_icon(), "palette.png");
		b.ADD_swipe_rocker("scroll_btn_v.png", 14, 1, 2, true);
		// The group opens no container: its radio button appears in the tree as a direct child of
		// the column.
		b.BEGIN_image_radio_group("palette.png", 30, &selection);
		b.ADD_image_radio_button("scroll_btn_v.png", 0, 0, 16, 16, 15);
		b.END_image_radio_group();
		b.BEGIN_segmented_control("button_minor.png", "button_minor.png", "button_minor.png", 4, 10);
		b.ADD_segment(16, "One");
		b.END_segmented_control();
		b.ADD_image(17, nullptr, 1, 1, 0.25f, 0, false);
		EXPECT_EQ(b.get_last_added()->get_own_opacity(), 0.25f);
		// The 18 is not the widget's own id either; the tree shows this placard with -1.
		b.ADD_placard_dynamic(18);
		b.ADD_placard_image_v("palette.png");
		b.ADD_dynamic_spacer(binding, gui_orient_vertical);
		b.ADD_slider(&s, "slider_handle_tight.png", "slider_bg_graph.png", "", "slider_fg_h_hover.png", "", false, 40.0f);
		EXPECT_EQ(static_cast<gui_slider*>(b.get_last_added())->get_provider(), &s);
		b.ADD_wind_dial(ratio, "palette.png", "palette.png", gui_direction_from);
		b.ADD_number_field(ratio, 4, 3, 0);
		// This and the five calls after it decorate the number field, the last widget added, and
		// leave the column itself plain.
		b.PROP_add_decorator_frame("palette.png", "palette.png");
		b.PROP_add_decorator_solid_bkgnd(&colours);
		b.PROP_add_decorator_rounded_solid_bkgnd(6, &colours);
		b.PROP_add_decorator_focus_ring("focus_res_minor.png", open_binding);
		b.PROP_add_decorator_tex_bkgnd("palette.png", 0.5f, 1, 1);
		b.PROP_add_decorator_tex_overlay("palette.png", 0.5f, 1, 1);
		b.END_col();
	}
	// Disclosures clip their body only without a title; swipable switchers clip and own the drag
	// (0x24); the image radio gives up a press moved vertically (0x2).
	const std::string focus = g_pln_theme.focus_res;
	// Children stand in the order they were added, so an operation put in above needs its line at
	// the same place here.
	EXPECT_EQ(skv_test::gui_tree_dump(s.get_root_widget()),
		"gui_row_col \"vertical linear layout all (left/top)\" id=-1 flags=0x0\n"
		"  gui_aspect_ratio_frame \"\" id=-1 flags=0x0\n"
		"  gui_positioning_frame \"\" id=-1 flags=0x0\n"
		"  gui_splitter_widget \"\" id=4 flags=0x0\n"
		"  gui_disclosure \"\" id=5 flags=0x0\n"
		"  gui_disclosure \"\" id=6 flags=0x20\n"
		"  gui_disclosure \"\" id=7 flags=0x0\n"
		"  gui_squisher \"squishing widget\" id=-1 flags=0x0\n"
		"  gui_switcher \"\" id=-1 flags=0x0\n"
		"  gui_switcher \"\" id=8 flags=0x24\n"
		"  gui_switcher \"\" id=9 flags=0x24\n"
		"  gui_ladder \"\" id=-1 flags=0x0\n"
		"  gui_clipping_container \"gui clipping container\" id=-1 flags=0x20\n"
		"  gui_drawer \"drawer widget\" id=-1 flags=0x20\n"
		"    gui_click_barrier_container \"gui click barrier container\" id=-1 flags=0x8\n"
		"  gui_growl_message \"\" id=-1 flags=0x0\n"
		"  gui_text \"50%\" id=-1 flags=0x0\n"
		"  gui_text \"Fixed\" id=-1 flags=0x0 [gui_bkgnd_image=\"palette.png\" gui_bkgnd_mode=gui_bkgnd_zoom]\n"
		"  gui_edit_text \"bound field: False\" id=-1 flags=0x0\n"
		"  gui_action_button_dynamic_text \"\" id=10 flags=0x0 {skin=button_minor.png focus=" + focus + "}\n"
		"  gui_toggle_button \"On\" id=11 flags=0x0 {skin=button_minor.png focus=" + focus + "}\n"
		"  gui_momentary_button \"Hold\" id=12 flags=0x0 {skin=button_minor.png focus=" + focus + "}\n"
		"  gui_momentary_button \"\" id=13 flags=0x0 {skin=button_minor.png focus=" + focus + "}\n"
		"  gui_action_button \"Icon\" id=-1 flags=0x0 {skin=button_minor.png icon=palette.png focus=" + focus + "}\n"
		"  gui_swipe_rocker \"\" id=14 flags=0x0\n"
		"  gui_image_radio_button \"\" id=15 flags=0x2\n"
		"  gui_row_col \"horizontal linear layout  (fill/fill)\" id=-1 flags=0x0\n"
		"    gui_toggle_button \"One\" id=16 flags=0x0 {skin=button_minor.png focus=" + focus + "}\n"
		"  gui_image \"\" id=17 flags=0x0\n"
		"  gui_placard \"\" id=-1 flags=0x0\n"
		"  gui_placard \"\" id=-1 flags=0x0\n"
		"  gui_dynamic_spacer \"\" id=-1 flags=0x0\n"
		"  gui_slider \"\" id=-1 flags=0x0 {focus=" + focus + "}\n"
		"  gui_wind_dial \"\" id=-1 flags=0x0 {focus=" + focus + "}\n"
		"  gui_number_widget \"\" id=-1 flags=0x0\n"
		"    + decorator gui_decorator_depth_frame\n"
		"    + decorator gui_decorator_solid_bkgnd\n"
		"    + decorator gui_decorator_rounded_solid_bkgnd\n"
		"    + decorator gui_decorator_focus_ring\n"
		"    + decorator gui_decorator_tex_bkgnd\n"
		"    + decorator gui_decorator_tex_overlay\n");
}

TEST_F(BuilderControls, APanelAsATree)
{
	bld_controls_screen s;
	{
		gui_builder b(&s, &g_pln_theme, 1.0f);
		b.START_frame(gui_rc_h_center, gui_rc_v_center, 8, 8, 8, 8, 6, "panel");
		// START_frame leaves the frame as last-added widget, so the decorator goes on the frame.
		// The builder's tree takes over the new object.
		b.PROP_add_decorator(new bld_decorator);
		b.START_col(gui_rc_left, gui_rc_top, "body");
		b.ADD_text_static("Welcome", 3);
		b.PROP_set_help_tip("tip");
		b.ADD_action_button_std_text("Continue", 21);
		// Applies to the button just added; only that line of the tree carries the margin.
		b.PROP_set_float(gui_margin_top, 4.0f);
		b.ADD_toggle_button_std_text("Remember", 22, 4);
		// Replaces the theme's focus image for this one toggle, while the button above keeps the
		// theme's.
		b.PROP_set_focus_res("focus_res_checkbox.png");
		b.END_col();
		b.END_frame();
	}
	// The help tip leaves no trace in this text, so the tree does not prove that it was set.
	EXPECT_EQ(skv_test::gui_tree_dump(s.get_root_widget()),
		"gui_row_col \"horizontal linear layout panel (center/center)\" id=-1 flags=0x0\n"
		"  + decorator (anonymous namespace)::bld_decorator\n"
		"  gui_row_col \"vertical linear layout body (left/top)\" id=-1 flags=0x0\n"
		"    gui_text \"Welcome\" id=-1 flags=0x0\n"
		"    gui_action_button \"Continue\" id=21 flags=0x0 [gui_margin_top=4] {skin=dg_pushbutton.png focus=" +
			std::string(g_pln_theme.focus_res) +
			"}\n"
			"    gui_toggle_button \"Remember\" id=22 flags=0x0 {skin=dg_checkbox.png focus=focus_res_checkbox.png}\n");
}
