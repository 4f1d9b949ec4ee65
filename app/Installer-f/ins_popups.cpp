/*
 * Builds, counts and closes the installer's popups. A subclass's constructor calls build_window,
 * which counts the popup as open and lays out title, buttons and content; the window helpers then
 * place it in the window manager and show it. Button clicks, keys and the timer end in press,
 * which dismisses the popup and sends the postcard of the chosen button. The open count is shared
 * by all popups, and a flag in each one keeps it from being added or taken off twice.
 */
#include "app/Installer-f/ins_popups.h"

#include "core/GUI/gui_draw_loop.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_fonts.h"

// Goes up when a popup is built, not when it is shown, so is_popup_active is already true between
// the two.
int popup_widget_controller::s_active_popup_count = 0;

namespace {
const int k_key_down = 8;
const int k_vk_return = 13;
const int k_vk_enter = 187;
const int k_vk_escape = 27;
} // namespace

// The window is not built here: build_window calls build_main_content_area, which is pure virtual
// at this level. A subclass must call it from its own constructor, after its members are set.
popup_widget_controller::popup_widget_controller(const std::string& title, const std::string& confirm_label,
	const UTL_postcard& confirm_postcard, const std::string& cancel_label, const UTL_postcard& cancel_postcard) :
	gui_layout_widget_controller(title),
	gui_timer(10.0f),
	m_title(title),
	m_confirm_label(confirm_label),
	m_cancel_label(cancel_label),
	m_confirm_postcard(confirm_postcard),
	m_cancel_postcard(cancel_postcard)
{
}

popup_widget_controller::popup_widget_controller(const std::string& title, const std::string& confirm_label,
	const std::string& cancel_label, UTL_listener* listener, long confirm_msg, long confirm_param, long cancel_msg,
	long cancel_param) :
	popup_widget_controller(title, confirm_label, UTL_postcard(listener, confirm_msg, confirm_param), cancel_label,
		UTL_postcard(listener, cancel_msg, cancel_param))
{
}

popup_widget_controller::~popup_widget_controller()
{
	// A popup deleted without a dismissal (its window taken down with the desktop) is closed too.
	if (m_counted)
		--s_active_popup_count;
}

// Packs from the outside in: the title row at the top, the buttons at the bottom, and the content
// last, since it fills what the others leave.
void popup_widget_controller::build_window(int popup_style)
{
	if (!m_counted)
	{
		++s_active_popup_count;
		m_counted = true;
	}
	popup_builder b(this, false);
	b.START_mouse_catcher(&m_catcher);
	b.START_frame(gui_rc_h_fill, gui_rc_v_fill, 16, 16, 16, 8, 0);
	b.PROP_add_decorator_rounded_solid_bkgnd(8, 31, 1.0f);
	b.START_packer("Popup WC inner packer");
	b.PROP_set_id(id_inner_packer);
	b.pack_top();
	if (popup_style == 0)
	{
		b.START_col(gui_rc_h_fill, gui_rc_v_fill, "Block header");
		b.PROP_row_col_set_padding(0, 0, 0, 8, 8);
		b.START_packer("Top of popup window packer");
		b.pack_left();
		b.START_frame(gui_rc_h_fill, gui_rc_v_center, 0, 0, 8, 0, 0, "Popup window title frame");
		b.ADD_text(id_title, 35);
		b.PROP_text_set_just(0);
		b.PROP_text_set_wrapping(false);
		b.END_frame();
		b.pack_fill();
		build_screen_top_right(b);
		b.END_packer();
		b.ADD_placard_image_h("separator_hor_tight.png");
		b.ADD_spacer_v(8);
		b.END_col();
	}
	else
		b.ADD_spacer_v(8);

	b.pack_bottom();
	b.START_packer("Bottom of screen packer");
	// Whether a button exists is settled here, from the stored labels; its text is fetched later
	// through get_text. Overriding get_cancel can therefore change the wording but not add a
	// button. A confirm button also appears with an empty label if its postcard is live.
	if (!m_cancel_label.empty() || has_confirm_button())
	{
		b.pack_right();
		b.START_row(gui_rc_right, gui_rc_v_center, "");
		b.PROP_row_col_set_padding(16, 0, 0, 0, 16);
		if (!m_cancel_label.empty())
		{
			b.ADD_tertiary_btn_dynamic_text(id_cancel, true);
			b.PROP_button_set_width_minima(60, 16);
			b.PROP_add_decorator_focus_ring("focus_res_tertiary_glow_only.png", true);
		}
		if (has_confirm_button())
		{
			b.ADD_minor_btn_dynamic_text(id_confirm, true, 60, 16);
			b.PROP_add_decorator_focus_ring("focus_res_minor.png", true);
		}
		b.END_row();
	}
	b.pack_fill();
	build_screen_bottom_left(b);
	b.END_packer();
	b.ADD_spacer_v(8);
	b.ADD_placard_image_h("separator_hor_tight.png");
	b.ADD_spacer_v(8);

	b.pack_fill();
	build_main_content_area(b);
	b.END_packer();
	b.END_frame();
	b.END_mouse_catcher();
	b.finish();
}

// Closes the popup without sending either postcard. The popup may be deleted by the end of this
// call, so callers must not touch it afterwards. Outside the window manager there is no window to
// destroy, and only the deletion is scheduled.
void popup_widget_controller::dismiss()
{
	// Counted once, however often a popup is dismissed.
	if (m_counted)
	{
		--s_active_popup_count;
		m_counted = false;
	}
	timer_stop();
	if (!running_gui_in_hacked_mode && g_window_mgr && g_window_mgr->has_window(this))
		g_window_mgr->destroy_window(this, 1);
	else
		gui_widget_controller::schedule_delete();
}

// Clearing the flag keeps the destructor from taking this popup off the count a second time.
void popup_widget_controller::was_dismissed()
{
	if (m_counted)
	{
		--s_active_popup_count;
		m_counted = false;
	}
}

void popup_widget_controller::press(int id)
{
	// The postcard is copied first because dismissing may delete the popup and its members with
	// it. Sending comes last, so with one popup open the count has gone from 1 to 0 when the card
	// goes out, and a receiver may open the next popup.
	UTL_postcard card = id == id_confirm ? m_confirm_postcard : m_cancel_postcard;
	if (m_dismiss_on_click)
		dismiss();
	card.send();
}

void popup_widget_controller::btn_command_received(int id)
{
	if (id == id_confirm || id == id_cancel)
		press(id);
}

bool popup_widget_controller::is_cmnd_btn_enabled(int id)
{
	if (id == id_cancel)
		return cancel_is_enabled();
	if (id == id_confirm)
		return confirm_is_enabled();
	return true;
}

// An unknown id leaves the text as the caller passed it.
void popup_widget_controller::get_text(int id, std::string& out)
{
	switch (id)
	{
	case id_title: out = get_title(); break;
	case id_cancel: out = get_cancel(); break;
	case id_confirm: out = get_confirm(); break;
	default: break;
	}
}

// Escape tries cancel first and falls through to confirm only if wired to it. In a message popup,
// which has no cancel button, Escape (27) finds no id_cancel; with m_escape_confirms false it goes
// on to the base class, with it true it presses confirm. Key events without the down bit also go
// to the base class, so a release does not press again.
bool popup_widget_controller::handle_keyboard_input(int char_code, int virtual_key, int flags)
{
	if (flags & k_key_down)
	{
		const bool is_return = virtual_key == k_vk_return || virtual_key == k_vk_enter;
		if (virtual_key == k_vk_escape)
		{
			if (find_by_id(id_cancel) && cancel_is_enabled())
			{
				// Return at once: the press may have dismissed this popup.
				btn_command_received(id_cancel);
				return true;
			}
		}
		if (is_return || (virtual_key == k_vk_escape && m_escape_confirms))
		{
			if (find_by_id(id_confirm) && confirm_is_enabled())
			{
				btn_command_received(id_confirm);
				return true;
			}
		}
	}
	return gui_layout_widget_controller::handle_keyboard_input(char_code, virtual_key, flags);
}

// Widens a window too narrow for its content. The widgets are repacked into the current bounds
// before the minimum is measured. With left 100, right 400 and a minimum of 360, the width of 300
// is too small and right becomes 460; the height stays.
void popup_widget_controller::will_become_active(bool flag)
{
	gui_layout_widget_controller::will_become_active(flag);
	try_take_focus();
	if (!g_window_mgr || !g_window_mgr->has_window(this) || !m_root_widget)
		return;
	int bounds[4];
	g_window_mgr->get_window_position(this, bounds);
	gui_repack_recursive(m_root_widget, bounds);
	int min_width = 0;
	m_root_widget->get_minimum_width(min_width);
	if (bounds[2] - bounds[0] < min_width)
	{
		bounds[2] = bounds[0] + min_width;
		g_window_mgr->set_window_position(this, bounds);
		g_window_mgr->set_window_positioning_mode(this, 1, -1);
	}
}

// When time runs out, the subclass's own action goes first, then an enabled cancel, then an
// enabled confirm, and last a plain dismissal with no postcard. Cancel before confirm means that
// an unanswered question counts as declined.
void popup_widget_controller::timer_fired()
{
	if (has_autodismiss_action())
	{
		do_autodismiss_action();
		if (m_dismiss_on_click)
			dismiss();
	}
	else if (!m_cancel_label.empty() && cancel_is_enabled())
		press(id_cancel);
	else if (has_confirm_button() && confirm_is_enabled())
		press(id_confirm);
	else
		dismiss();
}

// ---- message popups ----

modal_popup_widget_controller::modal_popup_widget_controller(const std::string& title, const std::string& message,
	const UTL_postcard& confirm_postcard, const std::string& confirm_label) :
	popup_widget_controller(title, confirm_label, confirm_postcard, std::string(), UTL_postcard()),
	m_message(message)
{
	// Virtual calls made from a constructor reach this class's versions, not those of a class
	// derived from it.
	build_window(0);
}

void modal_popup_widget_controller::build_main_content_area(popup_builder& b)
{
	b.START_v_scroll_controller();
	b.ADD_text_static(m_message, 15);
	b.PROP_text_set_just(0);
	b.END_scroll_controller();
}

modal_popup_widget_controller* modal_popup_widget_controller::show_popup(const std::string& title,
	const std::string& message, const UTL_postcard& confirm_postcard, const std::string& confirm_label, int width,
	int height)
{
	// The window manager destroys the popup with its window, so the returned pointer is good only
	// until the popup is dismissed.
	auto* p = new modal_popup_widget_controller(title, message, confirm_postcard, confirm_label);
	ui_window_helpers::pop_up_centered_small_window(p, width, height, 2);
	return p;
}

// Cancel comes before confirm in these parameters, but the base class takes confirm first; mind
// the order when passing them on.
confirmation_popup_widget_controller::confirmation_popup_widget_controller(const std::string& title,
	const std::string& message, const std::string& cancel_label, const std::string& confirm_label,
	const UTL_postcard& cancel_postcard, const UTL_postcard& confirm_postcard) :
	popup_widget_controller(title, confirm_label, confirm_postcard, cancel_label, cancel_postcard),
	m_message(message)
{
	build_window(0);
}

void confirmation_popup_widget_controller::build_main_content_area(popup_builder& b)
{
	b.START_v_scroll_controller();
	b.ADD_text_static(m_message, 15);
	b.PROP_text_set_just(0);
	b.END_scroll_controller();
}

confirmation_popup_widget_controller* confirmation_popup_widget_controller::show_popup(const std::string& title,
	const std::string& message, const std::string& cancel_label, const std::string& confirm_label,
	const UTL_postcard& cancel_postcard, const UTL_postcard& confirm_postcard, int width, int height)
{
	auto* p = new confirmation_popup_widget_controller(title, message, cancel_label, confirm_label, cancel_postcard,
		confirm_postcard);
	ui_window_helpers::pop_up_centered_small_window(p, width, height, 2);
	return p;
}

// ---- windows ----

void ui_window_helpers::pop_up_centered_small_window(gui_widget_controller* controller, int width, int height,
	int layer)
{
	g_window_mgr->create_window(controller, layer, 1, false);
	// The corner at 0, 0 only carries the size; the calls below settle where the window goes.
	const int bounds[4] = {0, 0, width, height};
	g_window_mgr->set_window_position(controller, bounds);
	g_window_mgr->ensure_bounds_fit_within_monitor(controller);
	g_window_mgr->set_window_positioning_mode(controller, 1, -1);
	g_window_mgr->set_window_visible(controller, 1, 2, 0.25f);
	if (gui_widget_controller::get_root_controller() == g_window_mgr)
		if (gui_commander* target = controller->get_default_focus_target())
			target->try_take_focus();
	UTL_notifiable::SendNotification(4, 0, controller);
}

void ui_window_helpers::hide_and_destroy_window(gui_widget_controller* controller)
{
	g_window_mgr->set_window_visible(controller, 0, 2, 0.25f);
	g_window_mgr->destroy_window(controller, 1);
}

// Goes through dismiss so that the count drops and the timer stops at once.
void ui_window_helpers::hide_and_destroy_window(popup_widget_controller* popup)
{
	g_window_mgr->set_window_visible(popup, 0, 2, 0.25f);
	popup->dismiss();
}

bool is_popup_active() { return popup_widget_controller::active_popup_count() > 0; }
