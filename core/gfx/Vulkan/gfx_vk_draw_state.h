#pragma once
// What the command buffer sends before a draw and around dynamic rendering, as plain
// functions of the tracked state: pipeline keys, viewports and scissors, descriptor-set runs,
// dynamic stencil state and attachment operations.
#include <cstdint>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk.h"
#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_pipeline_desc.h"

// The key a draw looks its pipeline up with: state that cannot matter is cleared so that
// changing it does not rebind.
gfx_graphics_pipeline_desc GFX_vk_draw_pipeline_key(gfx_graphics_pipeline_desc desc, bool blend_enabled,
	bool cull_enabled, uint32_t component_word);

struct gfx_vk_tracked_viewport
{
	float x = 0, y = 0, w = 0, h = 0, min_depth = 0, max_depth = 1;
};
struct gfx_vk_tracked_scissor
{
	int32_t x = 0, y = 0, w = 0, h = 0;
};
// A list of at most N items kept inline: sent before every draw that changed them, so it
// never touches the heap.
template <class T, uint32_t N>
struct gfx_vk_inline_list
{
	T items[N] = {};
	uint32_t count = 0;

	void push_back(const T& item)
	{
		GFX_ASSERT(count < N);
		items[count++] = item;
	}
	void resize(uint32_t n, const T& fill)
	{
		GFX_ASSERT(n <= N);
		for (uint32_t i = count; i < n; ++i)
			items[i] = fill;
		count = n;
	}
	size_t size() const { return count; }
	bool empty() const { return count == 0; }
	const T* data() const { return items; }
	const T& operator[](size_t i) const { return items[i]; }
	const T* begin() const { return items; }
	const T* end() const { return items + count; }
};

struct gfx_vk_viewport_state
{
	gfx_vk_inline_list<VkViewport, 16> viewports;
	gfx_vk_inline_list<VkRect2D, 16> scissors;
};
// Viewports are flipped (negative height) so that y points up as in the device-neutral layer;
// scissors follow unless the pass itself is flipped. With viewport-index output a lone viewport
// is sent twice, as the pipelines declare two.
gfx_vk_viewport_state GFX_vk_viewport_state(const std::vector<gfx_vk_tracked_viewport>& viewports,
	const std::vector<gfx_vk_tracked_scissor>& scissors, bool scissor_enabled, bool flip_y,
	bool viewport_index_output);

// One descriptor-set slot as the binder sees it.
struct gfx_vk_set_slot
{
	bool has_template = false;   // the layout uses this set
	VkDescriptorSet set = VK_NULL_HANDLE;
	int64_t generation = 0;
	int64_t bound_generation = -1;  // updated by the planner
	std::vector<uint32_t> dynamic_offsets;
};
struct gfx_vk_descriptor_bind
{
	uint32_t first_set = 0;
	std::vector<VkDescriptorSet> sets;
	std::vector<uint32_t> dynamic_offsets;
};
// The vkCmdBindDescriptorSets calls that bring the changed sets up to date: changed sets form
// runs (unchanged ones between them go along), a run carries the dynamic offsets of one set
// only. Slots the layout does not use get the empty set.
std::vector<gfx_vk_descriptor_bind> GFX_vk_plan_descriptor_binds(std::vector<gfx_vk_set_slot>& slots,
	uint32_t first_set, VkDescriptorSet empty_set);

struct gfx_vk_stencil_op_call
{
	VkStencilFaceFlags faces;
	VkStencilOp fail, pass, depth_fail;
	VkCompareOp compare;
};
// The vkCmdSetStencilOpEXT calls of a stencil operation; "Unhandled stencil op" for others.
std::vector<gfx_vk_stencil_op_call> GFX_vk_dynamic_stencil_calls(uint32_t stencil_op);

// Load and store operations of a dynamic-rendering attachment; a resumed pass keeps what the
// first part drew instead of clearing it.
struct gfx_vk_attachment_ops
{
	VkAttachmentLoadOp load;
	VkAttachmentStoreOp store;
	uint32_t effective_load;  // 0 not needed, 1 clear, 2 keep
};
gfx_vk_attachment_ops GFX_vk_attachment_ops(uint32_t load_action, uint32_t store_action, bool resume);
// The depth buffer is reversed: the device-neutral clear value d is 1 - d for Vulkan.
VkClearValue GFX_vk_depth_stencil_clear(float depth, uint8_t stencil);
// Store action 1 leaves the image ready for sampling (with mips when asked); 2 leaves it as
// an attachment.
inline bool GFX_vk_store_leaves_for_sampling(uint32_t store_action) { return store_action == 1; }
// Rendering covers what every attachment covers.
VkExtent2D GFX_vk_rendering_extent(const std::vector<VkExtent2D>& attachments);
// Work groups that cover the given number of threads with groups of local_size.
inline uint32_t GFX_vk_group_count(uint32_t threads, uint32_t local_size)
{
	return local_size == 0 ? 0 : (threads + local_size - 1) / local_size;
}

// One set slot in descriptor-buffer mode.
struct gfx_vk_buffer_set_slot
{
	bool bound = false;	 // a record is bound at this index
	bool used = false;	 // the layout uses this set
	uint64_t address = 0;  // of the record's buffer
	VkDeviceSize offset = 0;
	bool stale = true;	// its offset must be sent; cleared once planned
	uint32_t buffer_index = 0;	// set by the planner
};
struct gfx_vk_descriptor_offsets
{
	uint32_t first_set = 0;
	std::vector<uint32_t> buffer_indices;
	std::vector<VkDeviceSize> offsets;
};
struct gfx_vk_descriptor_buffer_plan
{
	bool bind_buffers = false;	// the bound addresses changed: bind buffer_count of them again
	uint32_t buffer_count = 0;
	std::vector<gfx_vk_descriptor_offsets> offsets;
};
// Bound sets share one buffer binding per distinct address (addresses holds what each binding
// index has bound and is updated). Used bound sets in a row send their offsets together; a run
// goes out when one of its sets is stale, and every run when a binding changed.
gfx_vk_descriptor_buffer_plan GFX_vk_plan_descriptor_buffers(std::vector<gfx_vk_buffer_set_slot>& slots,
	uint32_t first_set, uint64_t (&addresses)[4]);
