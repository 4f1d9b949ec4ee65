// The combo box: its list opens when the box really takes the focus (never from a focus search,
// never twice), sits 300 px under the box on layer 5, refilters on typing only, and closes on a
// pick or focus loss with the typed text committed first; the closed look; the builders.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "core/GUI/gui_combo_box.h"
#include "core/GUI/v11_ui_builder.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_images.h"
#include "core/OGL/OGL_font.h"
#include "core/ui/yqlm_vk.h"
#include "kit/gui_recorded.h"

namespace {

// Acts as data source and recorder: sets keeps each committed text in order and filters counts the
// match requests. The starting text "Al" matches Alpha and Altair but not Beta.
struct cbx_provider : gui_combo_box_provider
{
	std::string value = "Al";
	std::vector<std::string> options = {"Alpha", "Altair", "Beta"};
	std::vector<std::string> sets;
	int filters = 0;
	bool editable = true;
	void get_text(int, std::string& out) override { out = value; }
	bool set_text(int, const std::string& t) override
	{
		sets.push_back(t);
		value = t;
		return true;
	}
	bool can_edit(int) override { return editable; }
	void text_subscribe(int, UTL_listener*, long, long) override {}
	void get_filter_matches(int, const std::string& text, std::vector<std::string>& out) override
	{
		++filters;
		// A case-sensitive substring match, so an empty text matches every option. Matches are
		// appended without clearing out, so the caller has to pass an empty vector.
		for (const std::string& o : options)
			if (o.find(text) != std::string::npos)
				out.push_back(o);
	}
};

class GuiComboBox : public skv_test::gui_recorded<>
{
protected:
	cbx_provider p;
	gui_widget* root = nullptr;
	gui_combo_box* box = nullptr;

	void SetUp() override
	{
		gui_recorded::SetUp();
		g_window_mgr->reset_for_tests();
		g_window_mgr->get_desktop()->set_bounds(0, 0, 1000, 800);
		root = new gui_widget(nullptr, 0);
		root->set_bounds(0, 0, 1000, 800);
		gui_commander::set_root(root);
		// The provider calls for this box carry its id, 4, though this provider ignores the id.
		box = new gui_combo_box(4, font_from_enum(5), 120, &p);
		box->set_parent(root);
		box->set_bounds(100, 500, 300, 524);
	}
	void TearDown() override
	{
		// The commander root is cleared before the tree is deleted, so it never points at a dead
		// widget. The closed lists are dropped after that, because a box destroyed with its list
		// open closes the list at that moment.
		gui_commander::set_root(nullptr);
		delete root;
		cbx_drop_closed_lists();
		g_window_mgr->reset_for_tests();
		gui_recorded::TearDown();
	}
	static void cbx_drop_closed_lists()
	{
		// The loop walks a copy, so a destructor that changes the deletion list cannot invalidate
		// the iteration. Controllers other than combo box lists are left alone.
		const std::list<gui_widget_controller*> waiting = gui_widget_controller::deletion_list();
		for (gui_widget_controller* c : waiting)
			if (dynamic_cast<gui_combo_box_menu*>(c))
				delete c;
	}
	// Counts whatever windows sit on layer 5, so a second list would show up even if the box had
	// lost track of it.
	static int cbx_lists() { return (int)g_window_mgr->get_desktop()->get_windows_in_layer(5).size(); }
	void cbx_type(int c, int vk, int flags = yqlm_DownFlag) { box->handle_keyboard_input(c, vk, flags); }
};

TEST_F(GuiComboBox, FocusOpensOneListUnderTheBoxAFocusSearchOpensNone)
{
	// The Tab order asks every widget whether it could take the focus.
	for (int i = 0; i < 3; ++i)
		EXPECT_TRUE(box->can_take_focus());
	EXPECT_EQ(box->get_dropdown(), nullptr);
	EXPECT_EQ(cbx_lists(), 0);

	ASSERT_TRUE(box->try_take_focus());
	ASSERT_NE(box->get_dropdown(), nullptr);
	EXPECT_EQ(cbx_lists(), 1);
	EXPECT_TRUE(g_window_mgr->window_is_visible(box->get_dropdown()));
	int pos[4];
	g_window_mgr->get_window_position(box->get_dropdown(), pos);
	EXPECT_EQ(pos[0], 100);
	// Positions run left, bottom, right, top with y growing upward. The box's bottom edge at 500
	// is the list's top, and 300 px down from there gives a bottom of 200.
	EXPECT_EQ(pos[1], 500 - 300);
	EXPECT_EQ(pos[2], 300);
	EXPECT_EQ(pos[3], 500);
	EXPECT_EQ(box->get_matches(), (std::vector<std::string>{"Alpha", "Altair"}));
	EXPECT_EQ(box->get_num_rows(), 2);
	// Table rows count from the bottom: the first match is the top row.
	pnl_cell_content cell;
	// With two rows, row r shows match 1 - r: row 1 is Alpha and row 0 is Altair.
	box->get_nth_cell(0, 1, cell);
	EXPECT_EQ(cell.type, 1);
	EXPECT_EQ(cell.text, "Alpha");
	EXPECT_EQ(cell.selectable, 1);
	box->get_nth_cell(0, 0, cell);
	EXPECT_EQ(cell.text, "Altair");
	// One column, no header, nothing to drag or edit.
	EXPECT_EQ(box->get_num_columns(), 1);
	EXPECT_EQ(box->get_nth_header(0), "");
	EXPECT_FALSE(box->can_drag_to(0));
	EXPECT_EQ(box->external_drag(0, 0, 0, 0, nullptr, 0), 0);
	// The cell holds "Altair" from the read above, so an accepted write would change row 1.
	// Reading "Alpha" back shows that the write was ignored.
	box->set_nth_cell(0, 1, cell);
	box->disclose_cell(0, 1);
	box->do_drag_to(1);
	box->get_nth_cell(0, 1, cell);
	EXPECT_EQ(cell.text, "Alpha");

	// Asked again while focused, or focused again: still one list.
	gui_combo_box_menu* first = box->get_dropdown();
	EXPECT_TRUE(box->can_take_focus());
	EXPECT_TRUE(box->try_take_focus());
	// Comparing pointers catches a list that was closed and reopened, which the count of 1 alone
	// would miss.
	EXPECT_EQ(box->get_dropdown(), first);
	EXPECT_EQ(cbx_lists(), 1);

	// A provider that forbids editing keeps the list shut.
	box->give_up_focus();
	p.editable = false;
	EXPECT_FALSE(box->try_take_focus());
	EXPECT_EQ(cbx_lists(), 0);
}

TEST_F(GuiComboBox, TypingRefiltersTabAndKeyUpsDoNot)
{
	ASSERT_TRUE(box->try_take_focus());
	// Opening the list already runs the filter, so the checks count from here and not from 0.
	const int after_open = p.filters;
	cbx_type('x', YQLM_VK_A + 23, yqlm_UpFlag);
	cbx_type('\t', YQLM_VK_TAB);
	EXPECT_EQ(p.filters, after_open);
	cbx_type('p', YQLM_VK_A + 15);
	EXPECT_EQ(p.filters, after_open + 1);
	ASSERT_NE(box->get_text(), "Al");
	std::vector<std::string> expected;
	// This direct request raises the filter count too, which is why before_notice is read only
	// afterwards.
	p.get_filter_matches(4, box->get_text(), expected);
	EXPECT_EQ(box->get_matches(), expected) << "for the text typed so far";

	// A change notice from the provider refilters an open list, and only an open one.
	p.options.push_back(box->get_text() + "!");
	const int before_notice = p.filters;
	box->ReceiveMessage(0, 0);
	EXPECT_EQ(p.filters, before_notice + 1);
	// The added option contains the typed text and comes last in the options, so a fresh filter
	// must put it at the back.
	EXPECT_EQ(box->get_matches().back(), box->get_text() + "!");
	box->give_up_focus();
	box->ReceiveMessage(0, 0);
	EXPECT_EQ(p.filters, before_notice + 1);
}

TEST_F(GuiComboBox, PickCommitsTheTypedTextThenSetsThePick)
{
	ASSERT_TRUE(box->try_take_focus());
	// The comma operator types the key first and then reads the text, so typed holds the text
	// after the keystroke.
	const std::string typed = (cbx_type('t', YQLM_VK_A + 19), box->get_text());
	ASSERT_NE(typed, "Al");
	box->refilter();
	// "Alt" leaves only Altair, whereas a lone "t" would also match Beta. Row 0 is now the only
	// valid row, and the calls below try the rows on either side of it.
	ASSERT_EQ(box->get_matches(), std::vector<std::string>{"Altair"});
	// A row the list no longer has picks nothing.
	box->select_cell(0, 1, 0);
	box->select_cell(0, -1, 0);
	EXPECT_TRUE(p.sets.empty());
	EXPECT_NE(box->get_dropdown(), nullptr);
	box->select_cell(0, 0, 0);
	// The order matters: giving up focus commits the typed text, and the pick is set after it. The
	// other way round, the typed text would overwrite the pick.
	EXPECT_EQ(p.sets, (std::vector<std::string>{typed, "Altair"}));
	EXPECT_EQ(p.value, "Altair");
	EXPECT_EQ(box->get_dropdown(), nullptr);
	EXPECT_EQ(cbx_lists(), 0);
	EXPECT_FALSE(box->has_focus());
}

TEST_F(GuiComboBox, FocusLossCommitsAndCloses)
{
	ASSERT_TRUE(box->try_take_focus());
	cbx_type('B', YQLM_VK_A + 1);
	const std::string typed = box->get_text();
	box->give_up_focus();
	// Exactly one commit is expected, holding the text as it stood before the focus went.
	EXPECT_EQ(p.sets, (std::vector<std::string>{typed}));
	EXPECT_EQ(box->get_dropdown(), nullptr);
	EXPECT_EQ(cbx_lists(), 0);

	// Destroyed with its list open: the list goes with it.
	ASSERT_TRUE(box->try_take_focus());
	ASSERT_EQ(cbx_lists(), 1);
	delete box;
	// Cleared so that no later code reaches the deleted box through the fixture.
	box = nullptr;
	EXPECT_EQ(cbx_lists(), 0);
}

TEST_F(GuiComboBox, ClosedItLooksLikeADropdown)
{
	// The count below means something only if the cache starts empty.
	ASSERT_EQ(gui_cached_resource_count(), 0);
	const int b[4] = {100, 500, 300, 524};
	box->draw(&dc, b, b);
	ASSERT_NE(fetch_resource("dropdown.png", 1, 1, 2, 0), nullptr);
	// Fetching dropdown.png must find the image that the draw loaded. Had the draw loaded a
	// different one, the fetch would have raised the count to 2.
	EXPECT_EQ(gui_cached_resource_count(), 1) << "only the dropdown image";
	ASSERT_TRUE(box->try_take_focus());
	box->draw(&dc, b, b);
	EXPECT_NE(fetch_resource("fill_box_text.png", 1, 2, 2, 0), nullptr);
}

// Gives the builder a host; the test expects a built combo box to use this controller as its
// provider.
struct cbx_controller : gui_widget_controller
{
	cbx_controller() : gui_widget_controller("combo host") {}
};

TEST_F(GuiComboBox, BuildersPlainAndHouseStyle)
{
	cbx_controller c;
	v11_ui_builder b(&c, false);
	b.START_packer("combo");
	// The qualified name selects the plain version, which takes a font number between the id and
	// the width. The house version called below takes only an id and a width and sets font and
	// colors itself.
	b.gui_builder::ADD_combo_box(7, 9, 80);
	auto* plain = dynamic_cast<gui_combo_box*>(b.get_last_added());
	ASSERT_NE(plain, nullptr);
	EXPECT_EQ(plain->get_id(), 7);
	EXPECT_EQ(plain->get_provider(), &c);
	EXPECT_EQ(plain->get_font(), font_from_enum(9));
	b.ADD_combo_box(8, 90);
	auto* house = dynamic_cast<gui_combo_box*>(b.get_last_added());
	ASSERT_NE(house, nullptr);
	// Both boxes are added while the same packer is open, so they share a parent.
	EXPECT_EQ(house->get_parent(), plain->get_parent());
	EXPECT_EQ(house->get_font(), font_from_enum(5));
	EXPECT_EQ(house->get_inactive_text_color(), 24);
	EXPECT_EQ(house->get_active_text_color(), 22);
	EXPECT_EQ(house->get_cursor_color(), 22);
	EXPECT_EQ(house->get_text_highlight_background_color(), 23);
	EXPECT_EQ(house->get_text_highlight_foreground_color(), 51);
	EXPECT_FALSE(house->has_focus_res());
	b.END_packer();
	b.finish();
}

} // namespace
