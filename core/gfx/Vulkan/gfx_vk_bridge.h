#pragma once
// The Vulkan side of a bridge to an OpenGL context: a semaphore exported as a file descriptor
// that the context imports as its fence, and shared textures (not available with OpenGL).
#include "core/gfx/Vulkan/gfx_vk.h"
#include "core/gfx/gfx_bridge.h"
#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_texture_format.h"
#include "core/thread/UTL_continuation.h"

class gfx_vk_allocation;
class gfx_vk_logical_device;

class gfx_vk_bridge_fence : public gfx_object
{
public:
	// An OpenGL context gets a semaphore at once; other kinds leave the fence empty.
	gfx_vk_bridge_fence(gfx_vk_logical_device* device, gfx_bridge_context* context);
	// The semaphore goes once the queues are past it; the context's fence at once.
	~gfx_vk_bridge_fence() override;

	void export_ogl_semaphore(gfx_ogl_bridge_context* context);

	VkSemaphore get_semaphore() const { return m_semaphore; }
	gfx_bridge_fence* get_fence() const { return m_fence.get(); }

private:
	gfx_vk_logical_device* m_device;
	VkSemaphore m_semaphore = VK_NULL_HANDLE;
	gfx_object_handle<gfx_bridge_fence> m_fence;
};

class gfx_vk_bridge_texture : public gfx_object, public UTL_continuable
{
public:
	// Sharing with an OpenGL context is not available: a graphics abort.
	gfx_vk_bridge_texture(gfx_vk_logical_device* device, gfx_bridge_context* context, const gfx_texture_desc& desc);
	~gfx_vk_bridge_texture() override;

	VkImage get_image() const { return m_image; }

private:
	gfx_vk_logical_device* m_device;
	VkImage m_image = VK_NULL_HANDLE;
	gfx_object_handle<gfx_object> m_object;
	gfx_vk_allocation* m_allocation = nullptr;
};
