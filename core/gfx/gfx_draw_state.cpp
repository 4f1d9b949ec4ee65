/*
 * Reaches the drawing layer only through one installed function pointer, and answers null until it
 * is set.
 */
#include "core/gfx/gfx_draw_state.h"

#include <utility>

namespace {
gfx_draw_state_lookup s_lookup = nullptr;
}  // namespace

gfx_draw_state* GFX_get_draw_state() { return s_lookup ? s_lookup() : nullptr; }

gfx_draw_state_lookup GFX_set_draw_state_lookup(gfx_draw_state_lookup lookup) { return std::exchange(s_lookup, lookup); }
