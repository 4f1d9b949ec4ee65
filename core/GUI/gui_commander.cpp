/*
 * Maintains one focus chain inside the command tree by means of each commander's m_focused_child
 * link. The links followed from s_root end at the focused commander, while links in branches off
 * that chain survive as a memory of where the focus was. Focus changes tell the old focus first,
 * while the chain still leads to it, and then rewrite the links; the explicit moves also notify
 * the listeners, but reparenting, destruction and a root change do not. Input descends the same
 * links and is offered from the deepest commander upwards.
 */
#include "core/GUI/gui_commander.h"

#include <cstdio>

#include "core/GUI/gui_framework_hooks.h"

gui_commander* gui_commander::s_root = nullptr;

gui_commander::~gui_commander()
{
	if (s_root == this)
	{
		s_root = nullptr;
		return;
	}
	// Handlers of this object cannot run any more: it must not be told that it loses the focus.
	m_dying = true;
	// This clears the parent's link to the object being destroyed. A focused descendant is still
	// told that it loses the focus; only a dying focus is skipped.
	cut_out_of_focus_chain();
	m_command_parent = nullptr;
}

// ---- the chain ----

bool gui_commander::is_in_focus_chain() const
{
	// Climbs while each parent's link points back to the child just left; arriving at the root
	// proves membership. Without a root the climb ends at a commander with no parent and the
	// answer is false.
	const gui_commander* c = this;
	while (c != s_root)
	{
		const gui_commander* parent = c->m_command_parent;
		if (!parent || parent->m_focused_child != c)
			return false;
		c = parent;
	}
	return c != nullptr;
}

gui_commander* gui_commander::get_command_focus()
{
	return s_root ? s_root->get_latent_focus() : nullptr;
}

gui_commander* gui_commander::get_latent_focus()
{
	gui_commander* c = this;
	while (c->m_focused_child)
		c = c->m_focused_child;
	return c;
}

void gui_commander::cut_out_of_focus_chain()
{
	// On the active chain the focus falls back to the nearest ancestor that can take it. With root
	// > A > B > C and B cut out, C is told, then A's link is cleared; if A cannot take the focus,
	// the root's link is cleared too. B keeps its own link to C, so the detached branch remembers
	// its latent focus.
	if (is_in_focus_chain())
	{
		gui_commander* focus = get_command_focus();
		if (focus && !focus->m_dying)
			focus->will_lose_focus();
		for (gui_commander* c = m_command_parent; c; c = c->m_command_parent)
		{
			c->m_focused_child = nullptr;
			if (c->can_take_focus())
				break;
		}
	}
	else if (m_command_parent && m_command_parent->m_focused_child == this)
		m_command_parent->m_focused_child = nullptr;
}

void gui_commander::set_command_parent(gui_commander* parent)
{
	if (parent == m_command_parent)
		return;
	// The cut has to come before the assignment, because it climbs through the old parent.
	cut_out_of_focus_chain();
	m_command_parent = parent;
}

void gui_commander::set_root(gui_commander* root)
{
	if (root == s_root)
		return;
	// The old focus is told while the old root is still in place. Afterwards the focus is wherever
	// the new root's remembered links lead.
	if (gui_commander* focus = get_command_focus())
		focus->will_lose_focus();
	s_root = root;
}

bool gui_commander::chain_reaches_root()
{
	gui_commander* top = this;
	// Only the ancestors are asked, not this commander; callers test its own can_take_focus
	// separately.
	for (gui_commander* c = m_command_parent; c; c = c->m_command_parent)
	{
		if (!c->can_be_in_focus_chain())
			return false;
		top = c;
	}
	return s_root && top == s_root;
}

void gui_commander::take_focus_now()
{
	gui_commander* old_focus = get_command_focus();
	if (old_focus)
		old_focus->will_lose_focus();
	// Links are rewritten all the way up, but the branch that lost the focus keeps its own. With
	// root > A > B focused and C under D taking over, the root now points to D while A still
	// points to B, so a later move to A can return to B.
	for (gui_commander* c = this; c->m_command_parent; c = c->m_command_parent)
		c->m_command_parent->m_focused_child = c;
	// The remembered child is dropped because the focus is the end of the chain; a leftover link
	// would put the focus further down.
	m_focused_child = nullptr;
	notify_focus_changed(old_focus, this);
}

void gui_commander::notify_focus_changed(gui_commander* old_focus, gui_commander* new_focus)
{
	// A listener may unlink itself while it is told.
	for (gui_focus_listener* l = gui_focus_listener::head(); l;)
	{
		gui_focus_listener* next = l->next();
		l->on_gui_focus_changed(old_focus, new_focus);
		l = next;
	}
}

bool gui_commander::try_take_focus()
{
	// A commander that already has the focus succeeds without will_lose_focus or any listener
	// being called.
	if (get_command_focus() == this)
		return true;
	if (!can_take_focus() || !chain_reaches_root())
		return false;
	take_focus_now();
	return true;
}

void gui_commander::give_up_focus()
{
	gui_commander* old_focus = get_command_focus();
	if (old_focus)
		old_focus->will_lose_focus();
	gui_commander* taker = nullptr;
	// Links are dropped upwards until an ancestor accepts the focus; links above that one stay
	// intact. If none accepts, the listeners receive null as the new focus.
	for (gui_commander* c = m_command_parent; c; c = c->m_command_parent)
	{
		c->m_focused_child = nullptr;
		if (c->can_take_focus())
		{
			taker = c;
			break;
		}
	}
	notify_focus_changed(old_focus, taker);
}

namespace {

// True when ancestor is a command ancestor of c (c itself excluded).
bool has_command_ancestor(gui_commander* c, const gui_commander* ancestor)
{
	for (gui_commander* p = c->get_command_parent(); p; p = p->get_command_parent())
		if (p == ancestor)
			return true;
	return false;
}

} // namespace

bool gui_commander::move_my_focus_to(gui_commander* target)
{
	if (m_focused_child == target)
		return true;
	if (!target)
	{
		// Off the active chain the remembered link is dropped, so the branch comes back without
		// a latent focus; on it, nothing is no place for the focus.
		if (is_in_focus_chain())
			return false;
		m_focused_child = nullptr;
		return true;
	}
	if (!is_in_focus_chain())
	{
		// Only remembered; the links lead down to the target so the branch's latent focus is
		// well formed even when the target lies deeper than a direct child.
		if (target != this && has_command_ancestor(target, this))
			for (gui_commander* c = target; c != this; c = c->m_command_parent)
				c->m_command_parent->m_focused_child = c;
		return true;
	}
	// The move aims at the end of the target's remembered links, so a panel gets back the field
	// that was last focused in it.
	gui_commander* candidate = target->get_latent_focus();
	if (candidate == this)
		return false;
	for (;;)
	{
		if (candidate == get_command_focus())
			return true;
		// If the candidate refuses, its command parent is tried next, up to but not including this
		// commander. For a field inside a panel, the panel is the second choice.
		if (candidate->can_take_focus() && candidate->chain_reaches_root())
		{
			candidate->take_focus_now();
			return true;
		}
		candidate = candidate->m_command_parent;
		// Past the top (null): the target lay outside this commander's subtree, as a child widget
		// does that is the root widget of a controller hanging elsewhere.
		if (!candidate || candidate == this)
			return false;
	}
}

void gui_commander::set_latent_focus_to(gui_commander* target)
{
	// Callers pass a controller's default focus target, which an override may leave empty.
	if (!target)
		return;
	// Unlike move_my_focus_to, this takes the target exactly as given: no remembered descendant is
	// preferred and no ancestor is tried when it refuses.
	if (is_in_focus_chain())
	{
		if (target != get_command_focus() && target->can_take_focus() && target->chain_reaches_root())
			target->take_focus_now();
		return;
	}
	if (target == this || !has_command_ancestor(target, this))
		return;
	// Off the active chain only links change and nobody is told. The target's own link is left
	// alone, so the latent focus may lie below it.
	for (gui_commander* c = target; c != this; c = c->m_command_parent)
		c->m_command_parent->m_focused_child = c;
}

// ---- input ----

bool gui_commander::recursive_dispatch_keyboard_input(int char_code, int virtual_key, int flags)
{
	if (m_focused_child && m_focused_child->recursive_dispatch_keyboard_input(char_code, virtual_key, flags))
		return true;
	// The mask guards only this commander's own handler. A key it blocks was already offered to
	// the descendants and still goes on to the parent.
	return key_passes_kf_mask(char_code, virtual_key, flags) && handle_keyboard_input(char_code, virtual_key, flags);
}

bool gui_commander::recursive_dispatch_controller_input(controller_button button, int flags)
{
	if (m_focused_child && m_focused_child->recursive_dispatch_controller_input(button, flags))
		return true;
	return handle_controller_input(button, flags);
}

bool gui_commander::dispatch_keyboard_input(int char_code, int virtual_key, int flags)
{
	return s_root && s_root->recursive_dispatch_keyboard_input(char_code, virtual_key, flags);
}

bool gui_commander::dispatch_controller_input(controller_button button, int flags)
{
	return s_root && s_root->recursive_dispatch_controller_input(button, flags);
}

int gui_commander::key_class(int char_code, int virtual_key, int flags)
{
	// The order of the rules matters: the virtual key decides before the character, so key 187 is
	// in the return class whatever character comes with it.
	switch (virtual_key)
	{
	case 9: return gui_kf_tab;
	case 13: case 187: case 188: return gui_kf_return;
	case 8: case 46: return gui_kf_delete;
	case 27: return gui_kf_escape;
	default: break;
	}
	if (virtual_key >= 33 && virtual_key <= 40)
		return gui_kf_arrows;
	if (char_code == '-' || char_code == '+')
		return gui_kf_plus_minus;
	if (char_code >= '0' && char_code <= '9')
		return gui_kf_digits;
	if ((char_code >= 'A' && char_code <= 'Z') || (char_code >= 'a' && char_code <= 'z'))
		return gui_kf_letters;
	if (char_code == ' ')
		return gui_kf_space;
	if ((char_code > ' ' && char_code < 127) || char_code > 127)
		return gui_kf_other_text;
	// Reached only when no character rule matched. Key 86 with flag 4 and character code 22 is a
	// clipboard key, but with character 'v' it has already been classed as a letter.
	if ((flags & 4) && (virtual_key == 86 || virtual_key == 67 || virtual_key == 88))
		return gui_kf_clipboard;
	return gui_kf_other_keys;
}

bool gui_commander::key_passes_kf_mask(int char_code, int virtual_key, int flags) const
{
	const int bit = key_class(char_code, virtual_key, flags);
	// Minus passes with either bit, plus only with gui_kf_plus_minus. A mask of just 0x2000
	// therefore accepts '-' and rejects '+'.
	if (bit == gui_kf_plus_minus && char_code == '-')
		return (m_key_filter_mask & (gui_kf_plus_minus | gui_kf_minus_only)) != 0;
	return (m_key_filter_mask & bit) != 0;
}

// ---- debugging ----

void gui_commander::reset_for_tests()
{
	s_root = nullptr;
	gui_focus_listener::m_head_ptr = nullptr;
}

void gui_commander::validate_recursive(gui_commander* c)
{
	std::vector<gui_commander*> children;
	c->debug_get_all_children(children);
	for (gui_commander* child : children)
		validate_recursive(child);
}

void gui_commander::validate()
{
	if (s_root)
		validate_recursive(s_root);
}

void gui_commander::dump_recursive(gui_commander* c, int depth)
{
	char marker = ' ';
	if (c->is_in_focus_chain())
		marker = '*';
	else if (c->m_command_parent && c->m_command_parent->m_focused_child == c)
		marker = '+';
	// The empty string is padded to three columns per level, so a commander at depth 2 is indented
	// by six spaces.
	printf("%*s%c%s\n", depth * 3, "", marker, c->command_debug_name().c_str());
	std::vector<gui_commander*> children;
	c->debug_get_all_children(children);
	for (gui_commander* child : children)
		dump_recursive(child, depth + 1);
}

void gui_commander::debug_dump_command_hierarchy()
{
	if (!s_root)
		return;
	printf("\n\n");
	dump_recursive(s_root, 0);
	fflush(stdout);
}
