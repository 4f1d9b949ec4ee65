/*
 * Builds a widget tree from a flat sequence of calls. START_ calls push a container on a stack,
 * ADD_ calls create widgets under the open container, and PROP_ calls adjust the widget made last
 * or the open container. A segmented control differs: its segments are collected first and turned
 * into buttons when it ends. By default the controller supplies the widgets with values, texts and
 * commands. finish() hands the tree to the controller, joins sub-controllers to their placeholders
 * and frees stray top-level widgets; the destructor runs it if the caller has not.
 */
#include "core/GUI/gui_builder.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "core/GUI/gui_bindings.h"
#include "core/GUI/gui_buttons.h"
#include "core/GUI/gui_click_barrier_container.h"
#include "core/GUI/gui_clipping_container.h"
#include "core/GUI/gui_decorator.h"
#include "core/GUI/gui_disclosure.h"
#include "core/GUI/gui_focus_map.h"
#include "core/GUI/gui_grid.h"
#include "core/GUI/gui_image.h"
#include "core/GUI/gui_ladder.h"
#include "core/GUI/gui_number_widget.h"
#include "core/GUI/gui_layering_widget.h"
#include "core/GUI/gui_packer.h"
#include "core/GUI/gui_placard.h"
#include "core/GUI/gui_scroller.h"
#include "core/GUI/gui_sliders.h"
#include "core/GUI/gui_splitter.h"
#include "core/GUI/gui_squisher.h"
#include "core/GUI/gui_switcher.h"
#include "core/GUI/gui_tab_view.h"
#include "core/GUI/gui_wc_placeholder.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/types/assert.h"
#include "core/types/hl_string.h"

namespace {

constexpr const char* k_std_push_skin = "dg_pushbutton.png";
constexpr const char* k_std_checkbox_skin = "dg_checkbox.png";
// Both tables hold one picture index per button phase, in button_state_t order. The indices stay
// within 0 to 5, which fits the 6 passed to reset_image_stack; a new entry has to respect that
// range. The tables differ in their second and third entries only.
constexpr int k_std_push_pics[k_button_phases] = {2, 3, 4, 5, 0, 1, 0};
constexpr int k_std_check_pics[k_button_phases] = {2, 4, 3, 5, 0, 1, 0};

// The push button's label: font 0 in colour 75.
gui_font_style_info std_push_label_style() { return gui_font_style_info(0, 75, 75); }

// The caller-skinned radio button's label: font 5, colours 51 and 22, underlay colours 75.
gui_font_style_info radio_label_style()
{
	gui_font_style_info s(5, 51, 22);
	s.underlay_color1 = s.underlay_color2 = 75;
	return s;
}

// Writes the same text to every phase without naming a colour. A caller that wants a different
// colour in one phase must set that phase afterwards, because this loop overwrites all of them.
void set_all_labels(gui_basic_button* b, const std::string& label)
{
	for (int p = 0; p < k_button_phases; ++p)
		b->set_phase_label(button_state_t(p), label);
}

} // namespace

// Named, not file-local: the placard below derives from it and keeps its plain name in tree dumps.
namespace gui_builder_parts {
// Holds the label placard's text; a base listed first, so it is made before the placard and
// outlives it.
struct placard_label_text
{
	explicit placard_label_text(const std::string& t) : text(t) {}
	gui_simple_text_provider text;
};
} // namespace gui_builder_parts

// A placard that owns the provider of its fixed text.
class gui_builder_label_placard : private gui_builder_parts::placard_label_text, public gui_placard
{
public:
	gui_builder_label_placard(const std::string& t, gui_widget* parent)
		: placard_label_text(t), gui_placard(0, &text, "", gui_bkgnd_flood, parent, font_from_enum(0))
	{
	}
};

// Chooses the double-size art when the scale is 2 or very near it. Any other scale, such as 1.5 or
// 3, keeps the plain name, and so does an empty name. At scale 2, dg_checkbox.png becomes
// dg_checkbox2x.png.
std::string gui_scale_res_path(const std::string& name, float scale)
{
	if (name.empty())
		return name;
	const double s = scale;
	// Closeness is relative, not absolute. A scale of 2.04 gives 0.04 / 4.04 = 0.0099 and counts
	// as two; 1.96 gives 0.04 / 3.96 = 0.0101 and does not.
	const bool is_two = s == 2.0 || (s != 0.0 && std::fabs(s - 2.0) / (std::fabs(s) + 2.0) < 0.01);
	if (!is_two)
		return name;
	// The dot is written back in the join below, which relies on split_extension leaving it out of
	// both parts.
	std::string base, extension;
	split_extension(name, base, extension);
	return base + "2x." + extension;
}

// The limit is exclusive: a height of exactly 16 still gets the smaller skin, 16.5 the large one.
// A caller with no font passes 0 and so lands on the smaller one too.
const char* gui_std_radio_skin_for_height(float min_aligned_height)
{
	return min_aligned_height > 16.0f ? "dg_radiobutton_large.png" : "dg_radiobutton.png";
}

// ---- life cycle ----

gui_builder::gui_builder(gui_widget_controller* controller, const gui_theme* theme, float ui_scale)
	: m_controller(controller), m_theme(theme), m_ui_scale(ui_scale)
{
}

// Since the build may be completed here, the controller and the sub-controllers given to ADD_wc
// must still be alive when the builder is destroyed, unless finish() has run before.
gui_builder::~gui_builder()
{
	if (!m_finished)
		finish();
}

// Runs once, and the order of its steps matters: the root is installed, then sub-controllers are
// attached, then leftovers are freed. Placeholders are searched for from the controller's root
// widget, so the root has to be in place first. Afterwards push() and leaf() assert, so the tree
// can no longer grow through the builder.
void gui_builder::finish()
{
	YQ_ASSERT_MSG(!m_finished, "gui_builder: finish called twice");
	// Without a controller the tree is not installed anywhere, and the clean-up further down still
	// leaves m_root alone.
	if (m_controller)
		m_controller->set_this_as_my_root_widget(m_root);
	// Only a layout controller can take child controllers. For another kind, or for none at all,
	// the cast gives null and the sub-controllers are not attached.
	auto* layout = dynamic_cast<gui_layout_widget_controller*>(m_controller);
	if (layout && layout->get_root_widget())
		for (const auto& [id, sub] : m_placeholders)
		{
			// A placeholder no longer in the tree leaves its sub-controller with the caller.
			gui_widget* placeholder = layout->get_root_widget()->find_by_id(id);
			// A null sub-controller is skipped as well; its placeholder then stays in the tree
			// with nothing attached.
			if (!placeholder || !sub)
				continue;
			// Attaching the controller and moving its widgets are separate steps. A sub-controller
			// with no root widget is still attached; only the reparenting is left out.
			layout->internal_add_child_widget_controller(sub, true, placeholder);
			if (gui_widget* sub_root = sub->get_root_widget())
				sub_root->set_parent_front(placeholder);
		}
	// Nobody else would ever free them. Only those still without a parent: none of them lies
	// inside another.
	std::vector<gui_widget*> unowned;
	// The list is completed before the first delete, so get_parent() is not called on a widget
	// that went away together with another tree. An orphan that has gained a parent since it was
	// noted belongs to that parent's tree and is left to it.
	for (gui_widget* w : m_orphans)
		if (w != m_root && !w->get_parent())
			unowned.push_back(w);
	m_orphans.clear();
	for (gui_widget* w : unowned)
		delete w;
	// The stack and the last-added pointer may refer to widgets just deleted, so neither may
	// survive this point.
	m_container_stack.clear();
	m_last_added = nullptr;
	m_finished = true;
}

// ---- bookkeeping ----

void gui_builder::note_orphan(gui_widget* w)
{
	// A widget noted twice would be deleted twice in finish().
	if (std::find(m_orphans.begin(), m_orphans.end(), w) == m_orphans.end())
		m_orphans.push_back(w);
}

// Opens a container. outer is the widget that joins the tree and inner the one that receives the
// children; they differ for a scroll controller and a tab view, whose contents live in a separate
// inner widget. The first outer becomes the root. A later container opened at top level does not
// replace it: without a parent it is noted as an orphan, and finish() deletes it unless it has
// been given a parent by then.
void gui_builder::push(gui_widget* outer, gui_widget* inner)
{
	YQ_ASSERT_MSG(!m_finished, "gui_builder: container opened after finish");
	// Has to be read before the push, after which the stack is never empty.
	const bool top_level = m_container_stack.empty();
	m_container_stack.push_back(inner);
	// A PROP_ call that follows a START_ call directly therefore acts on inner, not on outer.
	m_last_added = inner;
	if (!m_root)
		m_root = outer;
	else if (top_level && !outer->get_parent())
		note_orphan(outer);
}

// Closes the innermost container. With the last-added pointer cleared, a PROP_ call for that
// container has to come before its END_; one placed after it, with no new widget in between,
// asserts in last_as().
void gui_builder::pop()
{
	YQ_ASSERT_MSG(!m_container_stack.empty(), "gui_builder: END_ with no open container");
	m_container_stack.pop_back();
	m_last_added = nullptr;
}

// Registers a finished widget as the target of the next PROP_ calls. Inside a container that is
// all, since the widget got its parent when it was made. With no container open the widget becomes
// the root, replacing the earlier one, which is the opposite of what push() does. Two ADD_ calls
// in a row at top level thus leave the second as root and the first as an orphan.
void gui_builder::leaf(gui_widget* w)
{
	YQ_ASSERT_MSG(!m_finished, "gui_builder: widget added after finish");
	m_last_added = w;
	if (m_container_stack.empty())
	{
		// The displaced root is noted for deletion only if nothing owns it. Adding the same widget
		// again must not make it an orphan, hence the comparison with w.
		if (m_root && m_root != w && !m_root->get_parent())
			note_orphan(m_root);
		m_root = w;
		// A caller may add a widget again that an earlier call displaced. As the root now, it must
		// leave the orphan list.
		std::erase(m_orphans, w);
	}
}

// Fetches the target of a PROP_ call: the widget made last, or the container opened last if
// nothing was added to it yet. The cast also accepts classes derived from T, so a button property
// works on toggle and radio buttons alike. op is the name of the calling method and serves the
// assertion text only.
template <class T>
T* gui_builder::last_as(const char* op)
{
	YQ_ASSERT_MSG(m_last_added, "gui_builder: %s with no last-added widget", op);
	T* w = dynamic_cast<T*>(m_last_added);
	// typeid is applied to the object, not the pointer, so the message shows the widget's actual
	// class.
	YQ_ASSERT_MSG(w, "gui_builder: %s on a %s", op, typeid(*m_last_added).name());
	return w;
}

// Fetches the container on top of the stack, whatever has been added to it since. This is the
// difference from last_as(): after START_col and ADD_text, current_as() still gives the column
// while last_as() gives the text. For containers with a separate content area, T has to be the
// class of that area.
template <class T>
T* gui_builder::current_as(const char* op)
{
	YQ_ASSERT_MSG(!m_container_stack.empty(), "gui_builder: %s with no open container", op);
	T* w = dynamic_cast<T*>(m_container_stack.back());
	YQ_ASSERT_MSG(w, "gui_builder: %s on a %s", op, typeid(*m_container_stack.back()).name());
	return w;
}

// This and the next three accessors return the same controller, seen through different base
// classes. With no controller they return null, and the widgets are constructed with that null
// provider.
gui_controls_provider* gui_builder::controls_provider() const { return m_controller; }
gui_text_provider* gui_builder::text_provider() const { return m_controller; }
gui_command_provider* gui_builder::command_provider() const { return m_controller; }
gui_radio_button_provider* gui_builder::radio_provider() const { return m_controller; }
// Without a theme the widgets get an empty focus image name.
std::string gui_builder::focus_res() const { return m_theme ? m_theme->get_focus_res() : std::string(); }

// ---- containers ----

void gui_builder::START_packer(const std::string& name) { START_packer({}, gui_bkgnd_flood, name); }

void gui_builder::START_packer(const std::string& image, bkgnd_mode_t mode, const std::string& name)
{
	push(new gui_packer(res(image), mode, parent(), name));
}

// Common path of the row, column, divider and frame calls. The new container is on top of the
// stack when it returns, which is what allows the callers to fetch it with a static_cast instead
// of a checked one.
void gui_builder::start_row_col(gui_orientation_t o, gui_row_col::fill_t fill, gui_row_col_align_h_t h,
	gui_row_col_align_v_t v, const std::string& name)
{
	push(new gui_row_col(parent(), o, fill, h, v, name));
}

void gui_builder::START_row(gui_row_col_align_h_t h, gui_row_col_align_v_t v, const std::string& name)
{
	start_row_col(gui_orient_horizontal, gui_row_col::fill_spare, h, v, name);
}

void gui_builder::START_col(gui_row_col_align_h_t h, gui_row_col_align_v_t v, const std::string& name)
{
	start_row_col(gui_orient_vertical, gui_row_col::fill_spare, h, v, name);
}

// A divider is a row that always fills horizontally, so only the vertical alignment is left to the
// caller. It uses fill_whole where START_row uses fill_spare, with a fill ratio of 1.
void gui_builder::START_h_div(gui_row_col_align_v_t v, const std::string& name)
{
	start_row_col(gui_orient_horizontal, gui_row_col::fill_whole, gui_rc_h_fill, v, name);
	static_cast<gui_row_col*>(get_current_container())->set_fill_ratio(1.0f);
}

// The vertical counterpart of START_h_div: the vertical fill is fixed and the caller chooses the
// horizontal alignment.
void gui_builder::START_v_div(gui_row_col_align_h_t h, const std::string& name)
{
	start_row_col(gui_orient_vertical, gui_row_col::fill_whole, h, gui_rc_v_fill, name);
	static_cast<gui_row_col*>(get_current_container())->set_fill_ratio(1.0f);
}

void gui_builder::START_frame(gui_row_col_align_h_t h, gui_row_col_align_v_t v, const std::string& name)
{
	START_frame(h, v, 0, 0, 0, 0, 0, name);
}

// A frame is a horizontal row with padding on its four sides and between its children. All five
// paddings are given before scaling.
void gui_builder::START_frame(gui_row_col_align_h_t h, gui_row_col_align_v_t v, int left, int bottom, int right,
	int top, int inner, const std::string& name)
{
	start_row_col(gui_orient_horizontal, gui_row_col::fill_spare, h, v, name);
	auto* row = static_cast<gui_row_col*>(get_current_container());
	// The ratio is raised only for a frame that fills horizontally; with any other alignment the
	// row keeps the ratio it was constructed with.
	if (h == gui_rc_h_fill)
		row->set_fill_ratio(1.0f);
	row->set_padding(scaled(left), scaled(bottom), scaled(right), scaled(top), scaled(inner));
}

void gui_builder::START_aspect_ratio(float ratio) { push(new gui_aspect_ratio_frame(parent(), ratio)); }

void gui_builder::START_gui_positioning_frame(gui_row_col_align_h_t h, gui_row_col_align_v_t v)
{
	push(new gui_positioning_frame(parent(), h, v));
}

// The leading 0 selects the horizontal splitter and the 1 in START_v_splitter the vertical one.
// All three ids are looked up in the controller.
void gui_builder::START_h_splitter(int first_id, int second_id, int split_id)
{
	push(new gui_splitter_widget(0, first_id, second_id, split_id, parent(), m_theme, controls_provider()));
}

void gui_builder::START_v_splitter(int first_id, int second_id, int split_id)
{
	push(new gui_splitter_widget(1, first_id, second_id, split_id, parent(), m_theme, controls_provider()));
}

// The four overloads differ in where the open state and the title come from. Here the state is a
// controller value picked by id and the title is fixed, so the text provider is null.
void gui_builder::START_disclosure(int id, const std::string& title, gui_font_style title_style,
	gui_font_style second_style, const std::string& image, bkgnd_mode_t mode)
{
	push(new gui_disclosure(title, res(image), mode, id, parent(), m_theme, gui_font_style_info(title_style),
		gui_font_style_info(second_style), controls_provider(), nullptr));
}

// The open state comes from the controller by id, and so does the title: the fixed title is empty
// and the text provider is passed in its place.
void gui_builder::START_disclosure(int id, gui_font_style title_style, gui_font_style second_style,
	const std::string& image, bkgnd_mode_t mode)
{
	push(new gui_disclosure({}, res(image), mode, id, parent(), m_theme, gui_font_style_info(title_style),
		gui_font_style_info(second_style), controls_provider(), text_provider()));
}

// The open state comes from a binding and the title is fixed, so neither an id nor the controller
// is involved.
void gui_builder::START_disclosure(bool_2_way_binding_provider* open, const std::string& title,
	gui_font_style title_style, gui_font_style second_style, const std::string& image, bkgnd_mode_t mode)
{
	push(new gui_disclosure(title, res(image), mode, open, parent(), m_theme, gui_font_style_info(title_style),
		gui_font_style_info(second_style)));
}

// The open state comes from the binding; the id is there for the title, which the controller
// supplies as text.
void gui_builder::START_disclosure(int id, bool_2_way_binding_provider* open, gui_font_style title_style,
	gui_font_style second_style, const std::string& image, bkgnd_mode_t mode)
{
	push(new gui_disclosure(res(image), mode, id, open, parent(), m_theme, gui_font_style_info(title_style),
		gui_font_style_info(second_style), text_provider()));
}

// The controller widget goes into the tree, but its content area goes on the stack, so children
// land in the scrolled part. Properties set right after this call, decorators included, also apply
// to the content area. PROP_scroll_controller_max_height depends on this arrangement.
void gui_builder::START_scroll_controller(int h_scroll, int v_scroll, const std::string& image)
{
	auto* sc = new gui_scroll_controller(h_scroll != 0, v_scroll != 0, res(image), parent(), m_theme);
	push(sc, sc->get_content_area());
}

void gui_builder::START_squisher(int id) { push(new gui_squisher(id, parent(), controls_provider())); }

// A binding takes the place of the controller as the provider, so there is no id to pick a value
// by and -1 is passed. Other calls that take a binding do the same.
void gui_builder::START_squisher(abstract_2_way_binding_provider* b) { push(new gui_squisher(-1, parent(), b)); }

// The switcher calls share one widget and differ in its last two flags: both off here, the first
// on for the swipable kind, both on for the navigating kind.
void gui_builder::START_switcher(int id)
{
	push(new gui_switcher(id, controls_provider(), parent(), false, false));
}

void gui_builder::START_switcher(abstract_2_way_binding_provider* b)
{
	push(new gui_switcher(-1, b, parent(), false, false));
}

void gui_builder::START_switcher_swipable(int id)
{
	push(new gui_switcher(id, controls_provider(), parent(), true, false));
}

void gui_builder::START_switcher_navigate(int id)
{
	push(new gui_switcher(id, controls_provider(), parent(), true, true));
}

void gui_builder::START_grid(int columns) { push(new gui_grid(parent(), columns)); }
void gui_builder::START_ladder(bool vertical) { push(new gui_ladder(parent(), vertical)); }
void gui_builder::START_click_barrier() { push(new gui_click_barrier_container(parent())); }
void gui_builder::START_clipper() { push(new gui_clipping_container(parent())); }
// The subgroup and the barrier are the same widget. The barrier has no id and passes false where
// the subgroup passes true.
void gui_builder::START_focus_subgroup(int id) { push(new gui_focus_subgroup(id, parent(), focus_res(), true)); }
void gui_builder::START_focus_barrier() { push(new gui_focus_subgroup(-1, parent(), focus_res(), false)); }
void gui_builder::START_layering() { push(new gui_layering_widget(parent())); }
// The two label styles are equal except for the alpha, which is 0.5 in the first. Children do not
// go into the view itself but into its contents widget, which is what BEGIN_tab and END_tab expect
// on top of the stack.
void gui_builder::START_tabview(const std::string& name, int bar_metric, int* selected_tab, bool icon_tabs)
{
	gui_font_style_info first(5, 51, 22), second(5, 51, 22);
	first.alpha = 0.5f;
	auto* view = new gui_tabview(parent(), res(name), bar_metric, selected_tab, first, second, icon_tabs);
	push(view, view->get_tab_contents());
}

// Opens two containers: the drawer and, inside it, a click barrier that receives the children. The
// stack grows by two, so closing a drawer takes two pops. A property set right after this call
// reaches the barrier, not the drawer.
void gui_builder::START_drawer(int id, gui_drawer_pos_t pos, const std::string& image,
	const UTL_postcard& drag_begin, const UTL_postcard& drag_end)
{
	auto* drawer = new gui_drawer(id, controls_provider(), parent(), pos, res(image), drag_begin, drag_end);
	push(drawer);
	// The parent is the drawer by name. The drawer is already on the stack, so this push is never
	// a top-level one and cannot affect the root or the orphan list.
	push(new gui_click_barrier_container(drawer));
}

void gui_builder::START_drawer(abstract_2_way_binding_provider* b, gui_drawer_pos_t pos, const std::string& image,
	const UTL_postcard& drag_begin, const UTL_postcard& drag_end)
{
	auto* drawer = new gui_drawer(-1, b, parent(), pos, res(image), drag_begin, drag_end);
	push(drawer);
	push(new gui_click_barrier_container(drawer));
}

void gui_builder::START_growl_overlay() { push(new gui_growl_message(parent())); }
void gui_builder::START_mouse_catcher(gui_mouse_catcher_provider* p) { push(new gui_mouse_catcher(p, parent())); }

// Opens a container the caller has made. It is moved under the open container first, because
// push() checks its parent when deciding whether a top-level widget is an orphan.
void gui_builder::BEGIN_custom_container(gui_widget* w)
{
	YQ_ASSERT_MSG(w, "gui_builder: BEGIN_custom_container with no widget");
	w->set_parent(parent());
	push(w);
}

// ---- the current container ----

void gui_builder::pack(gui_enum_t position) { current_as<gui_packer>("pack_")->set_cur_pack_position(position); }

// Acts on the open packer, so it can be called after children have been added. The same holds for
// the other properties in this section.
void gui_builder::PROP_packer_set_padding(int h, int v)
{
	current_as<gui_packer>("PROP_packer_set_padding")->set_padding(scaled(h), scaled(v));
}

void gui_builder::PROP_row_col_set_padding(int left, int bottom, int right, int top, int inner)
{
	current_as<gui_row_col>("PROP_row_col_set_padding")
		->set_padding(scaled(left), scaled(bottom), scaled(right), scaled(top), scaled(inner));
}

void gui_builder::PROP_row_col_set_padding(int left, int bottom, int right, int top)
{
	current_as<gui_row_col>("PROP_row_col_set_padding")
		->set_padding(scaled(left), scaled(bottom), scaled(right), scaled(top));
}

// The value is handed on as given, without passing through scaled(), while both
// PROP_row_col_set_padding overloads scale theirs.
void gui_builder::PROP_row_col_set_inner_padding(int inner)
{
	current_as<gui_row_col>("PROP_row_col_set_inner_padding")->set_inner_padding(inner);
}

// START_h_div and START_v_div set a ratio of 1 themselves; a call here replaces it.
void gui_builder::PROP_row_col_set_fill_ratio(float r)
{
	current_as<gui_row_col>("PROP_row_col_set_fill_ratio")->set_fill_ratio(r);
}

// Any kind of container is accepted, but it is the open container that is resized and not the
// widget added last. To bound a single leaf, it has to be wrapped in a container of its own.
void gui_builder::PROP_widget_set_bounds(int l, int b, int r, int t)
{
	current_as<gui_widget>("PROP_widget_set_bounds")->set_bounds(scaled(l), scaled(b), scaled(r), scaled(t));
}

void gui_builder::split_limits(int a, int b, int c, int d)
{
	current_as<gui_splitter_widget>("split_limits")->set_limits(scaled(a), scaled(b), scaled(c), scaled(d));
}

// Reverses the step made by START_scroll_controller: the stack holds the scroller that is the
// content area, while the height limit belongs to its parent. The call is therefore valid only
// while the scroll controller is the innermost open container, and not from inside a row nested in
// it. The height is not scaled here.
void gui_builder::PROP_scroll_controller_max_height(int h)
{
	gui_scroller* area = current_as<gui_scroller>("PROP_scroll_controller_max_height");
	auto* sc = dynamic_cast<gui_scroll_controller*>(area->get_parent());
	YQ_ASSERT_MSG(sc, "gui_builder: PROP_scroll_controller_max_height outside a scroll controller");
	sc->set_max_height(h);
}

// A tab is not a container on the builder's stack. The contents widget stays on top between
// BEGIN_tab and END_tab, so each container opened within a tab must be closed before END_tab, or
// the cast there fails.
void gui_builder::BEGIN_tab(int id, const std::string& title, const std::string& second_text,
	predicate_binding_provider* predicate, gui_tab_bar_provider* bar_provider)
{
	current_as<gui_tabcontents>("BEGIN_tab")->begin_tab(id, title, second_text, predicate, bar_provider);
}

void gui_builder::END_tab() { current_as<gui_tabcontents>("END_tab")->end_tab(); }

// ---- sub-controller placeholders ----

void gui_builder::ADD_wc(gui_widget_controller* sub)
{
	// The placeholder gets an id of the builder's own and the sub-controller is filed under it.
	// Nothing is attached yet; finish() looks the placeholder up by this id and joins the two. An
	// id changed through PROP_set_id is followed there.
	const int id = m_next_placeholder_id++;
	leaf(new gui_wc_placeholder(id, parent()));
	m_placeholders[id] = sub;
}

// Adds the placeholder alone, under the caller's id. It is not filed with a sub-controller, so
// finish() does nothing for it and the attaching is left to the caller.
void gui_builder::ADD_wc_placeholder(int id) { leaf(new gui_wc_placeholder(id, parent())); }

// ---- texts ----

void gui_builder::ADD_text(int id, gui_font_type font, colr_enum colour)
{
	// The closing false tells the text that it does not own its provider, which here is the
	// controller.
	leaf(new gui_text(id, text_provider(), font, colour, parent(), false));
}

void gui_builder::ADD_text(int id, gui_font_style style)
{
	leaf(new gui_text(id, text_provider(), style, parent(), false));
}

void gui_builder::ADD_text(abstract_2_way_binding_provider* b, gui_font_style style)
{
	leaf(new gui_text(-1, b, style, parent(), false));
}

void gui_builder::ADD_text(abstract_2_way_binding_provider* b, gui_font_type font, colr_enum colour)
{
	leaf(new gui_text(-1, b, font, colour, parent(), false));
}

// A provider is made for this one text, and the closing true passes its ownership to the widget.
// No other pointer to it is kept, so with false nobody would free it.
void gui_builder::ADD_text_static(const std::string& text, gui_font_type font, colr_enum colour)
{
	leaf(new gui_text(-1, new gui_simple_text_provider(text), font, colour, parent(), true));
}

void gui_builder::ADD_text_static(const std::string& text, gui_font_style style)
{
	leaf(new gui_text(-1, new gui_simple_text_provider(text), style, parent(), true));
}

// The field width is scaled but the margin is handed on as given. The spacious flag only swaps the
// background image.
void gui_builder::ADD_edit_text(int id, gui_font_type font, gui_edit_scroll_mode mode, int width, bool live,
	int margin, bool spacious, const std::string& debug_id)
{
	auto* e = new gui_edit_text(id, text_provider(), font_from_enum(font), parent(), live, mode, scaled(width), margin,
		spacious ? "fill_box_text_spacious.png" : "fill_box_text.png", UTL_postcard());
	e->set_debug_identifier(debug_id);
	leaf(e);
}

void gui_builder::ADD_edit_text(abstract_2_way_binding_provider* b, gui_font_type font, gui_edit_scroll_mode mode,
	int width, bool live, int margin, bool spacious, const std::string& debug_id)
{
	auto* e = new gui_edit_text(-1, b, font_from_enum(font), parent(), live, mode, scaled(width), margin,
		spacious ? "fill_box_text_spacious.png" : "fill_box_text.png", UTL_postcard());
	e->set_debug_identifier(debug_id);
	leaf(e);
}

void gui_builder::PROP_text_set_just(just_t j) { last_as<gui_text>("PROP_text_set_just")->m_just = j; }
void gui_builder::PROP_text_set_vert_just(vjust_t j) { last_as<gui_text>("PROP_text_set_vert_just")->m_vjust = j; }

// The field is written directly, so the text does not learn of the change by itself. The repack
// request makes the layout ask for the new minimum size; without it the old size could remain in
// use. The width is not scaled here.
void gui_builder::PROP_text_set_width_minima(int w)
{
	gui_text* t = last_as<gui_text>("PROP_text_set_width_minima");
	t->m_width_minimum = w;
	t->inval_repack(gui_repack_min_width | gui_repack_min_height);
}

// Wrapping affects both directions, since a narrower text needs more lines, and so both minima are
// marked as out of date.
void gui_builder::PROP_text_set_wrapping(bool wrap)
{
	gui_text* t = last_as<gui_text>("PROP_text_set_wrapping");
	t->m_wrapping = wrap;
	t->inval_repack(gui_repack_min_width | gui_repack_min_height);
}

void gui_builder::PROP_edit_text_set_fg_color_inactive(colr_enum c)
{
	last_as<gui_edit_text>("PROP_edit_text_set_fg_color_inactive")->set_inactive_text_color(c);
}

void gui_builder::PROP_edit_text_set_fg_color_active(colr_enum c)
{
	last_as<gui_edit_text>("PROP_edit_text_set_fg_color_active")->set_active_text_color(c);
}

void gui_builder::PROP_edit_text_set_fg_color_highlight(colr_enum c)
{
	last_as<gui_edit_text>("PROP_edit_text_set_fg_color_highlight")->set_text_highlight_foreground_color(c);
}

void gui_builder::PROP_edit_text_set_highlight_color(colr_enum c)
{
	last_as<gui_edit_text>("PROP_edit_text_set_highlight_color")->set_text_highlight_background_color(c);
}

void gui_builder::PROP_edit_text_set_cursor_color(colr_enum c)
{
	last_as<gui_edit_text>("PROP_edit_text_set_cursor_color")->set_cursor_color(c);
}

void gui_builder::PROP_edit_text_set_placeholder(const std::string& text)
{
	last_as<gui_edit_text>("PROP_edit_text_set_placeholder")->set_placeholder_text(text);
}

void gui_builder::PROP_edit_text_set_placeholder_color(colr_enum c)
{
	last_as<gui_edit_text>("PROP_edit_text_set_placeholder_color")->set_placeholder_text_color(c);
}

void gui_builder::PROP_edit_text_set_keyboard_filter(gui_edit_text_key_filter f)
{
	last_as<gui_edit_text>("PROP_edit_text_set_keyboard_filter")->set_keyboard_filter(f);
}

// ---- buttons with the caller's skins ----

void gui_builder::ADD_action_button(const std::string& skin, int command_id, const std::string& label,
	gui_font_type font, colr_enum colour, bool f1, bool f2, gui_aspect_control_t aspect, bool f3,
	gui_command_provider* p)
{
	// A null provider falls back to the controller. The last argument is 0 for an empty label and
	// 1 for any other, while the label itself is set in a separate step below.
	auto* b = new gui_action_button(parent(), res(skin), focus_res(), command_id, f1, f2, p ? p : command_provider(),
		gui_font_style_info(font, colour), aspect, f3, label.empty() ? 0 : 1);
	leaf(b);
	set_all_labels(b, label);
}

void gui_builder::ADD_action_button(const std::string& skin, int command_id, const std::string& label,
	gui_font_style style, bool f1, bool f2, gui_aspect_control_t aspect, bool f3, gui_command_provider* p)
{
	auto* b = new gui_action_button(parent(), res(skin), focus_res(), command_id, f1, f2, p ? p : command_provider(),
		gui_font_style_info(style), aspect, f3, label.empty() ? 0 : 1);
	leaf(b);
	set_all_labels(b, label);
}

void gui_builder::ADD_action_button_dynamic_text(const std::string& skin, int command_id, gui_font_type font,
	colr_enum colour, bool f1, bool f2, gui_aspect_control_t aspect, bool f3, gui_command_provider* p)
{
	// The text is not set here but asked from the controller, so no label is passed. The skin name
	// is handed on as given, without res().
	leaf(new gui_action_button_dynamic_text(parent(), skin, focus_res(), command_id, f1, f2,
		p ? p : command_provider(), text_provider(), gui_font_style_info(font, colour), aspect, f3));
}

void gui_builder::ADD_action_button_dynamic_text(const std::string& skin, int command_id, gui_font_style style,
	bool f1, bool f2, gui_aspect_control_t aspect, bool f3, gui_command_provider* p)
{
	leaf(new gui_action_button_dynamic_text(parent(), skin, focus_res(), command_id, f1, f2,
		p ? p : command_provider(), text_provider(), gui_font_style_info(style), aspect, f3));
}

void gui_builder::ADD_toggle_button(const std::string& skin, int id, const std::string& label, gui_font_type font,
	colr_enum colour, bool f1, bool f2)
{
	// Toggle buttons read and write a controller value by id, where the action buttons send a
	// command to a command provider.
	auto* b = new gui_toggle_button(parent(), res(skin), focus_res(), id, f1, f2, controls_provider(),
		gui_font_style_info(font, colour), label.empty() ? 0 : 1);
	leaf(b);
	set_all_labels(b, label);
}

void gui_builder::ADD_toggle_button(const std::string& skin, int id, const std::string& label, gui_font_style style,
	bool f1, bool f2)
{
	auto* b = new gui_toggle_button(parent(), res(skin), focus_res(), id, f1, f2, controls_provider(),
		gui_font_style_info(style), label.empty() ? 0 : 1);
	leaf(b);
	set_all_labels(b, label);
}

void gui_builder::ADD_momentary_button(const std::string& skin, int id, const std::string& label,
	gui_font_type font, colr_enum colour, bool f1, bool f2)
{
	auto* b = new gui_momentary_button(parent(), res(skin), focus_res(), id, f1, f2, controls_provider(),
		gui_font_style_info(font, colour));
	leaf(b);
	set_all_labels(b, label);
}

void gui_builder::ADD_momentary_button(const std::string& skin, int id, const std::string& label,
	gui_font_style style, bool f1, bool f2)
{
	auto* b = new gui_momentary_button(parent(), res(skin), focus_res(), id, f1, f2, controls_provider(),
		gui_font_style_info(style));
	leaf(b);
	set_all_labels(b, label);
}

void gui_builder::ADD_radio_button(const std::string& skin, int group_id, int id, gui_radio_button_provider* p,
	bool f2, bool f3)
{
	// The provider is used as given, with no fall-back to the controller, unlike the standard
	// radio buttons.
	leaf(new gui_radio_button(parent(), res(skin), focus_res(), group_id, id, true, p, radio_label_style(), f2, f3));
}

void gui_builder::ADD_action_button_with_icon(const std::string& skin, const std::string& icon, just_t icon_just,
	int command_id, const std::string& label, gui_font_style style, bool f1)
{
	auto* b = new gui_action_button(parent(), res(skin), focus_res(), command_id, f1, true, command_provider(),
		gui_font_style_info(style), 0, false, 1);
	leaf(b);
	set_all_labels(b, label);
	// f1 also decides the icon's second argument: 3 when set, 2 otherwise. The pressed phase is
	// set after this call so that its own value is the one that stays.
	b->set_all_icon(res(icon), f1 ? 3 : 2, 0, 51);
	b->set_phase_icon(button_pressed, 1, 51);
	b->set_icon_align(icon_just);
	b->set_icon_keep_aspect_ratio(1);
}

void gui_builder::ADD_action_button_with_icon(const std::string& skin, const std::string& icon, just_t icon_just,
	gui_command_provider* p, const std::string& label, gui_font_style style, bool f1)
{
	// With the caller's own provider there is no command id to choose by, so -1 is passed. Apart
	// from the provider, the button is set up as in the overload above.
	auto* b = new gui_action_button(parent(), res(skin), focus_res(), -1, f1, true, p, gui_font_style_info(style), 0,
		false, 1);
	leaf(b);
	set_all_labels(b, label);
	b->set_all_icon(res(icon), f1 ? 3 : 2, 0, 51);
	b->set_phase_icon(button_pressed, 1, 51);
	b->set_icon_align(icon_just);
	b->set_icon_keep_aspect_ratio(1);
}

void gui_builder::ADD_action_button_dynamic_text_with_icon(const std::string& skin, const std::string& icon,
	just_t icon_just, int command_id, gui_font_style style, bool f1)
{
	// No labels are written, since the controller supplies the text; the icon is set up as for the
	// fixed-label variants.
	auto* b = new gui_action_button_dynamic_text(parent(), res(skin), focus_res(), command_id, f1, true,
		command_provider(), text_provider(), gui_font_style_info(style), 0, false);
	leaf(b);
	b->set_all_icon(res(icon), f1 ? 3 : 2, 0, 51);
	b->set_phase_icon(button_pressed, 1, 51);
	b->set_icon_align(icon_just);
	b->set_icon_keep_aspect_ratio(1);
}

void gui_builder::ADD_swipe_rocker(const std::string& image, int id, int a, int b, bool vertical)
{
	leaf(new gui_swipe_rocker(parent(), res(image), id, a, b, command_provider(), vertical));
}

void gui_builder::ADD_page_control(int id, const std::string& dot, const std::string& track,
	const std::string& position)
{
	// The three image names are handed on as given, without res().
	leaf(new gui_page_control(id, controls_provider(), parent(), dot, track, position));
}

// ---- standard buttons ----

void gui_builder::add_std_push_button(const std::string& skin, int command_id, gui_command_provider* p)
{
	// The skin is used as given, so a caller that wants it resolved calls res() first. The button
	// is left in m_last_added, and callers pick it up from there to finish its label or icon.
	auto* b = new gui_action_button(parent(), skin, focus_res(), command_id, true, true, p, std_push_label_style(), 0,
		false, 1);
	leaf(b);
	b->reset_image_stack(6, k_std_push_pics, 0);
}

void gui_builder::ADD_action_button_std_text(const std::string& label, int command_id)
{
	add_std_push_button(res(k_std_push_skin), command_id, command_provider());
	// The cast needs no check because add_std_push_button has just stored a gui_action_button
	// here.
	auto* b = static_cast<gui_basic_button*>(m_last_added);
	// Fixed: the label decides the width at any scale.
	b->set_width_minima(50, 10);
	set_all_labels(b, label);
	// Has to follow set_all_labels, which writes every phase and would undo the separate colour of
	// the disabled one.
	b->set_phase_label(button_disabled, label, 51);
}

// Shared by the two fixed-label overloads. A binding can be passed as the provider, in which case
// the id is -1.
void gui_builder::add_std_toggle(const std::string& label, int id, gui_controls_provider* p, gui_font_style style)
{
	auto* b = new gui_toggle_button(parent(), res(k_std_checkbox_skin), focus_res(), id, true, false, p,
		gui_font_style_info(style), 0);
	leaf(b);
	b->reset_image_stack(6, k_std_check_pics, 4);
	set_all_labels(b, label);
}

void gui_builder::ADD_toggle_button_std_text(const std::string& label, int id, gui_font_style style)
{
	add_std_toggle(label, id, controls_provider(), style);
}

void gui_builder::ADD_toggle_button_std_text(const std::string& label, abstract_2_way_binding_provider* b,
	gui_font_style style)
{
	add_std_toggle(label, -1, b, style);
}

void gui_builder::ADD_toggle_button_dynamic_text(int id, gui_font_style style)
{
	auto* b = new gui_toggle_button_dynamic_text(parent(), res(k_std_checkbox_skin), focus_res(), id, true, false,
		controls_provider(), text_provider(), gui_font_style_info(style));
	leaf(b);
	b->reset_image_stack(6, k_std_check_pics, 4);
}

void gui_builder::ADD_radio_button_std_text(const std::string& label, int group_id, int id, gui_font_style style,
	const std::string& focus_image)
{
	// The skin follows the font so that the button suits the height of the text beside it. An
	// aligned height of 18 selects the large image and 14 the normal one. A style without a main
	// font counts as height 0 and gets the normal one.
	const gui_font_style_info info(style);
	OGL_font* font = info.get_main_font();
	const char* skin = gui_std_radio_skin_for_height(font ? font->get_minimum_height_for_aligned_text() : 0.0f);
	// The focus image comes from the caller here, where the other standard buttons take it from
	// the theme.
	auto* b =
		new gui_radio_button(parent(), res(skin), focus_image, group_id, id, false, radio_provider(), info, true, false);
	leaf(b);
	b->reset_image_stack(6, k_std_check_pics, 4);
	set_all_labels(b, label);
}

void gui_builder::ADD_action_button_std_icon(const std::string& icon, int command_id)
{
	add_std_push_button(k_std_push_skin, command_id, command_provider());
	auto* b = static_cast<gui_basic_button*>(m_last_added);
	b->set_all_icon(res(icon), 1, 0, 75);
	// The disabled phase gets colour 51 in place of 75, so it has to come after the call that sets
	// the icon in general.
	b->set_phase_icon(button_disabled, 0, 51);
}

void gui_builder::ADD_toggle_button_std_icon(const std::string& icon, int id)
{
	// Combines the push button's skin with the check table, so that the on and off phases show
	// their own pictures from the same image.
	auto* b = new gui_toggle_button(parent(), k_std_push_skin, focus_res(), id, true, true, controls_provider(),
		std_push_label_style(), 1);
	leaf(b);
	b->reset_image_stack(6, k_std_check_pics, 0);
	b->set_all_icon(res(icon), 1, 0, 75);
	// A toggle can be disabled while off or while on. Both phases need the separate colour, or a
	// disabled button that is on would keep the colour of an active one.
	b->set_phase_icon(button_disabled, 0, 51);
	b->set_phase_icon(button_disabled_on, 0, 51);
}

void gui_builder::ADD_radio_button_std_icon(const std::string& icon, int group_id, int id)
{
	auto* b = new gui_radio_button(parent(), k_std_push_skin, focus_res(), group_id, id, true, radio_provider(),
		std_push_label_style(), true, false);
	leaf(b);
	b->reset_image_stack(6, k_std_check_pics, 0);
	b->set_all_icon(res(icon), 1, 0, 75);
	b->set_phase_icon(button_disabled, 0, 51);
	b->set_phase_icon(button_disabled_on, 0, 51);
}

// ---- button properties ----

void gui_builder::PROP_button_set_all_label(const std::string& t, colr_enum c)
{
	// Rewrites text and colour together in every phase, so a phase given its own label or colour
	// before this call loses it. Calls to PROP_button_set_phase_label belong after it.
	gui_basic_button* b = last_as<gui_basic_button>("PROP_button_set_all_label");
	for (int p = 0; p < k_button_phases; ++p)
		b->set_phase_label(button_state_t(p), t, c);
}

void gui_builder::PROP_button_set_phase_label(button_state_t state, const std::string& t, colr_enum c)
{
	last_as<gui_basic_button>("PROP_button_set_phase_label")->set_phase_label(state, t, c);
}

// Only a policy of exactly 1 turns wrapping on; any other value turns it off.
void gui_builder::PROP_button_set_label_wrapping(int policy)
{
	last_as<gui_basic_button>("PROP_button_set_label_wrapping")->set_label_wrapping(policy == 1);
}

void gui_builder::PROP_button_set_width_minima(int a, int b)
{
	last_as<gui_basic_button>("PROP_button_set_width_minima")->set_width_minima(scaled(a), scaled(b));
}

void gui_builder::PROP_button_set_height_minima(int h)
{
	last_as<gui_basic_button>("PROP_button_set_height_minima")->set_height_minima(scaled(h));
}

void gui_builder::PROP_button_set_icon_padding(int p)
{
	last_as<gui_basic_button>("PROP_button_set_icon_padding")->set_icon_padding(scaled(p));
}

void gui_builder::PROP_button_ignore_asset_width_in_size_calculations()
{
	last_as<gui_basic_button>("PROP_button_ignore_asset_width_in_size_calculations")
		->ignore_asset_width_in_size_calculations();
}

void gui_builder::PROP_button_set_label_align(just_t j)
{
	last_as<gui_basic_button>("PROP_button_set_label_align")->set_label_align(j);
}

// Requires a toggle button, not just any button. Only the two disabled phases get new pictures: 0
// for off and 1 for on.
void gui_builder::PROP_button_make_toggle_into_checkbox()
{
	gui_toggle_button* b = last_as<gui_toggle_button>("PROP_button_make_toggle_into_checkbox");
	b->set_phase_pic(button_disabled, 0);
	b->set_phase_pic(button_disabled_on, 1);
}

// ---- image radio groups and segmented controls ----

void gui_builder::BEGIN_image_radio_group(const std::string& image, colr_enum colour, int* selection)
{
	// The group has no widget of its own. Its settings are kept in the builder and passed to each
	// button added before END_image_radio_group. The image name is resolved once here, so the
	// buttons use the stored name without calling res() again.
	m_in_image_radio_group = true;
	m_image_radio_group_res = res(image);
	m_image_radio_group_color = colour;
	m_image_radio_selection = selection;
}

void gui_builder::ADD_image_radio_button(const std::string& image, int a, int b, int c, int d, int id)
{
	YQ_ASSERT_MSG(m_in_image_radio_group, "gui_builder: ADD_image_radio_button outside an image radio group");
	// Buttons of one group are tied together by sharing the selection pointer, and each carries
	// its own id. They are ordinary leaves, so they go into whatever container is open at that
	// moment.
	leaf(new gui_image_radio_button(parent(), m_image_radio_group_res, m_image_radio_group_color, id,
		m_image_radio_selection, res(image), a, b, c, d));
}

void gui_builder::END_image_radio_group()
{
	// Drops the caller's pointer, so that no later button can be given the selection of a closed
	// group.
	m_in_image_radio_group = false;
	m_image_radio_selection = nullptr;
	m_image_radio_group_res.clear();
}

void gui_builder::BEGIN_segmented_control(const std::string& first, const std::string& middle,
	const std::string& last, gui_font_type font, colr_enum colour, int min_width)
{
	// Nothing is built yet: skins, style and segments are collected until END_segmented_control.
	// The skin names are kept unresolved and go through res() there. Clearing the collections
	// discards anything left from a control that was begun but not ended.
	m_in_segmented_control = true;
	m_segment_res_first = first;
	m_segment_res_middle = middle;
	m_segment_res_last = last;
	m_segment_style = gui_font_style_info(font, colour);
	m_segment_min_width = min_width;
	m_segments.clear();
	m_segment_state_colors.clear();
}

// Reuses the other overload for the shared set-up. The font 0 and colour 51 it passes are
// temporary, since the style is replaced right after.
void gui_builder::BEGIN_segmented_control(const std::string& first, const std::string& middle,
	const std::string& last, gui_font_style style, int min_width)
{
	BEGIN_segmented_control(first, middle, last, 0, 51, min_width);
	m_segment_style = gui_font_style_info(style);
}

void gui_builder::ADD_segment(int id, const std::string& label)
{
	YQ_ASSERT_MSG(m_in_segmented_control, "gui_builder: ADD_segment outside a segmented control");
	// Segments are keyed by id, so a second call with the same id replaces the label and does not
	// add a segment.
	m_segments[id] = label;
}

void gui_builder::PROP_segment_state_color(int id, button_state_t state, colr_enum colour)
{
	YQ_ASSERT_MSG(m_in_segmented_control, "gui_builder: PROP_segment_state_color outside a segmented control");
	// Several states of one segment can each have a colour. The call may come before or after
	// ADD_segment, as the two are matched only when the control ends; a colour for an id without a
	// segment has no effect.
	m_segment_state_colors.emplace(id, std::make_pair(state, colour));
}

// Creates a horizontal divider and one toggle button per collected segment, each reading its value
// from the controller by segment id. The divider is opened and closed within this method, so the
// stack ends as it began. No PROP_ call can follow, because pop() clears the last-added widget.
// With no segments, an empty divider is left in the tree.
void gui_builder::END_segmented_control()
{
	YQ_ASSERT_MSG(m_in_segmented_control, "gui_builder: END_segmented_control outside a segmented control");
	START_h_div(gui_rc_v_fill, "");
	gui_widget* divider = get_current_container();
	int index = 0;
	const int count = (int)m_segments.size();
	for (const auto& [id, label] : m_segments)
	{
		// The test for the first position comes before the one for the last. Three segments get
		// first, middle, last; two get first, last; a single one has index 0 and gets the first
		// skin although it is also the last.
		const std::string& skin = index == 0 ? m_segment_res_first
			: index == count - 1             ? m_segment_res_last
											 : m_segment_res_middle;
		// The button is made under the divider directly and does not pass through leaf().
		auto* b = new gui_toggle_button(divider, res(skin), focus_res(), id, false, true, controls_provider(),
			m_segment_style, 1);
		set_all_labels(b, label);
		b->set_width_minima(0, scaled(m_segment_min_width));
		// State colours go on top of the plain labels set above, so they must come second.
		// equal_range yields an empty range for a segment without any, and the loop is then
		// skipped.
		auto [from, to] = m_segment_state_colors.equal_range(id);
		for (auto it = from; it != to; ++it)
			b->set_phase_label(it->second.first, label, it->second.second);
		++index;
	}
	pop();
	m_in_segmented_control = false;
	m_segments.clear();
	m_segment_state_colors.clear();
}

// ---- images and placards ----

void gui_builder::ADD_image(int id, gui_image_provider* p, pos_t h, pos_t v, float opacity,
	gui_aspect_control_t aspect, bool clip)
{
	auto* img = new gui_image(id, p, parent(), h, v, aspect, false, clip);
	img->set_opacity(opacity);
	leaf(img);
}

void gui_builder::ADD_image_static(const std::string& image, pos_t h, pos_t v, float opacity,
	gui_aspect_control_t aspect, bool clip)
{
	// The image provider is made for this widget alone, and the true after the aspect hands its
	// ownership over. ADD_image passes false there because its provider belongs to the caller.
	auto* img = new gui_image(-1, new gui_simple_image_provider(res(image)), parent(), h, v, aspect, true, clip);
	img->set_opacity(opacity);
	leaf(img);
}

void gui_builder::ADD_image_static(const std::string& image, int id, pos_t h, pos_t v, gui_aspect_control_t aspect,
	bool clip)
{
	// This overload takes no opacity, so the image keeps the one it was constructed with.
	leaf(new gui_image(id, new gui_simple_image_provider(res(image)), parent(), h, v, aspect, true, clip));
}

void gui_builder::PROP_image_set_scale(float scale)
{
	last_as<gui_image>("PROP_image_set_scale")->set_size_factor(scale);
}

void gui_builder::ADD_placard_label(const std::string& text)
{
	// The placard holds its own text provider, so the caller's string does not have to outlive
	// this call.
	leaf(new gui_builder_label_placard(text, parent()));
}

void gui_builder::ADD_placard_dynamic(int id)
{
	leaf(new gui_placard(id, text_provider(), "", gui_bkgnd_flood, parent(), font_from_enum(0)));
}

void gui_builder::ADD_placard_image_h(const std::string& image)
{
	// No text is wanted, so the text provider is null. The image stretches along x here and along
	// y in the vertical variant.
	leaf(new gui_placard(0, nullptr, res(image), gui_bkgnd_stretch_x, parent(), font_from_enum(0)));
}

void gui_builder::ADD_placard_image_v(const std::string& image)
{
	leaf(new gui_placard(0, nullptr, res(image), gui_bkgnd_stretch_y, parent(), font_from_enum(0)));
}

// ---- spacers ----

void gui_builder::ADD_spacer_h(int w) { leaf(new gui_spacer(scaled(w), 0, parent())); }
void gui_builder::ADD_spacer_v(int h) { leaf(new gui_spacer(0, scaled(h), parent())); }
// With both sizes 0 the spacer asks for no room of its own.
void gui_builder::ADD_spacer() { leaf(new gui_spacer(0, 0, parent())); }

void gui_builder::ADD_dynamic_spacer(int id, gui_orientation_t o)
{
	leaf(new gui_dynamic_spacer(id, o, parent(), controls_provider()));
}

void gui_builder::ADD_dynamic_spacer(abstract_2_way_binding_provider* b, gui_orientation_t o)
{
	leaf(new gui_dynamic_spacer(-1, o, parent(), b));
}

// ---- sliders, dials and number fields ----

void gui_builder::add_slider(int id, gui_controls_provider* p, const std::string& i1, const std::string& i2,
	const std::string& i3, const std::string& i4, const std::string& i5, bool vertical, float size, bool owns)
{
	// Every slider overload ends up here. The size is a float and is multiplied by the interface
	// scale directly. owns tells the slider whether the provider is its own to free; it is true
	// only for the wrapper made by ADD_detent_slider.
	leaf(new gui_slider(id, p, res(i1), res(i2), res(i3), res(i4), res(i5), focus_res(), vertical, size * m_ui_scale,
		0.4f, false, parent(), owns));
}

void gui_builder::ADD_slider(int id, const std::string& i1, const std::string& i2, const std::string& i3,
	const std::string& i4, const std::string& i5, bool vertical, float size)
{
	add_slider(id, controls_provider(), i1, i2, i3, i4, i5, vertical, size, false);
}

void gui_builder::ADD_slider(int id, const std::string& i1, const std::string& i2, const std::string& i4,
	bool vertical, float size)
{
	// The short form leaves the third and fifth images empty.
	add_slider(id, controls_provider(), i1, i2, {}, i4, {}, vertical, size, false);
}

void gui_builder::ADD_slider(gui_controls_provider* p, const std::string& i1, const std::string& i2,
	const std::string& i3, const std::string& i4, const std::string& i5, bool vertical, float size)
{
	add_slider(-1, p, i1, i2, i3, i4, i5, vertical, size, false);
}

void gui_builder::ADD_detent_slider(int id, float spacing, const std::string& i1, const std::string& i2,
	const std::string& i3, const std::string& i4, const std::string& i5, bool vertical, float size)
{
	// The wrapper stands between the slider and the controller and is given the spacing and a
	// tenth of it: a spacing of 0.5 comes with 0.05. It serves this one slider, hence the true
	// that passes ownership along.
	auto* wrapper = new gui_detent_slider_provider_wrapper(controls_provider(), spacing, spacing * 0.1f);
	add_slider(id, wrapper, i1, i2, i3, i4, i5, vertical, size, true);
}

void gui_builder::ADD_detent_slider(int id, float spacing, const std::string& i1, const std::string& i2,
	const std::string& i4, bool vertical, float size)
{
	ADD_detent_slider(id, spacing, i1, i2, {}, i4, {}, vertical, size);
}

void gui_builder::ADD_graph_slider(gui_controls_provider* p, const std::string& i1, const std::string& i2,
	abstract_2_way_binding_provider* centre)
{
	leaf(new gui_graph_slider(-1, p, res(i1), res(i2), parent(), centre));
}

void gui_builder::ADD_wind_dial(int id, const std::string& i1, const std::string& i2, gui_direction_convention c)
{
	leaf(new gui_wind_dial(id, res(i1), res(i2), focus_res(), controls_provider(), parent(), c));
}

void gui_builder::ADD_wind_dial(abstract_2_way_binding_provider* b, const std::string& i1, const std::string& i2,
	gui_direction_convention c)
{
	leaf(new gui_wind_dial(b, res(i1), res(i2), focus_res(), parent(), c));
}

void gui_builder::ADD_number_field(int id, gui_font_type font, int digits, int decimals)
{
	leaf(new gui_number_widget(id, controls_provider(), font, parent(), digits, decimals));
}

void gui_builder::ADD_number_field(abstract_2_way_binding_provider* b, gui_font_type font, int digits, int decimals)
{
	leaf(new gui_number_widget(-1, b, font, parent(), digits, decimals));
}

// ---- general ----

void gui_builder::ADD_custom_widget(gui_widget* w)
{
	// The widget is moved under the open container before it is registered, so leaf() sees it with
	// its final parent. With no container open it becomes the root.
	YQ_ASSERT_MSG(w, "gui_builder: ADD_custom_widget with no widget");
	w->set_parent(parent());
	leaf(w);
}

void gui_builder::PROP_set_float(gui_property_t key, float v)
{
	// Asking for gui_widget accepts every kind of widget, so the only way for this and the next
	// calls to fail is to have no last-added widget.
	last_as<gui_widget>("PROP_set_float")->set_property_float(key, v);
}

void gui_builder::PROP_set_string(gui_property_t key, const std::string& v)
{
	last_as<gui_widget>("PROP_set_string")->set_property_string(key, v);
}

void gui_builder::PROP_set_enum(gui_property_t key, gui_enum_t v)
{
	last_as<gui_widget>("PROP_set_enum")->set_property_enum(key, v);
}

void gui_builder::PROP_set_help_tip(const std::string& text)
{
	last_as<gui_widget>("PROP_set_help_tip")->set_help_tip(text);
}

void gui_builder::PROP_set_focus_res(const std::string& image)
{
	last_as<gui_widget>("PROP_set_focus_res")->set_focus_res(res(image));
}

void gui_builder::PROP_set_keyboard_filter_mask(gui_key_filter_mask m)
{
	last_as<gui_widget>("PROP_set_keyboard_filter_mask")->set_key_filter_mask(m);
}

void gui_builder::PROP_set_id(int id)
{
	// Changes the id of the last widget and keeps the sub-controller table in step. For a
	// placeholder made by ADD_wc, finish() searches by the id in that table, so renaming the
	// widget alone would leave its sub-controller unattached.
	gui_widget* w = last_as<gui_widget>("PROP_set_id");
	const int old_id = w->get_id();
	// Only the placeholder numbered last can match. If it got 1000, the counter stands at 1001,
	// and PROP_set_id(7) moves the entry from 1000 to 7. An entry already filed under the new id
	// is replaced. The 64-bit sum keeps an id at the top of the int range from overflowing.
	if ((int64_t)m_next_placeholder_id == (int64_t)old_id + 1)
		if (auto it = m_placeholders.find(old_id); it != m_placeholders.end())
		{
			gui_widget_controller* sub = it->second;
			m_placeholders.erase(it);
			m_placeholders[id] = sub;
		}
	w->set_id(id);
}

void gui_builder::PROP_add_decorator(gui_decorator* d)
{
	last_as<gui_widget>("PROP_add_decorator")->add_decorator(d);
}

// ---- decorators ----

void gui_builder::PROP_add_decorator_frame(const std::string& depth, const std::string& overlay)
{
	// The decorator takes the widget it decorates in its constructor and is then added to that
	// same widget, so the pointer is fetched once and used for both. The other decorator calls
	// follow this pattern.
	gui_widget* w = last_as<gui_widget>("PROP_add_decorator_frame");
	w->add_decorator(new gui_decorator_depth_frame(w, res(depth), res(overlay)));
}

void gui_builder::PROP_add_decorator_solid_bkgnd(colr_enum c, float alpha)
{
	gui_widget* w = last_as<gui_widget>("PROP_add_decorator_solid_bkgnd");
	w->add_decorator(new gui_decorator_solid_bkgnd(w, c, alpha));
}

void gui_builder::PROP_add_decorator_solid_bkgnd(gui_color_provider* p)
{
	gui_widget* w = last_as<gui_widget>("PROP_add_decorator_solid_bkgnd");
	w->add_decorator(new gui_decorator_solid_bkgnd(w, p));
}

void gui_builder::PROP_add_decorator_rounded_solid_bkgnd(int radius, colr_enum c, float alpha,
	predicate_binding_provider* when)
{
	gui_widget* w = last_as<gui_widget>("PROP_add_decorator_rounded_solid_bkgnd");
	// The radius is handed on as given, whereas PROP_add_decorator_clipped_rrect multiplies its
	// radius by the interface scale.
	w->add_decorator(new gui_decorator_rounded_solid_bkgnd(w, radius, c, alpha, when));
}

void gui_builder::PROP_add_decorator_rounded_solid_bkgnd(int radius, gui_color_provider* p)
{
	gui_widget* w = last_as<gui_widget>("PROP_add_decorator_rounded_solid_bkgnd");
	// The colour comes from the provider, and the null predicate means that no condition is
	// attached.
	w->add_decorator(new gui_decorator_rounded_solid_bkgnd(w, radius, p, nullptr));
}

void gui_builder::PROP_add_decorator_focus_ring(const std::string& image, bool always)
{
	gui_widget* w = last_as<gui_widget>("PROP_add_decorator_focus_ring");
	w->add_decorator(new gui_decorator_focus_ring(w, res(image), always));
}

void gui_builder::PROP_add_decorator_focus_ring(const std::string& image, predicate_binding_provider* when)
{
	gui_widget* w = last_as<gui_widget>("PROP_add_decorator_focus_ring");
	w->add_decorator(new gui_decorator_focus_ring(w, res(image), when));
}

void gui_builder::PROP_add_decorator_tex_bkgnd(const std::string& image, float alpha, pos_t h, pos_t v)
{
	gui_widget* w = last_as<gui_widget>("PROP_add_decorator_tex_bkgnd");
	w->add_decorator(new gui_decorator_tex_bkgnd(w, res(image), alpha, h, v));
}

void gui_builder::PROP_add_decorator_tex_overlay(const std::string& image, float alpha, pos_t h, pos_t v)
{
	gui_widget* w = last_as<gui_widget>("PROP_add_decorator_tex_overlay");
	w->add_decorator(new gui_decorator_tex_overlay(w, res(image), alpha, h, v));
}

void gui_builder::PROP_add_decorator_clipped_rrect(float radius)
{
	gui_widget* w = last_as<gui_widget>("PROP_add_decorator_clipped_rrect");
	// The radius is scaled as a float, without rounding to whole units: 5 at a scale of 1.5 gives
	// 7.5.
	w->add_decorator(new gui_decorator_clipped_roundrect(w, radius * m_ui_scale));
}
