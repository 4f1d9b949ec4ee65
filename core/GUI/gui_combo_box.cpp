/*
 * Keeps a suggestion popup beside a text field for as long as the field is being edited. Taking
 * the focus creates the popup, handled key presses and incoming messages rebuild the matches while
 * it is open, and losing the focus or destroying the box removes it. The popup's table reads its
 * rows straight from the box, so m_matches is both the filter result and the data on screen. A
 * picked row goes back through the provider rather than directly into the field.
 */
#include "core/GUI/gui_combo_box.h"

#include "core/GUI/gui_builder.h"
#include "core/GUI/gui_dropdown_builder.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_plot_resource.h"
#include "core/GUI/gui_table_dynamic.h"
#include "core/GUI/v11_ui_builder.h"
#include "core/ui/yqlm_vk.h"

gui_combo_box_menu::gui_combo_box_menu(gui_combo_box* box) : gui_widget_controller("combo box menu")
{
	v11_ui_builder b(this, false);
	b.START_packer("outer");
	b.pack_fill();
	b.ADD_scrolling_table(box, false, false, 9);
	b.END_packer();
	b.finish();
}

gui_combo_box::gui_combo_box(int id, OGL_font* font, int min_width, gui_combo_box_provider* provider)
	: gui_edit_text(id, provider, font, nullptr, 0, 0, min_width, 3, "fill_box_text.png", UTL_postcard()),
	  m_provider(provider)
{
}

gui_combo_box::~gui_combo_box()
{
	// The popup's table reads this model: it goes first.
	destroy_dropdown();
}

// The list opens when the focus has really arrived (below), not here: focus walks and the focus
// map also ask this question, and a list opened for a box that then never gets the focus would
// never be closed.
bool gui_combo_box::can_take_focus()
{
	// Without a provider the box refuses the focus, since there would be nothing to list.
	return m_provider && gui_edit_text::can_take_focus();
}

void gui_combo_box::on_gui_focus_changed(gui_commander*, gui_commander* new_focus)
{
	// Every listener hears about every focus move, so the box reacts only when it is itself the
	// new focus.
	if (new_focus == this && !m_dropdown)
		create_dropdown();
}

bool gui_combo_box::handle_keyboard_input(int char_code, int virtual_key, int flags)
{
	// The base field edits the text first; refiltering earlier would match against the text before
	// this key.
	const bool handled = gui_edit_text::handle_keyboard_input(char_code, virtual_key, flags);
	// The field swallows key releases as handled; they change no text.
	if (handled && !(flags & yqlm_UpFlag) && m_dropdown)
		refilter();
	return handled;
}

void gui_combo_box::will_lose_focus()
{
	gui_edit_text::will_lose_focus();
	destroy_dropdown();
}

void gui_combo_box::ReceiveMessage(long msg, long param)
{
	gui_edit_text::ReceiveMessage(msg, param);
	if (m_dropdown)
		refilter();
}

void gui_combo_box::refilter()
{
	// Clearing comes first so that a box without a provider ends up with an empty list instead of
	// stale rows.
	m_matches.clear();
	if (m_provider)
		m_provider->get_filter_matches(get_id(), gui_edit_text::get_text(), m_matches);
	notify_row_col_count_changed();
}

void gui_combo_box::create_dropdown()
{
	if (m_dropdown || !g_window_mgr)
		return;
	// The matches are filled before the menu is built, so its table finds the current rows from
	// the start.
	refilter();
	m_dropdown = new gui_combo_box_menu(this);
	g_window_mgr->get_desktop()->add(m_dropdown, k_list_layer, 0, true);
	int box[4];
	get_bounds(box);
	// The popup takes the box's width and hangs from its bottom edge, as y grows upwards: a box
	// with bounds 100, 500, 260, 522 gives a popup of 100, 200, 260, 500.
	const int ltrb[4] = {box[0], box[1] - k_list_height, box[2], box[1]};
	g_window_mgr->set_window_position(m_dropdown, ltrb);
	g_window_mgr->set_window_visible(m_dropdown, 1);
}

void gui_combo_box::destroy_dropdown()
{
	if (!m_dropdown)
		return;
	gui_combo_box_menu* popup = m_dropdown;
	// The member is cleared before the window goes, so a nested call during the destruction
	// returns early and does not destroy it twice.
	m_dropdown = nullptr;
	g_window_mgr->destroy_window(popup, 1);
}

int gui_combo_box::match_for_row(int row) const
{
	// With 3 matches, row 2 (the top) gives match 0, row 0 gives match 2, and row 3 gives -1.
	const int n = (int)m_matches.size();
	return row >= 0 && row < n ? n - 1 - row : -1;
}

void gui_combo_box::get_nth_cell(int, int row, pnl_cell_content& out) const
{
	out.type = 1;
	const int i = match_for_row(row);
	out.text = i >= 0 ? m_matches[i] : std::string();
	out.selectable = 1;
}

void gui_combo_box::select_cell(int, int row, int)
{
	const int i = match_for_row(row);
	if (i < 0)
		return;
	// This is a copy because giving up the focus may lead to a refilter, which clears m_matches.
	const std::string match = m_matches[i];
	// The deepest focused commander lets go (this box: commits and closes the list).
	if (gui_commander* focus = get_command_focus())
		focus->give_up_focus();
	// The pick is set after the focus has gone; the other way round, committing the typed text
	// could overwrite it.
	if (m_provider)
		m_provider->set_text(get_id(), match);
}

void gui_combo_box::draw_box_background(OGL_draw_context* ctx, const int* bounds, bool focused)
{
	if (focused)
	{
		gui_edit_text::draw_box_background(ctx, bounds, focused);
		return;
	}
	gui_plot_resource(ctx, "dropdown.png", bounds[0], bounds[1], bounds[2], bounds[3], 0, 0, 1, 1, 3, 1, 0, 51, 1.0f,
		0);
}

// ---- builders ----

void gui_builder::ADD_combo_box(int id, gui_font_type font, int n)
{
	auto* box = new gui_combo_box(id, font_from_enum(font), n, m_controller);
	ADD_custom_widget(box);
}

void v11_ui_builder::ADD_combo_box(int id, int width)
{
	gui_builder::ADD_combo_box(id, 5, width);
	PROP_edit_text_set_fg_color_inactive(24);
	PROP_edit_text_set_fg_color_active(22);
	PROP_edit_text_set_cursor_color(22);
	PROP_edit_text_set_highlight_color(23);
	PROP_edit_text_set_fg_color_highlight(51);
}
