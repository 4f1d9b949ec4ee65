/*
 * Builds, stores and finds the Vulkan graphics pipelines of one shader mapping with one set of
 * specialization values. Pipelines sit in records, one per group of compatible rendering infos,
 * and within a record under a canonical id. Building happens ahead of use: build_pipelines picks
 * what is absent under m_lock, the driver compiles without the lock, and run_build takes it again
 * to store the results. get_pipeline only looks up, so a pipeline that was not built beforehand is
 * logged and comes back as VK_NULL_HANDLE. Records keep their address until destroy_pipelines,
 * which is why build tasks can hold plain pointers to them.
 */
#include "core/gfx/Vulkan/gfx_vk_pipeline_graphics.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include "core/gfx/Vulkan/gfx_vk_descriptor_utilities.h"
#include "core/gfx/Vulkan/gfx_vk_format_table.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_pipeline_state.h"
#include "core/gfx/Vulkan/gfx_vk_shader.h"
#include "core/gfx/Vulkan/gfx_vk_shader_module.h"
#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_immediate.h"
#include "core/types/UTL_stat.h"
#include "core/types/log.h"
#include "core/types/hl_string.h"

namespace {

constexpr skyvane_log_priority k_log_error = skyvane_log_priority(3);

std::string id_text(uint64_t id) { return gfx_graphics_pipeline_desc(id).to_string(); }

// Turns a raw format number from a rendering info into its table entry, and asserts when that
// format cannot be a render target. Color, depth and stencil formats all pass through here.
const gfx_vk_texture_format_info& render_target_format(uint32_t value)
{
	const gfx_vk_texture_format_info& format = GFX_vk_get_fmt_info(gfx_render_surface_format(value));
	if (!(format.capabilities & gfx_texcap_render_target))
		__gfx_assert_handler("format.capabilities & gfx_texture_capability::render_target", __FILE__, __LINE__,
			"Format %s is used as render target, but doesn't support render target usage",
			gfx_render_surface_format_to_str(format.format));
	return format;
}

} // namespace

std::vector<VkSpecializationMapEntry> GFX_vk_specialization_entries(size_t count)
{
	std::vector<VkSpecializationMapEntry> entries(count);
	// Constant i has id i and takes 4 bytes at offset 4 * i, so constant 3 is read from offset 12.
	// This matches the tightly packed int32_t values the constructor hands over as data.
	for (size_t i = 0; i < count; ++i)
		entries[i] = {uint32_t(i), uint32_t(4 * i), 4};
	return entries;
}

gfx_vk_graphics_pipeline_set::gfx_vk_graphics_pipeline_set(gfx_vk_logical_device* device,
	const gfx_vk_graphics_shader_mapping& mapping, const std::vector<int32_t>& specialization_values,
	VkPipelineCache cache)
	: m_device(device), m_cache(cache), m_vertex_module(mapping.vertex_module),
	  m_fragment_module(mapping.fragment_module), m_pipeline_stat(mapping.pipeline_stat), m_module(mapping.module),
	  m_descriptor_layout(mapping.descriptor_layout), m_specialization(mapping.specialization),
	  m_dynamic_states(GFX_vk_dynamic_states(device && device->m_extended_dynamic_state)),
	  m_specialization_values(specialization_values), m_name(mapping.name), m_vertex_format(mapping.vertex_format)
{
	if (m_descriptor_layout)
		m_pipeline_layout = m_descriptor_layout->get_pipeline_layout();
	m_map_entries = GFX_vk_specialization_entries(m_specialization_values.size());
	// The info points into m_map_entries and m_specialization_values, and every later pipeline
	// build reads through it. Neither vector may be resized or replaced after this.
	m_specialization_info.mapEntryCount = uint32_t(m_map_entries.size());
	m_specialization_info.pMapEntries = m_map_entries.data();
	m_specialization_info.dataSize = 4 * m_specialization_values.size();
	m_specialization_info.pData = m_specialization_values.data();
}

// The pipelines stay: they live as long as the process and may still be bound somewhere.
gfx_vk_graphics_pipeline_set::~gfx_vk_graphics_pipeline_set() = default;

// Lookup and build both get their id here, so descriptions that differ only in ways the id ignores
// share one pipeline. The extended dynamic state flag is the same one that chose m_dynamic_states
// in the constructor; the two must agree.
uint64_t gfx_vk_graphics_pipeline_set::get_id_for_pipeline(gfx_graphics_pipeline_desc desc,
	gfx_rendering_pipeline_info info) const
{
	return GFX_vk_pipeline_id(desc, info, m_vertex_format, m_device && m_device->m_extended_dynamic_state);
}

// Returns the first record compatible with the info, or null. The caller must hold m_lock, shared
// or exclusive. The pointer outlives the lock because the vector owns records through unique_ptr,
// so its growth does not move them.
gfx_vk_graphics_pipeline_set::pipeline_cache* gfx_vk_graphics_pipeline_set::find_record(gfx_rendering_pipeline_info info)
{
	for (const std::unique_ptr<pipeline_cache>& record : m_records)
		if (record->rendering_info.is_compatible(m_device, info))
			return record.get();
	return nullptr;
}

void gfx_vk_graphics_pipeline_set::log_culling() const
{
	// These may still be null after the call, so empty strings are printed in their place.
	const char* enable_file = nullptr;
	const char* face_file = nullptr;
	int enable_line = 0, face_line = 0;
	std::string shader;
	GFX_debug_get_last_cull_mod_n_shader(enable_file, enable_line, face_file, face_line, shader);
	skyvane_log_write(k_log_error, "VK", "Cull enable last set by: %s:%d\n", enable_file ? enable_file : "",
		enable_line);
	skyvane_log_write(k_log_error, "VK", "Cull face last set by: %s:%d\n", face_file ? face_file : "", face_line);
	skyvane_log_write(k_log_error, "VK", "Last shader: %s\n", shader.c_str());
	skyvane_log_flush();
}

VkPipeline gfx_vk_graphics_pipeline_set::get_pipeline(gfx_graphics_pipeline_desc desc, gfx_rendering_pipeline_info info)
{
	const uint64_t id = get_id_for_pipeline(desc, info);
	// A hit needs only the shared lock, so several threads can look up pipelines at once.
	m_lock.lock_shared();
	pipeline_cache* record = find_record(info);
	if (record)
	{
		auto found = record->pipelines.find(id);
		if (found != record->pipelines.end())
		{
			VkPipeline pipeline = found->second;
			m_lock.unlock_shared();
			return pipeline;
		}
	}
	// A miss: the ids the record has are copied under the lock, the log is written without it.
	std::vector<uint64_t> have;
	if (record)
		for (const auto& entry : record->pipelines)
			have.push_back(entry.first);
	m_lock.unlock_shared();

	const std::string module_name = m_module ? m_module->get_module_name() : m_name;
	// With the lock released, the record pointer serves only to tell the two kinds of miss apart:
	// a known rendering info without this pipeline, or a rendering info nothing was built for.
	if (record)
	{
		skyvane_log_write(k_log_error, "VK", "Unsupported pipeline: %s", desc.to_string().c_str());
		skyvane_log_write(k_log_error, "VK", "Canonical pipeline: %s\n", id_text(id).c_str());
		skyvane_log_write(k_log_error, "VK", "Affected shader: %s\n", module_name.c_str());
		skyvane_log_write(k_log_error, "VK", "Shader specialization: %s\n", to_string().c_str());
		skyvane_log_write(k_log_error, "VK", "Here's what we DO have:\n");
		// Sorting by id gives the list a stable order, whatever order the map yields.
		std::sort(have.begin(), have.end());
		for (uint64_t h : have)
			skyvane_log_write(k_log_error, "VK", "   %s\n", id_text(h).c_str());
	}
	else
	{
		skyvane_log_write(k_log_error, "VK", "Affected shader: %s", module_name.c_str());
		skyvane_log_write(k_log_error, "VK", "Shader specialization: %s\n", to_string().c_str());
		skyvane_log_write(k_log_error, "VK", "The requested pipeline is: %s", desc.to_string().c_str());
	}
	log_culling();
	return VK_NULL_HANDLE;
}

// Adds a record for a rendering info that has none yet and derives the attachment formats its
// pipelines will be created with. The caller must hold m_lock exclusively and have tried
// find_record first, or two compatible records could exist.
gfx_vk_graphics_pipeline_set::pipeline_cache* gfx_vk_graphics_pipeline_set::make_record(gfx_rendering_pipeline_info info)
{
	auto record = std::make_unique<pipeline_cache>();
	record->rendering_info = info;
	for (unsigned slot = 0; slot < gfx_max_color_attachments; ++slot)
	{
		const uint8_t value = info.format(slot);
		if (value == 0)
			continue;
		// Empty slots are skipped and the rest packed: with slots 0 and 2 in use, their formats
		// land at indices 0 and 1 and color_count is 2.
		record->color_formats[record->color_count++] = render_target_format(value).get_vk_format();
	}
	// The low four bits of the flags hold the depth format and the next four the stencil format.
	// Flags 0x42 give depth 2 and stencil 4, each with its own format.
	const uint32_t depth = info.flags() & 0xF;
	const uint32_t stencil = (info.flags() >> 4) & 0xF;
	VkFormat depth_format = VK_FORMAT_UNDEFINED, stencil_format = VK_FORMAT_UNDEFINED;
	if (depth >= 1 && depth <= 5)
		depth_format = render_target_format(depth).get_vk_format();
	// Values 4 and 5 in the depth bits set both formats, and 6 sets stencil only. In these cases
	// the stencil bits are ignored: 0x45 uses format 5 for both.
	if (depth >= 4 && depth <= 6)
		stencil_format = render_target_format(depth).get_vk_format();
	else if (stencil >= 4 && stencil <= 6)
		stencil_format = render_target_format(stencil).get_vk_format();
	VkPipelineRenderingCreateInfo& create = record->rendering_create_info;
	create.viewMask = 0;
	create.colorAttachmentCount = record->color_count;
	// This points into the record itself, which is on the heap, so moving the unique_ptr into
	// m_records below leaves it valid.
	create.pColorAttachmentFormats = record->color_formats;
	create.depthAttachmentFormat = depth_format;
	create.stencilAttachmentFormat = stencil_format;
	m_records.push_back(std::move(record));
	return m_records.back().get();
}

// Builds every description for every rendering info, leaving out what the set already has. Without
// a group the work is done before returning; with one it runs on the background pool and the
// group's references show when it has ended.
void gfx_vk_graphics_pipeline_set::build_pipelines(const void* owner, const std::vector<gfx_graphics_pipeline_desc>& descs,
	const std::vector<gfx_rendering_pipeline_info>& infos, UTL_continuation_group* group)
{
	std::vector<build_request> requests;
	for (gfx_rendering_pipeline_info info : infos)
	{
		// Compatible infos would resolve to the same record, so only the first is kept; otherwise
		// the same pipelines would be requested twice.
		const bool seen = std::any_of(requests.begin(), requests.end(),
			[&](const build_request& r) { return r.info.is_compatible(m_device, info); });
		if (!seen)
			requests.push_back({info, nullptr, {}});
	}

	size_t counted = 0;
	// Exclusive, because make_record may add to m_records.
	m_lock.lock();
	for (build_request& request : requests)
	{
		request.record = find_record(request.info);
		if (!request.record)
			request.record = make_record(request.info);
		for (gfx_graphics_pipeline_desc desc : descs)
		{
			const uint64_t id = get_id_for_pipeline(desc, request.info);
			if (request.record->pipelines.count(id))
				continue;
			// Two descriptions can reduce to the same id, and then only the first is built.
			if (std::any_of(request.list.begin(), request.list.end(), [&](const auto& p) { return p.first == id; }))
				continue;
			request.list.emplace_back(id, desc);
			++counted;
		}
	}
	// The lock must be free before the builds start: run_build takes it itself, and lookups can go
	// on while the driver compiles.
	m_lock.unlock();
	if (counted == 0)
		return;

	for (build_request& request : requests)
	{
		if (group)
		{
			// The reference is taken before the task is queued, so the group cannot look finished
			// while this work is still waiting.
			group->add_ref();
			pipeline_cache* record = request.record;
			// The task holds plain pointers to this set and to the record, so both must stay
			// alive, and destroy_pipelines must not run, until the group is done.
			UTL_run_continuation(ctx_pool_background, [this, group, owner, record, list = std::move(request.list)] {
				run_build(owner, record, list);
				group->release_ref();
			});
		}
		else
			run_build(owner, request.record, request.list);
	}
}

void gfx_vk_graphics_pipeline_set::run_build(const void* owner, pipeline_cache* record, const build_list& list)
{
	// The slow part runs without the lock. Another task may therefore store the same id in the
	// meantime, since build_pipelines sees only pipelines already stored and not those in
	// progress. The results come back in list order, which the loop below relies on to match them
	// with ids.
	const std::vector<VkPipeline> built = build_pipelines(list, record);
	uint32_t added = 0;
	m_lock.lock();
	for (size_t i = 0; i < built.size(); ++i)
	{
		const uint64_t id = list[i].first;
		if (record->pipelines.count(id))
		{
			// Another task built it first.
			vkDestroyPipeline(m_device->get_device(), built[i], g_vk_allocation_callbacks);
			continue;
		}
		record->pipelines.emplace(id, built[i]);
		record->owners.emplace(id, owner);
		++added;
	}
	// Only pipelines that were stored are counted, not duplicates destroyed above.
	if (m_pipeline_stat)
		*m_pipeline_stat += float(added);
	g_gfx_total_pipeline_stat.m_value += float(added);
	m_lock.unlock();
}

std::vector<VkPipeline> gfx_vk_graphics_pipeline_set::build_pipelines(const build_list& list, pipeline_cache* record)
{
	std::vector<VkPipeline> out;
	out.reserve(list.size());
	for (const auto& entry : list)
		out.push_back(build_pipeline(entry.second, record));
	return out;
}

// Translates one description and the record's rendering info into a Vulkan pipeline. It runs
// without m_lock, possibly on several threads, so it may read only members and record fields that
// stay fixed after creation. The create info points at the locals here, so they must all live
// until the call at the end.
VkPipeline gfx_vk_graphics_pipeline_set::build_pipeline(gfx_graphics_pipeline_desc desc, pipeline_cache* record)
{
	typedef gfx_graphics_pipeline_desc D;
	const gfx_rendering_pipeline_info rendering = record->rendering_info;
	const uint16_t flags = rendering.flags();

	VkPipelineShaderStageCreateInfo stages[2] = {{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO},
		{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO}};
	const char* entry = m_module ? m_module->get_entry_point_name().c_str() : "main";
	stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
	stages[0].module = m_vertex_module;
	stages[0].pName = entry;
	stages[0].pSpecializationInfo = &m_specialization_info;
	stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
	stages[1].module = m_fragment_module;
	stages[1].pName = entry;
	stages[1].pSpecializationInfo = &m_specialization_info;

	const gfx_vk_vertex_input input = GFX_vk_vertex_input(m_vertex_format, uint32_t(desc.value >> 32));
	VkPipelineVertexInputStateCreateInfo vertex_input{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
	// Without a binding both counts stay zero, which is valid for a vertex shader that reads no
	// vertex buffer.
	if (input.has_binding)
	{
		vertex_input.vertexBindingDescriptionCount = 1;
		vertex_input.pVertexBindingDescriptions = &input.binding;
		vertex_input.vertexAttributeDescriptionCount = uint32_t(input.attributes.size());
		vertex_input.pVertexAttributeDescriptions = input.attributes.data();
	}

	VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
	assembly.topology = GFX_vk_primitive_topology(desc.get(D::f_primitive_type));

	const bool two_viewports = m_device->get_enabled_features12().shaderOutputViewportIndex &&
		m_device->get_enabled_features12().shaderOutputLayer;
	VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
	// Only the counts are given, with no rectangles, so viewport and scissor must be among
	// m_dynamic_states.
	viewport.viewportCount = viewport.scissorCount = two_viewports ? 2 : 1;

	VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
	if (GFX_vk_needs_depth_clamp(desc, rendering))
	{
		if (!m_device->m_depth_clamp)
			__gfx_assert_handler("m_device->has_depth_clamp()", __FILE__, __LINE__,
				"Depth clamp enabled but device doesn't support depth clamping");
		raster.depthClampEnable = VK_TRUE;
	}
	raster.polygonMode = desc.get(D::f_polygon_mode) ? VK_POLYGON_MODE_LINE : VK_POLYGON_MODE_FILL;
	raster.cullMode = GFX_vk_cull_mode_flags(desc.get(D::f_cull_face));
	raster.frontFace = (flags & 0x100) ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
	// The bias factors stay zero here, so bias has an effect only where it is set as dynamic
	// state.
	raster.depthBiasEnable = VK_TRUE;
	raster.lineWidth = 1.0f;

	VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
	// Bits 9 to 13 hold the sample count itself, which is also the value of the Vulkan flag: 0x800
	// >> 9 is 4, so 4 samples. Zero means 1 sample.
	const uint32_t samples = (flags >> 9) & 0x1F;
	multisample.rasterizationSamples = VkSampleCountFlagBits(samples ? samples : 1);
	// The mask covers bits 10 to 13, that is, counts of 2 and more. With a single sample, alpha
	// masking sets no coverage from alpha.
	if ((flags & (0xFu << 10)) && desc.get(D::f_alpha_mask))
		multisample.alphaToCoverageEnable = multisample.alphaToOneEnable = VK_TRUE;

	VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
	const uint32_t depth_mode = desc.get(D::f_depth_mode);
	depth.depthTestEnable = depth_mode != 0;
	// Mode 0 turns the depth test off, 1 tests only, and 2 tests and writes. Flag 0x4000 blocks
	// the write even in mode 2.
	depth.depthWriteEnable = depth_mode == 2 && !(flags & 0x4000);
	// Depth is reversed: the greater value wins, and an equal one still passes.
	depth.depthCompareOp = VK_COMPARE_OP_GREATER_OR_EQUAL;
	const uint32_t stencil_op = desc.get(D::f_stencil_op);
	depth.stencilTestEnable = stencil_op != 0;
	GFX_vk_stencil_op(stencil_op, depth.front, depth.back);

	std::vector<VkPipelineColorBlendAttachmentState> attachments;
	VkPipelineColorBlendStateCreateInfo blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
	if (rendering.format(0) != 0)
	{
		const uint32_t blend_mode = desc.get(D::f_blend_mode);
		const VkPipelineColorBlendAttachmentState state =
			GFX_vk_blend_attachment(blend_mode, desc.get(D::f_color_mask));
		// Blend mode 0 does not need blending support, so formats without it are accepted there.
		if (blend_mode != 0)
			for (uint32_t i = 0; i < record->color_count; ++i)
			{
				const gfx_vk_texture_format_info* format = GFX_vk_get_fmt_info_from_vulkan(record->color_formats[i]);
				if (!format || !(format->capabilities & gfx_texcap_blending))
					__gfx_assert_handler("format.capabilities & gfx_texture_capability::blending", __FILE__, __LINE__,
						"Format %s used as a blended color attachment but doesn't support blending capability",
						format ? gfx_render_surface_format_to_str(format->format) : "?");
			}
		// One state is repeated for each color attachment, so they all share the same blend mode
		// and color mask.
		attachments.assign(record->color_count, state);
		blend.attachmentCount = uint32_t(attachments.size());
		blend.pAttachments = attachments.data();
	}

	VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
	dynamic.dynamicStateCount = uint32_t(m_dynamic_states.size());
	dynamic.pDynamicStates = m_dynamic_states.data();

	VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
	// The attachment formats come in through this chain for dynamic rendering, so no render pass
	// is set.
	info.pNext = &record->rendering_create_info;
	info.flags = m_device->m_uses_descriptor_buffers ? VK_PIPELINE_CREATE_DESCRIPTOR_BUFFER_BIT_EXT : 0;
	// Without a fragment module only the vertex stage is used and the second entry of stages is
	// ignored.
	info.stageCount = m_fragment_module ? 2 : 1;
	info.pStages = stages;
	info.pVertexInputState = &vertex_input;
	info.pInputAssemblyState = &assembly;
	info.pViewportState = &viewport;
	info.pRasterizationState = &raster;
	info.pMultisampleState = &multisample;
	info.pDepthStencilState = &depth;
	info.pColorBlendState = &blend;
	info.pDynamicState = &dynamic;
	info.layout = m_pipeline_layout;

	VkPipeline result = VK_NULL_HANDLE;
	// Background tasks may pass the same m_cache at once. Vulkan synchronizes that internally for
	// a cache created without the externally synchronized flag, as GFX_vk_create_pipeline_cache
	// does.
	GFX_VK_CHECK(vkCreateGraphicsPipelines(m_device->get_device(), m_cache, 1, &info, g_vk_allocation_callbacks, &result));
	return result;
}

// Tells whether the owner's builds added a pipeline that is still stored. An owner that asked for
// pipelines already present gets no credit for them. A null owner stands for the whole set and
// gives true even when it is empty.
bool gfx_vk_graphics_pipeline_set::has_owner(const void* owner)
{
	if (!owner)
		return true;
	std::shared_lock<gfx_vk_rw_spin_lock> lock(m_lock);
	for (const std::unique_ptr<pipeline_cache>& record : m_records)
		for (const auto& entry : record->owners)
			if (entry.second == owner)
				return true;
	return false;
}

uint32_t gfx_vk_graphics_pipeline_set::get_rp_count(const void* owner)
{
	std::shared_lock<gfx_vk_rw_spin_lock> lock(m_lock);
	// Without an owner all records count, including those whose pipelines are still being built.
	if (!owner)
		return uint32_t(m_records.size());
	uint32_t count = 0;
	for (const std::unique_ptr<pipeline_cache>& record : m_records)
		if (std::any_of(record->owners.begin(), record->owners.end(), [&](const auto& e) { return e.second == owner; }))
			++count;
	return count;
}

uint32_t gfx_vk_graphics_pipeline_set::get_pipeline_count(const void* owner)
{
	std::shared_lock<gfx_vk_rw_spin_lock> lock(m_lock);
	uint32_t count = 0;
	for (const std::unique_ptr<pipeline_cache>& record : m_records)
	{
		if (!owner)
			count += uint32_t(record->pipelines.size());
		else
			count += uint32_t(std::count_if(record->owners.begin(), record->owners.end(),
				[&](const auto& e) { return e.second == owner; }));
	}
	return count;
}

// Each value is followed by a comma and a space, the last one too: entries 1 and 2 with spec
// constant 5 give "Entries: 1, 2, . Specs: 5, ".
std::string gfx_vk_graphics_pipeline_set::to_string() const
{
	std::string s = "Entries: ";
	for (uint32_t v : m_specialization.specializations)
		s += stl_printf("%u, ", v);
	s += ". Specs: ";
	for (int32_t v : m_specialization.spec_constants)
		s += stl_printf("%d, ", v);
	return s;
}

void gfx_vk_graphics_pipeline_set::dump_for_pipeline()
{
	if (m_module)
		m_module->dump_for_pipeline();
	skyvane_log_write(k_log_error, "PVK", "%s",
		stl_printf("%p (%s). %s", static_cast<void*>(this), m_name.c_str(), to_string().c_str()).c_str());
	m_dumped = true;
}

// The destructor leaves pipelines alone, so this is the call that frees them. The GPU must be done
// with them and no build task may be pending, because record pointers die here too. Afterwards the
// set is empty and can be built again.
void gfx_vk_graphics_pipeline_set::destroy_pipelines()
{
	std::unique_lock<gfx_vk_rw_spin_lock> lock(m_lock);
	for (const std::unique_ptr<pipeline_cache>& record : m_records)
		for (const auto& entry : record->pipelines)
			vkDestroyPipeline(m_device->get_device(), entry.second, g_vk_allocation_callbacks);
	m_records.clear();
}
