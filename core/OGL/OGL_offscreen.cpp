/*
 * Keeps one process-wide registry function and passes subscriptions on to it, so a registry must
 * be installed before the first subscriber arrives.
 */
#include "core/OGL/OGL_offscreen.h"

#include <utility>

#include "core/gfx/gfx_assert.h"

namespace {

OGL_offscreen_subscribe_fn s_subscribe = nullptr;

}  // namespace

OGL_offscreen_subscribe_fn OGL_set_offscreen_subscriber(OGL_offscreen_subscribe_fn fn)
{
	// A caller can keep the returned function and put it back later.
	return std::exchange(s_subscribe, fn);
}

void OGL_subscribe_to_offscreen_category(OGL_offscreen_category mask, OGL_offscreen_watcher watcher,
	const char* name, UTL_continuation_group* group)
{
	GFX_ASSERT_MSG(s_subscribe, "No offscreen pass registry installed for %s", name);
	s_subscribe(mask, std::move(watcher), name, group);
}
