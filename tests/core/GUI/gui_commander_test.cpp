#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/GUI/gui_commander.h"
#include "kit/gui_reset.h"

using skv_test::test_commander;

namespace {

using strings = std::vector<std::string>;

constexpr int kCtrl = 4, kDown = 8;

// Records every focus change it hears as "<listener>:<old>><new>".
struct recorder : gui_focus_listener
{
	recorder(std::string n, strings& l) : name(std::move(n)), log(l) {}
	void on_gui_focus_changed(gui_commander* o, gui_commander* n) override
	{
		log.push_back(name + ":" + label(o) + ">" + label(n));
	}
	static std::string label(gui_commander* c) { return c ? c->command_debug_name() : "null"; }
	std::string name;
	strings& log;
};

// root - mid - leaf, with a second child of root, and the focus on leaf.
class GuiFocus : public skv_test::gui_test
{
protected:
	void SetUp() override
	{
		gui_test::SetUp();
		gui_commander::set_root(&root);
		ASSERT_TRUE(leaf.try_take_focus());
	}

	test_commander root{"root"}, mid{"mid", &root}, leaf{"leaf", &mid}, side{"side", &root};
};

TEST(GuiKeyClasses, EachKeyFallsInTheFirstClassThatApplies)
{
	struct row
	{
		int ch, vkey, flags, bit;
	} rows[] = {
		{0, 9, kDown, 0x1}, {'\r', 13, kDown, 0x2}, {0, 187, kDown, 0x2}, {0, 188, kDown, 0x2}, {8, 8, kDown, 0x4},
		{0, 46, kDown, 0x4}, {27, 27, kDown, 0x8}, {0, 33, kDown, 0x10}, {0, 40, kDown, 0x10},
		// Key codes win over characters; other codes in 8..46 fall through to the character.
		{'a', 37, kDown, 0x10}, {'x', 32, kDown, 0x20}, {'7', 55, kDown, 0x40}, {'Z', 90, kDown, 0x20},
		{' ', 32, kDown, 0x100}, {'!', 49, kDown, 0x200}, {'~', 192, kDown, 0x200}, {200, 0, kDown, 0x200},
		// Copy, paste and cut count only when the character is no text.
		{3, 67, kCtrl | kDown, 0x400}, {0, 86, kCtrl | kDown, 0x400}, {0, 88, kCtrl | kDown, 0x400},
		{'c', 67, kCtrl | kDown, 0x20}, {0, 67, kDown, 0x800}, {0, 112, kDown, 0x800}, {127, 0, kDown, 0x800},
	};
	test_commander c("c");
	for (const row& r : rows)
	{
		SCOPED_TRACE(testing::Message() << r.ch << "/" << r.vkey << "/" << r.flags);
		EXPECT_EQ(gui_commander::key_class(r.ch, r.vkey, r.flags), r.bit);
		c.set_key_filter_mask(r.bit);
		EXPECT_TRUE(c.key_passes_kf_mask(r.ch, r.vkey, r.flags));
		c.set_key_filter_mask(gui_kf_all & ~r.bit);
		EXPECT_FALSE(c.key_passes_kf_mask(r.ch, r.vkey, r.flags));
	}

	// Minus passes with either bit, plus only with 0x80.
	struct sign
	{
		int ch, mask;
		bool passes;
	} signs[] = {{'-', 0x80, true}, {'-', 0x2000, true}, {'+', 0x80, true}, {'+', 0x2000, false}, {'-', 0x40, false}};
	for (const sign& s : signs)
	{
		c.set_key_filter_mask(s.mask);
		EXPECT_EQ(c.key_passes_kf_mask(s.ch, 0, kDown), s.passes) << (char)s.ch << " " << s.mask;
	}
	EXPECT_FALSE(c.wants_vr_keyboard());
	c.set_key_filter_mask(0x1000);
	EXPECT_TRUE(c.wants_vr_keyboard());
}

TEST_F(GuiFocus, KeysRiseFromTheDeepestFocusAndMasksFilterOnlyTheirOwnHandler)
{
	EXPECT_TRUE(leaf.has_focus());
	EXPECT_TRUE(mid.is_in_focus_chain());
	EXPECT_FALSE(mid.has_focus());
	EXPECT_FALSE(side.is_in_focus_chain());

	struct row
	{
		int leaf_mask, mid_mask, ch;
		bool root_takes;
		strings seen;
		bool taken;
	} rows[] = {
		{gui_kf_all, gui_kf_all, 'a', false, {"leaf 97 65 8", "mid 97 65 8", "root 97 65 8"}, false},
		{gui_kf_all, gui_kf_all, 'a', true, {"leaf 97 65 8", "mid 97 65 8", "root 97 65 8"}, true},
		// Letters only on the leaf: a digit skips it and reaches its parent.
		{gui_kf_letters, gui_kf_all, '5', false, {"mid 53 65 8", "root 53 65 8"}, false},
		// Mask 0 blocks mid's own handler, not the leaf's below it.
		{gui_kf_all, 0, 'a', true, {"leaf 97 65 8", "root 97 65 8"}, true},
	};
	for (const row& r : rows)
	{
		test_commander::s_log.clear();
		leaf.set_key_filter_mask(r.leaf_mask);
		mid.set_key_filter_mask(r.mid_mask);
		root.takes_keys = r.root_takes;
		EXPECT_EQ(gui_commander::dispatch_keyboard_input(r.ch, 65, kDown), r.taken);
		EXPECT_EQ(test_commander::s_log, r.seen);
	}

	// A consumer stops the climb.
	test_commander::s_log.clear();
	mid.set_key_filter_mask(gui_kf_all);
	mid.takes_keys = true;
	EXPECT_TRUE(gui_commander::dispatch_keyboard_input('a', 65, kDown));
	EXPECT_EQ(test_commander::s_log, (strings{"leaf 97 65 8", "mid 97 65 8"}));

	// Without a root nobody sees the key and the window's bindings run.
	gui_commander::set_root(nullptr);
	test_commander::s_log.clear();
	EXPECT_FALSE(gui_commander::dispatch_keyboard_input('a', 65, kDown));
	EXPECT_TRUE(test_commander::s_log.empty());
	EXPECT_EQ(gui_commander::get_command_focus(), nullptr);
}

TEST_F(GuiFocus, PadButtonsRiseLikeKeysWithoutAMask)
{
	// Masks filter keys only: a pad button reaches every handler on the chain.
	leaf.set_key_filter_mask(0);
	mid.set_key_filter_mask(0);
	EXPECT_FALSE(gui_commander::dispatch_controller_input(controller_button(2), kDown));
	EXPECT_EQ(test_commander::s_log, (strings{"leaf pad 2 8", "mid pad 2 8", "root pad 2 8"}));
	test_commander::s_log.clear();
	mid.takes_keys = true;
	EXPECT_TRUE(gui_commander::dispatch_controller_input(controller_button(3), kDown));
	EXPECT_EQ(test_commander::s_log, (strings{"leaf pad 3 8", "mid pad 3 8"}));
	gui_commander::set_root(nullptr);
	test_commander::s_log.clear();
	EXPECT_FALSE(gui_commander::dispatch_controller_input(controller_button(3), kDown));
	EXPECT_TRUE(test_commander::s_log.empty());
}

TEST_F(GuiFocus, TakingFocusNeedsAnUnbrokenChainToTheRoot)
{
	strings log;
	recorder first("first", log), second("second", log);
	test_commander grandchild("grandchild", &side);
	test_commander island("island"), islander("islander", &island);

	// A grandparent that refuses the chain: nothing changes, nobody loses the focus.
	root.in_chain = false;
	EXPECT_FALSE(grandchild.try_take_focus());
	root.in_chain = true;
	// Not connected to the root.
	EXPECT_FALSE(islander.try_take_focus());
	// A commander that cannot take focus.
	side.takes_focus = false;
	EXPECT_FALSE(side.try_take_focus());
	EXPECT_EQ(leaf.lost, 0);
	EXPECT_TRUE(log.empty());
	EXPECT_EQ(gui_commander::get_command_focus(), &leaf);

	// Success: the old focus loses it, the links follow the new path, the newest listener hears first.
	EXPECT_TRUE(grandchild.try_take_focus());
	EXPECT_EQ(leaf.lost, 1);
	EXPECT_EQ(root.get_focused_child(), &side);
	EXPECT_EQ(log, (strings{"second:leaf>grandchild", "first:leaf>grandchild"}));
	// Already the focus: true, nothing said.
	EXPECT_TRUE(grandchild.try_take_focus());
	EXPECT_EQ(log.size(), 2u);
	// mid still remembers leaf: its latent focus.
	EXPECT_EQ(mid.get_latent_focus(), &leaf);
}

TEST_F(GuiFocus, LatentFocusOffAndOnTheActiveChain)
{
	strings log;
	recorder listener("l", log);
	test_commander a("a", &side), b("b", &a);

	// Off the chain: move_my_focus_to only remembers the link.
	EXPECT_TRUE(side.move_my_focus_to(&a));
	EXPECT_EQ(side.get_focused_child(), &a);
	EXPECT_FALSE(a.is_in_focus_chain());
	EXPECT_EQ(leaf.lost, 0);
	EXPECT_TRUE(log.empty());

	// Off the chain: set_latent_focus_to links the whole path down to the target.
	side.set_latent_focus_to(&b);
	EXPECT_EQ(side.get_latent_focus(), &b);
	EXPECT_EQ(b.get_focused_child(), nullptr);
	side.set_latent_focus_to(&mid); // not below side: nothing
	EXPECT_EQ(side.get_latent_focus(), &b);
	EXPECT_TRUE(log.empty());

	// On the chain it takes the focus as try_take_focus would.
	root.set_latent_focus_to(&b);
	EXPECT_EQ(gui_commander::get_command_focus(), &b);
	EXPECT_EQ(log, (strings{"l:leaf>b"}));

	// move_my_focus_to on the chain goes to the target's latent focus, or up to the first
	// ancestor (below the mover) that can take it.
	log.clear();
	leaf.takes_focus = false;
	EXPECT_TRUE(root.move_my_focus_to(&mid));
	EXPECT_EQ(gui_commander::get_command_focus(), &mid);
	EXPECT_EQ(log, (strings{"l:b>mid"}));
	// Nobody from the target's latent focus up to the mover can take it: false, the focus stays.
	a.takes_focus = b.takes_focus = side.takes_focus = false;
	EXPECT_FALSE(root.move_my_focus_to(&side));
	EXPECT_EQ(gui_commander::get_command_focus(), &mid);

	// A target whose latent focus already holds the focus: true, and nobody is told anything.
	leaf.takes_focus = true;
	ASSERT_TRUE(leaf.try_take_focus());
	log.clear();
	EXPECT_TRUE(root.move_my_focus_to(&leaf));
	EXPECT_TRUE(log.empty());
	// Nothing is no place for the focus on the chain; off it, moving to nothing forgets the link.
	EXPECT_FALSE(root.move_my_focus_to(nullptr));
	EXPECT_EQ(gui_commander::get_command_focus(), &leaf);
	EXPECT_TRUE(side.move_my_focus_to(nullptr));
	EXPECT_EQ(side.get_focused_child(), nullptr);
	side.set_latent_focus_to(nullptr);
	root.set_latent_focus_to(nullptr);
	EXPECT_EQ(gui_commander::get_command_focus(), &leaf);
	EXPECT_TRUE(log.empty());
	// Setting the same root again asks nobody to lose the focus.
	const int lost = leaf.lost;
	gui_commander::set_root(&root);
	EXPECT_EQ(leaf.lost, lost);
	gui_commander::set_root(&side);
	EXPECT_EQ(leaf.lost, lost + 1);
}

TEST_F(GuiFocus, MovingFocusOffTheChainToAGrandchildLinksEveryStep)
{
	strings log;
	recorder listener("l", log);
	test_commander a("a", &side);
	auto b = std::make_unique<test_commander>("b", &a);

	// Only remembered, but along the whole path: side to a, a to b.
	EXPECT_TRUE(side.move_my_focus_to(b.get()));
	EXPECT_EQ(side.get_focused_child(), &a);
	EXPECT_EQ(a.get_focused_child(), b.get());
	EXPECT_EQ(leaf.lost, 0);
	EXPECT_TRUE(log.empty());
	// A well-formed branch forgets a dying member: nothing names it afterwards.
	b.reset();
	EXPECT_EQ(side.get_latent_focus(), &a);
	EXPECT_TRUE(root.move_my_focus_to(&side));
	EXPECT_EQ(gui_commander::get_command_focus(), &a);

	// A target outside the mover's subtree whose way up never joins the root: false, no move.
	test_commander island("island"), islander("islander", &island);
	EXPECT_FALSE(root.move_my_focus_to(&islander));
	EXPECT_EQ(gui_commander::get_command_focus(), &a);
}

TEST_F(GuiFocus, CuttingTheChainIsSilentGivingUpIsNot)
{
	strings log;
	recorder listener("l", log);

	// Detaching mid: leaf loses the focus, root (the nearest that can take it) holds it, nobody is told.
	mid.set_command_parent(nullptr);
	EXPECT_EQ(leaf.lost, 1);
	EXPECT_EQ(gui_commander::get_command_focus(), &root);
	EXPECT_TRUE(log.empty());
	// The detached branch keeps its link and gets it back when it rejoins.
	EXPECT_EQ(mid.get_focused_child(), &leaf);
	mid.set_command_parent(&root);
	EXPECT_TRUE(root.move_my_focus_to(&mid));
	EXPECT_EQ(gui_commander::get_command_focus(), &leaf);

	// give_up_focus falls back past a commander that cannot take focus and tells the listeners.
	log.clear();
	mid.takes_focus = false;
	leaf.give_up_focus();
	EXPECT_EQ(gui_commander::get_command_focus(), &root);
	EXPECT_EQ(log, (strings{"l:leaf>root"}));

	// A focused commander that dies hands the focus up without being asked to lose it.
	{
		test_commander doomed("doomed", &side);
		ASSERT_TRUE(doomed.try_take_focus());
	}
	EXPECT_EQ(gui_commander::get_command_focus(), &side);
}

TEST_F(GuiFocus, DumpMarksTheActiveChainAndRememberedLinks)
{
	test_commander a("a", &side), b("b", &a);
	a.move_my_focus_to(&b); // a is off the chain: b is remembered
	testing::internal::CaptureStdout();
	gui_commander::debug_dump_command_hierarchy();
	EXPECT_EQ(testing::internal::GetCapturedStdout(),
		"\n\n*root\n   *mid\n      *leaf\n    side\n       a\n         +b\n");
	gui_commander::validate();
}

} // namespace
