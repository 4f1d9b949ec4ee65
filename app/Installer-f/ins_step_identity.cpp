/*
 * Runs the account login step of an installation. any_identity_login starts a session with
 * gAccountMgr and is called back when the session starts or the user logs in or out; those calls
 * set its mode, user and signed-in flag. The screen holds none of that state but reads it through
 * getters, and adds only the login browser and an error text. Next opens only while the step
 * counts the user as signed in. The session is ended on Back and left running on the way forward.
 */
#include "app/Installer-f/ins_step_identity.h"

#include "core/GUI/gui_fonts.h"
#include "core/GUI/v11_ui_builder.h"
#include "core/browser/identity_login_handler.h"
#include "core/files/FILE_paths.h"
#include "core/files/translate.h"
#include "core/installer/ins_paths.h"
#include "core/installer/sim_info.h"
#include "core/types/hl_string.h"
#include "core/types/log.h"

namespace {

// A frame around one message of the screen.
void start_message_frame(v11_ui_builder& b, const std::string& name)
{
	b.START_frame(gui_rc_h_fill, gui_rc_v_fill, 0, 16, 0, 8, 0, name);
}

void add_button_column(v11_ui_builder& b, const std::string& label, gui_command_provider* command)
{
	b.START_col(gui_rc_h_fill, gui_rc_v_center, "");
	b.PROP_row_col_set_padding(75, 10, 75, 10, 10);
	b.ADD_minor_btn(label, command, 15, 10);
	b.END_col();
}

} // namespace

// ---- ins_ui_identity_controller ----

ins_ui_identity_controller::ins_ui_identity_controller(mode_getter get_mode, user_getter get_user, user_setter set_user)
	: gui_layout_widget_controller("Identity Controller"), m_get_mode(std::move(get_mode)), m_get_user(std::move(get_user)),
	  m_set_user(std::move(set_user))
{
	build();
}

ins_ui_identity_controller::~ins_ui_identity_controller() { end_login(); }

void ins_ui_identity_controller::build()
{
	v11_ui_builder b(this, false);
	b.START_packer("");
	b.pack_fill();
	// The switcher's value picks the column, so the ids 1, 2 and 3 given below have to match the
	// numbers that get_control_value() returns: mode_signed_out gives 2, the column with the login
	// button.
	b.START_switcher(id_switcher);

	b.START_col(gui_rc_h_fill, gui_rc_top, "");
	b.PROP_set_id(1);
	b.ADD_text_static(UTL_translate_string("Loading. Please wait..."), gui_font_style(35));
	b.END_col();

	b.START_col(gui_rc_h_fill, gui_rc_top, "");
	b.PROP_set_id(2);
	b.ADD_text_static(UTL_translate_string("Login with Skyvane Identity"), gui_font_style(35));
	start_message_frame(b, "Msg 1 frame");
	b.ADD_text_static(UTL_translate_string("Click on the button below to launch a web browser to login to your Skyvane "
										   "Identity account. When you're done there, the installation will continue."),
		gui_font_style(10));
	b.END_frame();
	// Its value is 0 while m_error_text is empty, so the error frame takes part only once a login
	// or logout has failed.
	b.START_squisher(id_error_squisher);
	start_message_frame(b, "Error frame");
	b.PROP_add_decorator_rounded_solid_bkgnd(4, colr_enum(35), 1.0f);
	b.PROP_row_col_set_padding(8, 4, 8, 4);
	b.ADD_text(bind_string(&m_error_text, false, {}), gui_font_style(13));
	b.END_frame();
	b.END_squisher();
	add_button_column(b, UTL_translate_string("Launch Login Browser"),
		bind_command(UTL_postcard([this] { launch_login(); })));
	b.END_col();

	b.START_col(gui_rc_h_fill, gui_rc_top, "");
	b.PROP_set_id(3);
	b.ADD_text_static(UTL_translate_string("Your Skyvane Account"), gui_font_style(35));
	start_message_frame(b, "Msg 1 frame");
	b.ADD_text_static(UTL_translate_string("You're logged in! The account information is listed below. If you do not "
										   "wish to login with this account and wish to use a different account, click "
										   "the 'Logout' button. Otherwise continue."),
		gui_font_style(10));
	b.END_frame();
	start_message_frame(b, "Msg 2 frame");
	// Asked for through a function rather than as fixed text, so it follows a change of user
	// without a rebuild.
	b.ADD_text(bind_string([this] { return account_text(); }), gui_font_style(10));
	b.END_frame();
	add_button_column(b, UTL_translate_string("Logout"), bind_command(UTL_postcard([this] { logout(); })));
	b.END_col();

	b.END_switcher();
	b.END_packer();
	b.finish();
}

float ins_ui_identity_controller::get_control_value(int id)
{
	switch (id)
	{
	case id_switcher:
		switch (m_get_mode())
		{
		case mode_loading:
			return 1.0f;
		case mode_signed_out:
			return 2.0f;
		case mode_signed_in:
			return 3.0f;
		}
		return 0.0f;
	case id_error_squisher:
		return m_error_text.empty() ? 0.0f : 1.0f;
	default:
		return 0.0f;
	}
}

// Closes the login window as soon as deletion is announced; the destructor calls the same thing
// again, which does nothing the second time.
void ins_ui_identity_controller::will_be_deleted() { end_login(); }

void ins_ui_identity_controller::end_login() { m_flow.reset(); }

void ins_ui_identity_controller::launch_login()
{
	// The old window goes first: both would want the one redirect slot.
	end_login();
	identity_login_delegate d;
	d.on_login_result = [this](const yq_account_mgr_result& r) {
		// Neither outcome is an error to show. The handler is kept here, and goes later, for
		// instance when the browser closes, a new login begins or the screen is deleted.
		if (r.status == yq_result_ok || r.status == yq_result_cancelled)
			return;
		m_error_text = login_error_text(r.error.value_or(err_code_t()));
		skyvane_log_write(LOG_ERROR, "LOGIN", "%s", m_error_text.c_str());
		// Stays last: it destroys the handler that was given this delegate, so the message is
		// stored and logged before.
		end_login();
	};
	d.on_browser_error = [this](const std::string& message) {
		m_error_text = message;
		skyvane_log_write(LOG_ERROR, "LOGIN", "Browser Error: %s", message.c_str());
		end_login();
	};
	d.on_browser_closed = [this] { end_login(); };
	m_flow = std::make_unique<identity_login_handler>(std::move(d), false);
}

std::string ins_ui_identity_controller::login_error_text(const err_code_t& e)
{
	// The values fill the numbered places after translation: domain 7 and number 42 read "Login
	// Error Domain: 7 Code: 42", with the description on the next line.
	return UTL_string_sub(UTL_translate_string("Login Error Domain: %1:error domain% Code: %2:error code%\nDesc: "
											   "%3:error description%"),
		std::to_string(e.domain()), std::to_string(e.number()), error_str(e));
}

void ins_ui_identity_controller::logout()
{
	yq_account_mgr::callback<yq_account_mgr_result> done;
	done.context = ctx_main_runloop;
	// The answer may come after the screen is gone, so the lambda carries a weak reference to
	// m_alive and touches the controller only after testing it. A successful logout changes
	// nothing here; the step's own logged-out call changes the view.
	done.fn = [this, alive = std::weak_ptr<int>(m_alive)](yq_account_mgr_result r) {
		// A refused or undeletable store leaves the tokens on disk: that is no logout to report.
		if (r.status == yq_result_ok)
		{
			skyvane_log_write(LOG_INFO, "GUI", "User logged out via main menu");
			return;
		}
		const err_code_t e = r.error.value_or(err_code_ok);
		skyvane_log_write(LOG_ERROR, "GUI", "Logout via main menu failed: %s", error_str(e).c_str());
		if (alive.expired())
			return;
		m_error_text = login_error_text(e);
		// The session may have let its user go all the same: the step shows what it holds now.
		yq_account_mgr::callback<std::optional<yq_account_mgr_user>> now;
		now.context = ctx_main_runloop;
		now.fn = [this, alive](std::optional<yq_account_mgr_user> user) {
			// Tested again because the screen can go away during this second wait as well.
			if (!alive.expired() && m_set_user)
				m_set_user(std::move(user));
		};
		gAccountMgr.get_user(std::move(now));
	};
	gAccountMgr.logout(std::move(done));
}

std::string ins_ui_identity_controller::account_text() const
{
	const std::optional<yq_account_mgr_user> user = m_get_user();
	if (!user)
		return {};
	// Labels in the chosen language; the values go in after the lookup, so a name holding a
	// placeholder-like text is shown as it is.
	return UTL_string_sub(UTL_translate_string("Name: %1:user name%\nEmail: %2:email address%"), user->name, user->email);
}

// ---- any_identity_login ----

any_identity_login::any_identity_login(wizard_container* owner, ins_install_type type)
	: wizard_func(owner, UTL_translate_string("Skyvane Login"), "Skyvane Login"), m_type(type)
{
}

any_identity_login::~any_identity_login()
{
	// The session may outlive its flow (later steps use its token); it must not call back here.
	gAccountMgr.forget_delegate(this);
}

std::string any_identity_login::session_folder(ins_install_type type)
{
	std::string folder;
	if (type == ins_install_new)
	{
		// The installation's folder does not exist yet; the shared temporary folder is no place
		// for the user's tokens.
		get_OS_abs_path(os_dir_prefs, folder);
		return folder;
	}
	// dest_dir_path has to end in a slash: "/sky/" gives "/sky/Output/".
	return dest_dir_path + "Output/";
}

wizard_func* any_identity_login::open()
{
	const std::string folder = session_folder(m_type);
	// A session from an earlier visit is ended, not reused, since dest_dir_path may have changed
	// in between. The fields are reset first, so the page shows Loading and Next stays shut until
	// the new session reports.
	if (gAccountMgr.session_running())
	{
		m_signed_in = false;
		m_mode = ins_ui_identity_controller::mode_loading;
		m_user.reset();
		gAccountMgr.end_session();
	}
	gAccountMgr.start_session(folder, this);
	return this;
}

wizard_func* any_identity_login::go(wizard_screen& screen)
{
	// No title of its own: each view of the body opens with its heading.
	screen.back = container->prev_for_step(this);
	screen.next = m_signed_in ? container->next_for_step(this) : nullptr;
	return this;
}

gui_widget_controller* any_identity_login::build_screen_body()
{
	// All three functions capture the step, so it must outlive the screen it builds.
	return new ins_ui_identity_controller([this] { return m_mode; }, [this] { return m_user; },
		[this](std::optional<yq_account_mgr_user> user) { show_session_user(std::move(user)); });
}

bool any_identity_login::check_can_close(ins_btn_type why)
{
	// The result is true in every case: this call matters for its side effect and never holds the
	// user back.
	if (why == ins_btn_back && gAccountMgr.session_running())
		gAccountMgr.end_session();
	return true;
}

bool any_identity_login::skip_back() { return sim_info.source == ins_src_dvd; }

void any_identity_login::on_account_mgr_session_started(std::optional<yq_account_mgr_user> user)
{
	show_session_user(std::move(user));
}

void any_identity_login::show_session_user(std::optional<yq_account_mgr_user> user)
{
	// A session without a user also clears what an earlier session reported: Continue must not
	// stay enabled for nobody.
	m_signed_in = user.has_value();
	m_user = std::move(user);
	m_mode = m_signed_in ? ins_ui_identity_controller::mode_signed_in : ins_ui_identity_controller::mode_signed_out;
}

void any_identity_login::on_account_mgr_user_logged_in(std::optional<yq_account_mgr_user> user)
{
	// The three fields change together, since go() reads m_signed_in while the screen reads m_mode
	// and m_user.
	m_user = std::move(user);
	m_signed_in = true;
	m_mode = ins_ui_identity_controller::mode_signed_in;
}

void any_identity_login::on_account_mgr_user_logged_out()
{
	// After this, go() offers no next step and the screen returns to the login view.
	m_mode = ins_ui_identity_controller::mode_signed_out;
	m_user.reset();
	m_signed_in = false;
}
