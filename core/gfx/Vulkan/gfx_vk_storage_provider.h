#pragma once
// Storage in batches: framebuffers, textures and aliasing views are made without memory, collected
// by a provider and given their storage together when it commits, asynchronously or at once.
#include <string_view>

#include "core/gfx/gfx_storage.h"

class gfx_command_buffer;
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

// Several textures and buffers of disjoint frame phases over shared memory.
class gfx_vk_aliasing_storage_view : public gfx_aliasing_storage_view
{
public:
	gfx_vk_aliasing_storage_view(gfx_vk_logical_device* device, std::string_view name,
		const gfx_aliasing_storage_view_desc& desc);

	// Places the objects and gives each block its objects; the group waits for them.
	void allocate_storage(UTL_continuation_group* group);
	bool activate_phase(unsigned phase, gfx_command_buffer* cb) override;

private:
	gfx_vk_logical_device* m_vk_device;
};
