// The suggestible search bar: a read-only box whose click opens the suggestion dropdown once,
// dismissing commits once and choosing only reports the choice, cancel empties the text and tells
// the subscribers in order, destruction closes the dropdown and deletes an owned provider; the
// builder's operation ignores its positioning.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "core/GUI/gui_builder.h"
#include "core/GUI/v11_ui_builder.h"
#include "core/GUI/gui_filtered_dropdown.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_search_box.h"
#include "core/GUI/gui_suggestible_search.h"
#include "kit/gui_recorded.h"
#include "kit/gui_tree_dump.h"

namespace {

// Commits and choices go to the same log as the listeners' messages, so one comparison checks both
// what happened and in what order. The deleted flag lets a test see whether the bar deleted its
// provider.
struct sgs_provider : gui_suggestible_search_provider
{
	std::vector<std::string>* log;
	bool* deleted;
	explicit sgs_provider(std::vector<std::string>* l, bool* d = nullptr) : log(l), deleted(d) {}
	~sgs_provider() override
	{
		if (deleted)
			*deleted = true;
	}
	// The matches do not depend on the search text, so index 1 is Osprey whatever was typed.
	std::vector<item_t> get_filtered_dropdown_matches(int) override { return {{1, "Kestrel"}, {2, "Osprey"}}; }
	void on_search_committed(int id) override { log->push_back("committed " + std::to_string(id)); }
	void on_item_chosen(int id, const item_t& item) override
	{
		log->push_back("chosen " + std::to_string(id) + " " + item.text);
	}
};

// Logs its name with both numbers it received, which shows that each subscriber gets back the
// values it registered with.
struct sgs_listener : UTL_listener
{
	std::vector<std::string>* log;
	std::string name;
	sgs_listener(std::vector<std::string>* l, std::string n) : log(l), name(std::move(n)) {}
	void ReceiveMessage(long msg, long param) override
	{
		log->push_back(name + " " + std::to_string(msg) + " " + std::to_string(param));
	}
};

class GuiSuggestibleSearch : public skv_test::gui_recorded<>
{
protected:
	// A fixture member, so it still exists when TearDown deletes the provider that points to it.
	std::vector<std::string> log;
	gui_widget* root = nullptr;
	sgs_provider* provider = nullptr;
	gui_suggestible_search_bar* bar = nullptr;

	void SetUp() override
	{
		gui_recorded::SetUp();
		// The window manager is global, and a popup left by another test would spoil the popup
		// counts.
		g_window_mgr->reset_for_tests();
		g_window_mgr->get_desktop()->set_bounds(0, 0, 1000, 800);
		root = new gui_widget(nullptr, 0);
		root->set_bounds(0, 0, 1000, 800);
		gui_commander::set_root(root);
		provider = new sgs_provider(&log);
		// The bar owns this provider, so no test may delete it; it goes with the bar when the root
		// is deleted.
		bar = new gui_suggestible_search_bar(6, "dropdown_expanded_bottom.png", provider, root,
			gui_dropdown_label_style(), gui_provider_owned);
		bar->set_bounds(100, 600, 400, 630);
		// No layout runs in these tests, so the inner box gets its bounds by hand. Without them
		// the clicks would miss it.
		bar->get_search_box()->set_bounds(100, 600, 400, 630);
	}
	void TearDown() override
	{
		gui_commander::set_root(nullptr);
		delete root;
		// Must follow the deletion of the root, which closes an open dropdown and so may put its
		// controller on the waiting list.
		sgs_drop_closed_popups();
		g_window_mgr->reset_for_tests();
		gui_recorded::TearDown();
	}
	static void sgs_drop_closed_popups()
	{
		// Loops over a copy, since deleting a controller can change the list itself.
		const std::list<gui_widget_controller*> waiting = gui_widget_controller::deletion_list();
		for (gui_widget_controller* c : waiting)
			if (dynamic_cast<filtered_dropdown_widget_controller*>(c))
				delete c;
	}
	// Counts the windows in layer 4, where the dropdown opens.
	static int sgs_popups() { return (int)g_window_mgr->get_desktop()->get_windows_in_layer(4).size(); }
	void sgs_click_text()
	{
		gui_search_box* box = bar->get_search_box();
		box->click_down(150, 615, 0, 1);
		box->click_up(150, 615, 0);
	}
};

TEST_F(GuiSuggestibleSearch, BoxNeverFocusesAClickOpensOneDropdown)
{
	gui_search_box* box = bar->get_search_box();
	EXPECT_FALSE(box->can_take_focus());
	EXPECT_FALSE(box->try_take_focus());
	sgs_click_text();
	EXPECT_TRUE(bar->is_popup_active());
	EXPECT_EQ(sgs_popups(), 1);
	gui_widget_controller* first = bar->get_dropdown();
	sgs_click_text();
	// The same controller proves that the second click did not close the dropdown and open a new
	// one.
	EXPECT_EQ(bar->get_dropdown(), first);
	EXPECT_EQ(sgs_popups(), 1);
	EXPECT_FALSE(box->has_focus());
}

TEST_F(GuiSuggestibleSearch, DismissCommitsOnceChoosingOnlyReportsTheChoice)
{
	bar->create_dropdown();
	// Sent by hand in place of the dropdown. The first message closes it, so the second finds
	// nothing open and must not commit again.
	bar->ReceiveMessage(gui_suggestible_search_bar::msg_dismissed, 0);
	bar->ReceiveMessage(gui_suggestible_search_bar::msg_dismissed, 0);  // a late second dismiss
	EXPECT_EQ(log, std::vector<std::string>{"committed 6"});
	EXPECT_FALSE(bar->is_popup_active());
	EXPECT_EQ(sgs_popups(), 0);

	log.clear();
	bar->create_dropdown();
	auto* popup = dynamic_cast<filtered_dropdown_widget_controller*>(bar->get_dropdown());
	ASSERT_NE(popup, nullptr);
	// The list must be filled before an entry can be picked by its index.
	popup->get_menu_provider().refilter();
	popup->get_menu_provider().handle_selection(1);
	// A choice closes the dropdown without a commit as well, so the provider hears of it once.
	EXPECT_EQ(log, std::vector<std::string>{"chosen 6 Osprey"});
	EXPECT_FALSE(bar->is_popup_active());

	log.clear();
	bar->create_dropdown();
	// The argument decides about the commit: 0 closes silently and 1 commits. Two open and close
	// rounds therefore leave a single entry.
	bar->destroy_dropdown(0);
	bar->create_dropdown();
	bar->destroy_dropdown(1);
	EXPECT_EQ(log, std::vector<std::string>{"committed 6"});
	// The provider does not override this, so -1 is the default for no selection.
	EXPECT_EQ(provider->get_filtered_dropdown_selection(6).id, -1);
}

TEST_F(GuiSuggestibleSearch, CancelEmptiesTheTextAndTellsSubscribersInOrder)
{
	sgs_listener a(&log, "a"), b(&log, "b"), c(&log, "c");
	provider->text_subscribe(0, &a, 5, 1);
	provider->text_subscribe(0, &b, 5, 2);
	provider->text_subscribe(0, &c, 5, 3);
	provider->set_text(0, "kes");
	// Drops whatever set_text reported, so that the log holds just the messages from the cancel.
	log.clear();
	gui_search_box* box = bar->get_search_box();
	const int bounds[4] = {100, 600, 400, 630};
	box->draw(&dc, bounds, bounds);
	EXPECT_EQ(box->get_text(), "kes") << "the frame shows the search text";

	// The box's cancel button.
	int icon[4];
	box->get_icon_box(icon);
	// Aims at the middle of the icon, because a click on the text would open the dropdown.
	const float x = (icon[0] + icon[2]) / 2.0f, y = (icon[1] + icon[3]) / 2.0f;
	ASSERT_EQ(box->click_down(x, y, 0, 1), gui_ate_it);
	box->click_up(x, y, 0);
	EXPECT_EQ(provider->get_filtered_dropdown_search_text(0), "");
	EXPECT_EQ(log, (std::vector<std::string>{"a 5 1", "b 5 2", "c 5 3"}));
	box->draw(&dc, bounds, bounds);
	EXPECT_EQ(box->get_text(), "");
	EXPECT_FALSE(bar->is_popup_active()) << "cancel opens nothing";
}

TEST_F(GuiSuggestibleSearch, DestructionClosesTheDropdownAndDeletesAnOwnedProvider)
{
	for (gui_provider_memory memory : {gui_provider_owned, gui_provider_not_owned})
	{
		SCOPED_TRACE(memory);
		bool deleted = false;
		auto* p = new sgs_provider(&log, &deleted);
		auto* other = new gui_suggestible_search_bar(2, "dropdown_expanded_bottom.png", p, root,
			gui_dropdown_label_style(), memory);
		other->create_dropdown();
		ASSERT_EQ(sgs_popups(), 1);
		// Deleted while its dropdown is still open, which is the case under test.
		delete other;
		EXPECT_EQ(sgs_popups(), 0);
		EXPECT_EQ(deleted, memory == gui_provider_owned);
		// A provider that is not owned outlives the bar and stays the test's to delete.
		if (!deleted)
			delete p;
	}
}

TEST_F(GuiSuggestibleSearch, FocusOnTheBarOpensTheDropdown)
{
	const int bounds[4] = {100, 600, 400, 630};
	bar->draw(&dc, bounds, bounds);
	EXPECT_EQ(pending_vertices(), 0u) << "unfocused, the bar itself draws nothing";
	// No click is involved: taking focus is enough to open the dropdown.
	ASSERT_TRUE(bar->try_take_focus());
	EXPECT_TRUE(bar->is_popup_active());
	EXPECT_EQ(sgs_popups(), 1);
	bar->draw(&dc, bounds, bounds);
	EXPECT_GT(pending_vertices(), 0u) << "the focus image around it";
}

TEST_F(GuiSuggestibleSearch, ClosingWithNothingOpenCommitsNothing)
{
	// Asks for a commit, but with no dropdown open there is nothing to commit.
	bar->destroy_dropdown(1);
	EXPECT_TRUE(log.empty());
	EXPECT_TRUE(provider->is_dropdown_enabled(6));
	EXPECT_TRUE(provider->can_edit(6));
}

// An empty controller for the builder to fill.
struct sgs_controller : gui_widget_controller
{
	sgs_controller() : gui_widget_controller("search host") {}
};

TEST_F(GuiSuggestibleSearch, BuilderIgnoresThePositioning)
{
	std::vector<std::string> dumps;
	// Builds the same tree once for each positioning and keeps it as text, because the controller
	// and its widgets are gone after each round.
	for (gui_dropdown_positioning pos : {dropdown_below, dropdown_below_shifted})
	{
		sgs_controller c;
		v11_ui_builder b(&c, false);
		b.START_packer("search");
		b.ADD_suggestible_search(new sgs_provider(&log), gui_provider_owned, pos);
		auto* made = dynamic_cast<gui_suggestible_search_bar*>(b.get_last_added());
		ASSERT_NE(made, nullptr);
		EXPECT_EQ(made->get_id(), -1);
		EXPECT_EQ(made->get_popup_image(), "dropdown_expanded_bottom.png");
		EXPECT_EQ(made->get_provider_memory(), gui_provider_owned);
		EXPECT_EQ(made->get_style().main_font, 5);
		// Checked before END_packer, while the packer is still the current container.
		EXPECT_EQ(made->get_parent(), b.get_current_container());
		b.END_packer();
		b.finish();
		dumps.push_back(skv_test::gui_tree_dump(c.get_root_widget()));
	}
	EXPECT_EQ(dumps[0], dumps[1]);
}

} // namespace
