#pragma once
// Vulkan query sets: one VkQueryPool per gfx_query. Command buffers write timestamps and
// occlusion counts into slots; once per frame the first generic command buffer that begins
// copies every finished result back into the slots and resets those slots on the GPU. Every
// query of the process is on one list for that readback.
#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk.h"
#include "core/gfx/gfx_query.h"

class gfx_vk_logical_device;

// A run of consecutive slots.
struct gfx_vk_query_run
{
	uint32_t first = 0;
	uint32_t count = 0;
	bool operator==(const gfx_vk_query_run&) const = default;
};

// The runs of written slots a readback asks for: at most 64 slots each, broken by unwritten slots.
std::vector<gfx_vk_query_run> GFX_vk_query_chunks(const std::vector<gfx_query::result>& results);
// The runs of a chunk whose results came back, from vkGetQueryPoolResults's result and its
// (value, availability) pairs: the whole chunk on success, the available runs when not ready,
// nothing on any other result.
std::vector<gfx_vk_query_run> GFX_vk_query_available_runs(VkResult result, uint32_t first, uint32_t count,
	const uint64_t* pairs);

class gfx_vk_query : public gfx_query
{
public:
	static constexpr uint32_t k_chunk = 64;
	static constexpr uint32_t k_no_slot = 0xFFFFFFFFu;

	gfx_vk_query(gfx_vk_logical_device* device, std::string_view name, gfx_query_type type, uint32_t count);
	~gfx_vk_query() override;

	void write_timestamp(gfx_command_buffer* cb, uint32_t index, bool end) override;
	void begin_query(gfx_command_buffer* cb, uint32_t index) override;
	void end_query(gfx_command_buffer* cb, uint32_t index) override;
	void write_timestamp(gfx_command_buffer* cb, uint32_t index, VkPipelineStageFlagBits stage);

	// The per-frame readback of every query; later calls in the same frame do nothing.
	static void readback_query_data(VkCommandBuffer cb);
	void readback_data(VkCommandBuffer cb);
	void readback_chunk(VkCommandBuffer cb, uint32_t first, uint32_t count);
	// Takes the values of a chunk's available runs and records their GPU resets.
	void take_chunk_results(VkCommandBuffer cb, VkResult result, uint32_t first, uint32_t count,
		const uint64_t* pairs);

	VkQueryPool get_pool() const { return m_pool; }
	bool reset_pending() const { return m_reset_pending; }
	const result& get_result(uint32_t index) const { return m_results[index]; }
	// The frame of the last readback; tests put it back.
	static uint64_t last_readback_frame();
	static void set_last_readback_frame(uint64_t frame);

private:
	void initial_reset();
	void unlink();

	gfx_vk_logical_device* m_vk_device;
	VkQueryPool m_pool = VK_NULL_HANDLE;
	uint64_t m_readback[k_chunk * 2] = {};
	bool m_reset_pending = true;
	gfx_vk_query* m_next = nullptr;
};
