#include "app/Installer-f/ins_step_identity.h"

#include "core/browser/identity_login_handler.h"

ins_ui_identity_controller::ins_ui_identity_controller(mode_getter get_mode, user_getter get_user)
	: gui_layout_widget_controller("Identity Controller"), m_get_mode(std::move(get_mode)), m_get_user(std::move(get_user))
{
}

ins_ui_identity_controller::~ins_ui_identity_controller() = default;

float ins_ui_identity_controller::get_control_value(int) { return 0.0f; }

void ins_ui_identity_controller::will_be_deleted() { m_flow.reset(); }

void ins_ui_identity_controller::launch_login() {}

void ins_ui_identity_controller::logout() {}

std::string ins_ui_identity_controller::account_text() const { return {}; }

void ins_ui_identity_controller::end_login() { m_flow.reset(); }

void ins_ui_identity_controller::build() {}

any_identity_login::any_identity_login(wizard_container* owner, ins_install_type type)
	: wizard_func(owner, "Skyvane Login", "Skyvane Login"), m_type(type)
{
}

any_identity_login::~any_identity_login() = default;

wizard_func* any_identity_login::open() { return this; }

wizard_func* any_identity_login::go(wizard_screen&) { return this; }

gui_widget_controller* any_identity_login::build_screen_body() { return nullptr; }

bool any_identity_login::check_can_close(ins_btn_type) { return true; }

bool any_identity_login::skip_back() { return false; }

void any_identity_login::on_account_mgr_session_started(std::optional<yq_account_mgr_user>) {}

void any_identity_login::on_account_mgr_user_logged_in(std::optional<yq_account_mgr_user>) {}

void any_identity_login::on_account_mgr_user_logged_out() {}

std::string any_identity_login::session_folder(ins_install_type) { return {}; }
