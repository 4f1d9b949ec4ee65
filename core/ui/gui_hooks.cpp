#include "core/ui/gui_hooks.h"

#include <utility>

namespace {
// Constant-initialised, so that a GUI installing itself from a static initialiser finds it ready.
constinit MACIBM_gui_hooks s_hooks;
}  // namespace

MACIBM_gui_hooks MACIBM_set_gui_hooks(MACIBM_gui_hooks hooks) { return std::exchange(s_hooks, hooks); }

const MACIBM_gui_hooks& MACIBM_gui() { return s_hooks; }

void MACIBM_gui_set_root_for_state(int state, gui_tight_loop_state loop)
{
	s_hooks.set_root(state == wins_state_normal ? s_hooks.desktop_root() : nullptr, loop);
}
