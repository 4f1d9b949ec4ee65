#pragma once
// GPU-crash checkpoints as the device-loss report reads them: a command buffer's allocator
// tells which of its checkpoints the GPU was executing.
#include <cstdint>
#include <string>
#include <vector>

class gfx_vk_checkpoint
{
public:
	virtual ~gfx_vk_checkpoint() = default;
	virtual std::string describe() const = 0;

	uint32_t m_sequence = 0;
};

struct gfx_vk_executing_checkpoints
{
	gfx_vk_checkpoint* top_of_pipe = nullptr;
	std::vector<gfx_vk_checkpoint*> between;
	gfx_vk_checkpoint* bottom_of_pipe = nullptr;

	bool empty() const { return between.empty(); }
};

class gfx_vk_checkpoint_allocator
{
public:
	virtual ~gfx_vk_checkpoint_allocator() = default;
	// Read while the GPU may still run the command buffer: no locks, on the way to the exit.
	virtual gfx_vk_executing_checkpoints get_executing_checkpoints() const = 0;
};
