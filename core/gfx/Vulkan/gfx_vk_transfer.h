#pragma once
// Transfers on Vulkan: host-mapped staging buffers, the encoder that records copies, fills,
// blits and layout changes, the two pipes (the root queue's, and the transfer queue's whose
// images are handed to the root queue by a later "acquire" command buffer) and the coordinator
// that owns them.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk.h"
#include "core/gfx/Vulkan/gfx_vk_allocation.h"
#include "core/gfx/gfx_transfer.h"

class gfx_vk_command_buffer;
class gfx_vk_command_pool;
class gfx_vk_image;
class gfx_vk_logical_device;
class gfx_vk_queue;

class gfx_vk_transfer_buffer : public gfx_transfer_buffer
{
public:
	gfx_vk_transfer_buffer(gfx_vk_logical_device* device, std::string_view name, gfx_buffer_usage usage,
		gfx_transfer_buffer_mode mode, uint64_t size);
	// Buffer and memory go once the queues have passed.
	~gfx_vk_transfer_buffer() override;

	VkBuffer get_buffer() const { return m_buffer; }
	gfx_vk_allocation* get_allocation() const { return m_allocation; }

	gfx_vk_allocation* m_allocation = nullptr;
	VkBuffer m_buffer = VK_NULL_HANDLE;
};

class gfx_vk_transfer_encoder : public gfx_transfer_encoder
{
public:
	explicit gfx_vk_transfer_encoder(gfx_vk_command_buffer* cb);
	~gfx_vk_transfer_encoder() override;

	void fill_buffer(const gfx_memory_ref& ref, uint8_t value) override;
	void copy_buffer(const gfx_memory_ref& source, const gfx_memory_ref& destination, uint64_t size) override;
	void copy_buffer_to_texture(const gfx_memory_ref& source, gfx_texture* texture,
		const std::vector<gfx_buffer_image_copy>& regions) override;
	void copy_image_to_buffer(gfx_bindable_image* image, const gfx_memory_ref& destination,
		const std::vector<gfx_buffer_image_copy>& regions) override;
	void copy_image_to_texture(gfx_bindable_image* image, gfx_texture* texture,
		const std::vector<gfx_image_copy>& regions) override;
	void blit_image_to_texture(gfx_bindable_image* image, gfx_texture* texture,
		const std::vector<gfx_image_blit>& regions, gfx_filter_type filter) override;
	void set_event(gfx_event* event) override;

	// The texture is only held and its layout word restored; the image does the work.
	void copy_buffer_to_image(const gfx_memory_ref& source, gfx_vk_image* image, gfx_texture* texture,
		const std::vector<gfx_buffer_image_copy>& regions);
	void copy_image_to_buffer(gfx_vk_image* image, const gfx_memory_ref& destination,
		const std::vector<gfx_buffer_image_copy>& regions, VkImageLayout restore = VK_IMAGE_LAYOUT_UNDEFINED);
	// The named images are what a crash checkpoint of the copy shows.
	void copy_image_to_image(gfx_vk_image* source, gfx_vk_image* destination, const std::vector<gfx_image_copy>& regions,
		VkImageLayout restore_source = VK_IMAGE_LAYOUT_UNDEFINED,
		VkImageLayout restore_destination = VK_IMAGE_LAYOUT_UNDEFINED, gfx_bindable_image* named_source = nullptr,
		gfx_bindable_image* named_destination = nullptr);
	void blit_image_to_image(gfx_vk_image* source, gfx_vk_image* destination, const std::vector<gfx_image_blit>& regions,
		gfx_filter_type filter, VkImageLayout restore_source = VK_IMAGE_LAYOUT_UNDEFINED,
		VkImageLayout restore_destination = VK_IMAGE_LAYOUT_UNDEFINED, gfx_bindable_image* named_source = nullptr,
		gfx_bindable_image* named_destination = nullptr);
	// Undefined means the image's resting layout.
	void set_layout(gfx_vk_image* image, VkImageLayout layout);
	// Applied by the acquire operation.
	void set_final_layout(gfx_vk_image* image, VkImageLayout layout);
	void encode_memory_barrier(VkPipelineStageFlags source_stages, VkPipelineStageFlags destination_stages,
		VkAccessFlags source_access, VkAccessFlags destination_access);
	void flush_barriers();
	// An image that changes queue family is released on the recording command buffer before it
	// is submitted, with the layouts and queues the acquire names; the acquire then moves every
	// image to its final layout on the root queue.
	void encode_release_operation(gfx_vk_command_buffer* cb);
	void encode_acquire_operation(gfx_vk_command_buffer* cb);
	void signal_visibility();

	gfx_vk_command_buffer* get_command_buffer() const { return m_command_buffer; }
	bool has_pending_memory_barrier() const { return m_memory_barrier_pending; }

	// Only valid while recording: the acquire runs after the command buffer is gone.
	gfx_vk_command_buffer* m_command_buffer;
	gfx_vk_queue* m_recording_queue;
	bool m_memory_barrier_pending = false;
	VkPipelineStageFlags m_pending_source_stages = 0;
	VkPipelineStageFlags m_pending_destination_stages = 0;
	VkAccessFlags m_pending_source_access = 0;
	VkAccessFlags m_pending_destination_access = 0;
	std::vector<std::pair<gfx_vk_image*, VkImageLayout>> m_final_layouts;

private:
	// A crash checkpoint of the operation, when detailed checkpoints are on.
	template <class T, class... A>
	void checkpoint(A&&... args);
	void transition(gfx_vk_image* image, VkImageLayout layout);
	void restore(gfx_vk_image* image, VkImageLayout layout);
	// Source and destination in their transfer layouts around record, then back.
	template <class F>
	void encode_image_to_image(gfx_vk_image* source, gfx_vk_image* destination, VkImageLayout restore_source,
		VkImageLayout restore_destination, F&& record);
};

class gfx_vk_transfer_pipe
{
public:
	// acquire_queue is set only for the asynchronous pipe.
	gfx_vk_transfer_pipe(gfx_vk_logical_device* device, gfx_vk_queue* submit_queue, gfx_vk_queue* acquire_queue);
	~gfx_vk_transfer_pipe();
	gfx_vk_transfer_pipe(const gfx_vk_transfer_pipe&) = delete;
	gfx_vk_transfer_pipe& operator=(const gfx_vk_transfer_pipe&) = delete;

	void encode_transfers(const std::function<void(gfx_transfer_encoder*)>& fn);
	void flush();
	void flush_acquire_operations();
	bool has_pending_work() const { return m_pending.load() != 0; }

	bool is_async() const { return m_acquire_queue != nullptr; }
	gfx_vk_queue* get_submit_queue() const { return m_submit_queue; }
	uint32_t get_pending() const { return m_pending.load(); }

private:
	gfx_vk_command_buffer* open_command_buffer();
	gfx_vk_transfer_encoder* new_encoder();
	void lock();
	void unlock();

	std::atomic<int32_t> m_lock{0};
	gfx_vk_logical_device* m_device;
	gfx_vk_command_pool* m_command_pool = nullptr;
	gfx_vk_command_pool* m_acquire_command_pool = nullptr;
	gfx_vk_queue* m_submit_queue;
	gfx_vk_queue* m_acquire_queue;
	std::vector<gfx_vk_transfer_encoder*> m_encoders;
	gfx_vk_transfer_encoder* m_batch_encoder = nullptr;
	gfx_vk_command_buffer* m_open = nullptr;
	std::atomic<uint32_t> m_pending{0};
};

class gfx_vk_transfer_coordinator : public gfx_transfer_coordinator
{
public:
	// A null transfer queue makes the asynchronous pipe the synchronous one.
	gfx_vk_transfer_coordinator(gfx_vk_logical_device* device, gfx_vk_queue* root_queue, gfx_vk_queue* transfer_queue);
	~gfx_vk_transfer_coordinator() override;

	gfx_object_handle<gfx_transfer_buffer> create_transfer_buffer(gfx_buffer_usage usage, gfx_transfer_buffer_mode mode,
		uint64_t size, std::string_view name) override;
	void encode_transfers(gfx_transfer_execution execution, std::function<void(gfx_transfer_encoder*)>&& fn) override;
	void encode_transfers(gfx_command_buffer* cb, std::function<void(gfx_transfer_encoder*)>&& fn) override;
	void flush() override;
	void flush_sync_pipe() override;
	bool has_work() override;

	gfx_vk_transfer_pipe* get_sync_pipe() const { return m_sync_pipe; }
	gfx_vk_transfer_pipe* get_async_pipe() const { return m_async_pipe; }

private:
	void lock();
	void unlock();

	std::atomic<int32_t> m_lock{0};
	gfx_vk_queue* m_root_queue;
	gfx_vk_queue* m_transfer_queue;
	gfx_vk_transfer_pipe* m_sync_pipe;
	gfx_vk_transfer_pipe* m_async_pipe;
};
