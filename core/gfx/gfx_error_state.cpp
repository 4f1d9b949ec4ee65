/*
 * One atomic flag, stored as "sane", so its initial false already reads as the error state.
 */
#include "core/gfx/gfx_error_state.h"

#include <atomic>

namespace {
std::atomic<bool> s_gfx_is_sane{false};
}

void GFX_enter_error_state() { s_gfx_is_sane.store(false); }

void GFX_enter_sane_state() { s_gfx_is_sane.store(true); }

bool GFX_is_in_error_state() { return !s_gfx_is_sane.load(); }
