/*
 * Keeps a registry of render passes by category and a list of watchers, and brings the two
 * together whichever comes first. Subscribing reports the matching passes already registered;
 * adding passes reports them to the watchers already subscribed. Both lists are changed under one
 * lock, but callbacks run after it is released, so they may call back into the registry. The group
 * given to a callback lets the caller wait for work attached to it.
 */
#include "core/ui/rp_watch.h"

#include <algorithm>
#include <map>
#include <vector>

#include "core/CLI/CLI_command.h"
#include "core/CLI/CLI_pipes.h"
#include "core/gfx/gfx_render_pass.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/thread/UTL_drain.h"
#include "core/types/UTL_thread.h"

namespace {

struct registered_pass
{
	offscreen_category mask;
	gfx_object_handle<gfx_render_pass> pass;
};

struct watcher
{
	offscreen_category mask;
	offscreen_watcher callback;
	std::string name;
};

class critical_section
{
public:
	critical_section() { UTL_critical_section_create(&m_cs); }
	~critical_section() { UTL_critical_section_destroy(&m_cs); }
	UTL_critical_section* get() { return &m_cs; }

private:
	UTL_critical_section m_cs;
};

// Built on first use, so registration from another file's static initialisation finds a working
// lock.
critical_section& s_lock()
{
	static critical_section lock;
	return lock;
}

// Registered passes stay for the whole run, so the lists are never destroyed at exit (a pass
// released after the device would be a dangling release).
std::vector<registered_pass>& s_rps()
{
	static auto* list = new std::vector<registered_pass>;
	return *list;
}

std::vector<watcher>& s_offscreen_watchers()
{
	static auto* list = new std::vector<watcher>;
	return *list;
}

const std::pair<offscreen_category, const char*> k_category_names[] = {
	{offscreen_category_ui, "ui"},
	{offscreen_category_annotate_video, "annotate_video"},
	{offscreen_category_gbuffer, "gbuffer"},
	{offscreen_category_shadows, "shadows"},
	{offscreen_category_tonemap, "tonemap"},
	{offscreen_category_cube_3d, "cube_3d"},
	{offscreen_category_hdr_3d_solid, "hdr_3d_solid"},
	{offscreen_category_hdr_3d_zsample, "hdr_3d_zsample"},
	{offscreen_category_clouds, "clouds"},
	{offscreen_category_clouds_categorize, "clouds_categorize"},
	{offscreen_category_weather_copy, "weather_copywater_data"},
	{offscreen_category_water_normals, "water_normals"},
	{offscreen_category_water_depth, "water_depth"},
};

// A pass in several categories is listed under each of them.
void show_render_passes(CLI_output_pipe* pipe, const std::vector<std::string>&)
{
	if (!pipe)
		return;
	for (offscreen_category bit = 0x1; bit <= 0x4000; bit <<= 1)
	{
		pipe->print("%s:\n", offscreen_category_to_string(bit).c_str());
		for (const registered_pass& r : s_rps())
			if (r.mask & bit)
				pipe->print("   %s (%s)\n", r.pass->get_name().c_str(), r.pass->get_desc().to_string().c_str());
	}
}

CLI_register_helper s_show_command("show render_passes", "show all render_pass objects registered to the window mgr.",
	show_render_passes);

} // namespace

// Names are joined without a separator, in table order: ui and gbuffer together give "uigbuffer".
// Bits missing from the table add nothing.
std::string offscreen_category_to_string(offscreen_category mask)
{
	std::string out;
	for (const auto& [bit, name] : k_category_names)
		if (mask & bit)
			out += name;
	return out;
}

// The watcher is added and the existing passes are collected under one lock, so a pass registered
// concurrently is reported either here or by add_offscreen_rps, not by both. For mask 0x6, passes
// with masks 0x2 and 0x3 are reported together under 0x2, and one with 0x6 under 0x6.
void subscribe_to_offscreen_category(offscreen_category mask, offscreen_watcher callback, const char* name,
	UTL_continuation_group* group)
{
	// Ascending intersection, registration order within one.
	std::map<offscreen_category, offscreen_pass_list> groups;
	{
		StLocker lock(s_lock().get());
		s_offscreen_watchers().push_back({mask, callback, name ? name : ""});
		for (const registered_pass& r : s_rps())
			if (const offscreen_category common = r.mask & mask)
				groups[common].push_back(r.pass.get());
	}
	for (const auto& [common, passes] : groups)
		callback(common, passes, group);
}

// A pass compatible with a registered one is not stored again; the registered one gains the
// missing categories. If 0x1 is known and 0x3 is added, the entry becomes 0x3 and only watchers of
// 0x2 hear of it.
void add_offscreen_rps(offscreen_category mask, const offscreen_pass_list& passes, const char*,
	UTL_continuation_group* group, bool skip_registry_match)
{
	offscreen_pass_list fresh;
	std::vector<std::pair<offscreen_category, gfx_render_pass*>> widened;
	std::vector<watcher> watchers;
	{
		StLocker lock(s_lock().get());
		for (gfx_render_pass* p : passes)
		{
			// Skipping the match registers a pass even if a compatible one is known; duplicates
			// within the given list are still dropped.
			if (!skip_registry_match)
			{
				auto known = std::find_if(s_rps().begin(), s_rps().end(),
					[p](const registered_pass& r) { return p->is_compatible(r.pass.get()); });
				if (known != s_rps().end())
				{
					if (const offscreen_category added = mask & ~known->mask)
					{
						known->mask |= added;
						widened.emplace_back(added, known->pass.get());
					}
					continue;
				}
			}
			if (std::none_of(fresh.begin(), fresh.end(), [p](gfx_render_pass* f) { return p->is_compatible(f); }))
				fresh.push_back(p);
		}
		for (gfx_render_pass* p : fresh)
			s_rps().push_back({mask, gfx_object_handle<gfx_render_pass>(p)});
		// Copied under the same lock that stored the passes, so a later subscriber finds them in
		// the registry instead.
		watchers = s_offscreen_watchers();
	}
	for (const watcher& w : watchers)
	{
		// Fresh passes are reported with their full mask, not just the part shared with the
		// watcher as on subscribing.
		if (!fresh.empty() && (mask & w.mask))
			w.callback(mask, fresh, group);
		for (const auto& [bits, pass] : widened)
			if (bits & w.mask)
				w.callback(bits, offscreen_pass_list{pass}, group);
	}
}

// The pointers are borrowed: the registry's handles keep the passes.
offscreen_pass_list get_offscreen_passes(offscreen_category mask)
{
	offscreen_pass_list out;
	StLocker lock(s_lock().get());
	for (const registered_pass& r : s_rps())
		if (r.mask & mask)
			out.push_back(r.pass.get());
	return out;
}

// Replays every registered pass to each watcher sharing a category, one pass per call, and returns
// only when the group's work is done.
void debug_tickle_all_rps()
{
	// Copies: a watcher may register or subscribe while it is called.
	std::vector<registered_pass> passes;
	std::vector<watcher> watchers;
	{
		StLocker lock(s_lock().get());
		passes = s_rps();
		watchers = s_offscreen_watchers();
	}
	auto group = UTL_continuation_group::create();
	for (const registered_pass& r : passes)
		for (const watcher& w : watchers)
			if (r.mask & w.mask)
				w.callback(r.mask, offscreen_pass_list{r.pass.get()}, group.get());
	UTL_drain_until_group_done_and_release(std::move(group));
}

// Leaving the scope blocks until all work holding the group has finished, helping to drain it
// meanwhile.
stupid_blocking_group::~stupid_blocking_group() { UTL_drain_until_group_done_and_release(std::move(m_group)); }

// Empties both lists without notifying watchers; pass pointers handed out earlier lose the
// registry's hold.
void rp_watch_reset_for_tests()
{
	StLocker lock(s_lock().get());
	s_rps().clear();
	s_offscreen_watchers().clear();
}
