/*
 * Runs a choice list that opens from a button. The button keeps the pointer to the open popup, the
 * popup controller builds the widgets in it, and the menu provider turns the matches for one
 * control id into menu rows. When the search text changes, the menu provider's update fetches the
 * matches again. A pick is written to the dropdown provider first and then reported by postcard to
 * the button, which closes the popup. Button and popup share one raw provider pointer, so the
 * provider has to outlive their use of it.
 */
#include "core/GUI/gui_filtered_dropdown.h"

#include <algorithm>
#include <cmath>

#include "core/GUI/gui_builder.h"
#include "core/GUI/gui_dropdown_providers.h"
#include "core/GUI/gui_floating_window.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_images.h"
#include "core/GUI/gui_plot_resource.h"
#include "core/GUI/gui_text.h"
#include "core/OGL/OGL_font.h"
#include "core/types/hl_string.h"
#include "core/types/ytim_state.h"
#include "core/ui/yqlm_vk.h"

namespace {

constexpr int k_fdd_key_down = 8;
constexpr gui_font_style k_fdd_list_style = 47;

// Gives null for an empty name, a failed fetch or a scale that is not positive, so callers that
// get a resource can divide by its scale.
const res_info_t* fdd_image(const std::string& name)
{
	if (name.empty())
		return nullptr;
	const res_info_t* r = fetch_resource(name, 1, 1, 2, 0);
	return r && r->scale > 0.0f ? r : nullptr;
}

} // namespace

// ---- menu provider ----

filtered_dropdown_menu_provider::filtered_dropdown_menu_provider(int id, gui_filtered_dropdown_provider* provider,
	const UTL_postcard& on_selection)
	: m_id(id), m_provider(provider), m_on_selection(on_selection)
{
}

void filtered_dropdown_menu_provider::refilter() { m_items = m_provider->get_filtered_dropdown_matches(m_id); }

// Compares the provider's current search text with the one last seen, so the matches are not
// fetched again while the text stays the same.
void filtered_dropdown_menu_provider::update()
{
	const std::string t = m_provider->get_filtered_dropdown_search_text(m_id);
	if (t == m_cached_search_text)
		return;
	m_cached_search_text = t;
	refilter();
}

// The index counts within the filtered items, so the same choice can have another index after a
// refilter.
int filtered_dropdown_menu_provider::get_selected_item() const
{
	return index_of(m_provider->get_filtered_dropdown_selection(m_id), m_items);
}

void filtered_dropdown_menu_provider::handle_selection(int i)
{
	// A separator is handed on like any item: the provider decides what picking one means.
	if (i < 0 || i >= size())
		return;
	// A copy: the provider may refilter while it stores the choice.
	const gui_filtered_dropdown_provider::item_t item = m_items[i];
	// Storing comes before sending: the postcard makes the button close the popup that owns this
	// object, and by then the provider must already hold the choice.
	m_provider->set_filtered_dropdown_selection(m_id, item);
	m_on_selection.send();
}

// ---- popup controller ----

filtered_dropdown_widget_controller::filtered_dropdown_widget_controller(int id, gui_widget* anchor,
	const std::string& bottom_image, gui_filtered_dropdown_provider* provider, const UTL_postcard& on_selection,
	const UTL_postcard& on_dismiss, gui_dropdown_positioning positioning, popup_width_sizing sizing,
	gui_dropdown_filterable filterable, const UTL_postcard& on_filter)
	: gui_widget_controller("Filtered Dropdown WC"),
	  m_menu_provider(anchor ? anchor->get_id() : id, provider, on_selection),
	  m_search_adapter(new filtered_dropdown_text_adapter(provider, id)), m_on_dismiss(on_dismiss)
{
	// The first fetch is explicit because update acts only on a changed text, and a search text
	// that is still empty equals the initial cache.
	m_menu_provider.refilter();
	// The list keeps a pointer to m_menu_provider, a member, so the list has to be gone before the
	// members are destroyed; the destructor drops the widget tree for that reason too.
	m_list = new gui_dropdown_menu(-1, nullptr, k_fdd_list_style, &m_menu_provider);
	set_key_filter_mask(gui_kf_return | gui_kf_escape);

	gui_builder b(this, &g_pln_theme, 1.0f);
	b.BEGIN_custom_container(new gui_dropdown_menu_popup_widget(nullptr, anchor, positioning, sizing, on_dismiss));
	b.START_click_barrier();
	b.START_packer("Popup inner container");
	if (filterable == dropdown_filterable)
	{
		b.pack_top();
		b.ADD_search_text(m_search_adapter, "Dropdown Text Filter", on_filter, UTL_postcard());
		// get_default_focus_target and on_gui_focus_changed find the field by this id, so the
		// numbers must change together.
		b.PROP_set_id(0);
	}
	if (!bottom_image.empty())
	{
		b.pack_bottom();
		b.ADD_image_static(bottom_image, 3, 3, 1.0f, 0, false);
	}
	// Packed last, the list takes the room that the optional field and image leave.
	b.pack_fill();
	b.START_focus_subgroup(1);
	b.START_scroll_controller(0, 1, "");
	b.PROP_add_decorator_solid_bkgnd(32, 1.0f);
	b.ADD_custom_widget(m_list);
	b.END_scroll_controller();
	b.END_focus_subgroup();
	b.END_packer();
	b.END_click_barrier();
	b.END_custom_container();
	b.finish();
}

filtered_dropdown_widget_controller::~filtered_dropdown_widget_controller()
{
	// The widgets (the filter field among them) go before the adapter they read.
	set_this_as_my_root_widget(nullptr);
	delete m_search_adapter;
}

// Dismissal needs the key-down bit in flags, so the release of a closing key sends nothing, though
// it is still consumed.
bool filtered_dropdown_widget_controller::handle_keyboard_input(int, int virtual_key, int flags)
{
	const bool closing_key =
		virtual_key == YQLM_VK_RETURN || virtual_key == YQLM_VK_ESCAPE || virtual_key == YQLM_VK_ENTER;
	if (closing_key && (flags & k_fdd_key_down))
		m_on_dismiss.send();
	return true;
}

// Falls back to the controller itself when the popup was built without a filter field, so the
// result is not null.
gui_commander* filtered_dropdown_widget_controller::get_default_focus_target()
{
	if (gui_widget* field = find_by_id(0))
		return field;
	return this;
}

void filtered_dropdown_widget_controller::will_become_active(bool)
{
	gui_commander* target = get_default_focus_target();
	if (!target->has_focus())
		target->try_take_focus();
}

// Acts only when focus arrives at this controller straight from the filter field, and then hands
// it to the list group. A first focus, with no old holder, stays where it is.
void filtered_dropdown_widget_controller::on_gui_focus_changed(gui_commander* old_focus, gui_commander* new_focus)
{
	if (new_focus != this || !old_focus)
		return;
	gui_widget* field = find_by_id(0);
	if (field && old_focus == field)
		if (gui_widget* group = find_by_id(1))
			set_latent_focus_to(group);
}

// ---- button ----

gui_filtered_dropdown::gui_filtered_dropdown(int id, const std::string& closed_image,
	const std::string& expanded_image, const std::string& popup_bottom_image, gui_filtered_dropdown_provider* provider,
	gui_widget* parent, const gui_font_style_info& font, bool owns_provider, const std::string&,
	const gui_font_style_info&, gui_dropdown_positioning positioning, gui_dropdown_filterable filterable)
	: gui_widget(id, parent, 0), m_provider(provider), m_font(font), m_closed_image(closed_image),
	  m_expanded_image(expanded_image), m_popup_bottom_image(popup_bottom_image), m_filterable(filterable),
	  m_positioning(positioning), m_owns_provider(owns_provider)
{
}

// A provider that is not owned is left alone and must outlive the button, which asks it for text
// and state on each draw.
gui_filtered_dropdown::~gui_filtered_dropdown()
{
	close();
	if (m_owns_provider)
		delete m_provider;
}

std::string gui_filtered_dropdown::disabled_image_name(const std::string& closed_image)
{
	std::string base, ext;
	split_extension(closed_image, base, ext);
	return base + "-disabled." + ext;
}

// Converts resource pixels to interface units by dividing by the scale and cutting off the
// fraction: 41 pixels at scale 2 give 20. Without a usable image the height is 0.
int gui_filtered_dropdown::image_height() const
{
	const res_info_t* r = fdd_image(m_closed_image);
	return r ? (int)((float)r->height / r->scale) : 0;
}

int gui_filtered_dropdown::image_width() const
{
	const res_info_t* r = fdd_image(m_closed_image);
	return r ? (int)((float)r->width / r->scale) : 0;
}

std::string gui_filtered_dropdown::get_text()
{
	return m_provider ? m_provider->get_filtered_dropdown_selection(get_id()).text : std::string();
}

// Takes the full width but centres the image height: bounds from 0 to 40 with a 24 high image give
// 8 to 32. Without an image the band shrinks to a single line.
void gui_filtered_dropdown::drawn_bounds(int* out) const
{
	int b[4];
	get_bounds(b);
	const int ih = image_height();
	out[0] = b[0];
	out[2] = b[2];
	out[1] = b[1] + (b[3] - b[1] - ih) / 2;
	out[3] = out[1] + ih;
}

int gui_filtered_dropdown::min_height()
{
	OGL_font* f = m_font.get_main_font();
	return std::max(image_height(), f ? (int)f->get_minimum_height_for_aligned_text() : 0);
}

void gui_filtered_dropdown::minimum_height(int, int& out) { out = min_height(); }

// Wide enough for the closed image and for the longest current match with both insets. A text
// measuring 99.2 is rounded up to 100 and needs 141 with insets of 8 and 33.
void gui_filtered_dropdown::minimum_width(int& out)
{
	int w = image_width();
	if (OGL_font* f = m_font.get_main_font(); f && m_provider)
		for (const gui_filtered_dropdown_provider::item_t& it : m_provider->get_filtered_dropdown_matches(get_id()))
			w = std::max(w, (int)std::ceil(f->measure_string(it.text)) + m_left_inset + m_right_inset);
	out = w;
}

void gui_filtered_dropdown::draw(OGL_draw_context* ctx, const int* b, const int*)
{
	const int h = min_height();
	// An open popup decides the image before the enabled state is asked; a missing provider counts
	// as disabled.
	std::string image = m_closed_image;
	if (m_popup)
		image = m_expanded_image;
	else if (!m_provider || !m_provider->is_dropdown_enabled(get_id()))
		image = disabled_image_name(m_closed_image);
	const int y0 = b[1] + (b[3] - b[1] - h) / 2;
	gui_plot_resource(ctx, image, b[0], y0, b[2], y0 + h, 0, 0, 1, 1, 3, 4, 0, 51, 1.0f, 0);

	const std::string text = get_text();
	const float x0 = (float)(b[0] + m_left_inset), x1 = (float)(b[2] - m_right_inset);
	const float w = std::max(0.0f, x1 - x0);
	// The justification picks the anchor point: 1 is the middle, 2 the right end, others the left.
	// With b running from 0 to 200 the text area is 8 to 167, so the centre anchor is 87.5.
	const float x = m_just == 2 ? x1 : (m_just == 1 ? x0 + 0.5f * w : x0);
	OGL_font* f = m_font.get_main_font();
	const float y = f ? f->aligned_y_for_box((float)b[1], (float)b[3]) : (float)b[1];
	gui_draw_styled_text_no_wrap(ctx, &m_font, x, y, text, 0.0f, w, m_just, 1.0f);
	if (has_focus() && has_focus_res())
		gui_force_draw_focus(ctx, this, get_focus_res());
}

gui_event_result gui_filtered_dropdown::click_down(float x, float y, int, int)
{
	int band[4];
	drawn_bounds(band);
	if (!(band[0] <= x && x <= band[2] && band[1] <= y && y <= band[3]))
		return gui_pass_it_up;
	if (m_popup)
		close();
	else
		create_dropdown();
	// click_up measures the hold from this moment.
	m_press_time = ytim_clock().real_time;
	return gui_ate_it;
}

// Makes press, drag and release work as one gesture. A quick release over the button leaves the
// popup open for a later click, while a release outside it, or after the hold time, picks the item
// under the mouse. Pressed at 10.0, a release at 10.4 is quick and one at 11.5 is held.
void gui_filtered_dropdown::click_up(float x, float y, int)
{
	if (!m_popup)
		return;
	int b[4];
	get_bounds(b);
	const bool outside = !(b[0] <= x && x <= b[2] && b[1] <= y && y <= b[3]);
	const bool held = ytim_clock().real_time - k_hold_pick_seconds > m_press_time;
	if (!outside && !held)
		return;
	gui_dropdown_menu* list = m_popup->get_list();
	const auto [p, i] = list->layout().find_item_under_mouse({x, y});
	if (p && i >= 0)
		p->handle_selection(i);
}

void gui_filtered_dropdown::close()
{
	if (!m_popup)
		return;
	filtered_dropdown_widget_controller* popup = m_popup;
	// Cleared before the window is destroyed, so a close that comes in during the teardown returns
	// at the test above.
	m_popup = nullptr;
	popup_destroy(popup, true);
}

void gui_filtered_dropdown::toggle_dropdown()
{
	if (m_popup)
		close();
	else
		create_dropdown();
}

void gui_filtered_dropdown::create_dropdown()
{
	if (m_popup || !m_provider || !m_provider->is_dropdown_enabled(get_id()))
		return;
	// One card serves both selection and dismissal, since ReceiveMessage closes the popup whatever
	// the reason.
	const UTL_postcard card(this, 0, 0);
	m_popup = new filtered_dropdown_widget_controller(get_id(), this, m_popup_bottom_image, m_provider, card, card,
		m_positioning, popup_width_at_least_anchor, m_filterable, UTL_postcard());
	popup_modal_transparent_window(m_popup, this);
}

std::map<std::string, Bbox2> gui_filtered_dropdown::get_menu_bounds() const
{
	return m_popup ? m_popup->get_list()->get_menu_bounds() : std::map<std::string, Bbox2>{};
}

// ---- popup windows ----

void popup_modal_transparent_window(gui_widget_controller* popup, gui_widget* anchor)
{
	gui_floating_window_controller* window = g_window_mgr->get_desktop()->add(popup, 4, 0, true);
	int b[4];
	anchor->get_bounds(b);
	g_window_mgr->set_window_position(popup, b);
	if (window)
		window->set_window_position_mode(3, -1);
	// Shown last, once position and mode are set, so the popup does not appear in one place and
	// then move.
	g_window_mgr->set_window_visible(popup, 1);
}

void popup_destroy(gui_widget_controller* popup, bool schedule_delete)
{
	g_window_mgr->destroy_window(popup, schedule_delete ? 1 : 0);
}
