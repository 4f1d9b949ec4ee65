#include "core/gfx/Vulkan/gfx_vk_queue.h"

#include "core/gfx/Vulkan/gfx_vk.h"

gfx_vk_executing_checkpoints gfx_vk_queue::get_executing_checkpoints_really_bad_dont_use() const
{
	for (const gfx_vk_checkpoint_allocator* allocator : m_inflight_checkpoints)
	{
		if (!allocator)
			continue;
		gfx_vk_executing_checkpoints found = allocator->get_executing_checkpoints();
		if (!found.empty())
			return found;
	}
	return {};
}

bool gfx_vk_queue::estimate_queue_class(unsigned queue_flags, gfx_queue_class& out)
{
	const bool graphics = queue_flags & VK_QUEUE_GRAPHICS_BIT;
	const bool compute = queue_flags & VK_QUEUE_COMPUTE_BIT;
	const bool transfer = queue_flags & VK_QUEUE_TRANSFER_BIT;
	if (graphics && transfer)
		out = 0;
	else if (compute && !graphics)
		out = 1;
	else if (transfer && !graphics)
		out = 2;
	else
		return false;
	return true;
}
