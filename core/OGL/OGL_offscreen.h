#pragma once
// The drawing layer's view of the framework's offscreen render-pass registry: builders of
// pipelines subscribe to categories of passes and are told of every pass of them, now and later.
// The framework installs its registry at start-up (tests install their own).
#include <cstdint>
#include <functional>

#include <llvm/ADT/SmallVector.h>

class gfx_render_pass;
class UTL_continuation_group;

// Bits as the registry's categories: 1 ui, 0x10 tonemap, 0x20 cube_3d, 0x100 hdr_3d_solid, ...
typedef uint32_t OGL_offscreen_category;
typedef llvm::SmallVector<gfx_render_pass*, 8> OGL_offscreen_pass_list;
typedef std::function<void(OGL_offscreen_category, const OGL_offscreen_pass_list&, UTL_continuation_group*)>
	OGL_offscreen_watcher;
typedef void (*OGL_offscreen_subscribe_fn)(OGL_offscreen_category mask, OGL_offscreen_watcher watcher,
	const char* name, UTL_continuation_group* group);

// Returns the function it replaces; null uninstalls.
OGL_offscreen_subscribe_fn OGL_set_offscreen_subscriber(OGL_offscreen_subscribe_fn fn);
// Fatal when no registry is installed: pipelines that are never built fail at the first draw.
void OGL_subscribe_to_offscreen_category(OGL_offscreen_category mask, OGL_offscreen_watcher watcher,
	const char* name, UTL_continuation_group* group);
