/*
 * Turns a tree reached through registered callbacks into the rows of a two-column table, with
 * buttons to add, delete, copy and reorder items. The model keeps a flat list of the open part of
 * the tree; a structural edit goes through the parent's callbacks between a before and an after
 * postcard, then rebuild_cache() walks the tree again and settles the selection. Handlers have to
 * be registered before the first walk, as an item of unknown type is left out with everything
 * below it.
 */
#include "core/GUI/gui_dev_hierarchy.h"

#include <algorithm>
#include <cstdio>
#include <typeinfo>

#include "core/GUI/v11_ui_builder.h"
#include "core/GUI/gui_table_dynamic.h"
#include "core/GUI/gui_table_policy.h"
#include "core/GUI/gui_widget.h"
#include "core/ui/yqlm_vk.h"

namespace {
const fieldinfo_t k_hierarchy_no_fields[1] = {};
} // namespace

// Handlers are looked up and selections compared by the address of these objects, so a copy with
// equal contents would count as a different type.
const typeinfo_t __gui_ui_editor_info = {"gui_ui_editor", 0, 0, k_hierarchy_no_fields, 0, nullptr};
const typeinfo_t __gui_widget_info = {"gui_widget", sizeof(gui_widget), 0, k_hierarchy_no_fields, 0, nullptr};

// ---- the model ----

gui_hierarchy_contents::gui_hierarchy_contents(void* root, const typeinfo_t* root_type, long selection_message,
	const UTL_postcard& before, const UTL_postcard& after, const UTL_postcard& after_big_change)
	: m_root(root), m_root_type(root_type), m_selection_message(selection_message), m_before(before), m_after(after),
	  m_after_big_change(after_big_change)
{
	// The root gets no row, so no click could open it; left closed, the first walk would end there
	// with an empty list.
	m_disclosure[root] = 1;
}

void gui_hierarchy_contents::register_type(const typeinfo_t* type, const gui_hierarchy_cbs& cbs, void* ref)
{
	m_handlers[type] = type_handler_t{cbs, ref};
}

const gui_hierarchy_contents::type_handler_t* gui_hierarchy_contents::get_handler(const typeinfo_t* type) const
{
	auto it = m_handlers.find(type);
	return it == m_handlers.end() ? nullptr : &it->second;
}

// Appends the open part of the tree in pre-order, parents before children. The root comes in at
// level -1 and gets no row; its children are at level 0.
void gui_hierarchy_contents::visit(void* item, const typeinfo_t* type, const std::string& name, int level)
{
	const type_handler_t* h = get_handler(type);
	if (!h)
		return;
	if (level >= 0)
		m_rows.push_back({name, item, type, level});
	if (!h->cbs.child_count)
		return;
	auto [it, fresh] = m_disclosure.try_emplace(item, 0);
	if (!it->second)
		return;
	const int n = h->cbs.child_count(item, h->ref);
	for (int i = 0; i < n; ++i)
	{
		std::string child_name = h->cbs.child_name(item, i, h->ref);
		void* child = h->cbs.child(item, i, h->ref);
		const typeinfo_t* child_type = h->cbs.child_type(item, i, h->ref);
		visit(child, child_type, child_name, level + 1);
	}
}

// Const twin of visit() that collects items only; an item without a disclosure entry counts as
// closed instead of getting one. The two must change together, or rows_stale() would keep
// reporting a difference.
void gui_hierarchy_contents::visit_items(void* item, const typeinfo_t* type, int level, std::vector<void*>& out) const
{
	const type_handler_t* h = get_handler(type);
	if (!h)
		return;
	if (level >= 0)
		out.push_back(item);
	if (!h->cbs.child_count)
		return;
	auto it = m_disclosure.find(item);
	if (it == m_disclosure.end() || !it->second)
		return;
	const int n = h->cbs.child_count(item, h->ref);
	for (int i = 0; i < n; ++i)
		visit_items(h->cbs.child(item, i, h->ref), h->cbs.child_type(item, i, h->ref), level + 1, out);
}

bool gui_hierarchy_contents::rows_stale() const
{
	std::vector<void*> now;
	visit_items(m_root, m_root_type, -1, now);
	if (now.size() != m_rows.size())
		return true;
	// m_rows is stored in reverse: with three rows, now[0] is compared with m_rows[2]. A changed
	// name alone does not make the rows stale.
	for (size_t i = 0; i < now.size(); ++i)
		if (m_rows[m_rows.size() - 1 - i].item != now[i])
			return true;
	return false;
}

void gui_hierarchy_contents::broadcast_selection()
{
	m_message_pair = {m_selected, m_selected_type};
	BroadcastMessage(m_selection_message, (long)&m_message_pair);
}

void gui_hierarchy_contents::rebuild_cache()
{
	m_rows.clear();
	visit(m_root, m_root_type, "", -1);
	// A with children B and C is walked as A, B, C and stored as C, B, A. get_parent_for_item()
	// and rows_stale() rely on a parent having a higher index than its children.
	std::reverse(m_rows.begin(), m_rows.end());
	const bool kept = m_selected && std::any_of(m_rows.begin(), m_rows.end(),
										[this](const hierarchy_item_t& r) { return r.item == m_selected; });
	if (kept)
	{
		notify_row_col_count_changed();
		// Sent again although the selection is the same, because listeners refresh on it: the GUI
		// editor makes a new property panel.
		broadcast_selection();
		return;
	}
	if (m_selected)
	{
		m_selected = nullptr;
		m_selected_type = nullptr;
		broadcast_selection();
	}
	notify_row_col_count_changed();
}

void gui_hierarchy_contents::get_nth_cell(int col, int row, pnl_cell_content& out) const
{
	out.reset();
	if (row < 0 || row >= (int)m_rows.size())
		return;
	const hierarchy_item_t& r = m_rows[row];
	out.selected = r.item == m_selected ? 1 : 0;
	const type_handler_t* h = get_handler(r.type);
	if (!h)
		return;
	if (col == 0)
	{
		if (h->cbs.visibility)
		{
			out.type = 8;
			out.int_value = h->cbs.visibility(r.item, h->ref);
			out.editable = 1;
		}
		return;
	}
	out.type = 1;
	out.text = r.name;
	out.editable = h->cbs.rename ? 1 : 0;
	// 5 for a leaf type, 2 for open, 4 for closed. The callback decides, not the count, so a
	// widget that has no children at present still gets 2 or 4.
	if (!h->cbs.child_count)
		out.disclosure = 5;
	else
	{
		auto it = m_disclosure.find(r.item);
		out.disclosure = it != m_disclosure.end() && it->second ? 2 : 4;
	}
	out.indent_level = r.level;
}

void gui_hierarchy_contents::set_nth_cell(int col, int row, const pnl_cell_content& cell)
{
	if (row < 0 || row >= (int)m_rows.size())
		return;
	const hierarchy_item_t r = m_rows[row];
	const type_handler_t* h = get_handler(r.type);
	if (!h)
		return;
	if (col == 1 && h->cbs.rename)
	{
		m_before.send();
		h->cbs.rename(r.item, cell.text, h->ref);
		m_after.send();
		// Row names are cached, so a rename needs a rebuild; visibility is read afresh in
		// get_nth_cell().
		rebuild_cache();
	}
	else if (col == 0 && h->cbs.toggle_visibility)
	{
		m_before.send();
		h->cbs.toggle_visibility(r.item, WIN_has_optionkey() ? 1 : 0, h->ref);
		m_after.send();
	}
}

void gui_hierarchy_contents::select(void* item, const typeinfo_t* type)
{
	if (item == m_selected)
		return;
	m_selected = item;
	m_selected_type = type;
	broadcast_selection();
}

void gui_hierarchy_contents::select_cell(int, int row, int)
{
	if (row < 0 || row >= (int)m_rows.size())
		return;
	select(m_rows[row].item, m_rows[row].type);
}

void gui_hierarchy_contents::set_selection(const typeinfo_t* type, void* item)
{
	select(item, type);
	reveal_selection();
}

void gui_hierarchy_contents::disclose_cell(int, int row)
{
	if (row < 0 || row >= (int)m_rows.size())
		return;
	// Closing a branch that holds the selection also clears the selection, as rebuild_cache() no
	// longer finds its row.
	int& open = m_disclosure[m_rows[row].item];
	open = open ? 0 : 1;
	rebuild_cache();
}

void gui_hierarchy_contents::disclose(void* item)
{
	m_disclosure[item] = 1;
	rebuild_cache();
}

void gui_hierarchy_contents::get_row_col_of_selection(int& row, int& col) const
{
	col = 1;
	row = -1;
	for (int i = 0; i < (int)m_rows.size(); ++i)
		if (m_selected && m_rows[i].item == m_selected)
			row = i;
}

// Rows between an item and its parent are at the item's level or deeper, so the first row one
// level up is the parent. With B and C under A and D under C, the rows are D, C, B, A: B at index
// 2 finds A at 3. The result -1 stands both for a level 0 item and for one without a row.
int gui_hierarchy_contents::get_parent_for_item(void* item) const
{
	auto it = std::find_if(m_rows.begin(), m_rows.end(), [item](const hierarchy_item_t& r) { return r.item == item; });
	if (it == m_rows.end() || it->level == 0)
		return -1;
	for (auto p = it + 1; p != m_rows.end(); ++p)
		if (p->level == it->level - 1)
			return (int)(p - m_rows.begin());
	return -1;
}

int gui_hierarchy_contents::get_index_for_item(const type_handler_t* h, void* parent, void* item) const
{
	if (!h || !h->cbs.child_count || !h->cbs.child)
		return -1;
	const int n = h->cbs.child_count(parent, h->ref);
	for (int i = 0; i < n; ++i)
		if (h->cbs.child(parent, i, h->ref) == item)
			return i;
	return -1;
}

gui_hierarchy_contents::parent_info gui_hierarchy_contents::parent_of_selection() const
{
	const int row = get_parent_for_item(m_selected);
	// Without a parent row the item is taken to hang off the hidden root; get_index_for_item()
	// then settles whether it does.
	parent_info p{m_root, m_root_type, nullptr};
	if (row >= 0)
		p = {m_rows[row].item, m_rows[row].type, nullptr};
	p.handler = get_handler(p.type);
	return p;
}

// ---- editing ----

bool gui_hierarchy_contents::can_add_now()
{
	void* parent = m_selected ? m_selected : m_root;
	const type_handler_t* h = get_handler(m_selected ? m_selected_type : m_root_type);
	if (!h || !h->cbs.child_count || !h->cbs.insert || !h->cbs.child_type)
		return false;
	// insert() and remove() have two modes: given a flag pointer they are asked whether the step
	// is possible, given null they carry it out. The first mode must leave the tree alone, as
	// button states are queried this way.
	int flag = 0;
	h->cbs.insert(parent, h->cbs.child_count(parent, h->ref), h->ref, &flag);
	return flag != 0;
}

void gui_hierarchy_contents::do_add_now()
{
	void* parent = m_selected ? m_selected : m_root;
	const type_handler_t* h = get_handler(m_selected ? m_selected_type : m_root_type);
	if (!h || !h->cbs.child_count || !h->cbs.insert || !h->cbs.child_type)
		return;
	// Taken before the insert: with three children n is 3, the index to insert at and afterwards
	// the index whose type is asked for.
	const int n = h->cbs.child_count(parent, h->ref);
	m_before.send();
	void* fresh = h->cbs.insert(parent, n, h->ref, nullptr);
	m_after.send();
	select(fresh, h->cbs.child_type(parent, n, h->ref));
	rebuild_cache();
}

// Finds the selection's parent and its index there, provided the parent's callbacks offer the
// operation. Callers take a negative index as nothing to do. An index found by
// get_index_for_item() also proves that child_count and child are set.
gui_hierarchy_contents::selection_slot gui_hierarchy_contents::slot_of_selection(
	bool (*offers)(const gui_hierarchy_cbs&)) const
{
	selection_slot s{};
	if (!m_selected)
		return s;
	s.parent = parent_of_selection();
	if (!s.parent.handler || !offers(s.parent.handler->cbs))
		return s;
	s.index = get_index_for_item(s.parent.handler, s.parent.item, m_selected);
	return s;
}

namespace {

bool hierarchy_offers_remove(const gui_hierarchy_cbs& c) { return bool(c.remove); }
bool hierarchy_offers_dupe(const gui_hierarchy_cbs& c) { return c.insert && c.child_type; }
bool hierarchy_offers_swap(const gui_hierarchy_cbs& c) { return bool(c.swap); }

} // namespace

bool gui_hierarchy_contents::can_delete_now()
{
	const selection_slot s = slot_of_selection(hierarchy_offers_remove);
	if (s.index < 0)
		return false;
	int flag = 0;
	s.parent.handler->cbs.remove(s.parent.item, s.index, s.parent.handler->ref, &flag);
	return flag != 0;
}

void gui_hierarchy_contents::do_delete_now()
{
	const selection_slot s = slot_of_selection(hierarchy_offers_remove);
	if (s.index < 0)
		return;
	m_before.send();
	s.parent.handler->cbs.remove(s.parent.item, s.index, s.parent.handler->ref, nullptr);
	m_after.send();
	// The selection can already be gone here if handling the postcards cleared it; then there is
	// nothing more to announce.
	if (m_selected)
	{
		m_selected = nullptr;
		m_selected_type = nullptr;
		broadcast_selection();
	}
	rebuild_cache();
}

bool gui_hierarchy_contents::can_dupe_now()
{
	const selection_slot s = slot_of_selection(hierarchy_offers_dupe);
	if (s.index < 0)
		return false;
	int flag = 0;
	s.parent.handler->cbs.insert(s.parent.item, s.index, s.parent.handler->ref, &flag);
	return flag != 0;
}

void gui_hierarchy_contents::do_dupe_now()
{
	const selection_slot s = slot_of_selection(hierarchy_offers_dupe);
	if (s.index < 0)
		return;
	const parent_info& p = s.parent;
	const int n = p.handler->cbs.child_count(p.item, p.handler->ref);
	m_before.send();
	// The same callback as in do_add_now(), but given the index of an existing child instead of
	// the count, which is what sets a copy apart from a new item.
	void* fresh = p.handler->cbs.insert(p.item, s.index, p.handler->ref, nullptr);
	m_after.send();
	// The copy ends up last: its type is asked at the count before it was made.
	select(fresh, p.handler->cbs.child_type(p.item, n, p.handler->ref));
	rebuild_cache();
}

bool gui_hierarchy_contents::can_up_now()
{
	return slot_of_selection(hierarchy_offers_swap).index > 0;
}

void gui_hierarchy_contents::do_up_now()
{
	const selection_slot s = slot_of_selection(hierarchy_offers_swap);
	if (s.index <= 0)
		return;
	swap_selection(s.parent, s.index - 1, s.index, s.index - 1);
}

bool gui_hierarchy_contents::has_next(const selection_slot& s)
{
	// The index is tested first, since the handler can be null when that test fails. Of three
	// children, index 1 has a next one (1 < 2) and index 2 has not.
	return s.index >= 0 && s.index < s.parent.handler->cbs.child_count(s.parent.item, s.parent.handler->ref) - 1;
}

bool gui_hierarchy_contents::can_down_now()
{
	return has_next(slot_of_selection(hierarchy_offers_swap));
}

void gui_hierarchy_contents::do_down_now()
{
	const selection_slot s = slot_of_selection(hierarchy_offers_swap);
	if (has_next(s))
		swap_selection(s.parent, s.index, s.index + 1, s.index + 1);
}

void gui_hierarchy_contents::swap_selection(const parent_info& p, int a, int b, int selected)
{
	m_before.send();
	p.handler->cbs.swap(p.item, a, b, p.handler->ref);
	m_after.send();
	// Rebuilt before select() so that the selection follows the move: if the callback exchanged
	// pointers, select() finds the same item and returns early; if it exchanged contents in place,
	// the item at the new index gets selected.
	rebuild_cache();
	select(p.handler->cbs.child(p.item, selected, p.handler->ref), p.handler->cbs.child_type(p.item, selected, p.handler->ref));
}

// ---- the controller ----

gui_hierarchy_controller_internal::gui_hierarchy_controller_internal(gui_hierarchy_setup_fn setup, void* setup_data,
	void* root, const typeinfo_t* root_type, UTL_listener* listener, long selection_message,
	UTL_broadcaster* broadcaster, const UTL_postcard& before, const UTL_postcard& after,
	const UTL_postcard& after_big_change)
	: gui_layout_widget_controller("hierarchy"),
	  m_contents(root, root_type, selection_message, before, after, after_big_change), m_before(before),
	  m_after(after), m_after_big_change(after_big_change)
{
	// Types first, since the walk needs their handlers. The listener is added after the walk and
	// so gets no selection message from this first build.
	if (setup)
		setup(&m_contents, setup_data);
	m_contents.rebuild_cache();
	if (listener)
		m_contents.AddListener(listener);
	if (broadcaster)
		broadcaster->AddListener(this);

	v11_ui_builder b(this, false);
	b.START_packer("gui_hierarchy_controller outer packer");
	b.pack_bottom();
	b.START_row(gui_rc_left, (gui_row_col_align_v_t)2, "btns");
	b.PROP_row_col_set_padding(0, 0, 0, 8, 8);
	// The ids are the cases of btn_command_received() and is_cmnd_btn_enabled(), and are not in
	// display order.
	static const struct
	{
		const char* icon;
		int id;
	} k_buttons[] = {{"particle_editor/plus.png", 2}, {"particle_editor/minus.png", 1},
		{"particle_editor/dupe.png", 3}, {"particle_editor/up.png", 4}, {"particle_editor/down.png", 5}};
	for (const auto& btn : k_buttons)
		b.ADD_icon_button(btn.icon, btn.id, false, true);
	b.END_row();
	b.pack_fill();
	b.ADD_wc_placeholder(6);
	b.END_packer();
	b.finish();

	m_table = new scrolling_table("Hierarchy", &m_contents, false, false, (colr_enum)30, gui_table_drawing_policy(0));
	m_table->set_column_width(0, 25.0f, 0.0f);
	m_table->set_column_width(1, 120.0f, 1.0f);
	add_sub_widget_controller(6, m_table);
}

gui_hierarchy_controller_internal::~gui_hierarchy_controller_internal()
{
	// The table goes while its model still exists.
	if (m_table)
	{
		// m_contents is destroyed before the base class, so leaving the table to the base would be
		// too late. It leaves its slot before the delete so that no deleted controller stays
		// registered.
		remove_sub_widget_controller(6, m_table);
		delete m_table;
		m_table = nullptr;
	}
}

void gui_hierarchy_controller_internal::btn_command_received(int id)
{
	switch (id)
	{
	case 1: m_contents.do_delete_now(); break;
	case 2: m_contents.do_add_now(); break;
	case 3: m_contents.do_dupe_now(); break;
	case 4: m_contents.do_up_now(); break;
	case 5: m_contents.do_down_now(); break;
	default: break;
	}
}

bool gui_hierarchy_controller_internal::is_cmnd_btn_enabled(int id)
{
	switch (id)
	{
	case 1: return m_contents.can_delete_now();
	case 2: return m_contents.can_add_now();
	case 3: return m_contents.can_dupe_now();
	case 4: return m_contents.can_up_now();
	case 5: return m_contents.can_down_now();
	default: return true;
	}
}

gui_hierarchy_editor_t gui_make_hierarchy_editor(gui_hierarchy_setup_fn setup, void* setup_data, void* root,
	const typeinfo_t* root_type, UTL_listener* listener, long selection_message, UTL_broadcaster* broadcaster,
	const UTL_postcard& before, const UTL_postcard& after, const UTL_postcard& after_big_change)
{
	auto* c = new gui_hierarchy_controller_internal(setup, setup_data, root, root_type, listener, selection_message,
		broadcaster, before, after, after_big_change);
	// The second pointer leads into the controller and is valid only as long as the controller
	// lives.
	return {c, &c->contents()};
}

// ---- widget trees ----

std::string gui_hierarchy_widget_name(gui_widget* w)
{
	std::string name = w->debug_name();
	if (!name.empty())
		return name;
	char buf[512];
	snprintf(buf, sizeof buf, "Widget class %s:%d-%p %s", typeid(*w).name(), w->get_id(), (void*)w,
		w->get_text().c_str());
	return buf;
}

namespace {

// The editor acts as a root with exactly one child, the edited widget, which is found through ref;
// item and index are ignored.
int hier_editor_count(void*, void*) { return 1; }
std::string hier_editor_name(void*, int, void* ref) { return gui_hierarchy_widget_name(gui_ui_editor_edited_root(ref)); }
void* hier_editor_child(void*, int, void* ref) { return gui_ui_editor_edited_root(ref); }
const typeinfo_t* hier_widget_type(void*, int, void*) { return &__gui_widget_info; }

int hier_widget_count(void* item, void*) { return static_cast<gui_widget*>(item)->count_children(); }
std::string hier_widget_name(void* item, int i, void*)
{
	return gui_hierarchy_widget_name(static_cast<gui_widget*>(item)->get_nth_child(i));
}
void* hier_widget_child(void* item, int i, void*)
{
	auto* w = static_cast<gui_widget*>(item);
	return i >= 0 && i < w->count_children() ? w->get_nth_child(i) : nullptr;
}
int hier_widget_visibility(void* item, void*) { return static_cast<gui_widget*>(item)->get_opacity() < 0.5f ? 1 : 0; }
void hier_widget_toggle(void* item, int, void*)
{
	auto* w = static_cast<gui_widget*>(item);
	// The earlier opacity is not kept: 0.8 goes to 0, and the next toggle gives 1.
	w->set_opacity(w->get_opacity() > 0.5f ? 0.0f : 1.0f);
}

} // namespace

// insert, remove, swap and rename are left unset, so for widget trees the queries behind the five
// buttons answer no and names are not editable; visibility is the one thing the rows can change.
void setup_gui_hierarchy(gui_hierarchy_table_interface* table, void* editor)
{
	gui_hierarchy_cbs ed;
	ed.child_count = hier_editor_count;
	ed.child_name = hier_editor_name;
	ed.child = hier_editor_child;
	ed.child_type = hier_widget_type;
	table->register_type(&__gui_ui_editor_info, ed, editor);

	gui_hierarchy_cbs w;
	w.child_count = hier_widget_count;
	w.child_name = hier_widget_name;
	w.child = hier_widget_child;
	w.child_type = hier_widget_type;
	w.visibility = hier_widget_visibility;
	w.toggle_visibility = hier_widget_toggle;
	table->register_type(&__gui_widget_info, w, editor);
}
