/*
 * Shows one of several tab contents under a bar of buttons generated from them. All contents share
 * the same bounds and are switched by opacity, so changing tabs needs no layout. The selected
 * value is an int that lives outside; drawing the contents turns it into a child index, which the
 * buttons, rings and extra button rows read, and a click writes both. Tabs are added by calling
 * begin_tab, creating the content widget and calling end_tab. The next repack that finds a
 * different number of tabs rebuilds the bar.
 */
#include "core/GUI/gui_tab_view.h"

#include <algorithm>
#include <climits>

#include "core/GUI/gui_bindings.h"
#include "core/GUI/gui_buttons.h"
#include "core/GUI/gui_decorator.h"
#include "core/GUI/gui_layering_widget.h"
#include "core/GUI/gui_packer.h"
#include "core/GUI/gui_placard.h"
#include "core/GUI/gui_plot_resource.h"
#include "core/GUI/gui_row_col.h"
#include "core/GUI/gui_small_widgets.h"
#include "core/GUI/gui_widget_controller.h"

namespace {

const char* const k_separator_vert = "separator_vert.png";
const char* const k_separator_hor = "separator_hor_tight.png";
// The separators' font: the GUI's DejaVu Sans at 10.5.
constexpr gui_font_type k_separator_font = 0;

// A text label on all seven phases: normal and pressed in the first style, the others keep the
// second, the button's own.
void set_tab_label(gui_basic_button* b, const std::string& label, const gui_font_style_info& first)
{
	b->set_all_label(label);
	b->set_phase_label(button_normal, label, first);
	b->set_phase_label(button_pressed, label, first);
}

void style_bar_button(gui_basic_button* b, const std::string& label, const std::string& icon, bool icon_tabs,
	const gui_font_style_info& first)
{
	if (icon_tabs)
	{
		b->set_all_icon(icon, 1, 0, (colr_enum)51);
		// An icon button shows no text, so its label moves to the help tip.
		b->set_help_tip(label);
	}
	else
		set_tab_label(b, label, first);
	b->set_width_minima(20, 8);
	b->set_icon_align(1);
	b->set_icon_keep_aspect_ratio(1);
}

} // namespace

// ---- tab contents ----

gui_tabcontents::gui_tabcontents(gui_widget* parent, int* selected)
	: gui_widget(parent, gui_wf_focus_barrier), m_selected(selected), m_last_value(INT_MIN)
{
}

// Only stores the description; child_added picks it up when the tab's widget is created. It must
// therefore be called before that widget exists, and end_tab after.
void gui_tabcontents::begin_tab(int value, const std::string& name, const std::string& icon,
	predicate_binding_provider* predicate, gui_tab_bar_provider* provider)
{
	m_next.value = value;
	m_next.name = name;
	m_next.icon = icon;
	m_next.predicate = predicate;
	m_next.provider = provider;
}

void gui_tabcontents::end_tab()
{
	// A child added outside a begin and end pair is filed under -1 and carries this telltale name.
	m_next.value = -1;
	m_next.name = "OMG BEGIN_TAB NEVER CALLED!!";
	m_next.icon.clear();
	m_next.provider = nullptr;
}

void gui_tabcontents::child_added(gui_widget* child)
{
	// Values must be distinct and each tab needs a single child: a second child with the same
	// value takes over the entry, and the first is then found by no value and counts as disabled.
	m_tab_values[m_next.value] = child;
	m_predicates[m_next.value] = m_next.predicate;
	m_names[child] = m_next.name;
	m_icons[child] = m_next.icon;
	m_providers[child] = m_next.provider;
	inval_repack(gui_repack_all);
}

void gui_tabcontents::child_removed(gui_widget* child)
{
	for (auto it = m_tab_values.begin(); it != m_tab_values.end(); ++it)
		if (it->second == child)
		{
			// The predicate goes first because its key is read through the iterator, which the
			// next erase invalidates. For the same reason the loop ends here instead of advancing.
			m_predicates.erase(it->first);
			m_tab_values.erase(it);
			m_names.erase(child);
			m_icons.erase(child);
			m_providers.erase(child);
			return;
		}
}

// Searches the map backwards, from widget to value. The separate flag is needed because -1 can
// itself be a stored value.
int gui_tabcontents::value_of_child(int index, bool* found) const
{
	*found = false;
	gui_widget* child = get_nth_child(index);
	if (!child)
		return -1;
	for (const auto& [value, w] : m_tab_values)
		if (w == child)
		{
			*found = true;
			return value;
		}
	return -1;
}

bool gui_tabcontents::tab_is_enabled(int index) const
{
	// update_selection passes -1 when the selected value is unknown and the child count when its
	// widget is not among the children; both count as disabled.
	if (index < 0 || index >= count_children())
		return false;
	bool found = false;
	const int value = value_of_child(index, &found);
	if (!found)
		return false;
	auto it = m_predicates.find(value);
	// A tab without a predicate is enabled at all times.
	if (it == m_predicates.end() || !it->second)
		return true;
	return it->second->get_control_value(0) != 0.0f;
}

bool gui_tabcontents::tab_is_active(int index) const
{
	gui_widget* child = get_nth_child(index);
	// Compares with the selected value, not m_active_index, so a change made from outside shows
	// here before the next draw.
	return child && child == get_active_tab_content();
}

gui_widget* gui_tabcontents::get_active_tab_content() const
{
	if (!m_selected)
		return nullptr;
	auto it = m_tab_values.find(*m_selected);
	return it == m_tab_values.end() ? nullptr : it->second;
}

void gui_tabcontents::set_active_tab_index(int index)
{
	if (!tab_is_enabled(index))
		return;
	bool found = false;
	const int value = value_of_child(index, &found);
	if (m_selected)
		*m_selected = value;
	// Set at once so that the buttons agree with the click before the next draw. m_last_value is
	// left alone, so that draw looks the index up again and arrives at the same one.
	m_active_index = index;
}

std::string gui_tabcontents::get_tab_name(int index) const
{
	auto it = m_names.find(get_nth_child(index));
	return it == m_names.end() ? std::string() : it->second;
}

std::string gui_tabcontents::get_tab_icon(int index) const
{
	auto it = m_icons.find(get_nth_child(index));
	return it == m_icons.end() ? std::string() : it->second;
}

gui_tab_bar_provider* gui_tabcontents::get_tab_button_provider(int index) const
{
	auto it = m_providers.find(get_nth_child(index));
	return it == m_providers.end() ? nullptr : it->second;
}

std::string gui_tabcontents::get_text()
{
	std::string out;
	for (int i = 0; i < count_children(); ++i)
		out += get_tab_name(i) + " ";
	return out;
}

// Runs on every draw because the selected int can be written from outside without notice, and a
// predicate can turn false at any time.
void gui_tabcontents::update_selection()
{
	if (!m_selected)
		return;
	// The lookup is repeated only for a changed value or while no index is known.
	if (*m_selected != m_last_value || m_active_index < 0)
	{
		m_last_value = *m_selected;
		auto it = m_tab_values.find(*m_selected);
		if (it == m_tab_values.end())
			m_active_index = -1;
		else
		{
			// One past the last index stands for not found, and tab_is_enabled rejects it.
			m_active_index = count_children();
			for (int i = 0; i < count_children(); ++i)
				if (get_nth_child(i) == it->second)
					m_active_index = i;
		}
	}
	// Suppose values 30, 10 and 20 were added in that order, 10 is selected and its predicate
	// turns false. The walk goes 10, 20, 30 and stops at 20, which is child 2, so the selection
	// becomes 20 and the index 2. If no tab is enabled the selection stays as it is and every tab
	// is hidden below.
	if (!tab_is_enabled(m_active_index))
	{
		// The first enabled tab in value order. Its child position becomes the active index, not its
		// rank in value order: tabs added out of value order would otherwise ring another button.
		for (const auto& [value, w] : m_tab_values)
		{
			int pos = -1;
			for (int i = 0; i < count_children(); ++i)
				if (get_nth_child(i) == w)
					pos = i;
			if (pos >= 0 && tab_is_enabled(pos))
			{
				*m_selected = value;
				m_active_index = pos;
				break;
			}
		}
	}
	gui_widget* shown = get_active_tab_content();
	for (int i = 0; i < count_children(); ++i)
	{
		gui_widget* child = get_nth_child(i);
		// Hidden tabs stay in the tree with their bounds and state. The enabled test matters when
		// no replacement was found, as the selected tab would otherwise remain visible.
		child->set_opacity(child == shown && tab_is_enabled(i) ? 1.0f : 0.0f);
	}
}

void gui_tabcontents::draw(OGL_draw_context*, const int*, const int*) { update_selection(); }

void gui_tabcontents::repack()
{
	int b[4];
	get_bounds(b);
	for (int i = 0; i < count_children(); ++i)
		get_nth_child(i)->set_bounds(b);
}

void gui_tabcontents::minimum_width(int& out)
{
	// The maximum covers hidden tabs too, so the view's minimum size does not jump when the user
	// switches; the height works the same way.
	out = 0;
	for (int i = 0; i < count_children(); ++i)
	{
		int w = 0;
		get_nth_child(i)->get_minimum_width(w);
		out = std::max(out, w);
	}
}

void gui_tabcontents::minimum_height(int width, int& out)
{
	out = 0;
	for (int i = 0; i < count_children(); ++i)
	{
		int h = 0;
		get_nth_child(i)->get_minimum_height(width, h);
		out = std::max(out, h);
	}
}

// ---- tab view ----

gui_tabview::gui_tabview(gui_widget* parent, const std::string& tab_image, int frame_count, int* selected,
	const gui_font_style_info& first_style, const gui_font_style_info& second_style, bool icon_tabs)
	: gui_widget(parent, 0), m_tab_image(tab_image), m_frame_count(std::max(frame_count, 1)),
	  m_first_style(first_style), m_second_style(second_style), m_icon_tabs(icon_tabs),
	  m_alive(std::make_shared<const gui_tabview*>(this))
{
	m_root = new gui_packer("", gui_bkgnd_flood, this, "Tab root");
	// The pack position applies to the widgets created after it, so the order of these calls is
	// the layout.
	m_root->set_cur_pack_position(gui_position_top);
	// Only the text style uses this layer. It lies beside the root and gets the same bounds in
	// repack, so spacers inside it have to push the contents down below the buttons.
	if (!icon_tabs)
		m_layering = new gui_layering_widget(this);
	m_buttons_packer = new gui_packer("", gui_bkgnd_flood, m_root, "Tab buttons");
	m_buttons_packer->set_cur_pack_position(gui_position_left);
	m_button_row = new gui_row_col(m_buttons_packer, gui_orient_horizontal, gui_row_col::fill_spare, gui_rc_left,
		gui_rc_v_fill, "Tab buttons");
	m_button_row->set_padding(m_left_inset, 4, 8, 4, 8);
	m_vertical_separator = new gui_placard(0, nullptr, k_separator_vert, gui_bkgnd_stretch_y, m_buttons_packer,
		font_from_enum(k_separator_font));
	// The icon style stacks the contents under the bar in the root itself and needs neither the
	// offset layer nor the horizontal separator.
	if (icon_tabs)
	{
		new gui_spacer(0, 4, m_root);
		m_root->set_cur_pack_position(gui_position_fill);
		m_contents = new gui_tabcontents(m_root, selected);
		return;
	}
	// Height of one frame: an image 90 high with 3 frames gives 30. The count was raised to at
	// least 1, so the division is defined.
	const int frame_h = gui_resource_y(tab_image, 1, 1, 2) / m_frame_count;
	new gui_spacer(0, frame_h, m_button_row);
	m_root->set_cur_pack_position(gui_position_fill);
	new gui_spacer(1, 1, m_root);
	auto* offset = new gui_packer("", gui_bkgnd_flood, m_layering, "Offset tab contents");
	offset->set_padding(4, 0);
	offset->set_cur_pack_position(gui_position_top);
	// With a frame height of 30 and a separator 2 high this spacer is 30 + 8 - 2 - 1 = 35.
	// Separator and lower spacer add 2 and 8, so the contents start 45 down.
	new gui_spacer(0, frame_h + 8 - gui_resource_y(k_separator_hor, 1, 1, 2) - 1, offset);
	m_horizontal_separator = new gui_placard(0, nullptr, k_separator_hor, gui_bkgnd_stretch_x, offset,
		font_from_enum(k_separator_font));
	new gui_spacer(0, 8, offset);
	offset->set_cur_pack_position(gui_position_fill);
	m_contents = new gui_tabcontents(offset, selected);
}

gui_tabview::~gui_tabview()
{
	// The bindings' getters see the view gone from here on.
	m_alive.reset();
}

int gui_tabview::tab_count() const { return m_contents ? m_contents->count_children() : 0; }

gui_row_col* gui_tabview::get_tab_bar_row(int tab) const
{
	// Null for an index outside the rows, such as -1 when no tab is active, and equally for a tab
	// without a button provider.
	return tab >= 0 && tab < (int)m_tab_bar_rows.size() ? m_tab_bar_rows[tab] : nullptr;
}

void gui_tabview::set_button_opacity(float opacity) { m_buttons_packer->set_opacity(opacity); }

void gui_tabview::set_button_left_inset(int inset)
{
	m_left_inset = inset;
	m_button_row->set_padding(inset, 4, 8, 4, 8);
	m_button_row->inval_repack(gui_repack_min_width | gui_repack_min_height);
}

// Starts from nothing each time, because button ids and ring bindings have the tab's position
// built in.
void gui_tabview::rebuild_bar()
{
	for (gui_basic_button* b : m_tab_buttons)
		delete b;
	m_tab_buttons.clear();
	// Tabs without a provider left null entries here, which delete ignores.
	for (gui_row_col* r : m_tab_bar_rows)
		delete r;
	m_tab_bar_rows.clear();
	gui_widget_controller* owner = get_owning_controller();
	const int n = tab_count();
	for (int i = 0; i < n; ++i)
	{
		const std::string name = m_contents->get_tab_name(i);
		gui_toggle_button* b;
		if (m_icon_tabs)
		{
			b = new gui_toggle_button(m_button_row, "button_toggle_minor_disableable.png", "focus_res_minor.png",
				k_first_tab_id + i, true, true, this, m_second_style, 0);
			b->set_all_icon(m_contents->get_tab_icon(i), 1, 0, (colr_enum)51);
			b->set_width_minima(20, 8);
			b->set_icon_align(1);
			b->set_icon_keep_aspect_ratio(1);
			b->set_help_tip(name);
		}
		else
		{
			b = new gui_toggle_button(m_button_row, "button_toggle_transparent_tertiary.png", "focus_res_tertiary.png",
				k_first_tab_id + i, false, true, this, m_second_style, 0);
			set_tab_label(b, name, m_first_style);
			b->set_label_align(1);
			b->set_width_minima(0, 8);
			if (owner)
			{
				// The binding belongs to the owning controller and can outlive this view, so the
				// getter holds a weak pointer and answers false once the view is gone.
				std::weak_ptr<const gui_tabview*> alive = m_alive;
				// A bool binding is a predicate provider.
				auto* on = static_cast<predicate_binding_provider*>(owner->bind_bool([alive, i]() {
					std::shared_ptr<const gui_tabview*> view = alive.lock();
					return view && (*view)->m_contents->get_active_index() == i;
				}));
				// The last frame of the tab image rings the selected tab.
				auto* ring = new gui_decorator_focus_ring(b, m_tab_image, on);
				// For an image of 3 frames the bounds are 0, 2, 1, 3.
				ring->set_tex_bounds(0, m_frame_count - 1, 1, m_frame_count);
				b->add_decorator(ring);
			}
		}
		m_tab_buttons.push_back(b);
		gui_row_col* row = nullptr;
		if (gui_tab_bar_provider* p = m_contents->get_tab_button_provider(i))
		{
			row = new gui_row_col(m_buttons_packer, gui_orient_horizontal, gui_row_col::fill_spare, gui_rc_left,
				gui_rc_bottom, "Tab buttons");
			row->set_padding(8, 4, 0, 4, 8);
			// All rows exist from the start and only the active tab's is visible; draw switches
			// them later.
			row->set_opacity(i == m_contents->get_active_index() ? 1.0f : 0.0f);
			for (const gui_tab_bar_provider::tab_bar_button& e : p->get_tab_bar_buttons())
			{
				gui_basic_button* eb;
				if (e.is_toggle)
					eb = new gui_toggle_button(row, "button_toggle_minor_disableable.png", "focus_res_minor.png", e.id,
						true, true, e.controls, m_second_style, 0);
				else
					eb = new gui_action_button(row, "button_minor_disableable.png", "focus_res_minor.png", e.id, true,
						true, e.command, m_second_style, 0, false, 0);
				style_bar_button(eb, e.label, e.icon, m_icon_tabs, m_first_style);
			}
		}
		// Null is stored as well, so that a row's index stays equal to its tab's.
		m_tab_bar_rows.push_back(row);
	}
	m_built_tab_count = n;
	// The new rows may differ for the same active tab: the next draw sets the separator again, or
	// it would keep showing (or hiding) for the old rows.
	m_last_drawn_index = -1;
}

void gui_tabview::repack()
{
	// Tabs arrive after construction, so the bar is first built here, before the bounds are handed
	// down to the children.
	if (tab_count() != m_built_tab_count)
		rebuild_bar();
	int b[4];
	get_bounds(b);
	for (int i = 0; i < count_children(); ++i)
		get_nth_child(i)->set_bounds(b);
}

void gui_tabview::draw(OGL_draw_context*, const int*, const int*)
{
	const int active = m_contents->get_active_index();
	// Opacities are touched only when the active index has changed since they were last set.
	if (active == m_last_drawn_index)
		return;
	for (int i = 0; i < (int)m_tab_bar_rows.size(); ++i)
		if (m_tab_bar_rows[i])
			m_tab_bar_rows[i]->set_opacity(i == active ? 1.0f : 0.0f);
	m_vertical_separator->set_opacity(get_tab_bar_row(active) ? 1.0f : 0.0f);
	m_last_drawn_index = active;
}

void gui_tabview::minimum_width(int& out) { m_contents->get_minimum_width(out); }

void gui_tabview::minimum_height(int width, int& out) { m_contents->get_minimum_height(width, out); }

void gui_tabview::btn_command_received(int id)
{
	// Undoes the numbering of rebuild_bar: the button with id k_first_tab_id + 2 selects child 2.
	// Other ids fall outside the range and are ignored.
	const int i = id - k_first_tab_id;
	if (i >= 0 && i < tab_count() && m_contents->tab_is_enabled(i))
		m_contents->set_active_tab_index(i);
}

bool gui_tabview::is_cmnd_btn_enabled(int id)
{
	const int i = id - k_first_tab_id;
	if (i >= 0 && i < tab_count())
		return m_contents->tab_is_enabled(i);
	// Ids that are not tab buttons are not restricted here.
	return true;
}

float gui_tabview::get_control_value(int id)
{
	const int i = id - k_first_tab_id;
	// Tab buttons act as a radio group: only the active index reads 1, and every other tab reads
	// 0.
	if (i >= 0 && i < tab_count() && i != m_contents->get_active_index())
		return 0.0f;
	return 1.0f;
}

// The new value is ignored, so pressing the active tab's toggle selects it again instead of
// switching it off.
void gui_tabview::set_control_value(int id, float) { btn_command_received(id); }
