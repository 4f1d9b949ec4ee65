#pragma once
// The sign-in step: it runs the account session for the flow, shows whether someone is signed in
// and lets the user sign in through the browser or log out. Continue is enabled only while a user
// is signed in. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Installer-f/ins_install_type.h"
#include "app/Installer-f/wizard.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/installer/yq_account_mgr.h"

class identity_login_handler;

class ins_ui_identity_controller : public gui_layout_widget_controller
{
public:
	enum mode : int
	{
		mode_loading = 0,
		mode_signed_out = 1,
		mode_signed_in = 2,
	};
	enum
	{
		id_switcher = 0,
		id_error_squisher = 9,
	};
	using mode_getter = std::function<mode()>;
	using user_getter = std::function<std::optional<yq_account_mgr_user>()>;
	// Takes the session's user as it is now (none: nobody is signed in).
	using user_setter = std::function<void(std::optional<yq_account_mgr_user>)>;

	ins_ui_identity_controller(mode_getter get_mode, user_getter get_user, user_setter set_user = {});
	~ins_ui_identity_controller() override;

	float get_control_value(int id) override;
	void will_be_deleted() override;

	// The buttons' commands.
	void launch_login();
	void logout();

	// What the error frame shows for a failed sign-in.
	static std::string login_error_text(const err_code_t& e);
	// "Name: …\nEmail: …", or empty without a user.
	std::string account_text() const;
	const std::string& error_text() const { return m_error_text; }
	bool login_in_progress() const { return m_flow != nullptr; }
	identity_login_handler* login_flow() const { return m_flow.get(); }

private:
	void end_login();
	void build();

	mode_getter m_get_mode;
	user_getter m_get_user;
	user_setter m_set_user;
	std::unique_ptr<identity_login_handler> m_flow;
	std::string m_error_text;
	// Answers that arrive after the screen went find it expired.
	std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

class any_identity_login : public wizard_func, public yq_account_mgr_delegate
{
public:
	// owner: the flow's fork; type chooses the session's folder.
	any_identity_login(wizard_container* owner, ins_install_type type);
	~any_identity_login() override;

	wizard_func* open() override;
	wizard_func* go(wizard_screen& screen) override;
	gui_widget_controller* build_screen_body() override;
	bool check_can_close(ins_btn_type why) override;
	bool skip_back() override;

	void on_account_mgr_session_started(std::optional<yq_account_mgr_user> user) override;
	void on_account_mgr_user_logged_in(std::optional<yq_account_mgr_user> user) override;
	void on_account_mgr_user_expired() override {}
	void on_account_mgr_user_logged_out() override;
	// Shows what the session holds: the user, or nobody (Continue disabled).
	void show_session_user(std::optional<yq_account_mgr_user> user);

	// The folder the account session keeps its files in for this install type.
	static std::string session_folder(ins_install_type type);

	ins_install_type install_type() const { return m_type; }
	bool signed_in() const { return m_signed_in; }
	ins_ui_identity_controller::mode mode() const { return m_mode; }
	const std::optional<yq_account_mgr_user>& user() const { return m_user; }

private:
	ins_install_type m_type;
	bool m_signed_in = false;
	ins_ui_identity_controller::mode m_mode = ins_ui_identity_controller::mode_loading;
	std::optional<yq_account_mgr_user> m_user;
};
