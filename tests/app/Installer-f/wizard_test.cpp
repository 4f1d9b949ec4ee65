// Navigation in a flow of steps and the fork that stands in a flow for one of two sub-steps.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "app/Installer-f/wizard.h"

namespace {

// Tests moving back and forward through a wizard_collection, and a wizard_func_fork that takes one
// place in it and passes calls on to the sub-step its predicate picks. This scripted step stands
// in for real screens: a test sets what it returns, then reads which step ran from the title and
// the open and close counts. Sub-steps have the fork as their container and the fork has the flow,
// so navigation asked from a sub-step starts at the fork's place. The fork has no chosen sub-step
// until open() has run.
struct step : wizard_func
{
	step(wizard_container* c, const std::string& name) : wizard_func(c, name, name) {}

	wizard_func* go(wizard_screen& s) override
	{
		s.title = label;
		return go_result ? go_result : this;
	}
	wizard_func* open() override
	{
		// Counted before the redirect, so a step that passes itself on still registers as opened.
		++opened;
		return opens_as ? opens_as() : this;
	}
	void close() override { ++closed; }
	bool check_can_close(ins_btn_type) override { return can_close; }
	bool skip_back() override { return skips; }

	bool skips = false;
	bool can_close = true;
	wizard_func* go_result = nullptr;		  // null: stay
	std::function<wizard_func*()> opens_as; // empty: opens as itself
	int opened = 0, closed = 0;
};

struct flow : wizard_collection
{
	using wizard_collection::wizard_collection;
	step* add(const std::string& name)
	{
		// The order of the calls is the order of navigation.
		steps.push_back(new step(this, name));
		return static_cast<step*>(steps.back());
	}
};

TEST(WizardFlow, BackAndContinueTargets)
{
	flow menu_flow(nullptr);
	step* menu = menu_flow.add("menu");
	// Back passes over steps whose skip_back() is true and ends at the parent: with A and B both
	// skipping, Back from C gives the parent.
	struct Case
	{
		bool skip_a, skip_b;
		const char* prev_b; // names; "parent" for the parent menu screen
		const char* prev_c;
	} cases[] = {
		{false, false, "A", "B"},
		{false, true, "A", "A"},
		{true, false, "parent", "B"},
		{true, true, "parent", "parent"},
	};
	for (wizard_func* parent : {(wizard_func*)menu, (wizard_func*)nullptr})
		for (const Case& c : cases)
		{
			flow f(parent);
			step* a = f.add("A");
			step* b = f.add("B");
			step* cc = f.add("C");
			a->skips = c.skip_a;
			b->skips = c.skip_b;
			// The order of the checks matters: null under a real parent must read "null" before
			// s->label is reached, while at the root null is itself the parent.
			auto name = [&](wizard_func* s) -> std::string {
				if (s == nullptr && parent != nullptr)
					return "null";
				if (s == parent)
					return "parent";
				return s == WIZARD_QUIT ? "quit" : s->label;
			};
			const std::string where = std::string("skip ") + (c.skip_a ? "A" : "") + (c.skip_b ? "B" : "") +
				(parent ? " under a menu" : " at the root");
			// The flag of the step asked about plays no part; only the steps before it can be
			// skipped.
			EXPECT_EQ(name(f.prev_for_step(a)), "parent") << where;
			EXPECT_EQ(name(f.prev_for_step(b)), c.prev_b) << where;
			EXPECT_EQ(name(f.prev_for_step(cc)), c.prev_c) << where;
			// Going forward ignores skip_back(), so B is the target even when it skips.
			EXPECT_EQ(f.next_for_step(a), b) << where;
			EXPECT_EQ(f.next_for_step(b), cc) << where;
			EXPECT_EQ(f.next_for_step(cc), WIZARD_QUIT) << where;
			EXPECT_EQ(f.get_first_(), a);
			EXPECT_EQ(f.get_last(), cc);
			EXPECT_EQ(f.get_parent_menu_screen(), parent);
			EXPECT_EQ(f.get_owning_collection(), &f);
			// A step of another flow is not in this one.
			EXPECT_EQ(f.prev_for_step(menu), nullptr) << where;
			EXPECT_EQ(f.next_for_step(menu), nullptr) << where;
		}

	// The menu is this flow's parent but not one of its steps, so both directions give null.
	flow empty(menu);
	EXPECT_EQ(empty.next_for_step(menu), nullptr);
	EXPECT_EQ(empty.prev_for_step(menu), nullptr);
	EXPECT_EQ(empty.get_first_(), nullptr);
}

TEST(WizardFlow, ErrorAndPackageStatusStayUntilReplaced)
{
	flow f(nullptr);
	EXPECT_TRUE(f.get_error_code().ok());
	EXPECT_EQ(f.get_error_msg(), "");
	EXPECT_EQ(f.get_pkg_fail_status(), pkg_fail_none);
	f.set_error(err_code_t(err_domain_http, 503), "Server list");
	f.set_pkg_fail_status(pkg_fail_essential);
	// 503 is 0x1F7 in the low digits, with the domain packed above it.
	EXPECT_EQ((uint32_t)f.get_error_code().code, 0x200001F7u);
	EXPECT_EQ(f.get_error_msg(), "Server list");
	EXPECT_EQ(f.get_pkg_fail_status(), pkg_fail_essential);
}

// A flow A, fork, C with the fork's sub-steps T (predicate true) and X (false).
class WizardFork : public testing::Test
{
protected:
	void SetUp() override
	{
		a = f.add("A");
		// The predicate reads choose_true when it is called, so a test can flip the choice after
		// SetUp.
		fork = new wizard_func_fork(&f, "Authentication", "Authentication", [this] { return choose_true; });
		f.steps.push_back(fork);
		c = f.add("C");
		// The sub-steps are given to the fork and not pushed to f.steps, so the flow sees just
		// three places.
		t = new step(fork, "T");
		x = new step(fork, "X");
		fork->set_steps(t, x);
	}

	flow f{nullptr};
	step *a = nullptr, *c = nullptr, *t = nullptr, *x = nullptr;
	wizard_func_fork* fork = nullptr;
	bool choose_true = true;
	wizard_screen screen;
};

TEST_F(WizardFork, BeforeOpenItStaysAndMayClose)
{
	EXPECT_EQ(fork->chosen(), nullptr);
	EXPECT_EQ(fork->go(screen), fork);
	EXPECT_EQ(screen.title, "");
	EXPECT_TRUE(fork->check_can_close(ins_btn_cancel));
	EXPECT_FALSE(fork->skip_back());
	EXPECT_EQ(fork->build_screen_body(), nullptr);
	// With nothing chosen, closing reaches neither sub-step.
	fork->close();
	EXPECT_EQ(t->closed + x->closed, 0);
}

TEST_F(WizardFork, ASubStepOpeningAsItselfKeepsTheForkCurrent)
{
	// T returned itself, but the fork answers with itself, so the current step remains one that
	// the flow can find.
	EXPECT_EQ(fork->open(), fork);
	EXPECT_EQ(fork->chosen(), t);
	EXPECT_EQ(fork->go(screen), fork);
	EXPECT_EQ(screen.title, "T");
	// Only the sub-step's own pointer is turned into the fork; another step or WIZARD_QUIT passes
	// through unchanged.
	t->go_result = c;
	EXPECT_EQ(fork->go(screen), c);
	t->go_result = WIZARD_QUIT;
	EXPECT_EQ(fork->go(screen), WIZARD_QUIT);

	t->can_close = false;
	EXPECT_FALSE(fork->check_can_close(ins_btn_next));
	t->skips = true;
	EXPECT_TRUE(fork->skip_back());
	EXPECT_EQ(f.prev_for_step(c), a) << "Back passes over the fork when its sub-step skips";
	fork->close();
	EXPECT_EQ(t->closed, 1);

	// Chosen anew at every open.
	choose_true = false;
	EXPECT_EQ(fork->open(), fork);
	EXPECT_EQ(fork->chosen(), x);
	// T would still return WIZARD_QUIT here, so staying on the fork shows that X handled the call.
	EXPECT_EQ(fork->go(screen), fork);
	EXPECT_EQ(screen.title, "X");
}

TEST_F(WizardFork, ASubStepPassingItselfOnGivesTheOtherStep)
{
	// The sub-step's flow navigation is that of the fork's place.
	t->opens_as = [this] { return t->container->next_for_step(t); };
	// T's container is the fork, whose next step is C; open() hands that on as it is.
	EXPECT_EQ(fork->open(), c);
	EXPECT_EQ(t->opened, 1);
	EXPECT_EQ(fork->prev_for_step(t), a);
	// The argument does not matter to the fork: even null gives the neighbour of the fork's own
	// place.
	EXPECT_EQ(fork->next_for_step(nullptr), c);
}

TEST_F(WizardFork, AsAContainerItForwardsToItsFlow)
{
	wizard_container* via = t->container;
	EXPECT_EQ(via->get_first_(), a);
	EXPECT_EQ(via->get_last(), c);
	EXPECT_EQ(via->get_parent_menu_screen(), nullptr);
	EXPECT_EQ(via->get_owning_collection(), &f);
	// Set through the fork and read from both sides, since the flow holds the one error and
	// package status.
	via->set_error(err_code_t(err_domain_errno, 28), "Disk full");
	via->set_pkg_fail_status(pkg_fail_optional);
	EXPECT_EQ(f.get_error_msg(), "Disk full");
	EXPECT_EQ(f.get_error_code(), err_code_t(err_domain_errno, 28));
	EXPECT_EQ(via->get_error_msg(), "Disk full");
	EXPECT_EQ(via->get_error_code(), err_code_t(err_domain_errno, 28));
	EXPECT_EQ(f.get_pkg_fail_status(), pkg_fail_optional);
	EXPECT_EQ(via->get_pkg_fail_status(), pkg_fail_optional);
}

TEST(WizardForkFaults, AMissingPredicateOrStepThrows)
{
	flow f(nullptr);
	auto* empty = new wizard_func_fork(&f, "Empty", "Empty", nullptr);
	f.steps.push_back(empty);
	empty->set_steps(new step(empty, "T"), nullptr);
	// Calling an empty std::function throws bad_function_call, before either sub-step is
	// considered.
	EXPECT_THROW(empty->open(), std::bad_function_call);

	// False picks the second sub-step, which is null, so having T on the true side does not help.
	auto* one_sided = new wizard_func_fork(&f, "One", "One", [] { return false; });
	f.steps.push_back(one_sided);
	one_sided->set_steps(new step(one_sided, "T"), nullptr);
	EXPECT_THROW(one_sided->open(), std::logic_error);
	// The failed open leaves no choice behind.
	EXPECT_EQ(one_sided->chosen(), nullptr);
}

} // namespace
