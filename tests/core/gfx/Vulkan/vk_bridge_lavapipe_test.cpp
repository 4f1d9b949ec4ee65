// The bridge to an OpenGL context on the software driver: only an OpenGL context gets a
// semaphore, and a descriptor its importer does not take is closed.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>

#include "core/gfx/Vulkan/gfx_vk_bridge.h"
#include "kit/death.h"
#include "kit/frame_loop.h"
#include "vk_device_test.h"

namespace {

// The base gets type 7, which is not the OpenGL type, so bridge objects made for this context have
// nothing to export and their handles stay null.
struct other_context : gfx_bridge_context
{
	other_context() : gfx_bridge_context(7) {}
};

// Records the descriptor and leaves it to the caller.
struct refusing_context : gfx_ogl_bridge_context
{
	// Keeps only the number of the descriptor. The empty handle tells the bridge that nothing was
	// imported, so closing it falls to the bridge.
	gfx_object_handle<gfx_bridge_fence> import_semaphore_fd(int fd) override
	{
		fds.push_back(fd);
		return {};
	}
	std::vector<int> fds;
};

class VkBridge : public skv_test::vk_device_test
{
};

} // namespace

TEST_F(VkBridge, OnlyAnOpenGlContextGetsASemaphore)
{
	other_context other;
	{
		auto fence = gfx_object_handle<gfx_vk_bridge_fence>::adopt(new gfx_vk_bridge_fence(device, &other));
		EXPECT_EQ(fence->get_semaphore(), VK_NULL_HANDLE);
		EXPECT_EQ(fence->get_fence(), nullptr);
		gfx_texture_desc desc;
		auto texture = gfx_object_handle<gfx_vk_bridge_texture>::adopt(new gfx_vk_bridge_texture(device, &other, desc));
		EXPECT_EQ(texture->get_image(), VK_NULL_HANDLE);
	}

	refusing_context opengl;
	skv_test::log_capture log;
	{
		auto fence = gfx_object_handle<gfx_vk_bridge_fence>::adopt(new gfx_vk_bridge_fence(device, &opengl));
		// Drivers may or may not offer the extension, so both outcomes are checked: an exported
		// semaphore, or a null one with a single log line.
		if (device->has_extension_enabled("VK_KHR_external_semaphore_fd"))
		{
			EXPECT_NE(fence->get_semaphore(), VK_NULL_HANDLE);
			ASSERT_EQ(opengl.fds.size(), 1u);
			EXPECT_GE(opengl.fds[0], 0);
			// Cleared first, so that the EBADF below can only come from this fcntl call, which
			// fails just when the descriptor is no longer open.
			errno = 0;
			EXPECT_EQ(fcntl(opengl.fds[0], F_GETFD), -1) << "closed once the importer let it be";
			EXPECT_EQ(errno, EBADF);
		}
		else
		{
			EXPECT_EQ(fence->get_semaphore(), VK_NULL_HANDLE);
			EXPECT_TRUE(opengl.fds.empty());
			EXPECT_EQ(log.count("VK_KHR_external_semaphore_fd is not enabled"), 1);
		}
	}
	drain();
}

TEST_F(VkBridge, AnOpenGlTextureIsNotAvailable)
{
	refusing_context opengl;
	gfx_texture_desc desc;
	// The statement runs in a child process that dies inside the constructor, so the parent has no
	// texture to release.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			new gfx_vk_bridge_texture(device, &opengl, desc);
		},
		"Not implemented!");
}
