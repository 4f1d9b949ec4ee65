#pragma once
// Wizard steps and the flows that chain them. The host asks the current step for the next one
// every frame (go) and moves between steps on the user's buttons; a flow is a collection that
// owns its steps in order, and a fork stands in a flow for one of two sub-steps. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/files/err_code.h"

class gui_widget_controller;
class wizard_container;
class wizard_collection;
class wizard_func;

// Step values that are never dereferenced: quit the installer, or start the installed
// simulator and end the installer.
#define WIZARD_QUIT (reinterpret_cast<wizard_func*>(std::uintptr_t{1}))
#define WIZARD_LAUNCH_SIM (reinterpret_cast<wizard_func*>(std::uintptr_t{3}))

// Why the host asks a step whether it may close.
enum ins_btn_type : int
{
	ins_btn_cancel = 0, // Cancel, or the quit command
	ins_btn_back = 1,
	ins_btn_next = 2,	// Continue or a choice button
	ins_btn_none = 3,	// the step's own go result: never asked
};

// The install engine's record of failed packages.
enum pkg_fail_status : int
{
	pkg_fail_none = 0,
	pkg_fail_optional = 1,
	pkg_fail_essential = 2,
};

// What the current step shows this frame; the host resets it before every go.
struct wizard_screen
{
	std::string title;
	std::string message;			   // its frame is hidden while empty
	wizard_func* back = nullptr;	   // null disables Back
	wizard_func* next = nullptr;	   // null disables Continue; WIZARD_QUIT makes it "Quit"
	float progress = -1.0f;			   // the bar shows only above 0
	std::string progress_text;
	int settings_btn = 0;			   // non-zero shows the settings button
	std::vector<std::string> choice_labels;	 // up to ten choice buttons
	std::vector<wizard_func*> choice_targets; // by the same index
};

class wizard_func
{
public:
	wizard_func(wizard_container* container, std::string label, std::string log_name);
	virtual ~wizard_func() = default;
	wizard_func(const wizard_func&) = delete;
	wizard_func& operator=(const wizard_func&) = delete;

	// Fills the screen and returns this step to stay, another step, WIZARD_QUIT or
	// WIZARD_LAUNCH_SIM; never null.
	virtual wizard_func* go(wizard_screen& screen) = 0;
	// A new body controller that the host shows and deletes when the step is left, or none.
	virtual gui_widget_controller* build_screen_body() { return nullptr; }
	// The step to show: this one, or another when this one has nothing to do.
	virtual wizard_func* open() { return this; }
	virtual void close() {}
	// Asked before a button leaves the step; false keeps it.
	virtual bool check_can_close(ins_btn_type) { return true; }
	// True makes Back pass over this step.
	virtual bool skip_back() { return false; }

	wizard_container* container; // the flow or fork that owns the step
	std::string label;			 // translated, for the host's step list
	std::string log_name;		 // untranslated, for the start-up log
};

// Whatever owns steps.
class wizard_container
{
public:
	virtual wizard_func* get_first_() = 0;
	virtual wizard_func* get_last() = 0;
	// The step Back leads to from `step`; null when `step` is not in the list.
	virtual wizard_func* prev_for_step(wizard_func* step) = 0;
	// The step after `step`, WIZARD_QUIT after the last; null when `step` is not in the list.
	virtual wizard_func* next_for_step(wizard_func* step) = 0;
	virtual wizard_func* get_parent_menu_screen() = 0;
	virtual err_code_t get_error_code() = 0;
	virtual std::string get_error_msg() = 0;
	virtual void set_error(err_code_t code, const std::string& message) = 0;
	virtual pkg_fail_status get_pkg_fail_status() = 0;
	virtual void set_pkg_fail_status(pkg_fail_status status) = 0;
	virtual wizard_collection* get_owning_collection() = 0;
	virtual ~wizard_container() = default;
};

// One flow: subclasses append their steps, each made with the flow as its container.
class wizard_collection : public wizard_container
{
public:
	// parent_menu: where Back leads from the first step; null for a flow main starts.
	explicit wizard_collection(wizard_func* parent_menu);
	~wizard_collection() override;
	wizard_collection(const wizard_collection&) = delete;
	wizard_collection& operator=(const wizard_collection&) = delete;

	wizard_func* get_first_() override;
	wizard_func* get_last() override;
	wizard_func* prev_for_step(wizard_func* step) override;
	wizard_func* next_for_step(wizard_func* step) override;
	wizard_func* get_parent_menu_screen() override { return m_parent_menu; }
	err_code_t get_error_code() override { return m_error; }
	std::string get_error_msg() override { return m_error_msg; }
	void set_error(err_code_t code, const std::string& message) override;
	pkg_fail_status get_pkg_fail_status() override { return m_pkg_fail; }
	void set_pkg_fail_status(pkg_fail_status status) override { m_pkg_fail = status; }
	wizard_collection* get_owning_collection() override { return this; }

	// Owned; deleted with the flow.
	std::vector<wizard_func*> steps;

private:
	int index_of(wizard_func* step) const;

	wizard_func* m_parent_menu;
	err_code_t m_error = err_code_ok;
	std::string m_error_msg;
	pkg_fail_status m_pkg_fail = pkg_fail_none;
};

// Stands in its flow for one of two sub-steps, chosen by the predicate at every open. The
// sub-steps are made with the fork as their container and navigate as if they stood in the
// fork's place.
class wizard_func_fork : public wizard_func, public wizard_container
{
public:
	wizard_func_fork(wizard_collection* owner, std::string label, std::string log_name, std::function<bool()> predicate);
	~wizard_func_fork() override;

	// Takes both sub-steps; false_step may be null in a fork whose predicate always gives true.
	void set_steps(wizard_func* true_step, wizard_func* false_step);
	wizard_func* chosen() const { return m_chosen; }

	// Throws when the predicate is empty, or when it chooses a sub-step the fork lacks.
	wizard_func* open() override;
	wizard_func* go(wizard_screen& screen) override;
	gui_widget_controller* build_screen_body() override;
	void close() override;
	bool check_can_close(ins_btn_type why) override;
	bool skip_back() override;

	wizard_func* get_first_() override { return container->get_first_(); }
	wizard_func* get_last() override { return container->get_last(); }
	wizard_func* prev_for_step(wizard_func*) override { return container->prev_for_step(this); }
	wizard_func* next_for_step(wizard_func*) override { return container->next_for_step(this); }
	wizard_func* get_parent_menu_screen() override { return container->get_parent_menu_screen(); }
	err_code_t get_error_code() override { return container->get_error_code(); }
	std::string get_error_msg() override { return container->get_error_msg(); }
	void set_error(err_code_t code, const std::string& message) override { container->set_error(code, message); }
	pkg_fail_status get_pkg_fail_status() override { return container->get_pkg_fail_status(); }
	void set_pkg_fail_status(pkg_fail_status status) override { container->set_pkg_fail_status(status); }
	wizard_collection* get_owning_collection() override { return container->get_owning_collection(); }

private:
	std::unique_ptr<wizard_func> m_true;
	std::unique_ptr<wizard_func> m_false;
	std::function<bool()> m_predicate;
	wizard_func* m_chosen = nullptr;
};
