#pragma once
// A Vulkan queue as far as the device-loss report needs it: its family and the checkpoint
// sources of its in-flight command buffers, oldest first.
#include <cstdint>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk_checkpoint.h"

// 0 generic (graphics with transfer), 1 compute without graphics, 2 transfer only.
typedef uint32_t gfx_queue_class;

class gfx_vk_queue
{
public:
	// The class of a family with these flags; false for a family that fits no class.
	static bool estimate_queue_class(unsigned queue_flags, gfx_queue_class& out);

	explicit gfx_vk_queue(uint32_t family_index) : m_family_index(family_index) {}
	virtual ~gfx_vk_queue() = default;

	uint32_t get_family_index() const { return m_family_index; }

	// The first in-flight command buffer's checkpoints that are not empty; an empty record when
	// none has any. Reads without locking.
	gfx_vk_executing_checkpoints get_executing_checkpoints_really_bad_dont_use() const;

	// One entry per in-flight command buffer; null for one without a checkpoint allocator.
	std::vector<const gfx_vk_checkpoint_allocator*> m_inflight_checkpoints;

private:
	uint32_t m_family_index;
};
