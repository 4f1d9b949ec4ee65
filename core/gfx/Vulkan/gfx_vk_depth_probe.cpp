#include "core/gfx/Vulkan/gfx_vk_depth_probe.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "core/gfx/gfx_draw_state.h"
#include "core/gfx/OGL_matrix.h"
#include "core/gfx/OGL_project.h"
#include "core/gfx/Vulkan/gfx_vk_allocation.h"
#include "core/gfx/Vulkan/gfx_vk_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_deferred.h"
#include "core/gfx/Vulkan/gfx_vk_format_table.h"
#include "core/gfx/Vulkan/gfx_vk_framebuffer.h"
#include "core/gfx/Vulkan/gfx_vk_framebuffer_attachment.h"
#include "core/gfx/Vulkan/gfx_vk_image.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/gfx/Vulkan/gfx_vk_memory_request.h"
#include "core/gfx/Vulkan/gfx_vk_shader.h"
#include "core/gfx/Vulkan/gfx_vk_shader_module.h"
#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_buffer_streaming.h"
#include "core/gfx/gfx_descriptor_set.h"
#include "core/gfx/gfx_framebuffer_desc.h"
#include "core/gfx/gfx_immediate.h"
#include "core/gfx/gfx_render_pass.h"
#include "core/gfx/gfx_sampler.h"
#include "core/gfx/gfx_shader_module_helpers.h"
#include "core/gfx/gfx_storage.h"
#include "core/gfx/gfx_texture.h"
#include "shaders/depth_resolve_digest.h"

namespace {

constexpr uint32_t k_block = 4;

// What every probe of the device shares. Lives as long as the process, like the device.
struct resolve_shared
{
	gfx_object_handle<gfx_render_pass> render_pass;
	gfx_object_handle<gfx_shader_module> module;
	// Written and bound once per resolve.
	std::unique_ptr<gfx_descriptor_set_streaming> set;
	std::unique_ptr<gfx_constant_buffer_streaming> constants;
	std::mutex set_lock;
	gfx_vk_logical_device* device = nullptr;
};

resolve_shared* s_resolve = nullptr;

// The constant block of the resolve shader.
struct depth_resolve_data_t
{
	float x, y, samples, unused;
};

// The client data of the resolve shader's one descriptor set, in binding order.
struct resolve_set_data
{
	gfx_buffer* constants;
	gfx_bindable_image* depth;
};

gfx_shader_specialization_info resolve_specialization(bool msaa)
{
	gfx_shader_specialization_info info;
	info.specializations = {msaa ? 1u : 0u};
	return info;
}

gfx_graphics_pipeline_desc resolve_pipeline_desc()
{
	gfx_graphics_pipeline_desc desc;
	desc.set(gfx_graphics_pipeline_desc::f_primitive_type, gfx_prim_triangle_strip);
	desc.set(gfx_graphics_pipeline_desc::f_color_mask, gfx_color_mask_rgba);
	return desc;
}

gfx_shader_module* resolve_module()
{
	if (s_resolve->module)
		return s_resolve->module.get();
	gfx_shader_module_desc desc;
	desc.name = "depth_resolve";
	desc.expected_mapping_digest = k_depth_resolve_mapping_digest;
	desc.stages = {1, 2};
	desc.specializations = {{"IS_MSAA", 2}};
	s_resolve->module = GFX_vk_create_shader_module(s_resolve->device, desc, nullptr);
	auto* module = static_cast<gfx_vk_shader_module*>(s_resolve->module.get());
	// The multisampled variant too: a resolve reads a multisampled image, which the default
	// variant's shader cannot sample.
	for (bool msaa : {false, true})
		module->build_pipelines_SYNC(resolve_pipeline_desc(), s_resolve->render_pass.get(), resolve_specialization(msaa));
	return module;
}

// The streaming set and its constant buffer, made by the first resolve.
void make_resolve_set()
{
	std::lock_guard<std::mutex> guard(s_resolve->set_lock);
	if (s_resolve->set)
		return;
	gfx_vk_logical_device* device = s_resolve->device;
	s_resolve->constants = std::make_unique<gfx_constant_buffer_streaming>(device, gfx_buffer_usage_constant);
	s_resolve->set = std::make_unique<gfx_descriptor_set_streaming>(device, device->get_generic_queue());
}

}  // namespace

gfx_vk_depth_probe::gfx_vk_depth_probe(gfx_vk_logical_device* device, unsigned slots, gfx_render_surface_format format)
	: gfx_depth_probe(device, slots, format), m_vk_device(device), m_ring(slots)
{
	for (slot& p : m_ring)
	{
		VkBufferCreateInfo buffer_info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
		buffer_info.size = k_block * k_block * sizeof(float);
		buffer_info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
		buffer_info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
		GFX_VK_CHECK(vkCreateBuffer(device->get_device(), &buffer_info, g_vk_allocation_callbacks, &p.m_buffer));
		gfx_vk_memory_request request;
		request.fill_requirements(device->get_device(), p.m_buffer);
		request.single_page = true;
		request.for_buffer = true;
		request.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT;
		request.usage = VMA_MEMORY_USAGE_GPU_TO_CPU;
		request.track_allocation = true;
		p.allocation = device->get_vk_memory_controller()->allocate_memory(request, false);
		GFX_VK_CHECK(p.allocation->bind_buffer(p.m_buffer));
		p.mapped = static_cast<float*>(p.allocation->get_mapped_data());
		p.state = slot_idle;
	}
	m_aspect = GFX_vk_is_stencil_format(format) ? 6 : 2;

	gfx_texture_desc target;
	target.format = gfx_render_surface_format::r32f;
	target.width = target.height = k_block;
	target.usage = gfx_texusage_render_target | gfx_texusage_copy_source;
	gfx_framebuffer_desc desc;
	desc.color(0).texture_desc = target;
	desc.color(0).sampler_desc = gfx_null_sampler_desc;
	gfx_object_handle<gfx_storage_provider> provider = device->create_storage_provider();
	m_resolve_framebuffer = gfx_object_handle<gfx_framebuffer>::adopt(
		device->create_framebuffer(desc, provider.get(), "depth resolve fbo").detach());
	provider->commit_now_or_fail();
}

gfx_vk_depth_probe::~gfx_vk_depth_probe()
{
	gfx_vk_logical_device* device = m_vk_device;
	for (slot& s : m_ring)
	{
		s.command_buffer = {};
		if (!s.m_buffer)
			continue;
		// A copy into the slot may still be on its way: the buffer goes once the queues are idle.
		GFX_perform_after_queue_idle(device, [device, buffer = s.m_buffer, allocation = s.allocation] {
			vkDestroyBuffer(device->get_device(), buffer, g_vk_allocation_callbacks);
			device->get_vk_memory_controller()->free_memory(allocation);
		});
	}
	m_cached_view = {};
	m_resolve_framebuffer = {};
}

void gfx_vk_depth_probe_init(gfx_vk_logical_device* device)
{
	if (!s_resolve)
		s_resolve = new resolve_shared;
	gfx_render_pass_desc pass;
	pass.sample_count = 1;
	pass.color[0] = {gfx_render_surface_format::r32f, 0, 2, 0, 0};
	pass.y_direction = 1;
	s_resolve->render_pass = device->create_render_pass(pass, "depth resolve rp");

	s_resolve->device = device;
	s_resolve->module = {};
	s_resolve->set.reset();
	s_resolve->constants.reset();
	resolve_module();
}

gfx_descriptor_set_streaming* GFX_vk_depth_resolve_set() { return s_resolve ? s_resolve->set.get() : nullptr; }

void gfx_vk_depth_probe::copy_origin(int32_t x, int32_t y, uint32_t width, uint32_t height, int32_t out[2])
{
	out[0] = std::max(std::min(x, int32_t(width) - int32_t(k_block)), 0);
	out[1] = std::max(std::min(y, int32_t(height) - int32_t(k_block)), 0);
}

gfx_render_surface_format gfx_vk_depth_probe::depth_view_format(gfx_render_surface_format format)
{
	// The view keeps the image's Vulkan format and drops the stencil aspect. A plain depth texture
	// keeps its own format: another would not match its image.
	switch (format)
	{
	case gfx_render_surface_format::depth24_stencil8: return gfx_render_surface_format::depth24;
	case gfx_render_surface_format::depth32f_stencil8: return gfx_render_surface_format::depth32f_x8;
	default: return gfx_render_surface_format::none;
	}
}

float gfx_vk_depth_probe::slot_depth(const float block[16], const slot& s)
{
	const int32_t tx = std::clamp(s.block_origin[0] + s.offset_in_block[0] - s.copy_origin[0], 0, int32_t(k_block) - 1);
	const int32_t ty = std::clamp(s.block_row + s.offset_in_block[1] - s.copy_origin[1], 0, int32_t(k_block) - 1);
	const float d = block[tx + int32_t(k_block) * ty];
	return s.reversed_depth ? 1.0f - d : d;
}

unsigned gfx_vk_depth_probe::grab(int x, int y)
{
	const uint32_t index = m_next_slot;
	m_next_slot = (m_next_slot + 1) % uint32_t(m_ring.size());
	slot& s = m_ring[index];

	const gfx_viewport& vp = GFX_get_viewport();
	s.viewport[0] = vp.x;
	s.viewport[1] = vp.y;
	s.viewport[2] = int32_t(vp.width);
	s.viewport[3] = int32_t(vp.height);
	// View 0's matrices: its slice in front of the modelview, and its projection. A thread
	// without drawing state unprojects through identities.
	double model_view[16], projection[16];
	setIdentityMatrixd(model_view);
	setIdentityMatrixd(projection);
	const gfx_draw_state* ctx = GFX_get_draw_state();
	if (ctx)
	{
		multMatricesd(model_view, ctx->slice[0], ctx->modelview);
		std::memcpy(projection, ctx->projection[0], sizeof(projection));
	}
	for (int i = 0; i < 16; ++i)
	{
		s.projection[i] = float(projection[i]);
		s.model_view[i] = float(model_view[i]);
	}
	s.offset_in_block[0] = x % int(k_block);
	s.offset_in_block[1] = y % int(k_block);
	s.block_origin[0] = x - s.offset_in_block[0];
	s.block_origin[1] = y - s.offset_in_block[1];
	s.reversed_depth = ctx ? ctx->native_reverse_z != 0 : m_vk_device->m_native_reverse_z;
	s.state = slot_armed;

	auto* cb = static_cast<gfx_vk_command_buffer*>(m_vk_device->get_active_command_buffer());
	GFX_ASSERT(cb);
	// Unflipped passes count rows from the top: the row plus the offset is height - y.
	s.block_row = cb->m_flip_y ? s.block_origin[1] : int32_t(vp.height) - y - s.offset_in_block[1];
	cb->arm_depth_probe(this, s.block_origin[0], s.block_row, index);
	s.command_buffer = gfx_object_handle<gfx_command_buffer>(cb);
	return index;
}

void gfx_vk_depth_probe::copy_at_end_of_pass(gfx_vk_command_buffer* cb, int32_t x, int32_t y,
	gfx_bindable_image* depth, uint32_t index)
{
	if (!depth)
		return;
	if (depth->get_desc().samples > 1)
	{
		pre_resolve_grab(cb, x, y, depth, index);
		post_resolve_grab(cb, x, y, nullptr, index);
	}
	else
		post_resolve_grab(cb, x, y, depth, index);
}

void gfx_vk_depth_probe::pre_resolve_grab(gfx_vk_command_buffer* cb, int32_t x, int32_t y, gfx_bindable_image* depth,
	uint32_t index)
{
	GFX_ASSERT(depth && index < m_ring.size());
	GFX_ASSERT_MSG(depth->get_image_type() != gfx_image_type_texture_view,
		"Texture views are not supported for depth readbacks!");
	GFX_ASSERT_MSG(s_resolve, "The depth resolve pieces were never made");
	gfx_vk_image* image = GFX_vk_crack_open_bindable_image(depth);
	GFX_ASSERT(image);
	const gfx_texture_desc& desc = image->get_desc();

	// A framebuffer attachment is read directly; a texture through a view of its depth.
	gfx_bindable_image* source = depth;
	if (depth->get_image_type() == gfx_image_type_framebuffer_attachment)
	{
		m_cached_view = {};
		m_cached_texture = nullptr;
	}
	else
	{
		if (m_cached_texture != depth || !m_cached_view)
		{
			m_cached_view = static_cast<gfx_texture*>(depth)->create_texture_view(
				depth_view_format(desc.format), 0, 1, 0, 1, false, 0);
			m_cached_texture = depth;
		}
		source = m_cached_view.get();
	}

	const VkImageLayout previous = image->get_layout();
	gfx_vk_layout_transition to_read;
	to_read.new_layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
	image->perform_transition(cb, to_read);
	cb->flush_barriers();

	// The block moves inwards near the right and bottom edges, as a direct copy's does; the
	// resolved image then starts there.
	slot& s = m_ring[index];
	copy_origin(x, y, uint32_t(desc.width), uint32_t(desc.height), s.copy_origin);

	// The resolve is a pass of its own: the tracked render state is put aside and comes back after,
	// or its blend, depth, cull and shader settings would leak into the work recorded after it.
	std::unique_ptr<gfx_command_buffer_state> saved = cb->get_command_buffer_state();
	gfx_vk_command_buffer_state clean;
	cb->apply_command_buffer_state(&clean);

	gfx_render_pass_begin_desc begin;
	begin.layer = 0;
	begin.mip_level = 0;
	gfx_shader_module* module = resolve_module();
	cb->begin_render_pass(s_resolve->render_pass.get(), m_resolve_framebuffer.get(), begin, "depth-resolve");
	const bool msaa = desc.samples > 1;
	auto* shader = static_cast<gfx_vk_shader*>(
		module->get_shader(resolve_specialization(msaa), s_resolve->render_pass.get()));
	GFX_ASSERT_MSG(shader, "Missing depth resolve shader");
	gfx_command_bind_shader bind{};
	bind.shader = shader;
	GFX_encode_record(cb, bind);

	make_resolve_set();
	const depth_resolve_data_t block{float(s.copy_origin[0]), float(s.copy_origin[1]), float(desc.samples), 0.0f};
	std::memcpy(s_resolve->constants->map_internal(sizeof(block)), &block, sizeof(block));
	s_resolve->constants->unmap();
	const resolve_set_data data{s_resolve->constants.get(), source};
	const gfx_descriptor_set_pipeline_layout* layout = shader->get_pipeline_layout_desc(0);
	s_resolve->set->write_descriptor_set(cb, layout, &data, 0);
	s_resolve->set->bind(cb, layout);

	GFX_encode_record(cb, gfx_command_set_blend_enabled{});
	GFX_encode_record(cb, gfx_command_set_depth_mode{});
	GFX_encode_record(cb, gfx_command_set_cull_enabled{});
	gfx_command_draw draw{};
	draw.primitive = gfx_prim_triangle_strip;
	draw.vertex_count = 4;
	draw.instance_count = 1;
	GFX_encode_record(cb, draw);
	if (cb->is_resumed())
		cb->set_resumed(false);
	else
		GFX_encode_record(cb, gfx_command_end_render_pass{});
	cb->pop_marker();

	cb->apply_command_buffer_state(saved.get());
	gfx_vk_layout_transition back;
	back.new_layout = previous;
	// No barrier may move an image into the undefined layout; an image that came from there held
	// nothing to keep, so it stays in the read layout, which its tracked layout now says.
	if (previous != VK_IMAGE_LAYOUT_UNDEFINED)
		image->perform_transition(cb, back);
	cb->flush_barriers();
}

void gfx_vk_depth_probe::post_resolve_grab(gfx_vk_command_buffer* cb, int32_t x, int32_t y, gfx_bindable_image* image,
	uint32_t index)
{
	GFX_ASSERT(index < m_ring.size());
	const bool resolved = image == nullptr;
	if (resolved)
	{
		auto* fb = static_cast<gfx_vk_framebuffer*>(m_resolve_framebuffer.get());
		image = fb->get_attachment(0);
	}
	GFX_ASSERT(image);
	GFX_ASSERT_MSG(image->get_image_type() != gfx_image_type_texture_view,
		"Texture views are not supported for depth readbacks!");
	gfx_vk_image* source = GFX_vk_crack_open_bindable_image(image);
	GFX_ASSERT(source);
	slot& s = m_ring[index];
	const gfx_texture_desc& desc = source->get_desc();

	const VkImageLayout previous = source->get_layout();
	gfx_vk_layout_transition to_copy;
	to_copy.new_layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
	source->perform_transition(cb, to_copy);
	cb->flush_barriers();

	int32_t origin[2];
	copy_origin(x, y, desc.width, desc.height, origin);
	// The resolved block already starts where the resolve put the slot's copy origin.
	if (resolved)
		origin[0] = origin[1] = 0;
	else
		std::memcpy(s.copy_origin, origin, sizeof(origin));
	VkBufferImageCopy region{};
	region.bufferOffset = 0;
	// Rows stay four texels apart even when the image is narrower than the block.
	region.bufferRowLength = k_block;
	region.bufferImageHeight = k_block;
	region.imageSubresource = {VkImageAspectFlags(GFX_vk_is_depth_format(gfx_render_surface_format(desc.format))
								   ? VK_IMAGE_ASPECT_DEPTH_BIT
								   : VK_IMAGE_ASPECT_COLOR_BIT),
		0, 0, 1};
	region.imageOffset = {origin[0], origin[1], 0};
	region.imageExtent = {std::min(uint32_t(desc.width), k_block), std::min(uint32_t(desc.height), k_block), 1};
	vkCmdCopyImageToBuffer(cb->get_command_buffer(), source->get_image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
		s.m_buffer, 1, &region);

	// The host reads the slot once the command buffer has completed, but completion alone does not
	// make the copy's writes visible to host reads: this barrier does.
	VkMemoryBarrier host{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
	host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
	host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
	cb->encode_pipeline_barrier(VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, host);
	gfx_vk_layout_transition back;
	back.new_layout = previous;
	// As after the resolve: nothing moves into the undefined layout; the source stays in the copy
	// layout, which its tracked layout says.
	if (previous != VK_IMAGE_LAYOUT_UNDEFINED)
		source->perform_transition(cb, back);
	cb->flush_barriers();
	s.state = slot_copied;
}

void gfx_vk_depth_probe::readback(unsigned index, float* point)
{
	GFX_ASSERT(index < m_ring.size());
	slot& s = m_ring[index];
	while (s.command_buffer && s.command_buffer->get_state() != gfx_cb_completed)
		m_vk_device->flush_async_work();
	float block[k_block * k_block];
	// Host-cached memory may need the GPU's writes pulled in.
	vmaInvalidateAllocations(s.allocation->m_allocator, uint32_t(s.allocation->m_allocations.size()),
		s.allocation->m_allocations.data(), nullptr, nullptr);
	std::memcpy(block, s.mapped, sizeof(block));
	const float depth = slot_depth(block, s);
	OGL_unprojectf(float(s.offset_in_block[0] + s.block_origin[0]), float(s.offset_in_block[1] + s.block_origin[1]),
		depth, s.model_view, s.projection, s.viewport, &point[0], &point[1], &point[2]);
	s.command_buffer = {};
	s.state = slot_idle;
}
