/*
 * Puts property table models on screen and keeps an extra editor in step with the row being
 * edited. A controller lets the caller's spec function fill its model, builds the table over it
 * and listens to it. Selection messages, or a change of size seen in the per-frame check, tear
 * down the sub-editor and make a new one, while edit messages are passed on as the caller's
 * postcards. A wrapper stacks such controllers in numbered placeholders and detaches them again
 * before deletion.
 */
#include "core/GUI/gui_property_editor.h"

#include "core/GUI/gui_builder.h"
#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_table.h"
#include "core/GUI/gui_table_policy.h"
#include "core/GUI/v11_ui_builder.h"
#include "core/files/case_map.h"

gui_property_table_controller::gui_property_table_controller(gui_prop_spec_func spec, void* ref, void* object,
	const std::string& texture_folder, const UTL_postcard& before_change, const UTL_postcard& after_change,
	const UTL_postcard& after_big_change, const UTL_postcard& refused, gui_layout_widget_controller* host,
	int placeholder_id)
	: gui_layout_widget_controller("property table controller"),
	  m_before_change(before_change),
	  m_after_change(after_change),
	  m_after_big_change(after_big_change),
	  m_refused(refused),
	  m_host(host),
	  m_placeholder_id(placeholder_id)
{
	// The model must be filled first, because the column count and the permanent row are read from
	// it below. The spec takes object before ref, the reverse of this constructor's order, and as
	// both are void pointers the compiler will not notice a swap.
	spec(&m_content, object, ref);
	m_content.set_data(object);
	if (!texture_folder.empty())
		m_content.load_texture_names_from_dir(texture_folder);
	// Listening starts only after the set-up calls above, so messages they send do not reach
	// ReceiveMessage.
	m_content.AddListener(this);

	const bool wide = m_content.get_num_columns() > 2;
	v11_ui_builder b(this, false);
	b.START_packer({}, gui_bkgnd_flood, "gui_property_table_controller outer packer");
	m_table = new pnl_table(&m_content, gui_table_drawing_policy(0), nullptr);
	if (host)
	{
		b.pack_fill();
		b.ADD_custom_widget(m_table);
		m_table->set_column_width(0, 130.0f, 0.0f);
		m_table->set_column_width(1, wide ? 150.0f : 100.0f, wide ? 0.0f : 1.0f);
	}
	else
	{
		b.pack_top();
		b.ADD_custom_widget(m_table);
		m_table->set_column_width(0, 130.0f, wide ? 0.0f : 0.25f);
		m_table->set_column_width(1, wide ? 150.0f : 100.0f, wide ? 0.0f : 0.75f);
		b.ADD_spacer_v(50);
		b.pack_fill();
		b.ADD_wc_placeholder(1);
		// From here on this controller is its own host, so the sub-editor code can use m_host
		// without a null test.
		m_host = this;
		m_placeholder_id = 1;
	}
	b.END_packer();
	b.finish();

	// This waits until the layout is finished, as the sub-editor may go into the placeholder just
	// built. Without a permanent row the first sub-editor comes with a selection message.
	if (m_content.perma_row >= 0)
		make_sub_editor(true);
}

gui_property_table_controller::~gui_property_table_controller() { m_content.RemoveListener(this); }

void gui_property_table_controller::will_be_deleted()
{
	// Detaching calls into the host, so a foreign host must still be alive here. A sub-editor in
	// this controller's own placeholder stays attached.
	if (m_sub_editor && m_host != this)
		remove_sub_editor();
}

void gui_property_table_controller::make_sub_editor(bool permanent)
{
	std::string name;
	gui_prop_factory_func factory = nullptr;
	void* data = nullptr;
	void* field = nullptr;
	const bool found = permanent ? m_content.get_perma_info(&name, &factory, &data, &field)
								 : m_content.get_sel_info(&name, &factory, &data, &field);
	// Like a selected row, a permanent row without record gets no sub-editor.
	if (!found || !field || !factory)
		return;
	// The sub-editor gets the same four postcards, so it can report its edits to the caller
	// without going through ReceiveMessage.
	gui_widget_controller* sub =
		factory(name, field, data, m_before_change, m_after_change, m_after_big_change, m_refused);
	if (!sub)
		return;
	m_sub_editor = sub;
	m_host->add_sub_widget_controller(m_placeholder_id, sub);
}

void gui_property_table_controller::remove_sub_editor()
{
	gui_widget_controller* sub = m_sub_editor;
	if (!sub)
		return;
	// The member is cleared before the calls below, so a nested call would find null and return.
	m_sub_editor = nullptr;
	m_host->remove_sub_widget_controller(m_placeholder_id, sub);
	sub->schedule_delete();
}

void gui_property_table_controller::pre_per_frame()
{
	if (!m_content.recheck_size_per_frame())
		return;
	// The old sub-editor was made for a field pointer taken before the size changed, so it is
	// replaced and not kept.
	remove_sub_editor();
	make_sub_editor(m_content.perma_row >= 0);
}

void gui_property_table_controller::ReceiveMessage(long message, long param)
{
	switch (message)
	{
	case gui_property_table_content::msg_selection_changed:
		// A permanent row owns the sub-editor, so selecting other rows leaves it in place.
		if (m_content.perma_row < 0)
		{
			remove_sub_editor();
			make_sub_editor(false);
		}
		break;
	case gui_property_table_content::msg_will_change:
		m_before_change.send();
		break;
	case gui_property_table_content::msg_did_change:
		// One edit sends exactly one of the two: a nonzero param picks the big change, zero the
		// ordinary one.
		if (param)
			m_after_big_change.send();
		else
			m_after_change.send();
		break;
	case gui_property_table_content::msg_refused:
		m_refused.send();
		break;
	default:
		break;
	}
}

// ---- the wrapper ----

gui_property_table_wrapper::gui_property_table_wrapper(const std::string& title)
	: gui_layout_widget_controller("property table wrapper")
{
	v11_ui_builder b(this, false);
	b.START_packer("pack frame");
	if (!title.empty())
	{
		b.pack_top();
		b.BUILD_block_header(to_uppercase(title), v11_ui_builder::header_spacing_after);
	}
	b.pack_fill();
	b.START_scroll_controller(1, 1, {});
	b.START_col(gui_rc_h_fill, gui_rc_top, "stack");
	b.PROP_add_decorator_solid_bkgnd(30, 1.0f);
	// The ids exist from the start, so add_controller only has to fill the next one.
	for (int id = 1; id <= 5; ++id)
		b.ADD_wc_placeholder(id);
	b.END_col();
	b.END_scroll_controller();
	b.END_packer();
	b.finish();
}

void gui_property_table_wrapper::add_controller(gui_property_table_controller* c)
{
	m_controllers.push_back(c);
	add_sub_widget_controller((int)m_controllers.size(), c);
}

void gui_property_table_wrapper::will_be_deleted()
{
	while (!m_controllers.empty())
	{
		gui_property_table_controller* c = m_controllers.back();
		// The length is read before pop_back, so it equals the id given on adding: with two
		// controllers, 2 goes first and then 1.
		remove_sub_widget_controller((int)m_controllers.size(), c);
		c->schedule_delete();
		m_controllers.pop_back();
	}
}

gui_property_table_wrapper* gui_make_property_editor(const std::string& title, gui_prop_spec_func spec, void* ref,
	void* object, const std::string& texture_folder, const UTL_postcard& before_change,
	const UTL_postcard& after_change, const UTL_postcard& after_big_change, const UTL_postcard& refused,
	gui_layout_widget_controller* host, int placeholder_id)
{
	auto* w = new gui_property_table_wrapper(title);
	w->add_controller(new gui_property_table_controller(spec, ref, object, texture_folder, before_change,
		after_change, after_big_change, refused, host, placeholder_id));
	return w;
}

gui_property_table_wrapper* gui_make_property_editor(const std::string& title, gui_prop_spec_func spec, void* ref,
	void* object, gui_prop_spec_func spec2, void* ref2, void* object2, const std::string& texture_folder,
	const UTL_postcard& before_change, const UTL_postcard& after_change, const UTL_postcard& after_big_change,
	const UTL_postcard& refused, gui_layout_widget_controller* host, int placeholder_id)
{
	gui_property_table_wrapper* w = gui_make_property_editor(title, spec, ref, object, texture_folder, before_change,
		after_change, after_big_change, refused, host, placeholder_id);
	// The second table lands in placeholder 2 and reports through the same postcards as the first.
	w->add_controller(new gui_property_table_controller(spec2, ref2, object2, texture_folder, before_change,
		after_change, after_big_change, refused, host, placeholder_id));
	return w;
}
