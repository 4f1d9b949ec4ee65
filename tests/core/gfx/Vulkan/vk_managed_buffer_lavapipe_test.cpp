// Managed buffers on Mesa's software driver: moves to the device on either pipe, moves back to
// the host, new contents while a device copy exists, and the defragmentation hooks.
#include <gtest/gtest.h>

#include <cstring>

#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_managed_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "kit/vulkan_fixture.h"

namespace {

class test_buffer : public gfx_vk_managed_buffer
{
public:
	using gfx_vk_managed_buffer::gfx_vk_managed_buffer;
	using gfx_managed_buffer::request_transfer;
};

constexpr uint64_t k_mib = 1024 * 1024;

class VkManagedBuffer : public skv_test::vulkan_test
{
protected:
	void SetUp() override
	{
		vulkan_test::SetUp();
		if (IsSkipped())
			return;
		const gfx_capability_report report = start();
		device = GFX_vk_get_device();
		ASSERT_NE(device, nullptr) << report.get_message();
		if (!device->get_transfer_coordinator())
			device->come_to_life();
	}

	void TearDown() override
	{
		if (device)
		{
			device->wait_idle();
			device->get_resource_pool()->clean_up();
		}
		vulkan_test::TearDown();
	}

	gfx_object_handle<test_buffer> make(uint64_t size)
	{
		auto buffer =
			make_handle<test_buffer>(device, "managed test", nullptr, size, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
		void* data = buffer->begin_specify();
		memset(data, 0x5a, size_t(size));
		buffer->end_specify();
		return buffer;
	}

	// Runs the device's asynchronous work until the buffer settles in the state.
	void settle(test_buffer* buffer, gfx_managed_buffer::State state)
	{
		for (int round = 0; round < 200 && buffer->get_state() != state; ++round)
		{
			device->flush_async_work();
			device->wait_idle();
		}
		ASSERT_EQ(buffer->get_state(), state);
	}

	gfx_vk_logical_device* device = nullptr;
};

uint64_t handle(VkBuffer buffer)
{
	return reinterpret_cast<uint64_t>(buffer);
}

TEST_F(VkManagedBuffer, MovesToTheDevice)
{
	const struct
	{
		uint64_t size;
		bool switched_before_copy;
	} cases[] = {{60 * k_mib, true}, {1 * k_mib, false}};
	for (const auto& c : cases)
	{
		auto buffer = make(c.size);
		EXPECT_EQ(buffer->is_large(), c.switched_before_copy);
		EXPECT_EQ(buffer->get_current_ref().buffer, handle(buffer->get_host_buffer()));
		buffer->request_transfer(true);
		ASSERT_NE(buffer->get_device_buffer(), VK_NULL_HANDLE) << "memory is served at once here";
		// On an idle device both copies may already be done; while one runs, only the large
		// buffer may read from its device copy.
		if (buffer->get_state() == gfx_managed_buffer::state_in_transfer)
		{
			EXPECT_EQ(buffer->get_current_ref().buffer,
				handle(c.switched_before_copy ? buffer->get_device_buffer() : buffer->get_host_buffer()));
		}
		settle(buffer.get(), gfx_managed_buffer::state_device);
		EXPECT_EQ(buffer->get_current_ref().buffer, handle(buffer->get_device_buffer()));
	}
}

TEST_F(VkManagedBuffer, BackToTheHostFreesTheCopyAfterTheProbe)
{
	auto buffer = make(k_mib);
	buffer->request_transfer(true);
	settle(buffer.get(), gfx_managed_buffer::state_device);

	buffer->request_transfer(false);
	EXPECT_EQ(buffer->get_current_ref().buffer, handle(buffer->get_host_buffer())) << "reads the host at once";
	settle(buffer.get(), gfx_managed_buffer::state_host);
	EXPECT_EQ(buffer->get_device_buffer(), VK_NULL_HANDLE);
	EXPECT_EQ(buffer->get_device_allocation(), nullptr);
	EXPECT_EQ(static_cast<const uint8_t*>(buffer->begin_specify())[k_mib - 1], 0x5a) << "contents kept";
	buffer->end_specify();
}

TEST_F(VkManagedBuffer, NewContentsDropTheDeviceCopy)
{
	auto buffer = make(k_mib);
	buffer->request_transfer(true);
	settle(buffer.get(), gfx_managed_buffer::state_device);
	memset(buffer->begin_specify(), 1, k_mib);
	buffer->end_specify();
	EXPECT_EQ(buffer->get_state(), gfx_managed_buffer::state_host);
	EXPECT_EQ(buffer->get_device_buffer(), VK_NULL_HANDLE);
	EXPECT_EQ(buffer->get_current_ref().buffer, handle(buffer->get_host_buffer()));
}

TEST_F(VkManagedBuffer, DefragmentationOnlyFromTheDevice)
{
	auto buffer = make(k_mib);
	EXPECT_FALSE(buffer->begin_defragmentation()) << "host";
	buffer->request_transfer(true);
	EXPECT_FALSE(buffer->begin_defragmentation()) << "in transfer";
	settle(buffer.get(), gfx_managed_buffer::state_device);
	EXPECT_TRUE(buffer->begin_defragmentation());
	EXPECT_EQ(int(buffer->get_state()), gfx_vk_managed_buffer::state_defragmenting);
	buffer->finish_defragmenter();
	EXPECT_EQ(buffer->get_state(), gfx_managed_buffer::state_device);
}

} // namespace
