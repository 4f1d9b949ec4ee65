#pragma once
// The Vulkan managed buffer: the contents always live in a mapped host buffer made with the
// object; a device-local copy exists while the controller wants the buffer on the device.
#include <cstdint>
#include <functional>
#include <string_view>

#include "core/gfx/Vulkan/gfx_vk.h"
#include "core/gfx/gfx_managed_buffer.h"

class gfx_transfer_encoder;
class gfx_vk_allocation;
class gfx_vk_logical_device;
class gfx_vk_memory_defragmenter;

class gfx_vk_managed_buffer : public gfx_managed_buffer
{
public:
	// Held only while a defragmentation pass owns the buffer.
	static constexpr int state_defragmenting = 3;

	gfx_vk_managed_buffer(gfx_vk_logical_device* device, std::string_view name,
		gfx_managed_buffer_controller* controller, uint64_t size, VkBufferUsageFlags usage);
	~gfx_vk_managed_buffer() override;

	void end_specify() override;
	void provide_storage() override;

	// A buffer of this object's size whose memory is requested asynchronously; then gets the
	// buffer and its bound allocation (null when none came).
	void create_buffer(bool host, std::function<void(VkBuffer, gfx_vk_allocation*)>&& then);
	void bind_memory(VkBuffer buffer, gfx_vk_allocation* allocation);
	VkBufferCreateInfo get_buffer_create_info(bool host) const;

	// The large-buffer road to the device: the switch comes first, the copy on the synchronous pipe.
	void transfer_to_device_right_meow(const gfx_memory_ref& source);
	void finish_transfer_to_device_right_meow(gfx_transfer_encoder* encoder,
		const gfx_object_handle<gfx_usage_probe>& probe);
	void finish_device_transfer(const gfx_object_handle<gfx_usage_probe>& probe);
	void finish_host_transfer(const gfx_object_handle<gfx_usage_probe>& probe);

	// Defragmentation: only a buffer on the device joins; update_buffer moves it to the new
	// buffer; finish_defragmenter gives it back to the device state.
	bool begin_defragmentation();
	// Offers a buffer on the device to the defragmenter.
	void fill_defragmenter(gfx_vk_memory_defragmenter* defragmenter);
	void update_buffer(VkBuffer buffer);
	void finish_defragmenter();

	VkBuffer get_host_buffer() const { return m_host_buffer; }
	VkBuffer get_device_buffer() const { return m_device_buffer; }
	gfx_vk_allocation* get_device_allocation() const { return m_device_allocation; }
	gfx_memory_ref get_current_ref();

protected:
	void* begin_specify_internal() override;
	void transfer_to_device(const gfx_memory_ref& source) override;
	void transfer_to_host(const gfx_memory_ref& source) override;

private:
	gfx_vk_logical_device* vk_device() const;
	gfx_memory_ref host_ref() const { return {reinterpret_cast<uint64_t>(m_host_buffer), m_size, 0, 0}; }
	gfx_memory_ref device_ref() const { return {reinterpret_cast<uint64_t>(m_device_buffer), m_size, 0, 0}; }
	void set_state_locked(int state);
	// Back to host contents: a device copy is released once the GPU has passed the switch.
	void switch_to_host();

	gfx_vk_allocation* m_host_allocation = nullptr;
	gfx_vk_allocation* m_device_allocation = nullptr;
	VkBuffer m_host_buffer = VK_NULL_HANDLE;
	VkBuffer m_device_buffer = VK_NULL_HANDLE;
	VkBufferUsageFlags m_vk_usage;
};
