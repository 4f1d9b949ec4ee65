/*
 * Turns the SPIR-V files of one shader module into Vulkan shader objects and starts their pipeline
 * builds. Requests made through build_pipelines or build_compute_pipelines wait on the m_requests
 * queue and reach build_shader on a background thread, which resolves the mapping and has
 * make_shader load the SPIR-V it names. Finished shaders sit in m_shaders, where get_shader finds
 * them at draw time without building anything. m_lock guards the shader and SPIR-V tables, while
 * m_read_lock covers file reads alone, so a slow read does not stall lookups. The pipeline cache
 * is opened in the constructor and must be written out before release_vulkan_objects drops it.
 */
#include "core/gfx/Vulkan/gfx_vk_shader_module.h"

#include <cstdlib>
#include <mutex>
#include <shared_mutex>

#include "core/gfx/Vulkan/gfx_vk_descriptor_utilities.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_physical_device.h"
#include "core/gfx/Vulkan/gfx_vk_pipeline_cache.h"
#include "core/gfx/Vulkan/gfx_vk_pipeline_graphics.h"
#include "core/gfx/Vulkan/gfx_vk_shader.h"
#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_render_pass.h"
#include "core/types/UTL_stat.h"
#include "core/types/hl_string.h"
#include "core/types/log.h"

// Mixes in the mapping id and then each value in turn, so the order of the values counts. Going
// through uint32_t keeps a negative value from sign-extending into the upper half: -1 enters as
// 0xFFFFFFFF. Mapping 0 hashes the same with no values as with a single 0; operator== tells such
// keys apart.
size_t gfx_shader_lookup_hash::operator()(const gfx_shader_lookup& key) const
{
	uint64_t h = key.mapping_id * 0x9E3779B97F4A7C15ull;
	for (int32_t v : key.values)
		h = (h ^ uint32_t(v)) * 0x100000001B3ull;
	// Multiplication carries bits upwards, so the high part is folded down for tables that pick
	// buckets from the low bits. Mapping 0 with the single value 1 has h = 0x100000001B3, shifted
	// 0x800, and gives 0x100000009B3.
	return size_t(h ^ (h >> 29));
}

gfx_vk_shader_module::gfx_vk_shader_module(gfx_vk_logical_device* device, const gfx_shader_module_desc& desc,
	draw_failure_hook on_draw_failure, std::string shader_directory)
	: gfx_shader_module(device, desc, std::move(shader_directory), std::move(on_draw_failure)), m_vk_device(device),
	  m_requests(UTL_serial_queue::create())
{
	// Runs in the body because it reads the base class's name and digests as well as m_vk_device,
	// which must all be set first.
	load_pipeline_cache();
}

// Vulkan shader modules, pipelines and the cache live as long as the process: pipelines may still
// be referenced by recorded command buffers.
gfx_vk_shader_module::~gfx_vk_shader_module()
{
	// Frees the C++ objects alone. After release_vulkan_objects both containers are empty, so
	// nothing is deleted twice.
	for (auto& entry : m_shaders)
		delete entry.second;
	for (gfx_vk_shader* shader : m_retired)
		delete shader;
}

namespace {

// Says what a cache file belongs to: module name, archive and mapping digests, and the physical
// device's properties. Loading and writing both use this function, so a field added here changes
// both sides together.
gfx_vk_pipeline_cache_identity cache_identity(const gfx_vk_shader_module& module, gfx_vk_logical_device* device)
{
	gfx_vk_pipeline_cache_identity id;
	id.module_name = module.get_module_name();
	id.archive_digest = module.m_archive_digest;
	id.mapping_digest = module.m_mapping_digest;
	vkGetPhysicalDeviceProperties(device->get_vk_physical_device()->get_device(), &id.props);
	return id;
}

} // namespace

void gfx_vk_shader_module::load_pipeline_cache()
{
	// Without a device, or with cache keeping switched off, m_cache stays VK_NULL_HANDLE. Vulkan
	// accepts that as "no cache" when pipelines are created, and write_shader_cache then does
	// nothing.
	if (!m_vk_device || !m_vk_device->m_keep_shader_cache)
		return;
	// No separator is added, so the directory must bring its own: "cache/" and "ui" give
	// "cache/ui.pipeline". The same holds for the folder given to write_shader_cache.
	const std::string path = get_cache_directory() + get_module_name() + ".pipeline";
	m_cache = GFX_vk_open_pipeline_cache(m_vk_device->get_device(), path, cache_identity(*this, m_vk_device));
}

void gfx_vk_shader_module::write_shader_cache(const std::string& folder)
{
	if (!m_cache)
		return;
	GFX_vk_write_pipeline_cache_file(m_vk_device->get_device(), m_cache, folder + get_module_name() + ".pipeline",
		cache_identity(*this, m_vk_device));
}

// Null when the module has no pipeline counter; the result is handed on to each shader mapping as
// it is.
float* gfx_vk_shader_module::get_pipeline_stat() const { return m_pipeline_count ? &m_pipeline_count->m_value : nullptr; }

std::vector<uint32_t> gfx_vk_shader_module::read_spirv(uint64_t index)
{
	unsigned char* memory = nullptr;
	unsigned long size = 0;
	{
		std::lock_guard<std::mutex> guard(m_read_lock);
		size = read_file(GFX_vk_spirv_member_name(get_module_name(), index), &memory);
	}
	// A failed read leaves memory null, and the size is then forced to 0 so that no bytes are read
	// through the null pointer. The words are a copy, which lets the raw buffer be freed straight
	// after.
	std::vector<uint32_t> words = GFX_vk_spirv_words(memory, memory ? size : 0);
	free(memory);
	return words;
}

VkShaderModule gfx_vk_shader_module::load_shader_module(uint64_t index)
{
	{
		// The common case needs just a shared lock. It is dropped before the file is read and the
		// module created, so two threads may both miss on one index; the emplace at the end
		// settles that.
		std::shared_lock<gfx_vk_rw_spin_lock> lock(m_lock);
		auto found = m_spirv_modules.find(index);
		if (found != m_spirv_modules.end())
			return found->second;
	}
	const std::string name = GFX_vk_spirv_member_name(get_module_name(), index);
	unsigned char* memory = nullptr;
	unsigned long size = 0;
	{
		std::lock_guard<std::mutex> guard(m_read_lock);
		size = read_file(name, &memory);
	}
	GFX_vk_check_spirv(memory, size, index);
	// Copied into 32-bit words because pCode must point to uint32_t data, while the file arrives
	// as plain bytes.
	const std::vector<uint32_t> code = GFX_vk_spirv_words(memory, size);
	free(memory);

	VkShaderModuleCreateInfo module_info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
	// Vulkan wants the size in bytes, not words: 300 words give 3000 / 10 * 4 = 1200.
	module_info.codeSize = code.size() * 4;
	module_info.pCode = code.data();
	gfx_vk_logical_device* device = m_vk_device;
	// Declared outside the if because pNext points to it, and it has to be alive when
	// vkCreateShaderModule reads the chain.
	VkShaderModuleValidationCacheCreateInfoEXT validation{VK_STRUCTURE_TYPE_SHADER_MODULE_VALIDATION_CACHE_CREATE_INFO_EXT};
	if (device->m_validation_cache)
	{
		validation.validationCache = device->m_validation_cache;
		module_info.pNext = &validation;
	}
	VkShaderModule module = VK_NULL_HANDLE;
	GFX_VK_CHECK(vkCreateShaderModule(device->get_device(), &module_info, g_vk_allocation_callbacks, &module));
	if (device->m_debug_names)
		device->set_object_name(module, VK_OBJECT_TYPE_SHADER_MODULE, name.c_str());

	// Shaders of one module may be built on several threads at once; the first module made wins.
	std::unique_lock<gfx_vk_rw_spin_lock> lock(m_lock);
	// emplace leaves an existing entry alone. The losing thread destroys its own module, which
	// nobody else has seen, and returns the registered one, so all callers share one handle per
	// index.
	auto [it, inserted] = m_spirv_modules.emplace(index, module);
	if (!inserted)
		vkDestroyShaderModule(device->get_device(), module, g_vk_allocation_callbacks);
	return it->second;
}

// Forces the variant flag on a copy used to find the mapping. build_shader and get_shader must
// both go through here, or a shader would be stored under one mapping and looked for under
// another. The shader itself is still built from the caller's unchanged info.
gfx_shader_specialization_info gfx_vk_shader_module::for_lookup(const gfx_shader_specialization_info& info) const
{
	gfx_shader_specialization_info out = info;
	if (m_descriptor.variant_override)
		out.variant = true;
	return out;
}

// Makes an unregistered shader object from a mapping; build_shader enters it in m_shaders. Runs
// without m_lock, since load_shader_module takes that lock itself. Null comes back just for a
// compute mapping without a kernel.
gfx_vk_shader* gfx_vk_shader_module::make_shader(const gfx_shader_mapping_set& mapping,
	const gfx_shader_specialization_info& info, uint32_t value)
{
	auto* layout = dynamic_cast<gfx_vk_descriptor_layout*>(mapping.layout.layout.get());
	auto pipeline_layout = gfx_object_handle<gfx_descriptor_set_pipeline_layout>::adopt(
		new gfx_descriptor_set_pipeline_layout(mapping.layout));
	if (m_pipeline_type == 1)
	{
		// A mapping record without shader sets has no kernel to build.
		if (mapping.mappings.empty() || mapping.mappings[0].vertex_or_compute_index == 0xFFFFFFFFu)
			return nullptr;
		const gfx_shader_mapping& set = mapping.mappings[0];
		gfx_vk_compute_shader_mapping compute;
		compute.pipeline_stat = get_pipeline_stat();
		compute.compute_index = set.vertex_or_compute_index;
		compute.compute_module = load_shader_module(set.vertex_or_compute_index);
		compute.descriptor_layout = layout;
		compute.pipeline_layout = pipeline_layout;
		// The field has two meanings: here it is the workgroup's x size, while the graphics branch
		// below reads it as the fragment shader index.
		compute.local_size[0] = set.fragment_index_or_workgroup_x;
		compute.local_size[1] = set.workgroup_y;
		compute.local_size[2] = set.workgroup_z;
		return new gfx_vk_compute_shader(this, std::move(compute), info, m_cache);
	}

	std::vector<gfx_vk_graphics_shader_mapping> mappings;
	for (const gfx_shader_mapping& set : mapping.mappings)
	{
		// 4294967295 is 0xFFFFFFFF, the same "no shader" mark the compute branch tests. A missing
		// vertex shader is an error here, whereas a missing fragment shader is allowed and leaves
		// fragment_module at its default.
		if (set.vertex_or_compute_index == (4294967295U))
			__gfx_assert_handler("set.graphics_primitive.vertex_index != (4294967295U)", __FILE__, __LINE__,
				"Requested ID for an invalid shader!");
		gfx_vk_graphics_shader_mapping m;
		m.pipeline_stat = get_pipeline_stat();
		m.vertex_index = set.vertex_or_compute_index;
		m.vertex_module = load_shader_module(set.vertex_or_compute_index);
		m.fragment_index = set.fragment_index_or_workgroup_x;
		if (set.fragment_index_or_workgroup_x != 0xFFFFFFFFu)
			m.fragment_module = load_shader_module(set.fragment_index_or_workgroup_x);
		m.vertex_format = set.vertex_layout.value;
		// Every shader set of the mapping shares one descriptor layout and one pipeline layout
		// object.
		m.descriptor_layout = layout;
		m.pipeline_layout = pipeline_layout;
		m.specialization = info;
		m.name = get_module_name();
		m.module = this;
		mappings.push_back(std::move(m));
	}
	return new gfx_vk_graphics_shader(this, value, std::move(mappings), info.spec_constants, m_cache);
}

// Returns the registered shader for the mapping and specialisation values, making it if needed.
// Neither value nor multi_array is part of the key: multi_array acts through the mapping it
// selects, and value is used just when the shader is first made. The build runs unlocked between a
// shared lookup and an exclusive insert.
gfx_vk_shader* gfx_vk_shader_module::build_shader(const gfx_shader_specialization_info& info, uint32_t value,
	bool multi_array)
{
	const gfx_shader_specialization_info spec = for_lookup(info);
	const gfx_shader_mapping_set& mapping = get_mapping_for_shader_for_build(spec, multi_array);
	const gfx_shader_lookup key{mapping.index, info.spec_constants};
	{
		std::shared_lock<gfx_vk_rw_spin_lock> lock(m_lock);
		auto found = m_shaders.find(key);
		if (found != m_shaders.end())
			return found->second;
	}

	gfx_vk_shader* shader = make_shader(mapping, info, value);
	if (!shader)
		return nullptr;

	std::unique_lock<gfx_vk_rw_spin_lock> lock(m_lock);
	auto [it, inserted] = m_shaders.emplace(key, shader);
	if (!inserted)
	{
		// Another thread registered the same shader meanwhile: keep that one.
		if (shader->get_type() == gfx_compute_pipeline)
			vkDestroyPipeline(m_vk_device->get_device(), static_cast<gfx_vk_compute_shader*>(shader)->get_pipeline(),
				g_vk_allocation_callbacks);
		delete shader;
		return it->second;
	}
	m_specializations_built.emplace(key, info);
	return shader;
}

gfx_shader* gfx_vk_shader_module::get_shader(const gfx_shader_specialization_info& info, gfx_render_pass* render_pass)
{
	return get_shader(info, render_pass, nullptr);
}

// Looks up and never builds. On a hit, layout receives a pointer into the mapping itself, not a
// copy, so it is good for as long as that mapping is. On a miss the caller's pointer is left
// untouched.
gfx_vk_shader* gfx_vk_shader_module::get_shader(const gfx_shader_specialization_info& info,
	gfx_render_pass* render_pass, const gfx_descriptor_set_pipeline_layout_desc** layout)
{
	const gfx_shader_mapping_set& mapping = get_mapping_for_shader_for_render(for_lookup(info), render_pass);
	const gfx_shader_lookup key{mapping.index, info.spec_constants};
	{
		std::shared_lock<gfx_vk_rw_spin_lock> lock(m_lock);
		auto found = m_shaders.find(key);
		if (found != m_shaders.end())
		{
			if (layout)
				*layout = &mapping.layout;
			return found->second;
		}
	}
	skyvane_log_write(skyvane_log_priority(3), "GFX/VK", "Missing shader for %s\n", get_module_name().c_str());
	log_specialization(info, m_pipeline_type == 0 && wants_multi_array_for_rp(render_pass));
	skyvane_log_flush();
	return nullptr;
}

size_t gfx_vk_shader_module::get_shader_count()
{
	std::shared_lock<gfx_vk_rw_spin_lock> lock(m_lock);
	return m_shaders.size();
}

// Sums over the registered shaders; those retired by recreate_shaders no longer count.
uint32_t gfx_vk_shader_module::get_pipeline_count(const void* owner)
{
	std::shared_lock<gfx_vk_rw_spin_lock> lock(m_lock);
	uint32_t count = 0;
	for (auto& entry : m_shaders)
		count += entry.second->get_pipeline_count(owner);
	return count;
}

void gfx_vk_shader_module::recreate_shaders()
{
	{
		// Command buffers may still hold the old shaders: they are retired, not destroyed.
		std::unique_lock<gfx_vk_rw_spin_lock> lock(m_lock);
		// Forgetting the modules makes the next load_shader_module read its file again instead of
		// returning code from the earlier load.
		m_spirv_modules.clear();
		for (auto& entry : m_shaders)
			m_retired.push_back(entry.second);
		m_shaders.clear();
	}
	// Called after the lock's scope has closed, so that anything it leads to can take m_lock again
	// through build_shader or get_shader.
	gfx_shader_module::recreate_shaders();
}

void gfx_vk_shader_module::build_shader_pipelines(gfx_vk_graphics_shader* shader, const void* owner,
	const std::vector<gfx_graphics_pipeline_desc>& descs, const std::vector<gfx_rendering_pipeline_info>& infos,
	UTL_continuation_group* group)
{
	for (gfx_vk_graphics_shader_mapping& mapping : shader->get_mappings())
		mapping.pipeline_set->build_pipelines(owner, descs, infos, group);
}

// Copies the description into a request of its own, because the work runs later on a pool thread
// when the caller's desc may be gone.
void gfx_vk_shader_module::build_pipelines(gfx_shader_pipeline_desc& desc, UTL_continuation&& done)
{
	auto request = std::make_unique<pipeline_request>();
	request->owner = desc.owner;
	request->value = desc.value;
	request->pipelines = desc.pipelines;
	request->rendering_infos.assign(desc.rendering_infos.begin(), desc.rendering_infos.end());
	request->specialization = desc.specialization;
	request->done = std::move(done);
	// queue_and_wait holds the queue after the continuation returns, until run_pipeline_request's
	// resume. Later requests of this module therefore start after these pipelines are built.
	m_requests->queue_and_wait(UTL_make_continuation(ctx_pool_background,
		[this, request = std::move(request)]() mutable { run_pipeline_request(*request); }));
}

void gfx_vk_shader_module::run_pipeline_request(pipeline_request& request)
{
	UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
	// Passes that need the fat transform buffer use a different mapping, hence a different shader.
	// Of three infos with one fat, two go to a build with multi_array false and one to a build
	// with true. An empty side builds no shader.
	std::vector<gfx_rendering_pipeline_info> fat, plain;
	for (gfx_rendering_pipeline_info info : request.rendering_infos)
		(gfx_render_pass::needs_fat_transform_ubo(m_device, info) ? fat : plain).push_back(info);
	if (!plain.empty())
		if (auto* shader = static_cast<gfx_vk_graphics_shader*>(build_shader(request.specialization, request.value, false)))
			build_shader_pipelines(shader, request.owner, request.pipelines, plain, group.get());
	if (!fat.empty())
		if (auto* shader = static_cast<gfx_vk_graphics_shader*>(build_shader(request.specialization, request.value, true)))
			build_shader_pipelines(shader, request.owner, request.pipelines, fat, group.get());
	// The queue moves on first, then the caller hears of it.
	UTL_counted_handle<UTL_serial_queue> queue = m_requests;
	// Registered even when both lists are empty or no shader came back; otherwise the held queue
	// would stall. The lambda owns a counted handle, so the queue outlives the module if need be.
	group->add_continuation(UTL_make_continuation(ctx_inline, [queue] { queue->resume(); }));
	if (request.done)
		group->add_continuation(std::move(request.done));
}

void gfx_vk_shader_module::build_compute_pipelines(const void* owner, const gfx_shader_specialization_info& info,
	UTL_continuation&& done)
{
	// Plain queue suffices: the whole build happens inside the continuation, so no later resume is
	// needed. info is copied and done moved in, since both are used after this call returns.
	m_requests->queue(UTL_make_continuation(ctx_pool_background,
		[this, owner, info, done = std::move(done)]() mutable { run_compute_request(owner, info, done); }));
}

void gfx_vk_shader_module::run_compute_request(const void*, const gfx_shader_specialization_info& info,
	UTL_continuation& done)
{
	gfx_vk_shader* shader = build_shader(info, 0, false);
	GFX_ASSERT_MSG(shader, "Shader must not be nullptr!");
	if (done)
		done.call();
}

// Skips the request queue and builds on the calling thread, the null group asking for inline work.
// With one pass there is no fat and plain split; the pass's own answer selects the mapping.
void gfx_vk_shader_module::build_pipelines_SYNC(gfx_graphics_pipeline_desc desc, gfx_render_pass* render_pass,
	const gfx_shader_specialization_info& info)
{
	auto* shader = static_cast<gfx_vk_graphics_shader*>(build_shader(info, 0, render_pass->needs_fat_transform_ubo()));
	if (!shader)
		return;
	const std::vector<gfx_graphics_pipeline_desc> descs{desc};
	const std::vector<gfx_rendering_pipeline_info> infos{render_pass->get_rendering_pipeline_info()};
	for (gfx_vk_graphics_shader_mapping& mapping : shader->get_mappings())
		mapping.pipeline_set->build_pipelines(nullptr, descs, infos, nullptr);
}

// Needs an idle device. Shaders go first, while their pipelines can still be reached through them,
// then the SPIR-V modules, then the cache. Retired shaders are included, as this is where their
// pipelines are destroyed.
void gfx_vk_shader_module::release_vulkan_objects()
{
	std::unique_lock<gfx_vk_rw_spin_lock> lock(m_lock);
	VkDevice device = m_vk_device->get_device();
	auto release = [&](gfx_vk_shader* shader) {
		if (shader->get_type() == gfx_compute_pipeline)
			vkDestroyPipeline(device, static_cast<gfx_vk_compute_shader*>(shader)->get_pipeline(), g_vk_allocation_callbacks);
		else
			for (gfx_vk_graphics_shader_mapping& mapping : static_cast<gfx_vk_graphics_shader*>(shader)->get_mappings())
				if (mapping.owns_pipeline_set)
					mapping.pipeline_set->destroy_pipelines();
		delete shader;
	};
	for (auto& entry : m_shaders)
		release(entry.second);
	for (gfx_vk_shader* shader : m_retired)
		release(shader);
	m_shaders.clear();
	m_retired.clear();
	for (auto& entry : m_spirv_modules)
		vkDestroyShaderModule(device, entry.second, g_vk_allocation_callbacks);
	m_spirv_modules.clear();
	if (m_cache)
		vkDestroyPipelineCache(device, m_cache, g_vk_allocation_callbacks);
	// Cleared so that a later write_shader_cache returns early instead of using a destroyed
	// handle.
	m_cache = VK_NULL_HANDLE;
}

void gfx_vk_shader_module::dump_for_pipeline()
{
	// Each name is followed by a comma, the last one too: entries a and b print as "Entries: (a,
	// b, )".
	std::string text = stl_printf("%p (%s) Entries: (", static_cast<void*>(this), get_module_name().c_str());
	for (const gfx_shader_module_specialization& s : m_specializations)
		text += s.name + ", ";
	text += ") Specs: (";
	for (const gfx_shader_module_spec_constant& c : m_descriptor.spec_constants)
		text += c.name + ", ";
	text += ")";
	skyvane_log_write(skyvane_log_priority(3), "VKM", "%s", text.c_str());
}

gfx_object_handle<gfx_shader_module> GFX_vk_create_shader_module(gfx_vk_logical_device* device,
	const gfx_shader_module_desc& desc, gfx_shader_module::draw_failure_hook on_draw_failure)
{
	// No directory is passed, so the constructor's default, get_shader_directory(), applies.
	return gfx_object_handle<gfx_shader_module>::adopt(new gfx_vk_shader_module(device, desc, std::move(on_draw_failure)));
}
