#pragma once
// Storage in batches: framebuffers, textures and aliasing views are made without memory, collected
// by a provider and given their storage together when it commits, asynchronously or at once.
#include <string_view>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk_memory_request.h"
#include "core/gfx/gfx_storage.h"

class gfx_command_buffer;
class gfx_vk_allocation;
class gfx_vk_logical_device;
class UTL_continuation_group;

class gfx_vk_storage_provider : public gfx_storage_provider
{
public:
	explicit gfx_vk_storage_provider(gfx_vk_logical_device* device);

	void commit() override;
	void commit_now_or_fail() override;
	bool need_attachment(gfx_framebuffer_attachment* attachment) const override;
	bool need_texture(gfx_texture* texture) const override;
	bool need_aliasing_storage_view(gfx_aliasing_storage_view* view) const override { return view != nullptr; }

private:
	// Storage for every collected attachment, texture and aliasing view; group null: at once.
	void build_objects(UTL_continuation_group* group);
	void build_framebuffers();
};

// Several textures and buffers of disjoint frame phases over shared memory: each placement block
// is one dedicated VkDeviceMemory the view owns, its objects are placed at their offsets.
class gfx_vk_aliasing_storage_view : public gfx_aliasing_storage_view
{
public:
	gfx_vk_aliasing_storage_view(gfx_vk_logical_device* device, std::string_view name,
		const gfx_aliasing_storage_view_desc& desc);
	// Blocks are freed once the whole device is idle; a view without blocks does not wait.
	~gfx_vk_aliasing_storage_view() override;

	// Places the objects and requests each block; the group waits until their objects exist.
	// Without a group the blocks are allocated at once.
	void allocate_storage(UTL_continuation_group* group);
	bool activate_phase(unsigned phase, gfx_command_buffer* cb) override;

	// The block's objects, made over its memory; replaces what their tags held.
	void place_objects(const std::vector<placed_object>& objects, gfx_vk_allocation* block);
	const std::vector<gfx_vk_allocation*>& get_blocks() const { return m_blocks; }

private:
	gfx_vk_logical_device* m_vk_device;
	std::vector<gfx_vk_allocation*> m_blocks;
};

// The request for one aliasing block: device-only memory the controller picks the type of, made
// by one vkAllocateMemory with device addresses allowed where the device uses them.
gfx_vk_memory_request GFX_vk_aliasing_block_request(gfx_vk_logical_device* device, unsigned memory_type_bits,
	uint64_t alignment, uint64_t size);
