// Composition: a layout controller's sub-controllers at their placeholders, and the layering
// controller's bottom layer, layers in front of it, focus hand-over and id lookups.
#include <gtest/gtest.h>

#include <vector>

#include "core/GUI/gui_builder.h"
#include "core/GUI/gui_layering_controller.h"
#include "core/GUI/gui_layering_widget.h"
#include "core/GUI/gui_stack_widget_controller.h"
#include "core/GUI/gui_wc_placeholder.h"
#include "core/GUI/gui_widget_controller.h"
#include "kit/gui_reset.h"

namespace {

struct lyr_widget : gui_widget
{
	lyr_widget(int id, gui_widget* parent) : gui_widget(id, parent, 0) {}
	~lyr_widget() override { ++deaths; }
	static int deaths;
};
int lyr_widget::deaths = 0;

// A layer with a root of its own (holding widget id), focused as a whole.
struct lyr_sub : gui_widget_controller
{
	lyr_sub(const char* name, int id) : gui_widget_controller(name)
	{
		set_this_as_my_root_widget(new gui_widget(nullptr, 0));
		new gui_widget(id, get_root_widget(), 0);
	}
};

// A screen with subscreens: a layout controller underneath.
struct lyr_screen : gui_layout_widget_controller_with_subscreens
{
	lyr_screen() : gui_layout_widget_controller_with_subscreens("screen") {}
	std::vector<gui_widget_controller*> get_subscreens() override { return {}; }
};

class Composition : public skv_test::gui_test
{
protected:
	void SetUp() override
	{
		gui_test::SetUp();
		lyr_widget::deaths = 0;
	}
};

} // namespace

TEST_F(Composition, DetachedSubControllerStaysAlive)
{
	lyr_screen s;
	{
		gui_builder b(&s, nullptr, 1.0f);
		b.START_col(gui_rc_left, gui_rc_top, "host");
		b.ADD_wc_placeholder(40);
		b.END_col();
	}
	gui_widget_controller::set_root_controller(&s, 0);
	auto* sub = new lyr_sub("page", 77);
	EXPECT_FALSE(s.is_sub_widget_attached(40));
	EXPECT_TRUE(s.is_sub_widget_attached(40, nullptr) == false);
	s.add_sub_widget_controller(40, sub);
	EXPECT_TRUE(s.is_sub_widget_attached(40));
	EXPECT_TRUE(s.is_sub_widget_attached(40, sub));
	EXPECT_EQ(sub->get_parent_controller(), &s);
	// The placeholder keeps the page's ids to the page.
	EXPECT_EQ(s.find_by_id(77), nullptr);
	EXPECT_NE(sub->find_by_id(77), nullptr);

	s.remove_sub_widget_controller(40, sub);
	EXPECT_FALSE(s.is_sub_widget_attached(40));
	EXPECT_FALSE(s.is_sub_widget_attached(40, sub));
	EXPECT_EQ(sub->get_parent_controller(), nullptr);
	// Still alive and whole: the caller deletes it.
	EXPECT_NE(sub->find_by_id(77), nullptr);
	EXPECT_EQ(sub->get_root_widget()->get_parent(), nullptr);
	delete sub;
	gui_widget_controller::set_root_controller(nullptr, 0);
}

TEST_F(Composition, LayeringReplacesTheBottomAndStacksLayersInFront)
{
	gui_layering_widget_controller c("layers");
	gui_layering_widget* lw = c.get_layering_widget();
	EXPECT_EQ(c.get_root_widget(), lw);
	EXPECT_EQ(lw->get_id(), -1);
	gui_widget_controller::set_root_controller(&c, 0);

	// A layer added before any root stays when the first root comes.
	auto* a = new lyr_sub("A", 31);
	c.add_layered_widget_controller(a);
	auto* first = new lyr_widget(10, nullptr);
	c.set_this_as_my_root_widget(first);
	EXPECT_EQ(lyr_widget::deaths, 0);
	EXPECT_EQ(lw->get_last_child(), first);

	// A builder on the controller fills the bottom layer, replacing the first root.
	{
		gui_builder b(&c, nullptr, 1.0f);
		b.START_packer("bottom");
		b.ADD_custom_widget(new lyr_widget(11, nullptr));
		b.END_packer();
	}
	EXPECT_EQ(lyr_widget::deaths, 1);
	ASSERT_EQ(lw->count_children(), 2);
	EXPECT_EQ(lw->get_nth_child(0), a->get_root_widget());
	EXPECT_EQ(lw->get_last_child(), c.get_bottom_layer());
	EXPECT_EQ(c.get_root_widget(), lw);

	// B in front of A; B takes the focus.
	auto* b = new lyr_sub("B", 32);
	c.add_layered_widget_controller(b);
	ASSERT_EQ(lw->count_children(), 3);
	EXPECT_EQ(lw->get_nth_child(0), b->get_root_widget());
	EXPECT_EQ(lw->get_nth_child(1), a->get_root_widget());
	EXPECT_EQ(gui_commander::get_command_focus(), b);
	EXPECT_EQ(b->get_command_parent(), lw);

	// Ids reach the bottom layer only.
	c.hide_by_id(32);
	EXPECT_EQ(b->find_by_id(32)->get_own_opacity(), 1.0f);
	c.hide_by_id(11);
	EXPECT_EQ(c.get_bottom_layer()->find_by_id(11)->get_own_opacity(), 0.0f);
	c.set_opacity_by_id(11, 0.5f);
	EXPECT_EQ(c.get_bottom_layer()->find_by_id(11)->get_own_opacity(), 0.5f);
	c.show_by_id(11);
	EXPECT_EQ(c.get_bottom_layer()->find_by_id(11)->get_own_opacity(), 1.0f);

	// Removing B gives the focus back to A; B lives on.
	c.remove_layered_widget_controller(b);
	EXPECT_EQ(gui_commander::get_command_focus(), a);
	EXPECT_EQ(lw->count_children(), 2);
	EXPECT_EQ(b->get_parent_controller(), nullptr);
	EXPECT_EQ(b->get_root_widget()->get_parent(), nullptr);
	delete b;

	c.remove_layered_widget_controller(a);
	EXPECT_EQ(lw->count_children(), 1);
	delete a;
	gui_widget_controller::set_root_controller(nullptr, 0);
}

TEST_F(Composition, ALayeringControllersOwnFocusTargetBecomesTheLatentFocus)
{
	// The controller names a widget of its bottom layer as its focus target.
	struct lyr_targeted : gui_layering_widget_controller
	{
		lyr_targeted() : gui_layering_widget_controller("targeted") {}
		gui_commander* get_default_focus_target() override
		{
			gui_widget* w = find_by_id(12);
			return w ? static_cast<gui_commander*>(w) : this;
		}
	} c;
	struct lyr_focusable : gui_widget
	{
		lyr_focusable(int id, gui_widget* parent) : gui_widget(id, parent, 0) {}
		bool can_take_focus() override { return true; }
	};
	auto* bottom = new gui_widget(nullptr, 0);
	auto* target = new lyr_focusable(12, bottom);
	c.set_this_as_my_root_widget(bottom);
	EXPECT_EQ(c.get_latent_focus(), target);
	c.set_this_as_my_root_widget(bottom);  // the same root again: nothing changes
	EXPECT_EQ(c.get_bottom_layer(), bottom);
	// Ids are not found without a bottom layer, and nothing is added or removed as a layer.
	c.set_this_as_my_root_widget(nullptr);
	EXPECT_EQ(c.get_bottom_layer(), nullptr);
	c.hide_by_id(12);
	c.add_layered_widget_controller(nullptr);
	c.remove_layered_widget_controller(nullptr);
	EXPECT_EQ(c.get_layering_widget()->count_children(), 0);
	// Removing a layer offers the focus to the layer below; one that already holds it is left alone.
	gui_widget_controller::set_root_controller(&c, 0);
	auto* low = new lyr_sub("low", 33);
	auto* high = new lyr_sub("high", 34);
	c.add_layered_widget_controller(low);
	c.add_layered_widget_controller(high);
	ASSERT_EQ(gui_commander::get_command_focus(), high);
	ASSERT_TRUE(low->try_take_focus());
	struct lyr_listener : gui_focus_listener
	{
		void on_gui_focus_changed(gui_commander*, gui_commander*) override { ++changes; }
		int changes = 0;
	} listener;
	c.remove_layered_widget_controller(high);
	EXPECT_EQ(gui_commander::get_command_focus(), low);
	EXPECT_EQ(listener.changes, 0);
	delete high;
	c.remove_layered_widget_controller(low);
	delete low;
	gui_widget_controller::set_root_controller(nullptr, 0);
}
