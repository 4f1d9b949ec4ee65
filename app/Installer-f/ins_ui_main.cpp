/*
 * Keeps one wizard step current and draws its state. On each frame pre_per_frame has the step fill
 * a fresh m_screen and name where to go, and the widgets read the result back by id through
 * get_text, get_control_value and is_cmnd_btn_enabled. Buttons and keys take their targets from
 * that same m_screen. Step changes meet in request_wizard_change, which closes the old step, opens
 * the new one and then swaps the body controller.
 */
#include "app/Installer-f/ins_ui_main.h"

#include "app/Installer-f/ins_globals.h"
#include "app/Installer-f/ins_popups.h"
#include "app/Installer-f/ins_ui_settings.h"
#include "core/GUI/v11_ui_builder.h"
#include "core/GUI/gui_fonts.h"
#include "core/files/FILE_ops.h"
#include "core/files/translate.h"
#include "core/installer/ins_paths.h"
#include "core/types/log.h"
#include "core/ui/app_quit.h"
#include "core/ui/yqlm_vk.h"

namespace {

constexpr cmnd_t k_cmnd_quit = 1; // "sim/operation/quit"
constexpr int k_key_down_flag = 8;

int default_launch(const std::string& app, const std::string& arg, int full_shutdown)
{
	return launch_app(app, arg, full_shutdown);
}

// The installer options in a centred 600 x 380 popup on layer 2.
void default_open_settings()
{
	ui_window_helpers::pop_up_centered_small_window(new ins_ui_settings, 600, 380, 2);
}

// Returns a reference to a function-local static, so the default is in place at first use and
// set_launcher can assign through it.
ins_ui_main::launcher_fn& launcher()
{
	static ins_ui_main::launcher_fn fn = default_launch;
	return fn;
}

ins_ui_main::settings_opener_fn& settings_opener()
{
	static ins_ui_main::settings_opener_fn fn = default_open_settings;
	return fn;
}

} // namespace

void ins_ui_main::set_launcher(launcher_fn fn) { launcher() = fn ? std::move(fn) : launcher_fn(default_launch); }

void ins_ui_main::set_settings_opener(settings_opener_fn fn)
{
	settings_opener() = fn ? std::move(fn) : settings_opener_fn(default_open_settings);
}

void ins_ui_main::reset_for_tests()
{
	set_launcher(nullptr);
	set_settings_opener(nullptr);
}

ins_ui_main::ins_ui_main(wizard_func* first) : gui_layout_widget_controller("Installer UI main"), m_current(first)
{
	{
		// A frame whose id reads 0 takes no room: each such frame sits in a collapsible of its id.
		v11_ui_builder b(this, false);
		b.START_packer("ins_main_background.png", bkgnd_mode_t(10), "Installer stack outer container");
		b.pack_left();
		b.ADD_spacer_h(18);
		b.pack_right();
		b.ADD_spacer_h(18);

		b.pack_top();
		b.START_packer("Top row");
		b.pack_right();
		// The same id serves the collapsible, its frame and the button, so one answer from
		// get_control_value hides all of it and the press still arrives as id_settings.
		b.START_squisher(id_settings);
		b.START_frame(gui_rc_h_center, gui_rc_v_center);
		b.PROP_set_id(id_settings);
		b.ADD_icon_button("button_settings_gray.png", id_settings, false, false);
		b.PROP_set_id(id_settings);
		b.PROP_set_help_tip(UTL_translate_string("Open the installer options"));
		b.END_frame();
		b.END_squisher();
		b.pack_left();
		b.START_frame(gui_rc_left, gui_rc_top, 0, 8, 0, 18, 0);
		b.ADD_image_static("logo_ins.png", pos_t(0), pos_t(0), 1.0f, gui_aspect_control_t(0), false);
		b.END_frame();
		b.END_packer();
		b.pack_top();
		b.ADD_h_separator();
		b.pack_top();
		b.ADD_spacer_v(8);

		b.pack_bottom();
		b.START_col(gui_rc_h_fill, gui_rc_v_fill, "Stack bottom");
		b.PROP_row_col_set_padding(0, 18, 0, 0, 8);
		b.ADD_h_separator();
		b.START_packer("Bottom buttons");
		b.pack_left();
		b.ADD_tertiary_btn(UTL_translate_string("Cancel Installation"), id_cancel, 100, 15);
		b.pack_right();
		// A switcher shows the child whose id get_control_value returns for it, here id_continue
		// or id_continue_disabled, so both children must keep distinct ids.
		b.START_switcher(id_continue_switcher);
		b.ADD_minor_btn_dynamic_text(id_continue, true, 100, 15);
		b.ADD_minor_btn_dynamic_text(id_continue_disabled, true, 100, 15);
		b.PROP_set_focus_res(std::string());
		b.END_switcher();
		b.pack_right();
		b.ADD_spacer_h(8);
		b.pack_right();
		b.START_switcher(id_back_switcher);
		b.ADD_tertiary_btn(UTL_translate_string("Back"), id_back, 15, 12);
		b.PROP_set_focus_res("focus_res_tertiary_glow_only.png");
		// The stand-in shown while Back is off: a plain button; pressing it does nothing.
		b.ADD_tertiary_btn(UTL_translate_string("Back"), id_back_disabled, 15, 12);
		b.END_switcher();
		b.END_packer();
		b.END_col();

		// The fill area comes after the top and bottom parts are packed, so the columns get the
		// height those leave over.
		b.pack_fill();
		b.START_h_div(gui_rc_v_fill, "Installer left/right columns");
		b.PROP_row_col_set_padding(0, 8, 0, 8, 40);
		// A ratio is the division's, set before the child that takes it: one quarter of the width
		// for the step list, three quarters for the body.
		b.PROP_row_col_set_fill_ratio(1.0f);
		b.START_col(gui_rc_h_fill, gui_rc_v_fill, "Steps list");
		for (int i = 0; i < k_steps_shown; ++i)
			build_wizard_step(b, i);
		b.END_col();

		b.PROP_row_col_set_fill_ratio(3.0f);
		b.START_packer("Body container");
		b.pack_top();
		b.START_col(gui_rc_h_fill, gui_rc_v_fill, "Body container");
		// The lambda reads m_screen through this when it is called, so replacing m_screen each
		// frame needs no rebuilding of the text.
		b.ADD_text(bind_string([this] { return m_screen.title; }),
			gui_font_style(35));
		b.START_squisher(id_message_frame);
		b.START_frame(gui_rc_h_fill, gui_rc_v_fill);
		b.PROP_set_id(id_message_frame);
		b.START_frame(gui_rc_h_fill, gui_rc_v_fill, 0, 16, 0, 8, 0, "Msg 1 frame");
		b.ADD_text(bind_string([this] { return m_screen.message; }), gui_font_style(10));
		b.PROP_text_set_wrapping(true);
		b.END_frame();
		b.END_frame();
		b.END_squisher();
		// All k_choices rows are built once; get_control_value collapses those past the number of
		// labels the step supplied.
		for (int i = 0; i < k_choices; ++i)
		{
			b.START_squisher(id_first_choice + i);
			b.START_frame(gui_rc_left, gui_rc_v_fill, 0, 8, 0, 0, 0, "Btn frame");
			b.PROP_set_id(id_first_choice + i);
			b.ADD_minor_btn_dynamic_text(id_first_choice + i, false, 270, 10);
			b.END_frame();
			b.END_squisher();
		}
		b.END_col();
		b.pack_bottom();
		b.START_squisher(id_progress_area);
		b.START_frame(gui_rc_h_fill, gui_rc_v_fill);
		b.PROP_set_id(id_progress_area);
		b.START_col(gui_rc_h_fill, gui_rc_v_fill, "Progress bar");
		b.ADD_text(bind_string([this] { return m_screen.progress_text; }), gui_font_style(10));
		b.ADD_spacer_v(8);
		b.ADD_slider(id_progress, "slider_handle_empty.png", "slider_bg_graph.png", "slider_fg_h_hover.png", false,
			100.0f);
		b.END_col();
		b.END_frame();
		b.END_squisher();
		b.pack_fill();
		// Reserves the place where request_wizard_change puts the step's own controller.
		b.ADD_wc_placeholder(id_body_slot);
		b.END_packer();
		b.END_h_div();
		b.END_packer();
		b.finish();
	}
	// Paired with the destructor, which clears the handler so the command system keeps no pointer
	// to a destroyed screen.
	cmnd.set_cmnd_handler(k_cmnd_quit, this);
}

ins_ui_main::~ins_ui_main()
{
	cmnd.set_cmnd_handler(k_cmnd_quit, nullptr);
	// The body is a child controller: the base destructor deletes it with the others.
}

// Builds row i in two looks, highlighted and plain, with a switcher to choose between them. For i
// = 2 the frame is id 4, the switcher 29, the highlighted look 40 and the plain look 51. The id
// ranges must not overlap, since the lookups go by range.
void ins_ui_main::build_wizard_step(gui_builder& b, int i)
{
	b.START_squisher(id_first_step + i);
	b.START_frame(gui_rc_h_fill, gui_rc_top);
	b.PROP_set_id(id_first_step + i);
	b.START_frame(gui_rc_h_fill, gui_rc_v_fill, 0, 8, 0, 0, 0, "Step inner container");
	b.START_switcher(id_first_step_switcher + i);
	build_wizard_step_inner(b, i, id_first_highlighted + i, 31, 49, 1.0f);
	build_wizard_step_inner(b, i, id_first_plain + i, 31, 14, 0.7f);
	b.END_switcher();
	b.END_frame();
	b.END_frame();
	b.END_squisher();
}

void ins_ui_main::build_wizard_step_inner(gui_builder& b, int i, int id, int colour, int font_style, float opacity)
{
	b.START_frame(gui_rc_h_fill, gui_rc_v_fill, 10, 12, 10, 12, 0, "Step inner container");
	b.PROP_set_id(id);
	b.PROP_add_decorator_rounded_solid_bkgnd(4, colr_enum(colour), opacity);
	b.START_packer("Step text");
	b.pack_left();
	// Both looks of a row use the same check id, so the tick follows the row's position whichever
	// look is showing.
	b.START_squisher(id_first_check + i);
	b.START_frame(gui_rc_h_center, gui_rc_v_center);
	b.PROP_set_id(id_first_check + i);
	b.ADD_image_static("icon_check_sm.png", pos_t(3), pos_t(3), 1.0f, gui_aspect_control_t(0), false);
	b.END_frame();
	b.END_squisher();
	b.pack_fill();
	b.START_frame(gui_rc_h_fill, gui_rc_v_center, 0, 4, 0, 4, 0, "Wizard step label");
	b.ADD_text(id_first_step + i, gui_font_style(font_style));
	b.PROP_text_set_just(just_t(0));
	b.END_frame();
	b.END_packer();
	b.END_frame();
}

void ins_ui_main::pre_per_frame()
{
	if (!m_current)
		return;
	// Without an owning collection the previous labels and index stay, so the list keeps its last
	// state.
	if (wizard_collection* flow = m_current->container ? m_current->container->get_owning_collection() : nullptr)
	{
		m_labels.clear();
		// Stays -1 when the current step is not directly in the flow's list; then no row is
		// highlighted or ticked.
		m_current_index = -1;
		for (size_t i = 0; i < flow->steps.size(); ++i)
		{
			m_labels.push_back(flow->steps[i]->label);
			if (flow->steps[i] == m_current)
				m_current_index = int(i);
		}
	}
	// Reset before go, so a field the step leaves unset falls back to its default instead of
	// keeping last frame's button target or text.
	m_screen = wizard_screen{};
	wizard_func* next = m_current->go(m_screen);
	request_wizard_change(next, ins_btn_none);
}

// The order matters: ask the step, close it, deal with the two special targets, open the new step,
// then replace the body. Apart from those special targets, requested must be a real step, because
// open is called on it.
void ins_ui_main::request_wizard_change(wizard_func* requested, ins_btn_type why)
{
	if (!m_current)
		return;
	// With ins_btn_none the short circuit skips the question, so a step's own decision in go
	// cannot be refused. A button press does ask, even when it targets the current step.
	const bool may_close = why == ins_btn_none || m_current->check_can_close(why);
	if (requested == m_current || !may_close)
		return;
	m_current->close();
	// The special targets are compared before m_current is assigned, so they are never opened as
	// steps.
	if (requested == WIZARD_LAUNCH_SIM)
	{
		// On success the launcher ends the process; on failure the step stays.
		launcher()(dest_dir_path + launch_app_name, std::string(), 1);
		return;
	}
	if (requested == WIZARD_QUIT)
	{
		WIN_quit_app();
		return;
	}
	std::string old_label = m_current->label;
	m_current = requested;
	// A step's open may hand over to another step, which is opened in turn until one returns
	// itself. If A returns B and B returns B, the loop runs twice and ends on B. Steps that hand
	// over in a circle would never end it.
	for (;;)
	{
		wizard_func* const opened_from = m_current;
		m_current = opened_from->open();
		if (m_current->label != old_label)
		{
			skyvane_log_write(LOG_DEBUG, "WIZ", "Advancing from wizard step \"%s\" to \"%s\"", old_label.c_str(),
				m_current->label.c_str());
			old_label = m_current->label;
		}
		if (m_current == opened_from)
			break;
	}
	// The old body is taken out of the slot before its deletion is scheduled, and the pointer is
	// cleared because the new step may have no body.
	if (m_body)
	{
		remove_sub_widget_controller(id_body_slot, m_body);
		m_body->schedule_delete();
		m_body = nullptr;
	}
	// Built after the open loop, so the body belongs to the step finally reached and sees what its
	// open prepared.
	if (gui_widget_controller* body = m_current->build_screen_body())
	{
		add_sub_widget_controller(id_body_slot, body);
		m_body = body;
	}
}

void ins_ui_main::get_text(int id, std::string& out)
{
	// Cleared first, so an unknown id or a row past the end of its list reads as empty text.
	out.clear();
	if (id >= id_first_step && id < id_first_step + k_steps_shown)
	{
		const size_t i = size_t(id - id_first_step);
		if (i < m_labels.size())
			out = m_labels[i];
	}
	else if (id >= id_first_choice && id < id_first_choice + k_choices)
	{
		const size_t i = size_t(id - id_first_choice);
		if (i < m_screen.choice_labels.size())
			out = m_screen.choice_labels[i];
	}
	else if (id == id_continue || id == id_continue_disabled)
		out = UTL_translate_string(m_screen.next == WIZARD_QUIT ? "Quit" : "Continue");
}

// One float answers three kinds of question: 0 or 1 for whether a collapsible shows, a child's id
// for a switcher, and the amount for the progress bar.
float ins_ui_main::get_control_value(int id)
{
	const int n_labels = int(m_labels.size());
	if (id == id_message_frame)
		return m_screen.message.empty() ? 0.0f : 1.0f;
	if (id >= id_first_step && id < id_first_step + k_steps_shown)
		return id - id_first_step < n_labels ? 1.0f : 0.0f;
	// Ticks the rows before the current one: index 3 ticks rows 0 to 2, and index -1 ticks none.
	if (id >= id_first_check && id < id_first_check + k_steps_shown)
		return id - id_first_check < m_current_index ? 1.0f : 0.0f;
	if (id >= id_first_step_switcher && id < id_first_step_switcher + k_steps_shown)
	{
		const int i = id - id_first_step_switcher;
		return float(i == m_current_index ? id_first_highlighted + i : id_first_plain + i);
	}
	if (id >= id_first_choice && id < id_first_choice + k_choices)
		return id - id_first_choice < int(m_screen.choice_labels.size()) ? 1.0f : 0.0f;
	switch (id)
	{
	case id_progress:
		return m_screen.progress;
	case id_progress_area:
		// At exactly 0 the whole area is hidden, including any progress text the step has set.
		return m_screen.progress > 0.0f ? 1.0f : 0.0f;
	case id_settings:
		return m_screen.settings_btn != 0 && m_screen.next != WIZARD_QUIT ? 1.0f : 0.0f;
	case id_back_switcher:
		return float(back_enabled() ? id_back : id_back_disabled);
	case id_continue_switcher:
		return float(continue_enabled() ? id_continue : id_continue_disabled);
	default:
		return 0.0f;
	}
}

bool ins_ui_main::is_cmnd_btn_enabled(int id)
{
	switch (id)
	{
	case id_cancel:
		// On a screen whose Continue button reads Quit, Cancel is disabled.
		return m_screen.next != WIZARD_QUIT;
	case id_back:
	case id_back_disabled:
		return back_enabled();
	case id_continue:
	case id_continue_disabled:
		return continue_enabled();
	default:
		return true;
	}
}

void ins_ui_main::btn_command_received(int id)
{
	if (id >= id_first_choice && id < id_first_choice + k_choices)
	{
		const size_t i = size_t(id - id_first_choice);
		// Targets are bounded separately from labels, so a choice with a label but no target does
		// nothing when pressed.
		if (i < m_screen.choice_targets.size())
			request_wizard_change(m_screen.choice_targets[i], ins_btn_next);
		return;
	}
	switch (id)
	{
	case id_cancel:
		cancel();
		break;
	case id_settings:
		open_settings();
		break;
	case id_back:
		if (m_screen.back)
			request_wizard_change(m_screen.back, ins_btn_back);
		break;
	case id_continue:
		// Quits directly: the step is not asked through check_can_close here, unlike in cancel.
		if (m_screen.next == WIZARD_QUIT)
			WIN_quit_app();
		else if (m_screen.next)
			request_wizard_change(m_screen.next, ins_btn_next);
		break;
	default:
		break;
	}
}

// Return and Enter act as Continue and Escape as Back, on key down and only while that button is
// enabled. Otherwise the key goes on to the base class, so Escape on a step without Back does not
// cancel the installation.
bool ins_ui_main::handle_keyboard_input(int char_code, int virtual_key, int flags)
{
	if (flags & k_key_down_flag)
	{
		if ((virtual_key == YQLM_VK_RETURN || virtual_key == YQLM_VK_ENTER) && continue_enabled())
		{
			btn_command_received(id_continue);
			return true;
		}
		if (virtual_key == YQLM_VK_ESCAPE && back_enabled())
		{
			btn_command_received(id_back);
			return true;
		}
	}
	return gui_layout_widget_controller::handle_keyboard_input(char_code, virtual_key, flags);
}

void ins_ui_main::handle_press(cmnd_t command)
{
	// The quit command takes the same path as the Cancel button, so the current step can refuse
	// it.
	if (command == k_cmnd_quit)
		cancel();
}

void ins_ui_main::cancel()
{
	if (!m_current)
	{
		WIN_quit_app();
		return;
	}
	// A refusal leaves the step open and the program running; close runs only once the step has
	// agreed.
	if (!m_current->check_can_close(ins_btn_cancel))
		return;
	m_current->close();
	WIN_quit_app();
}

void ins_ui_main::open_settings() { settings_opener()(); }
