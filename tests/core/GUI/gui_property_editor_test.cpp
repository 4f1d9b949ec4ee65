// The property editor controller and wrapper: the layouts with and without a host, sub-editors
// made by property factories for the selected or permanent row, their removal and deletion, the
// model's messages turned into the caller's postcards, and the wrapper's header and stack.
#include <gtest/gtest.h>

#include <list>
#include <set>
#include <string>
#include <vector>

#include "core/GUI/gui_builder.h"
#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_packer.h"
#include "core/GUI/gui_property_editor.h"
#include "core/GUI/gui_table.h"
#include "core/GUI/gui_wc_placeholder.h"
#include "core/types/UTL_typeinfo.h"
#include "kit/gui_recorded.h"
#include "kit/temp_dir.h"

namespace {

struct pe_rec
{
	int32_t a = 1;
	int32_t b = 2;
	int32_t c = 3;
};
const fieldinfo_t pe_rec_fields[] = {TYPEINFO_FIELD(pe_rec, a), TYPEINFO_FIELD(pe_rec, b), TYPEINFO_FIELD(pe_rec, c), {}};
const typeinfo_t pe_rec_info = {"pe_rec", sizeof(pe_rec), 3, pe_rec_fields, 0, nullptr};

// The sub-editor every factory makes: it notes what it was given and when it dies.
struct pe_sub : gui_widget_controller
{
	pe_sub(std::string n, void* f) : gui_widget_controller("sub"), name(std::move(n)), field(f)
	{
		set_this_as_my_root_widget(new gui_widget(900, nullptr, 0));
		++alive;
	}
	~pe_sub() override { --alive; }
	std::string name;
	void* field;
	static int alive;
};
int pe_sub::alive = 0;

bool pe_factory_refuses = false;

gui_widget_controller* pe_factory(const std::string& name, void* field, void*, const UTL_postcard&,
	const UTL_postcard&, const UTL_postcard&, const UTL_postcard&)
{
	return pe_factory_refuses ? nullptr : new pe_sub(name, field);
}

int pe_columns = 1;
int pe_count(void*, void*) { return pe_columns; }

// A: factory; B: none; C: factory, big edit. With ref non-null C is also the permanent row and the
// records come through array handlers.
void pe_spec(gui_property_table_interface* spec, void*, void* ref)
{
	spec->begin_spec(&pe_rec_info);
	spec->add_int_prop("A", "a", 0, 9);
	spec->set_factory(pe_factory, nullptr);
	spec->add_int_prop("B", "b", 0, 9);
	spec->add_int_prop("C", "c", 0, 9);
	spec->set_factory(pe_factory, nullptr);
	spec->set_big_edit();
	if (ref)
	{
		spec->set_perma_field();
		spec->set_array_handlers(pe_count, nullptr, nullptr);
	}
	spec->end_spec();
}

// A screen with placeholder 7.
struct pe_host : gui_layout_widget_controller
{
	pe_host() : gui_layout_widget_controller("host")
	{
		gui_builder b(this, &g_pln_theme, 1.0f);
		b.START_packer("host packer");
		b.ADD_wc_placeholder(7);
		b.END_packer();
		b.finish();
	}
};

// The wrapper's header placard loads its font, so the recording device is current.
class PropertyEditor : public skv_test::gui_recorded<>
{
protected:
	void TearDown() override
	{
		pe_drain();
		EXPECT_EQ(pe_sub::alive, 0);
		skv_test::gui_recorded<>::TearDown();
	}
	UTL_postcard pe_card(const char* what)
	{
		return UTL_postcard([this, what] { log.push_back(what); });
	}
	gui_property_table_controller* pe_make(void* object, gui_layout_widget_controller* host, int id, void* ref = nullptr)
	{
		return new gui_property_table_controller(pe_spec, ref, object, "", pe_card("before"), pe_card("after"),
			pe_card("big"), pe_card("refused"), host, id);
	}
	// Deletes what waits on the deletion list, as the end of a frame would.
	static void pe_drain()
	{
		while (!gui_widget_controller::deletion_list().empty())
			delete gui_widget_controller::deletion_list().front();
	}
	// Selects the property declared n-th of three.
	static void pe_select(gui_property_table_controller* c, int declared)
	{
		c->get_content().select_cell(1, 2 - declared, 0);
	}
	std::vector<std::string> log;
	pe_rec rec;
};

TEST_F(PropertyEditor, WithoutHostTableSpacerAndPlaceholder)
{
	gui_property_table_controller* c = pe_make(&rec, nullptr, 0);
	gui_widget* root = c->get_root_widget();
	ASSERT_NE(dynamic_cast<gui_packer*>(root), nullptr);
	ASSERT_EQ(root->count_children(), 3);
	EXPECT_EQ(root->get_nth_child(0), c->get_table());
	EXPECT_EQ(c->get_table()->get_model(), &c->get_content());
	int w = 0, h = 0;
	root->get_nth_child(1)->minimum_height(100, h);
	EXPECT_EQ(h, 50);
	root->get_nth_child(1)->minimum_width(w);
	auto* ph = dynamic_cast<gui_wc_placeholder*>(root->get_nth_child(2));
	ASSERT_NE(ph, nullptr);
	EXPECT_EQ(ph->get_id(), 1);
	EXPECT_EQ(c->get_host(), c);
	EXPECT_EQ(c->get_placeholder_id(), 1);

	// A property with a factory replaces the sub-editor; one without removes it.
	pe_select(c, 0);
	auto* first = dynamic_cast<pe_sub*>(c->get_sub_editor());
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(first->name, "A");
	EXPECT_EQ(first->field, &rec.a);
	EXPECT_TRUE(c->is_sub_widget_attached(1, first));
	pe_select(c, 2);
	auto* second = dynamic_cast<pe_sub*>(c->get_sub_editor());
	ASSERT_NE(second, nullptr);
	EXPECT_EQ(second->field, &rec.c);
	EXPECT_TRUE(c->is_sub_widget_attached(1, second));
	pe_drain();
	EXPECT_EQ(pe_sub::alive, 1);
	pe_select(c, 1);
	EXPECT_EQ(c->get_sub_editor(), nullptr);
	EXPECT_FALSE(c->is_sub_widget_attached(1));
	pe_select(c, 0);
	EXPECT_EQ(pe_sub::alive, 2);  // the one shown and the one waiting on the list
	delete c;  // its own placeholder's sub-editor goes with it
	pe_drain();
}

TEST_F(PropertyEditor, TextureFolderScannedAndAFactoryMayMakeNothing)
{
	skv_test::temp_dir dir;
	dir.write("a.png", "x");
	dir.write("notes.txt", "x");
	auto* c = new gui_property_table_controller(pe_spec, nullptr, &rec, dir.path() + "/", pe_card("before"),
		pe_card("after"), pe_card("big"), pe_card("refused"), nullptr, 0);
	EXPECT_EQ(c->get_content().texture_folder, dir.path() + "/");
	EXPECT_EQ(c->get_content().texture_names, (std::set<std::string>{"a.png"}));
	pe_factory_refuses = true;
	pe_select(c, 0);
	pe_factory_refuses = false;
	EXPECT_EQ(c->get_sub_editor(), nullptr);
	EXPECT_FALSE(c->is_sub_widget_attached(1));
	delete c;
}

TEST_F(PropertyEditor, HostPlaceholderAndDeletion)
{
	pe_host host;
	gui_property_table_controller* c = pe_make(&rec, &host, 7);
	EXPECT_EQ(c->get_root_widget()->count_children(), 1);	// the table alone
	pe_select(c, 0);
	gui_widget_controller* sub = c->get_sub_editor();
	ASSERT_NE(sub, nullptr);
	EXPECT_TRUE(host.is_sub_widget_attached(7, sub));
	EXPECT_EQ(sub->get_parent_controller(), &host);

	c->schedule_delete();
	EXPECT_FALSE(host.is_sub_widget_attached(7));
	pe_drain();
	EXPECT_EQ(pe_sub::alive, 0);
}

TEST_F(PropertyEditor, PermanentRowIgnoresSelectionAndFollowsColumns)
{
	pe_columns = 1;
	gui_property_table_controller* c = pe_make(&rec, nullptr, 0, &rec);
	gui_widget_controller* perma = c->get_sub_editor();
	ASSERT_NE(perma, nullptr);
	EXPECT_EQ(static_cast<pe_sub*>(perma)->name, "C");
	pe_select(c, 0);
	EXPECT_EQ(c->get_sub_editor(), perma);

	c->pre_per_frame();	 // the first look at the column count
	gui_widget_controller* again = c->get_sub_editor();
	c->pre_per_frame();
	EXPECT_EQ(c->get_sub_editor(), again);
	pe_columns = 3;
	c->pre_per_frame();
	EXPECT_NE(c->get_sub_editor(), again);
	EXPECT_NE(c->get_sub_editor(), nullptr);
	pe_drain();
	EXPECT_EQ(pe_sub::alive, 1);
	delete c;

	// Without a record the permanent row gets no sub-editor, as a selected row would not.
	gui_property_table_controller* empty = pe_make(nullptr, nullptr, 0, &rec);
	EXPECT_EQ(empty->get_sub_editor(), nullptr);
	empty->pre_per_frame();
	EXPECT_EQ(empty->get_sub_editor(), nullptr);
	delete empty;
}

TEST_F(PropertyEditor, EditsBecomePostcards)
{
	gui_property_table_controller* c = pe_make(&rec, nullptr, 0);
	gui_property_table_content& m = c->get_content();
	pnl_cell_content cell;
	m.get_nth_cell(1, 2, cell);
	cell.int_value = 5;
	m.set_nth_cell(1, 2, cell);
	EXPECT_EQ(rec.a, 5);
	m.set_nth_cell(1, 0, cell);
	EXPECT_EQ(rec.c, 5);
	m.BroadcastMessage(2, 0);
	m.BroadcastMessage(4, 0);
	m.BroadcastMessage(9, 0);
	EXPECT_EQ(log, (std::vector<std::string>{"before", "after", "before", "big", "before", "refused"}));
	delete c;
}

TEST_F(PropertyEditor, WrapperTitleAndTwoControllers)
{
	pe_rec other;
	gui_property_table_wrapper* w = gui_make_property_editor("Object props", pe_spec, nullptr, &rec, pe_spec, nullptr,
		&other, "", pe_card("before"), pe_card("after"), pe_card("big"), pe_card("refused"), nullptr, 0);
	ASSERT_EQ(w->get_controllers().size(), 2u);
	EXPECT_TRUE(w->is_sub_widget_attached(1, w->get_controllers()[0]));
	EXPECT_TRUE(w->is_sub_widget_attached(2, w->get_controllers()[1]));
	EXPECT_FALSE(w->is_sub_widget_attached(3));
	gui_widget* root = w->get_root_widget();
	ASSERT_EQ(root->count_children(), 2);
	// The block header: the upper-cased title over a separator.
	ASSERT_GT(root->get_nth_child(0)->count_children(), 0);
	EXPECT_EQ(root->get_nth_child(0)->get_nth_child(0)->get_text(), "OBJECT PROPS");
	w->schedule_delete();
	EXPECT_TRUE(w->get_controllers().empty());
	EXPECT_EQ(gui_widget_controller::deletion_list().size(), 3u);
	pe_drain();

	gui_property_table_wrapper* bare = gui_make_property_editor("", pe_spec, nullptr, &rec, "", pe_card("before"),
		pe_card("after"), pe_card("big"), pe_card("refused"), nullptr, 0);
	EXPECT_EQ(bare->get_root_widget()->count_children(), 1);  // no header
	EXPECT_TRUE(bare->is_sub_widget_attached(1, bare->get_controllers()[0]));
	delete bare;
}

} // namespace
