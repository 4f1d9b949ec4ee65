// Pipeline building for a module's allowed states, reload hooks, the pipeline-cache folders,
// pipeline statistics and the shader console commands.
#include <cstdio>
#include <utility>

#include "core/CLI/CLI_command.h"
#include "core/files/FILE_listing.h"
#include "core/files/FILE_ops.h"
#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/thread/UTL_drain.h"
#include "core/types/UTL_stat.h"
#include "core/types/program_info.h"

namespace {

// Stays null until GFX_set_offscreen_rebuild_hook installs a function, so it has to be tested
// before each call.
GFX_offscreen_rebuild_fn s_offscreen_rebuild = nullptr;

void debug_tickle_all_rps()
{
	if (s_offscreen_rebuild)
		s_offscreen_rebuild();
}

UTL_stat s_total_jit_pipelines("gfx/pipelines/total_jit_pipelines", UTL_stat_type(0), 0.0f);

// The hook is called second, so that any rebuild it starts comes after the shader reload. The
// console arguments are ignored.
void reload_all(CLI_output_pipe*, const std::vector<std::string>&)
{
	gfx_shader_module::reload_shaders();
	debug_tickle_all_rps();
}

void print_stats(CLI_output_pipe*, const std::vector<std::string>&) { gfx_shader_module::dump_stats(); }

CLI_register_helper s_reload_all_command("shader_module reload all", "Reload all pixel shaders.", reload_all);
CLI_register_helper s_stats_command("shader_module stats", "Dump shader module stats.", print_stats);

} // namespace

UTL_stat g_gfx_total_pipeline_stat("gfx/pipelines/total_pipelines", UTL_stat_type(0), 0.0f);

gfx_shader_pipeline_build_info::gfx_shader_pipeline_build_info(const void* key,
	const gfx_shader_pipeline_pass_list& passes)
	: gfx_shader_pipeline_build_info(key, passes, {})
{
}

// Takes one rendering info from each pass, in list order, so no pass may be null. The pass
// pointers themselves are not kept.
gfx_shader_pipeline_build_info::gfx_shader_pipeline_build_info(const void* key,
	const gfx_shader_pipeline_pass_list& passes, const std::vector<gfx_graphics_pipeline_desc>& states)
{
	owner = key;
	pipelines = states;
	rendering_infos.reserve(passes.size());
	for (gfx_render_pass* p : passes)
		rendering_infos.push_back(p->get_rendering_pipeline_info());
}

// Passes an empty filter, which lets through every state that allowed expands to.
void gfx_shader_module::build_pipelines(const gfx_graphics_pipeline_allowed_state& allowed,
	gfx_shader_pipeline_desc& request, UTL_continuation&& done)
{
	build_pipelines(allowed, request, std::move(done), pipeline_filter());
}

// Expands the allowed states once per rendering info and starts one build for each info that has
// states left. With two infos and three allowed states, that is two builds of three pipelines
// each; if the filter rejects all three for the second info, only the first build starts. Each
// build holds the group through its own continuation, so done waits for all of them.
void gfx_shader_module::build_pipelines(const gfx_graphics_pipeline_allowed_state& allowed,
	gfx_shader_pipeline_desc& request, UTL_continuation&& done, const pipeline_filter& filter)
{
	UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
	if (done)
		group->add_continuation(std::move(done));

	// The request doubles as scratch space for the per-info builds, so its infos are moved out
	// here and swapped back at the end. Its pipelines are not restored: the caller gets that list
	// back empty.
	gfx_shader_pipeline_target_list infos;
	infos.swap(request.rendering_infos);
	for (const gfx_rendering_pipeline_info& info : infos)
	{
		request.pipelines.clear();
		if (filter)
			allowed.build_all_descriptors(request.pipelines,
				[&](gfx_graphics_pipeline_desc d) { return filter(d, info); });
		else
			allowed.build_all_descriptors(request.pipelines);
		if (!request.pipelines.empty())
		{
			request.rendering_infos.assign(1, info);
			build_pipelines(request, UTL_continuation(group));
		}
		request.pipelines.clear();
	}
	request.rendering_infos.swap(infos);
	// Dropping the last reference runs the caller's continuation when no build is pending.
	group = UTL_counted_handle<UTL_continuation_group>();
}

// Runs fn at once with the caller's group, then keeps it as a hook that run_reload_hooks calls
// again with the reload's group. The direct call has to come first, because fn is moved from
// afterwards.
void gfx_shader_module::build_compute_kernels(reload_function fn, UTL_continuation_group* group)
{
	fn(group);
	m_reload_hooks.add_hook(job_system::job_inline, std::move(fn));
}

// Works as build_compute_kernels does, but gives the caller a handle to the stored hook.
hook_list_base::hook_handle gfx_shader_module::build_pipelines_reloadable(reload_function fn,
	UTL_continuation_group* group)
{
	fn(group);
	return m_reload_hooks.make_handle(m_reload_hooks.add_hook(job_system::job_inline, std::move(fn)));
}

// Calls each stored build function with a fresh group, then blocks until the builds counted in
// that group are done.
void gfx_shader_module::run_reload_hooks()
{
	UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
	// Both of these are borrowed pointers, valid only while the local handle holds the group. They
	// are cleared before the drain, which gives up that handle.
	m_reload_group = group.get();
	m_reload_hooks.set_arguments(group.get());
	if (!m_reload_hooks.empty())
		m_reload_hooks.run_hooks();
	m_reload_hooks.set_arguments(nullptr);
	m_reload_group = nullptr;
	UTL_drain_until_group_done_and_release(std::move(group));
}

void gfx_shader_module::reload_module_by_name(const std::string& name)
{
	// Found under the lock, reloaded outside it: the reload waits for builds that may need the lock.
	gfx_shader_module* found = nullptr;
	// The first module with a matching name wins; later ones of the same name are left alone.
	for_each_module([&](gfx_shader_module* m) {
		if (!found && m->m_module_name == name)
			found = m;
	});
	if (!found)
	{
		std::printf("Shader module %s no longer exists\n", name.c_str());
		return;
	}
	// The shaders are recreated before the hooks run, since the hooks build pipelines from this
	// module again.
	found->recreate_shaders();
	debug_tickle_all_rps();
	found->run_reload_hooks();
}

// Builds root, backend folder and fingerprint into one path, such as "vulkan/abc/" below the root
// for backend 0 and fingerprint "abc". Folders are made from the outermost inwards, and the result
// ends in a slash so that callers can append to it directly.
std::string gfx_shader_module::get_cache_base_path(bool clean_up) const
{
	std::string fingerprint = m_device->get_shader_cache_fingerprint();
	GFX_ASSERT_MSG(fingerprint.length() > 0, "Shader fingerprint is empty!");

	std::string root = UTL_program_info::shader_cache_folder;
	gfx_backend api = m_device->get_backend();
	std::string base = root + (api == 0 ? "vulkan/" : api == 1 ? "metal/" : "");
	make_folder(root);
	make_folder(base);
	if (clean_up)
	{
		// Only the folder of the current fingerprint survives; caches stored under other
		// fingerprints are deleted with their contents.
		std::vector<std::string> names;
		std::vector<file_type_t> kinds;
		opensave_getitems(base, file_type_folder, names, kinds);
		for (const std::string& n : names)
			if (n != fingerprint)
				recursive_delete_folder(base + n + "/");
	}
	std::string folder = base + fingerprint + "/";
	make_folder(folder);
	return folder;
}

// Gives each archive digest its own folder. The base must already end in a slash, and the folder
// is not created here.
std::string gfx_shader_module::get_cache_directory(const std::string& base) const
{
	return base + gfx_digest_to_string(m_archive_digest) + "/";
}

void gfx_shader_module::save_shader_cache()
{
	// Modules without a device, or whose device does not keep a shader cache, are skipped before
	// any folder is touched.
	for_each_module([](gfx_shader_module* m) {
		if (!m->m_device || !m->m_device->m_keep_shader_cache)
			return;
		std::string folder = m->get_cache_directory(m->get_cache_base_path(true));
		make_folder(folder);
		m->write_shader_cache(folder);
	});
}

void gfx_shader_module::dump_stats()
{
	int total = 0;
	for_each_module([&](gfx_shader_module* m) {
		// A module may have no counter yet, which counts as zero pipelines.
		int n = m->m_pipeline_count ? int(m->m_pipeline_count->m_value) : 0;
		std::printf("%s: %i pipelines\n", m->m_module_name.c_str(), n);
		total += n;
	});
	std::printf("Just in time pipelines: %i\nTotal pipelines: %i\n", int(s_total_jit_pipelines.m_value), total);
	std::fflush(stdout);
}

// Returns the previous hook so that a caller can put it back later; passing null turns the hook
// off.
GFX_offscreen_rebuild_fn GFX_set_offscreen_rebuild_hook(GFX_offscreen_rebuild_fn fn)
{
	return std::exchange(s_offscreen_rebuild, fn);
}
