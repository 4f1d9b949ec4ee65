#pragma once
// The Vulkan command buffer: a pooled VkCommandBuffer recorded by one thread, its barrier batch
// (every pipeline barrier goes out in one vkCmdPipelineBarrier right before the next command
// that must see it), the semaphores of its one submission, markers and saved pass state.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk.h"
#include "core/gfx/Vulkan/gfx_vk_command_pool.h"
#include "core/gfx/Vulkan/gfx_vk_descriptor_utilities.h"
#include "core/gfx/gfx_command_buffer.h"

class gfx_bindable_image;
class gfx_event;
class gfx_timeline_semaphore;
class gfx_vk_checkpoint_allocator;
class gfx_vk_depth_probe;
class gfx_vk_descriptor_layout;
struct gfx_vk_descriptor_buffer_wrapper;
class gfx_vk_descriptor_set_wrapper;
class gfx_vk_descriptor_update_template;
class gfx_vk_draw_checkpoint;
class gfx_vk_graphics_shader;
class gfx_vk_draw_or_dispatch_checkpoint;
class gfx_vk_framebuffer;
class gfx_vk_logical_device;
class gfx_vk_queue;
class gfx_descriptor_set;
class gfx_descriptor_set_pipeline_layout;
class gfx_descriptor_set_streaming;
struct gfx_memory_ref;

// A bound vertex, instance or index buffer.
struct gfx_vk_buffer_binding
{
	VkBuffer buffer = VK_NULL_HANDLE;
	uint64_t offset = 0;
	uint64_t size = 0;
	VkIndexType index_type = VK_INDEX_TYPE_UINT32;
	uint64_t address = 0;  // the buffer's device address, for crash reports

	bool bound() const { return buffer != VK_NULL_HANDLE && size != 0; }
};

struct gfx_vk_command_buffer_state : gfx_command_buffer_state
{
	gfx_vk_buffer_binding instance_binding;
	gfx_vk_buffer_binding vertex_binding;
	gfx_vk_buffer_binding index_binding;
	gfx_render_pass_begin_desc begin_desc;
	bool flip_y = false;
	std::array<gfx_bindable_image*, 16> textures{};
};

// Device-neutral stages 0..6: top of pipe, vertex, fragment, compute, attachments (depth tests
// with the depth flag, else colour output), transfer, bottom of pipe; above 6 is fatal.
VkPipelineStageFlags gfx_vk_pipeline_stage(gfx_pipeline_stage stage, bool depth);
// 1 is 16-bit, anything else 32-bit.
VkIndexType gfx_vk_index_type(uint32_t type);

class gfx_vk_command_buffer : public gfx_command_buffer
{
public:
	gfx_vk_command_buffer(gfx_vk_command_pool* pool, std::string_view name);
	~gfx_vk_command_buffer() override;

	void begin() override;
	int32_t end() override;
	void sync_state() override;
	void submit() override { submit(true); }
	void submit(bool flush_transfers);
	std::unique_ptr<gfx_command_buffer_state> get_command_buffer_state() override;
	void apply_command_buffer_state(const gfx_command_buffer_state* state) override;
	void push_marker(std::string_view name) override;
	void pop_marker() override;
	// Decodes one record at once: a few become Vulkan commands, most only change tracked state.
	void encode_command(const gfx_command& record, size_t size) override;

	void begin_command_buffer();
	void end_command_buffer();
	bool needs_full_sync() const { return true; }
	VkCommandBuffer get_command_buffer() const { return m_command_buffer; }
	gfx_vk_queue* get_vk_queue() const;
	gfx_vk_logical_device* get_vk_device() const;

	void encode_pipeline_barrier(VkPipelineStageFlags src, VkPipelineStageFlags dst, const VkMemoryBarrier& barrier);
	void encode_pipeline_barrier(VkPipelineStageFlags src, VkPipelineStageFlags dst,
		const VkBufferMemoryBarrier& barrier);
	void encode_pipeline_barrier(VkPipelineStageFlags src, VkPipelineStageFlags dst,
		const VkImageMemoryBarrier& barrier);
	void encode_barrier(VkAccessFlags src_access, VkAccessFlags dst_access, VkPipelineStageFlags src,
		VkPipelineStageFlags dst);
	void encode_full_barrier();
	void add_pipeline_stages(VkPipelineStageFlags src, VkPipelineStageFlags dst);
	void flush_barriers();

	void add_wait_semaphore(VkPipelineStageFlags stages, VkSemaphore semaphore);
	void add_signal_semaphore(VkSemaphore semaphore);
	void semaphore_wait(gfx_timeline_semaphore* semaphore, uint64_t value);
	void semaphore_wait(VkSemaphore semaphore, uint64_t value);
	uint64_t semaphore_signal(gfx_timeline_semaphore* semaphore);
	void semaphore_signal(VkSemaphore semaphore, uint64_t value);
	void set_event(gfx_event* event, gfx_pipeline_stage stage);
	void reset_event(gfx_event* event, gfx_pipeline_stage stage);

	// Queue-family ownership transfers of a texture's or an attachment's whole image, in the
	// layout it is in: acquire takes it from the given queue, release hands it to the given queue.
	// Views are fatal; other kinds have nothing to transfer.
	void image_acquire(gfx_bindable_image* image, gfx_queue* from) override;
	void image_release(gfx_bindable_image* image, gfx_queue* to) override;
	// Every level and layer of a texture or an attachment, a view's own; other kinds are fatal.
	void clear_image(gfx_bindable_image* image, float red, float green, float blue, float alpha);

	void build_submit_info(VkSubmitInfo& info, VkTimelineSemaphoreSubmitInfo& timeline);
	void clear_submit_info();
	void submit_internal(const VkSubmitInfo& info, bool flush_transfers);
	// One pending execution fewer; the last completes the command buffer. Releases one reference.
	void finish_execution();
	void sync_state_with_command_buffer();

	// The name the next marker checkpoint gets: "::" before each entry, bottom first.
	std::string marker_name() const;
	const std::string& get_last_marker_checkpoint() const { return m_last_marker_checkpoint; }
	VkCommandBufferUsageFlags get_usage_flags() const { return m_usage_flags; }
	const gfx_vk_command_buffer_data& get_slot() const { return m_slot; }
	uint32_t get_pending_executions() const { return m_pending_executions; }
	// Null unless the device records GPU-crash checkpoints.
	gfx_vk_checkpoint_allocator* get_checkpoint_allocator() const { return m_checkpoint_allocator.get(); }
	bool has_detailed_checkpoints() const { return m_detailed_checkpoints; }

	// Tracked bindings and pass state (drawing fills them).
	gfx_vk_buffer_binding m_instance_binding;
	gfx_vk_buffer_binding m_vertex_binding;
	gfx_vk_buffer_binding m_index_binding;
	gfx_render_pass_begin_desc m_begin_desc;
	bool m_flip_y = false;
	std::array<gfx_bindable_image*, 16> m_textures{};
	bool m_pipeline_dirty = true;
	uint32_t m_dynamic_dirty = 0;
	VkPipeline m_bound_pipeline = VK_NULL_HANDLE;
	uint32_t m_draw_count = 0;

	// Drawing. Command records only change the tracked state and set dirty flags; prep_drawing
	// sends what changed before each draw, dispatch before each dispatch.
	enum dynamic_dirty_bits : uint32_t
	{
		dirty_viewport = 1,
		dirty_stencil_values = 2,
		dirty_cull = 4,
		dirty_depth = 8,
		dirty_stencil_op = 16,
		dirty_topology = 32,
		dirty_all = 0x3F,
	};
	void prep_drawing(uint32_t primitive, gfx_vk_draw_checkpoint* checkpoint = nullptr);
	void dispatch(uint32_t x, uint32_t y, uint32_t z);
	// The bind-descriptor-set record: the set becomes the bound one of its index.
	void bind_descriptor_set(gfx_descriptor_set* set);
	void bind_descriptor_sets(VkPipelineBindPoint bind_point);
	void stream_core();
	void stream_textures();
	void invalidate_descriptor_bindings();
	void reset_descriptor_bindings();
	void sync_viewport();
	void sync_cull_face();
	void sync_depth_state();
	void sync_stencil_state();
	// A 32-bit index buffer; the first-index bias is the offset in indices.
	void bind_index_buffer(const gfx_memory_ref& ref);

	// Dynamic rendering into the images of a rendering info, and the interruption of a pass for
	// work that may not run inside one.
	void begin_rendering(const gfx_rendering_info& info, const char* name) override;
	void end_rendering() override;
	void execute_interrupt_render_pass();
	void execute_resume_render_pass();

	// Descriptor state of the bound shader.
	gfx_vk_descriptor_set_wrapper* m_bound_sets[4] = {};
	int64_t m_bound_generations[4] = {-1, -1, -1, -1};
	gfx_vk_descriptor_update_template* m_templates[4] = {};
	gfx_vk_descriptor_layout* m_current_layout = nullptr;
	const gfx_descriptor_set_pipeline_layout* m_current_pipeline_layout = nullptr;
	int32_t m_core_set = -1;
	uint32_t m_first_set = 0;
	uint64_t m_set_count = 0;
	bool m_core_streaming = false;
	bool m_descriptors_dirty = true;
	uint32_t m_first_index_bias = 0;
	bool m_depth_read_only = false;
	std::unique_ptr<gfx_descriptor_set_streaming> m_core_streaming_set;
	std::unique_ptr<gfx_descriptor_set_streaming> m_texture_streaming_set;
	// The core set's descriptors as last pushed (crash checkpoints copy them), and what they were
	// written from: the same template over the same buffer ranges writes the same descriptors.
	std::array<gfx_vk_descriptor_slot, 16> m_push_slots{};
	const gfx_vk_descriptor_update_template* m_push_slots_template = nullptr;
	gfx_memory_ref m_push_slots_refs[4] = {};
	// The bound shader as a graphics shader, looked up once per shader.
	gfx_shader* m_graphics_shader_of = nullptr;
	gfx_vk_graphics_shader* m_graphics_shader = nullptr;

	// Descriptor-buffer mode: the bound records by set index, the buffers bound by address (one
	// binding per distinct address) and each set's binding index and offset.
	bool m_uses_descriptor_buffers = false;
	const gfx_vk_descriptor_buffer_wrapper* m_bound_buffer_sets[4] = {};
	VkDescriptorBufferBindingInfoEXT m_descriptor_buffer_bindings[4] = {};
	uint32_t m_descriptor_buffer_indices[4] = {};
	VkDeviceSize m_descriptor_buffer_offsets[4] = {};
	void bind_descriptor_buffers(VkPipelineBindPoint bind_point);

	// With a frame capture armed: what a pass or a dispatch read and wrote.
	void offer_render_pass_capture(const gfx_render_pass_desc& desc, gfx_vk_framebuffer* fb);
	void offer_rendering_capture(const gfx_rendering_info& info);
	void offer_dispatch_capture();

private:
	void write_marker_checkpoint();
	// What a draw or dispatch was about to use, for the crash checkpoint.
	void record_bound_sets(gfx_vk_draw_or_dispatch_checkpoint* checkpoint) const;

	gfx_vk_command_pool* m_pool;
	gfx_vk_command_buffer_data m_slot;
	VkCommandBuffer m_command_buffer = VK_NULL_HANDLE;
	VkCommandBufferUsageFlags m_usage_flags;
	std::vector<VkPipelineStageFlags> m_wait_stages;
	std::vector<VkSemaphore> m_wait_semaphores;
	std::vector<uint64_t> m_wait_values;
	std::vector<VkSemaphore> m_signal_semaphores;
	std::vector<uint64_t> m_signal_values;
	bool m_uses_timeline_values = false;
	uint32_t m_pending_executions = 1;

	VkPipelineStageFlags m_src_stages = 0;
	VkPipelineStageFlags m_dst_stages = 0;
	std::vector<VkMemoryBarrier> m_memory_barriers;
	std::vector<VkBufferMemoryBarrier> m_buffer_barriers;
	std::vector<VkImageMemoryBarrier> m_image_barriers;

	std::unique_ptr<gfx_vk_checkpoint_allocator> m_checkpoint_allocator;
	bool m_detailed_checkpoints = false;
	std::vector<std::string> m_marker_stack;
	std::string m_last_marker_checkpoint;

public:
	// The depth probe a grab armed: its block is copied when the render pass ends.
	void arm_depth_probe(gfx_vk_depth_probe* probe, int32_t x, int32_t y, uint32_t slot)
	{
		m_depth_probe = probe;
		m_probe_x = x;
		m_probe_y = y;
		m_probe_slot = slot;
	}
	gfx_vk_depth_probe* take_depth_probe() { return std::exchange(m_depth_probe, nullptr); }

	// Decoding state: the compute pass's timestamps and the index-buffer binds recorded.
	gfx_compute_pass_begin_desc m_compute_desc;
	uint32_t m_index_buffer_binds = 0;
	const gfx_graphics_pipeline_desc& get_pipeline_desc() const { return m_pipeline_desc; }

private:
	gfx_vk_depth_probe* m_depth_probe = nullptr;
	int32_t m_probe_x = 0;
	int32_t m_probe_y = 0;
	uint32_t m_probe_slot = 0;

	void decode_bind_vertices(const gfx_command_bind_vertices& record);
	void decode_bind_indices(const gfx_memory_ref& ref, uint32_t type);
	void decode_bind_instances(const gfx_memory_ref& ref);
	void decode_bind_shader(const gfx_command_bind_shader& record);
	void decode_begin_render_pass(const gfx_command_begin_render_pass& record);
	void decode_end_render_pass();
	// The pass is over: no pass, no framebuffer, no flipped rows.
	void leave_render_pass();
	void decode_begin_compute_pass(const gfx_command_begin_compute_pass& record);
	void decode_end_compute_pass();
	void decode_execute_barriers(const gfx_command_execute_barriers& record);
	void decode_clear(VkImageAspectFlags aspect);
	void decode_draw(const gfx_command_draw& record);
	void decode_draw_indexed(const gfx_command_draw_indexed& record);
	void decode_draw_indirect(const gfx_command_draw_indirect& record, bool indexed);
	uint32_t viewport_multiplier() const;
	void set_pipeline_field(gfx_graphics_pipeline_desc::field field, uint32_t value, uint32_t dirty, bool pipeline);
};
