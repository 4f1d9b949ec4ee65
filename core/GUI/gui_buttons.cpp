/*
 * Button classes that hold little state of their own: they ask their provider for the current
 * enabled and on state and pass finished clicks back to it. The constructors fix which skin row
 * shows for each visual phase, and the row count handed to the base must agree with those
 * assignments. Variants with provider text subscribe on construction, and a message makes their
 * sizes stale so that the next measurement fetches the text again. The image radio and the swipe
 * rocker handle the press, drag, release and cancel events themselves.
 */
#include "core/GUI/gui_buttons.h"

#include "core/GUI/gui_gesture_recognizer.h"
#include "core/GUI/gui_plot_resource.h"

namespace {

// The ring hugs the drawn box or dot, not the whole widget with its label.
void draw_ring_around_texture(OGL_draw_context* ctx, gui_basic_button* b)
{
	// No ring without focus, without a root commander or without a focus image to plot.
	if (!b->has_focus() || !gui_commander::get_root() || !b->has_focus_res())
		return;
	int t[4];
	b->get_textured_bounds(t);
	// The box grows by 2 on every side: texture bounds of 10, 20, 50, 40 give a ring at 8, 18, 52,
	// 42.
	gui_plot_resource(ctx, b->get_focus_res(), t[0] - 2, t[1] - 2, t[2] + 2, t[3] + 2, 0, 0, 1, 1, 3, 3, 0, 51, 1.0f,
		0);
}

// A missing image is logged and alerted once, then drawn as nothing and sized as 0, as for the
// buttons' skins; the plotting calls below fetch with the policy that ends the program, so they
// run only for an image that is there.
res_info_t* reported_fetch(const std::string& name, int rows)
{
	// An empty name returns null before the fetch, so leaving an image out is not reported as a
	// missing one.
	return name.empty() ? nullptr : fetch_resource(name, 1, rows, 1, 0);
}

} // namespace

// ---- action ----

gui_action_button::gui_action_button(gui_widget* parent, const std::string& skin, const std::string& focus_res, int id,
	bool disableable, bool stretch_skin, gui_command_provider* provider, const gui_font_style_info& style,
	gui_aspect_control_t skin_aspect, bool hover, gui_upsizing_mode mode)
	: gui_basic_button(id, parent, skin, focus_res, 2 + int(disableable) + int(hover), stretch_skin, style, skin_aspect,
		  false, hover, mode),
	  m_command_provider(provider)
{
	// A disabled row, when present, is row 0 and shifts the others down by one. With both options
	// the rows are disabled 0, normal 1, pressed 2, hovered 3, which matches the count of 2 + 1 +
	// 1 given to the base.
	const int d = disableable ? 1 : 0;
	set_phase_pic(button_normal, d);
	set_phase_pic(button_pressed, d + 1);
	if (hover)
		set_phase_pic(button_hovered, d + 2);
}

int gui_action_button::is_enabled() const
{
	// The provider is used without a null test, so it must be given and must outlive the button.
	return m_command_provider->is_cmnd_btn_enabled(get_id());
}

void gui_action_button::got_action_click()
{
	m_command_provider->btn_command_received(get_id());
}

// ---- momentary ----

gui_momentary_button::gui_momentary_button(gui_widget* parent, const std::string& skin, const std::string& focus_res,
	int id, bool disableable, bool stretch_skin, gui_controls_provider* provider, const gui_font_style_info& style)
	: gui_basic_button(id, parent, skin, focus_res, 2 + int(disableable), stretch_skin, style, 0, false, false, 1),
	  m_provider(provider)
{
	set_momentary();
	if (disableable)
	{
		set_phase_pic(button_normal, 1);
		set_phase_pic(button_pressed, 2);
	}
	else
		set_phase_pic(button_on_pressed, 1);
}

int gui_momentary_button::is_enabled() const
{
	return m_provider->is_control_enabled(get_id());
}

int gui_momentary_button::is_on() const
{
	// The cast drops the fraction, so 1.0 reads as on while 0.5 or -0.5 reads as off.
	return (int)m_provider->get_control_value(get_id()) != 0;
}

// Only opens the edit. The button never writes a value itself, so is_on shows whatever the
// provider reports while the edit is open.
void gui_momentary_button::got_down_click() { m_provider->begin_control_edit(get_id()); }

void gui_momentary_button::got_up_click() { m_provider->end_control_edit(get_id()); }

// Since the release hook ends the edit as well, the provider must accept an end for an edit that
// is already closed.
void gui_momentary_button::got_action_click() { m_provider->end_control_edit(get_id()); }

// ---- toggle ----

gui_toggle_button::gui_toggle_button(gui_widget* parent, const std::string& skin, const std::string& focus_res, int id,
	bool disableable, bool stretch_skin, gui_controls_provider* provider, const gui_font_style_info& style,
	gui_upsizing_mode mode)
	: gui_basic_button(id, parent, skin, focus_res, 4 + 2 * int(disableable), stretch_skin, style, 0, true, false, mode),
	  m_provider(provider)
{
	// The off and on rows come in pairs. A disableable skin has six: disabled 0, disabled on 1,
	// normal 2, pressed 3, on 4, on pressed 5. Without the disabled pair the last four start at
	// row 0.
	const int d = disableable ? 2 : 0;
	if (disableable)
		set_phase_pic(button_disabled_on, 1);
	set_phase_pic(button_normal, d);
	set_phase_pic(button_pressed, d + 1);
	set_phase_pic(button_on, d + 2);
	set_phase_pic(button_on_pressed, d + 3);
}

int gui_toggle_button::is_enabled() const
{
	return m_provider->is_control_enabled(get_id());
}

int gui_toggle_button::is_on() const
{
	return (int)m_provider->get_control_value(get_id()) != 0;
}

void gui_toggle_button::got_action_click()
{
	// The flip tests the value for exactly 0: 0.5 shows off (it truncates to 0) and becomes 0.
	const int id = get_id();
	// Begin and end bracket the single write, so the provider gets each click as one complete
	// edit. The value is read after the begin, so the flip starts from what the provider holds
	// once the edit is open.
	m_provider->begin_control_edit(id);
	const float v = m_provider->get_control_value(id);
	m_provider->set_control_value(id, v == 0.0f ? 1.0f : 0.0f);
	m_provider->end_control_edit(id);
}

void gui_toggle_button::draw_focus_if_necessary(OGL_draw_context* ctx)
{
	draw_ring_around_texture(ctx, this);
}

gui_toggle_button_dynamic_text::gui_toggle_button_dynamic_text(gui_widget* parent, const std::string& skin,
	const std::string& focus_res, int id, bool disableable, bool stretch_skin, gui_controls_provider* provider,
	gui_text_provider* text, const gui_font_style_info& style)
	: gui_toggle_button(parent, skin, focus_res, id, disableable, stretch_skin, provider, style, 0),
	  m_text_provider(text)
{
	// Subscribes under the control id, the same key get_text uses, so messages about this text
	// arrive at ReceiveMessage.
	m_text_provider->text_subscribe(id, this, 0, 0);
}

std::string gui_toggle_button_dynamic_text::get_text()
{
	std::string t;
	m_text_provider->get_text(get_id(), t);
	return t;
}

void gui_toggle_button_dynamic_text::minimum_width(int& out)
{
	// The label must be renewed before the base measures it, or the width would be that of the
	// previous text.
	set_all_label(get_text());
	gui_toggle_button::minimum_width(out);
}

void gui_toggle_button_dynamic_text::ReceiveMessage(long, long)
{
	// Whatever the message says, only the sizes are marked stale; the new text is fetched when
	// minimum_width next runs.
	mark_sizes_stale();
}

// ---- action with provider text ----

gui_action_button_dynamic_text::gui_action_button_dynamic_text(gui_widget* parent, const std::string& skin,
	const std::string& focus_res, int id, bool disableable, bool stretch_skin, gui_command_provider* provider,
	gui_text_provider* text, const gui_font_style_info& style, gui_aspect_control_t skin_aspect, bool hover)
	: gui_action_button(parent, skin, focus_res, id, disableable, stretch_skin, provider, style, skin_aspect, hover, 1),
	  m_text_provider(text)
{
	m_text_provider->text_subscribe(id, this, 0, 0);
}

std::string gui_action_button_dynamic_text::get_text()
{
	std::string t;
	m_text_provider->get_text(get_id(), t);
	return t;
}

void gui_action_button_dynamic_text::draw(OGL_draw_context* ctx, const int* bounds, const int* visible)
{
	// Fetched again on each draw, so a changed text shows even if the width has not been measured
	// again yet.
	set_all_label(get_text());
	gui_action_button::draw(ctx, bounds, visible);
}

void gui_action_button_dynamic_text::minimum_width(int& out)
{
	set_all_label(get_text());
	gui_action_button::minimum_width(out);
}

void gui_action_button_dynamic_text::ReceiveMessage(long, long)
{
	mark_sizes_stale();
}

// ---- radio ----

gui_radio_button::gui_radio_button(gui_widget* parent, const std::string& skin, const std::string& focus_res,
	int group, int id, bool stretch_skin, gui_radio_button_provider* provider, const gui_font_style_info& style,
	bool disableable, bool hover)
	: gui_basic_button(id, parent, skin, focus_res, 4 + 2 * int(disableable) + int(hover), stretch_skin, style, 0,
		  !stretch_skin, hover, 1),
	  m_group(group), m_provider(provider)
{
	// The counter hands out rows in the order the skin stores them, so these calls must not be
	// reordered. With both options there are seven: disabled 0, disabled on 1, normal 2, pressed
	// 3, hovered 4, on 5, on pressed 6. The hovered row sits before the on rows here, whereas in
	// an action button it comes last.
	int row = 0;
	if (disableable)
	{
		set_phase_pic(button_disabled, row++);
		set_phase_pic(button_disabled_on, row++);
	}
	set_phase_pic(button_normal, row++);
	set_phase_pic(button_pressed, row++);
	if (hover)
		set_phase_pic(button_hovered, row++);
	set_phase_pic(button_on, row++);
	set_phase_pic(button_on_pressed, row++);
}

int gui_radio_button::is_enabled() const
{
	return m_provider->is_rad_btn_enabled(m_group, get_id());
}

// The provider keeps one selected id for each group, so choosing a button turns its siblings off
// without any of them being told.
int gui_radio_button::is_on() const
{
	return m_provider->get_selected_rad_btn(m_group) == get_id();
}

void gui_radio_button::got_action_click()
{
	m_provider->set_selected_rad_btn(m_group, get_id());
}

void gui_radio_button::draw_focus_if_necessary(OGL_draw_context* ctx)
{
	draw_ring_around_texture(ctx, this);
}

// ---- breadcrumb ----

gui_breadcrumb::gui_breadcrumb(int id, gui_controls_provider* controls, gui_command_provider* commands,
	gui_text_provider* text)
	: gui_action_button(nullptr, "transparent.png", std::string(), id, false, true, commands,
		  gui_font_style_info(8, 51), 0, false, 1),
	  m_control_id(id), m_text_provider(text), m_controls(controls)
{
	// Has to run in the body, after the members are set, because it reads both the text provider
	// and the controls provider.
	set_text_and_colors();
}

// Replaces the command provider's answer with a control value: any value other than exactly 0
// enables the link, so 0.5 does too, unlike the on test of a toggle. The click itself still goes
// to the command provider under the same id.
int gui_breadcrumb::is_enabled() const
{
	return m_controls->get_control_value(m_control_id) != 0.0f;
}

void gui_breadcrumb::set_text_and_colors()
{
	std::string t;
	m_text_provider->get_text(m_control_id, t);
	// Only a link that is enabled and not under the pointer gets the link colour; a disabled or
	// hovered one gets 51. The skin has no hovered row, so this colour change is the hover
	// feedback.
	const colr_enum c = is_enabled() && !is_hovered() ? k_link_color : 51;
	set_all_label(t, c);
}

void gui_breadcrumb::draw(OGL_draw_context* ctx, const int* bounds, const int* visible)
{
	// Enabled and hover state can change between draws, so the text and colour are worked out anew
	// each time.
	set_text_and_colors();
	gui_action_button::draw(ctx, bounds, visible);
}

// ---- image radio ----

gui_image_radio_button::gui_image_radio_button(gui_widget* parent, const std::string& overlay,
	colr_enum overlay_color, int id, int* selection, const std::string& picture, int x1, int y1, int x2, int y2)
	: gui_widget(id, parent, gui_wf_cancel_on_v_drag), m_overlay(overlay), m_picture(picture),
	  m_overlay_color(overlay_color), m_x1(x1), m_y1(y1), m_x2(x2), m_y2(y2), m_selection(selection)
{
}

void gui_image_radio_button::draw(OGL_draw_context* ctx, const int*, const int*)
{
	int b[4];
	get_bounds(b);
	if (reported_fetch(m_picture, 1))
		gui_plot_resource_region(ctx, m_picture, b[0], b[1], b[2], b[3], m_x1, m_y1, m_x2, m_y2, 0);
	// Plotted after the picture so that it lies on top. With a null selection pointer the overlay
	// never shows and a release stores nothing.
	if (m_selection && *m_selection == get_id() && reported_fetch(m_overlay, 1))
		gui_plot_resource(ctx, m_overlay, b[0], b[1], b[2], b[3], 0, 0, 1, 1, 3, 3, 0, m_overlay_color, 1.0f, 0);
}

namespace {

// Coordinates are cut to whole numbers and both edges count as inside: with a right edge of 100,
// 100.9 is inside and 101 is outside.
bool image_radio_inside(const gui_widget& w, float x, float y)
{
	int b[4];
	w.get_bounds(b);
	const int ix = (int)x, iy = (int)y;
	return b[0] <= ix && ix <= b[2] && b[1] <= iy && iy <= b[3];
}

} // namespace

gui_event_result gui_image_radio_button::click_down(float x, float y, int, int)
{
	m_pressed = image_radio_inside(*this, x, y);
	return gui_ate_it;
}

gui_event_result gui_image_radio_button::click_drag(float x, float y, int)
{
	// Worked out afresh on each move, so dragging off the widget clears the pressed state and
	// dragging back restores it.
	m_pressed = image_radio_inside(*this, x, y);
	return gui_ate_it;
}

void gui_image_radio_button::click_up(float x, float y, int)
{
	// The release point alone decides; m_pressed is not consulted. A cancel leaves the selection
	// as it was.
	if (m_selection && image_radio_inside(*this, x, y))
		*m_selection = get_id();
	m_pressed = false;
}

void gui_image_radio_button::click_cancel(int)
{
	m_pressed = false;
}

void gui_image_radio_button::minimum_width(int& out)
{
	// Half the width of the picture region, so a region from 20 to 100 asks for 40. It comes from
	// the coordinates alone, without fetching the picture.
	out = (m_x2 - m_x1) / 2;
}

void gui_image_radio_button::minimum_height(int, int& out)
{
	out = (m_y2 - m_y1) / 2;
}

// ---- swipe rocker ----

gui_swipe_rocker::gui_swipe_rocker(gui_widget* parent, const std::string& image, int id, int first_command,
	int second_command, gui_command_provider* provider, bool vertical)
	: gui_widget(id, parent, 0), m_image(image), m_vertical(vertical), m_first(first_command),
	  m_second(second_command), m_provider(provider)
{
}

void gui_swipe_rocker::draw(OGL_draw_context* ctx, const int*, const int*)
{
	if (!reported_fetch(m_image, 2))
		return;
	int b[4];
	get_bounds(b);
	// The image holds two rows in one column: row 0 at rest, row 1 while a press is being tracked.
	gui_plot_resource(ctx, m_image, b[0], b[1], b[2], b[3], 0, m_tracking ? 1 : 0, 1, 2, 3, 3, 0, 51, get_opacity(),
		0);
}

gui_event_result gui_swipe_rocker::click_down(float x, float y, int, int)
{
	m_press_x = m_cur_x = x;
	m_press_y = m_cur_y = y;
	m_tracking = true;
	return gui_ate_it;
}

gui_event_result gui_swipe_rocker::click_drag(float x, float y, int)
{
	m_cur_x = x;
	m_cur_y = y;
	return gui_ate_it;
}

void gui_swipe_rocker::click_up(float x, float y, int)
{
	int b[4];
	get_bounds(b);
	// The flag, not the command's value, decides whether anything is sent, so -1 remains usable as
	// a command id.
	int command = -1;
	bool fire = false;
	if (!m_vertical)
	{
		// Both tests must pass: the release lies beyond the edge, and it is more than 20 from the
		// press point, not from the edge. With the right edge at 100, a press at 90 released at
		// 105 sends nothing (15), released at 111 it sends the first command (21). A press at 50
		// released at 95 has moved 45 but is still inside, so it sends nothing.
		if (x > float(b[2]) && x - m_press_x > k_swipe_past)
			command = m_first, fire = true;
		else if (x < float(b[0]) && m_press_x - x > k_swipe_past)
			command = m_second, fire = true;
	}
	else
	{
		if (y > float(b[3]) && y - m_press_y > k_swipe_past)
			command = m_first, fire = true;
		else if (y < float(b[1]) && m_press_y - y > k_swipe_past)
			command = m_second, fire = true;
	}
	// Cleared before the command goes out, so the provider's handler already finds the rocker at
	// rest; no member is touched after that call.
	m_tracking = false;
	if (fire && m_provider)
		m_provider->btn_command_received(command);
}

void gui_swipe_rocker::click_cancel(int)
{
	m_tracking = false;
}

bool gui_swipe_rocker::gesture_can_begin(const gui_gesture_recognizer* r)
{
	// Passes the orientation on, so the gesture is judged against the axis along which this rocker
	// is swiped.
	return gui_gesture_utils::is_gesture_safe_for_linear_widget(this, m_vertical, r);
}

void gui_swipe_rocker::minimum_width(int& out)
{
	const res_info_t* r = reported_fetch(m_image, 2);
	// Pixels divided by the image's scale: 120 pixels at scale 2 ask for 60. A missing image asks
	// for 0.
	out = r ? (int)((float)r->width / r->scale) : 0;
}

void gui_swipe_rocker::minimum_height(int, int& out)
{
	const res_info_t* r = reported_fetch(m_image, 2);
	// Halved because the two rows are stacked and only one shows at a time: 160 pixels at scale 2
	// make 80, so the height is 40.
	out = r ? (int)((float)r->height / r->scale) / 2 : 0;
}
