/*
 * Finds the step before or after another by its place in the flow's list, and lets a fork pass for
 * the sub-step it chose. A fork must be opened before its other calls reach a sub-step. Sub-steps
 * then navigate through the fork, which hands itself to the owner.
 */
#include "app/Installer-f/wizard.h"

#include <stdexcept>

wizard_func::wizard_func(wizard_container* c, std::string l, std::string n) :
	container(c), label(std::move(l)), log_name(std::move(n))
{
}

// ---- wizard_collection ----

wizard_collection::wizard_collection(wizard_func* parent_menu) : m_parent_menu(parent_menu) {}

wizard_collection::~wizard_collection()
{
	for (wizard_func* s : steps)
		delete s;
}

// Compares pointers in this list only, so a fork's sub-step gives -1.
int wizard_collection::index_of(wizard_func* step) const
{
	for (size_t i = 0; i < steps.size(); ++i)
		if (steps[i] == step)
			return (int)i;
	return -1;
}

wizard_func* wizard_collection::get_first_() { return steps.empty() ? nullptr : steps.front(); }

wizard_func* wizard_collection::get_last() { return steps.empty() ? nullptr : steps.back(); }

// With steps A, B, C where B skips back, C leads to A; from A the loop finds nothing and the
// parent menu is returned, which may be null.
wizard_func* wizard_collection::prev_for_step(wizard_func* step)
{
	const int i = index_of(step);
	if (i < 0)
		return nullptr;
	for (int j = i - 1; j >= 0; --j)
		if (!steps[(size_t)j]->skip_back())
			return steps[(size_t)j];
	return m_parent_menu;
}

wizard_func* wizard_collection::next_for_step(wizard_func* step)
{
	const int i = index_of(step);
	if (i < 0)
		return nullptr;
	return (size_t)i + 1 < steps.size() ? steps[(size_t)i + 1] : WIZARD_QUIT;
}

void wizard_collection::set_error(err_code_t code, const std::string& message)
{
	m_error = std::move(code);
	m_error_msg = message;
}

// ---- wizard_func_fork ----

wizard_func_fork::wizard_func_fork(wizard_collection* owner, std::string l, std::string n,
	std::function<bool()> predicate) :
	wizard_func(owner, std::move(l), std::move(n)), m_predicate(std::move(predicate))
{
}

wizard_func_fork::~wizard_func_fork() = default;

// Deletes the former sub-steps, so the choice is cleared rather than left dangling.
void wizard_func_fork::set_steps(wizard_func* true_step, wizard_func* false_step)
{
	m_true.reset(true_step);
	m_false.reset(false_step);
	m_chosen = nullptr;
}

// A sub-step that opens as itself is returned as the fork, since the flow's list holds the fork; a
// step it redirects to is passed on unchanged.
wizard_func* wizard_func_fork::open()
{
	if (!m_predicate)
		throw std::bad_function_call();
	wizard_func* pick = m_predicate() ? m_true.get() : m_false.get();
	// A fork built without a false step promises a predicate that never gives false.
	if (!pick)
		throw std::logic_error("wizard fork \"" + log_name + "\" chose a step it does not have");
	m_chosen = pick;
	wizard_func* shown = pick->open();
	return shown == pick ? this : shown;
}

wizard_func* wizard_func_fork::go(wizard_screen& screen)
{
	if (!m_chosen)
		return this;
	wizard_func* r = m_chosen->go(screen);
	return r == m_chosen ? this : r;
}

gui_widget_controller* wizard_func_fork::build_screen_body()
{
	return m_chosen ? m_chosen->build_screen_body() : nullptr;
}

void wizard_func_fork::close()
{
	if (m_chosen)
		m_chosen->close();
}

bool wizard_func_fork::check_can_close(ins_btn_type why) { return m_chosen ? m_chosen->check_can_close(why) : true; }

// Answers for the sub-step of the latest open; a fork never opened is not skipped.
bool wizard_func_fork::skip_back() { return m_chosen ? m_chosen->skip_back() : false; }
