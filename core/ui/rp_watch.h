#pragma once
// The registry of offscreen render passes by category. Whoever builds pipelines (2D drawing,
// fonts, effects) subscribes to the categories it draws in and is told of every pass of them,
// whether registered before or after it subscribed, so that its pipelines can be built for each.
// Any thread; watchers are always called with the registry unlocked, so they may register or
// subscribe themselves.
#include <cstdint>
#include <functional>
#include <string>

#include <llvm/ADT/SmallVector.h>

#include "core/thread/UTL_continuation.h"

class gfx_render_pass;

typedef uint32_t offscreen_category;
enum : offscreen_category
{
	offscreen_category_ui = 0x1,
	offscreen_category_annotate_video = 0x2,
	offscreen_category_gbuffer = 0x4,
	offscreen_category_shadows = 0x8,
	offscreen_category_tonemap = 0x10,
	offscreen_category_cube_3d = 0x20,
	offscreen_category_hdr_3d_solid = 0x100,
	offscreen_category_hdr_3d_zsample = 0x200,
	offscreen_category_clouds = 0x400,
	offscreen_category_clouds_categorize = 0x800,
	offscreen_category_weather_copy = 0x1000,
	offscreen_category_water_normals = 0x2000,
	offscreen_category_water_depth = 0x4000,
};

typedef llvm::SmallVector<gfx_render_pass*, 8> offscreen_pass_list;
// Told a category (perhaps several bits), the passes that just became known for it and the group
// to which it adds the work it starts.
typedef std::function<void(offscreen_category, const offscreen_pass_list&, UTL_continuation_group*)>
	offscreen_watcher;

// The names of the set bits in bit order, without separator; unnamed bits add nothing.
std::string offscreen_category_to_string(offscreen_category mask);

void subscribe_to_offscreen_category(offscreen_category mask, offscreen_watcher callback, const char* name,
	UTL_continuation_group* group);
// A pass compatible with a registered one only widens that pass's mask (unless skip_registry_match).
void add_offscreen_rps(offscreen_category mask, const offscreen_pass_list& passes, const char* name,
	UTL_continuation_group* group, bool skip_registry_match);
// Every registered pass whose mask intersects mask, in registration order.
offscreen_pass_list get_offscreen_passes(offscreen_category mask);

// Calls every watcher again for every registered pass of its categories (after a shader reload)
// and waits for the work they start.
void debug_tickle_all_rps();

// Owns a new continuation group; its destruction waits until the group is done.
class stupid_blocking_group
{
public:
	stupid_blocking_group() : m_group(UTL_continuation_group::create()) {}
	~stupid_blocking_group();
	stupid_blocking_group(const stupid_blocking_group&) = delete;
	stupid_blocking_group& operator=(const stupid_blocking_group&) = delete;

	UTL_continuation_group* get() const { return m_group.get(); }

private:
	UTL_counted_handle<UTL_continuation_group> m_group;
};

// Test access: forgets every pass and watcher.
void rp_watch_reset_for_tests();
