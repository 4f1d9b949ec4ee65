#pragma once
// A recording stand-in for the graphics backend, for tests that need no display and no GPU.
// Each fake derives from the layer's real abstract class and lets the test set what a real
// device would report.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/gfx/gfx_buffer_allocator.h"
#include "core/gfx/gfx_framebuffer_attachment.h"
#include "core/gfx/gfx_framebuffer_desc.h"
#include "core/gfx/gfx_storage.h"
#include "core/gfx/gfx_capabilities.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_descriptor_set.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_managed_buffer.h"
#include "core/gfx/gfx_memory_controller.h"
#include "core/gfx/gfx_queue.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/gfx/gfx_physical_device.h"
#include "core/gfx/gfx_query.h"
#include "core/gfx/gfx_render_pass.h"
#include "core/gfx/gfx_sampler.h"
#include "core/gfx/gfx_sync.h"
#include "core/gfx/gfx_texture.h"
#include "core/gfx/gfx_texture_format.h"
#include "core/gfx/gfx_transfer.h"

namespace skv_test {

// The format records of a device: the known formats with their channels, block sizes and bytes
// per block; capability bits are 0 until the test sets them. Asking for any other format ends
// the process like the backend does.
class fake_texture_formats : public gfx_texture_factory
{
public:
	fake_texture_formats();

	const gfx_texture_format_info& get_texture_format_info(gfx_render_surface_format format) const override;
	// Formats only: creates nothing.
	gfx_object_handle<gfx_texture> create_texture_with_desc(const gfx_texture_desc&, const gfx_sampler_desc&,
		const std::string_view&, gfx_storage_provider*, bool) override
	{
		return {};
	}

	void set_capabilities(gfx_render_surface_format format, gfx_texture_capability caps);
	static bool is_known(gfx_render_surface_format format);

private:
	gfx_texture_format_info m_info[256];
};

// A texture whose staging buffer is a byte vector, made by the first get_transfer_buffer of an
// upload with bytes_per_layer x layers bytes (six layers per cube layer); it records the regions of every upload and gets an
// image (and becomes ready) at the end of its first upload.
class fake_texture : public gfx_texture
{
public:
	fake_texture(gfx_logical_device* device, std::string_view name, const gfx_texture_desc& desc,
		const gfx_sampler_desc& sampler_desc)
		: gfx_texture(device, name, nullptr, desc, sampler_desc, gfx_memory_region_device)
	{
	}

	bool has_storage() const override { return m_image != nullptr; }
	gfx_object_handle<gfx_texture_view> create_texture_view(gfx_render_surface_format format,
		gfx_channel_mapping mapping, uint32_t base_mip, uint32_t mip_count, uint32_t base_layer,
		uint32_t layer_count, bool array, gfx_texture_usage usage) override;
	void begin_image_transfer(bool immediate) override;
	void set_image(const unsigned char* pixels, uint32_t layer, uint32_t mip, gfx_render_surface_format format) override;
	void end_image_transfer() override;
	void* get_transfer_buffer(const gfx_texture_format_info& info, uint32_t layer, uint32_t mip,
		uint64_t bytes_per_layer, uint64_t& offset) override;

	using gfx_texture::create_texture_view;
	void transfer_layout(gfx_command_buffer*, gfx_texture_layout layout, bool) override { layouts.push_back(layout); }

	std::vector<gfx_texture_layout> layouts;  // every transfer_layout asked for
	std::vector<uint8_t> staging;  // kept after the upload ends
	std::vector<gfx_buffer_image_copy> regions;	 // of the current or last upload
	std::vector<std::vector<gfx_buffer_image_copy>> uploads;  // regions of every finished upload
	bool immediate_at_end = false;
	// Counts the textures made in the process: tells a texture from a later one that took the
	// freed address of an earlier one.
	const uint64_t serial = ++s_made;

private:
	static inline std::atomic<uint64_t> s_made{0};
};

class fake_texture_view : public gfx_texture_view
{
public:
	fake_texture_view(gfx_logical_device* device, gfx_bindable_image* image, gfx_render_surface_format format,
		gfx_channel_mapping mapping, uint32_t base_mip, uint32_t mip_count, uint32_t base_layer,
		uint32_t layer_count, bool array, gfx_texture_usage usage)
		: gfx_texture_view(device, image, format, base_mip, mip_count, base_layer, layer_count, array, usage),
		  m_mapping(mapping)
	{
	}

	gfx_channel_mapping m_mapping;
};

// A device's capabilities and diagnostics with every answer settable. The fields of
// gfx_device_capabilities are set directly; parse_device_capabilities only records that it ran
// and sets the shader-cache flag the way a backend does without "--no_shader_cache".
class fake_device_capabilities : public gfx_device_capabilities, public gfx_device_diagnostics
{
public:
	explicit fake_device_capabilities(gfx_diagnostic diagnostics = gfx_diagnostic_none)
		: gfx_device_diagnostics(diagnostics)
	{
	}

	uint64_t get_alignment_for_buffer_usage(gfx_buffer_usage) const override { return alignment; }
	std::string get_vendor() const override { return vendor; }
	std::string get_renderer() const override { return renderer; }
	std::string get_version() const override { return version; }
	void parse_device_capabilities() override
	{
		++parse_calls;
		m_keep_shader_cache = true;
	}
	gfx_capability_report generate_capability_report() override { return report; }
	gfx_memory_diagnostics calculate_memory_diagnostics() const override { return memory; }

	gfx_capability_report report;
	gfx_memory_diagnostics memory;
	uint64_t alignment = 256;
	std::string vendor = "Fakeworks";
	std::string renderer = "Fake Renderer 1";
	std::string version = "1.0.0";
	uint64_t fingerprint = 0;
	int parse_calls = 0;
};

// A GPU with a settable name and report.
class fake_physical_device : public gfx_physical_device
{
public:
	std::string get_name() const override { return name; }
	std::string get_renderer() const override { return "Fake Renderer 1"; }
	gfx_capability_report generate_capability_report() const override { return report; }

	std::string name = "Fake GPU";
	gfx_capability_report report;
};

// An event that is a plain flag; counts how often it was asked.
class fake_event : public gfx_event
{
public:
	explicit fake_event(gfx_logical_device* device = nullptr) : gfx_event(device, "fake event") {}
	void set() override { m_set = true; }
	void reset() override { m_set = false; }
	bool is_set() override
	{
		++polls;
		return m_set;
	}

	int polls = 0;

private:
	bool m_set = false;
};

// A timeline semaphore whose GPU side is its stored value.
class fake_timeline_semaphore : public gfx_timeline_semaphore
{
public:
	explicit fake_timeline_semaphore(gfx_logical_device* device = nullptr, std::string_view name = "fake semaphore")
		: gfx_timeline_semaphore(device, name)
	{
	}
	void wait(uint64_t value) override { waited_for = value; }
	uint64_t get_value() override { return m_value; }

	uint64_t waited_for = 0;
	// The last value a command buffer signalled; the GPU side (m_value) follows only when the
	// test says so.
	uint64_t signalled = 0;
};

// A query set whose results the test sets (set_result); recording a slot only marks it written
// and remembers the call.
class fake_query : public gfx_query
{
public:
	struct recorded
	{
		gfx_command_buffer* cb;
		uint32_t slot;
		int what;  // 0 timestamp at the top, 1 at the bottom, 2 begin, 3 end
	};

	fake_query(uint32_t slots, float tick_period_ns = 1.0f, gfx_query_type type = gfx_query_timestamp,
		gfx_logical_device* device = nullptr, std::string_view name = "fake query")
		: gfx_query(device, name, type, slots)
	{
		set_tick_period(tick_period_ns);
	}

	void write_timestamp(gfx_command_buffer* cb, uint32_t slot, bool bottom) override
	{
		mark_written(slot);
		calls.push_back({cb, slot, bottom ? 1 : 0});
	}
	void begin_query(gfx_command_buffer* cb, uint32_t slot) override { calls.push_back({cb, slot, 2}); }
	void end_query(gfx_command_buffer* cb, uint32_t slot) override
	{
		mark_written(slot);
		calls.push_back({cb, slot, 3});
	}

	std::vector<recorded> calls;
};

// A command buffer keeping every encoded record as bytes (the barrier record's lists are copied
// aside) and its marker calls. submit() makes it executing and signals the submission,
// complete() makes it completed, as the GPU would.
class fake_command_buffer : public gfx_command_buffer
{
public:
	explicit fake_command_buffer(gfx_queue* queue, gfx_logical_device* device = nullptr,
		std::string_view name = "fake command buffer")
		: gfx_command_buffer(queue, device, name)
	{
	}

	void sync_state() override { ++syncs; }
	void submit() override
	{
		++submits;
		m_state.store(gfx_cb_executing);
		signal_submit();
	}
	void complete() { m_state.store(gfx_cb_completed); }
	std::unique_ptr<gfx_command_buffer_state> get_command_buffer_state() override
	{
		auto state = std::make_unique<gfx_command_buffer_state>();
		fill_command_buffer_state(state.get());
		return state;
	}
	void push_marker(std::string_view name) override { markers.push_back("push " + std::string(name)); }
	void pop_marker() override { markers.push_back("pop"); }
	// Begin-pass records call the pass hooks first, as a backend does, so that the recorded
	// descriptor carries the timestamps the device appended.
	void encode_command(const gfx_command& record, size_t size) override;
	// Ownership transfers and semaphore operations are kept in order in sync_ops; a signal
	// returns the semaphore's next value (1, 2, ...).
	void image_acquire(gfx_bindable_image* image, gfx_queue* from) override;
	void image_release(gfx_bindable_image* image, gfx_queue* to) override;
	void semaphore_wait(gfx_timeline_semaphore* semaphore, uint64_t value) override;
	uint64_t semaphore_signal(gfx_timeline_semaphore* semaphore) override;

	// The opcodes in the order encoded, how many records have one, and each record's bytes.
	std::vector<uint8_t> opcodes() const;
	size_t count_records(uint8_t op) const
	{
		size_t n = 0;
		for (const auto& r : records)
			n += r[0] == op;
		return n;
	}
	template <class R>
	R record(size_t i) const
	{
		R r{};
		std::memcpy(static_cast<void*>(&r), records[i].data(), sizeof(R));
		return r;
	}

	const gfx_graphics_pipeline_desc& pipeline_desc() const { return m_pipeline_desc; }
	// Test access to the tracked pass state.
	void set_pass(bool render, bool compute)
	{
		m_in_render_pass = render;
		m_in_compute_pass = compute;
	}
	void set_rendering_info(gfx_rendering_pipeline_info info) { m_rendering_pipeline_info = info; }
	std::vector<gfx_viewport>& viewports() { return m_viewports; }
	std::vector<gfx_rect>& scissors() { return m_scissors; }
	void set_scissor_enabled(bool on) { m_scissor_enabled = on; }

	// Updates the tracked state from a record, as a backend does: viewports, scissors, the
	// scissor switch, the bound shader and the end of a pass.
	void track(const gfx_command& record);

	std::vector<std::vector<uint8_t>> records;
	std::vector<gfx_barrier_data> barriers;
	std::vector<std::string> markers;
	int syncs = 0;

	struct sync_op
	{
		char kind;	// 'a' acquire, 'r' release, 'w' wait, 's' signal
		const void* object;	 // the image or the semaphore
		gfx_queue* queue;
		uint64_t value;

		bool operator==(const sync_op&) const = default;
	};
	std::vector<sync_op> sync_ops;
	int submits = 0;

	// Whole-image clears and dynamic-rendering passes, in the order asked for.
	void clear_image(gfx_bindable_image* image, float red, float green, float blue, float alpha) override
	{
		clears.push_back({image, {red, green, blue, alpha}});
	}
	void begin_rendering(const gfx_rendering_info& info, const char* name) override
	{
		renderings.push_back(info);
		gfx_command_buffer::begin_rendering(info, name);
	}
	struct image_clear
	{
		gfx_bindable_image* image;
		float color[4];
	};
	std::vector<image_clear> clears;
	std::vector<gfx_rendering_info> renderings;

private:
	void run_pass_hooks(std::vector<uint8_t>& bytes);
};

// A framebuffer with a settable rectangle.
class fake_framebuffer : public gfx_framebuffer
{
public:
	fake_framebuffer(gfx_logical_device* device, std::string_view name, gfx_rect r)
		: gfx_framebuffer(device, name), rect(r)
	{
	}
	gfx_rect get_rect() const override { return rect; }
	gfx_framebuffer_attachment* get_texture_object_for_color_layer(int) const override { return nullptr; }
	gfx_framebuffer_attachment* get_texture_object_for_depth_stencil() const override { return nullptr; }
	gfx_framebuffer_attachment* get_unresolved_object_for_color_layer(int) const override { return nullptr; }
	void* get_shared_data() override { return nullptr; }

	gfx_rect rect;
};

// Records each transfer command as one line of text.
class fake_transfer_encoder : public gfx_transfer_encoder
{
public:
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

	std::vector<std::string> records;
	// The regions of the image copies, blits and readbacks, in order.
	std::vector<std::vector<gfx_image_copy>> image_copies;
	std::vector<std::vector<gfx_image_blit>> blits;
	std::vector<std::vector<gfx_buffer_image_copy>> readbacks;
};

// A coordinator with a root pipe and, when the device has a transfer queue, a transfer pipe.
// Pipe work is submitted by flush() and completes when the test calls complete().
class fake_transfer_coordinator : public gfx_transfer_coordinator
{
public:
	explicit fake_transfer_coordinator(gfx_logical_device* device = nullptr, bool has_transfer_queue = false)
		: gfx_transfer_coordinator(device), m_has_transfer_queue(has_transfer_queue)
	{
	}

	gfx_object_handle<gfx_transfer_buffer> create_transfer_buffer(gfx_buffer_usage usage,
		gfx_transfer_buffer_mode mode, uint64_t size, std::string_view name) override;
	void encode_transfers(gfx_transfer_execution execution, std::function<void(gfx_transfer_encoder*)>&& fn) override;
	void encode_transfers(gfx_command_buffer* cb, std::function<void(gfx_transfer_encoder*)>&& fn) override;
	void flush() override;
	void flush_sync_pipe() override;
	bool has_work() override { return !root_pipe.empty() || !transfer_pipe.empty(); }

	// Signals and destroys every submitted encoder.
	void complete();

	bool m_has_transfer_queue;
	std::vector<std::unique_ptr<fake_transfer_encoder>> root_pipe, transfer_pipe, submitted;
	int flushes = 0;
	// What each encoder of a command buffer recorded (those encoders end with the submission).
	std::vector<std::vector<std::string>> command_buffer_records;
	std::vector<std::vector<std::vector<gfx_image_blit>>> command_buffer_blits;
};

// A static buffer over a byte vector; end_specify signals at once (the GPU is always ready).
class fake_buffer_static : public gfx_buffer_static
{
public:
	fake_buffer_static(gfx_logical_device* device, std::string_view name, gfx_buffer_usage usage, uint64_t size,
		gfx_memory_pool pool, gfx_allocation_behavior behavior);

	gfx_memory_ref fetch_ref() override;
	void end_specify() override;
	void provide_storage() override { ++storage_calls; }

	std::vector<uint8_t> bytes;
	gfx_memory_pool pool;
	gfx_allocation_behavior behavior;
	int specifies = 0;
	int storage_calls = 0;

protected:
	void* begin_specify_internal() override;
};

// A streaming allocator over host memory. allocate_buffer records each size asked and fails
// above max_chunk; alignment and the sort class of new chunks are settable; syncs are recorded.
class fake_buffer_allocator : public gfx_buffer_allocator
{
public:
	fake_buffer_allocator(gfx_logical_device* device, gfx_buffer_usage usage)
		: gfx_buffer_allocator(device, usage, 0)
	{
	}
	~fake_buffer_allocator() override;

	buffer_allocation* allocate_buffer(uint64_t size) override;
	void free_buffer(buffer_allocation* chunk) override;
	void activate_buffer(buffer_allocation*) override { ++activations; }
	void commit_buffer(buffer_allocation*) override { ++commits; }
	std::pair<void*, gfx_memory_ref> prepare_allocation(buffer_allocation* chunk, uint64_t offset, uint64_t size) override
	{
		return {chunk->m_host_base + offset, gfx_memory_ref{chunk->m_buffer, size, offset, chunk->m_device_address}};
	}
	void sync_allocation(const gfx_memory_ref& ref, uint64_t size) override { syncs.push_back({ref, size}); }
	buffer_allocation* find_allocation_for_memory(const gfx_memory_ref& ref) const override
	{
		return m_current && m_current->m_buffer == ref.buffer ? m_current : nullptr;
	}
	bool is_last_allocation(const buffer_allocation* chunk, const gfx_memory_ref& ref) const override
	{
		return ref.offset + ref.size == chunk->m_used;
	}

	uint64_t max_chunk = ~uint64_t(0);
	int sort_class = 1;
	std::vector<uint64_t> tries;
	std::vector<uint64_t> freed;  // capacities of released chunks
	std::vector<std::pair<gfx_memory_ref, uint64_t>> syncs;
	int activations = 0;
	int commits = 0;
};

// An update template that records its writes and answers reuse with `reuse`.
class fake_update_template : public gfx_descriptor_set_update_template
{
public:
	using gfx_descriptor_set_update_template::gfx_descriptor_set_update_template;

	bool can_reuse_descriptor_set(gfx_descriptor_set*, const void*) override
	{
		++reuse_questions;
		return reuse;
	}
	// Also keeps a copy of the data block, up to the end of its last binding, and the range each
	// buffer binding held then (in binding order), since the caller's record and streaming buffer
	// are usually gone after the call.
	void write_descriptor_set(gfx_descriptor_set* set, const void* data) override;

	bool reuse = true;
	int reuse_questions = 0;
	std::vector<std::pair<gfx_descriptor_set*, const void*>> writes;
	std::vector<std::vector<uint8_t>> blocks;
	std::vector<std::vector<gfx_memory_ref>> buffer_refs;
	// The storage images of every write (binding order, slot order), kept alive for inspection.
	std::vector<std::vector<gfx_object_handle<gfx_bindable_image>>> storage_images;
};

class fake_shader_module;
class fake_storage_provider;

// The whole device with settable answers: capabilities (the gfx_device_capabilities fields and
// report), queues present or not, formats, memory diagnostics. It counts flushes of its
// asynchronous work and is idle once `outstanding` reaches 0.
class fake_device : public gfx_logical_device
{
public:
	explicit fake_device(bool async_compute_queue = false, bool transfer_queue = false,
		gfx_physical_device* physical = nullptr, gfx_diagnostic diagnostics = gfx_diagnostic_none);
	~fake_device() override;

	// gfx_logical_device
	std::string get_name() const override { return "Fake device"; }
	std::string get_api_name() const override { return "Fake"; }
	void flush_async_work() override
	{
		++flushes;
		if (outstanding > 0)
			--outstanding;
	}
	bool is_idle() const override { return outstanding == 0; }
	void wait_idle() override { ++idle_waits; }
	void dump_memory_stats() override { ++memory_dumps; }
	gfx_render_surface_format get_preferred_depth_format() override { return gfx_render_surface_format::depth32f; }
	gfx_render_surface_format get_preferred_depth_stencil_format() override
	{
		return gfx_render_surface_format::depth32f_stencil8;
	}
	gfx_render_surface_format get_preferred_color_format() override { return gfx_render_surface_format::rgba8; }
	std::vector<gfx_queue*> get_all_queues() override;
	// Makes the transfer coordinator.
	void come_to_life() override;

	// capabilities and diagnostics
	uint64_t get_alignment_for_buffer_usage(gfx_buffer_usage) const override { return 256; }
	std::string get_vendor() const override { return "Fakeworks"; }
	std::string get_renderer() const override { return "Fake Renderer 1"; }
	std::string get_version() const override { return "1.0.0"; }
	void parse_device_capabilities() override { m_keep_shader_cache = true; }
	gfx_capability_report generate_capability_report() override { return report; }
	gfx_memory_diagnostics calculate_memory_diagnostics() const override { return memory; }

	// factories
	gfx_object_handle<gfx_depth_probe> create_depth_probe(unsigned slots, gfx_render_surface_format format) override;
	gfx_object_handle<gfx_event> create_event(std::string_view name) override;
	const gfx_texture_format_info& get_texture_format_info(gfx_render_surface_format format) const override
	{
		return formats.get_texture_format_info(format);
	}
	gfx_object_handle<gfx_buffer_static> create_buffer(uint64_t size, gfx_buffer_usage usage, gfx_memory_pool pool,
		std::string_view name, gfx_allocation_behavior behavior) override;
	gfx_object_handle<gfx_readback_buffer> create_readback_buffer(uint64_t size, gfx_buffer_usage usage,
		std::string_view name) override;
	// Records the request; there are no streaming allocators yet.
	gfx_buffer_allocator* get_host_buffer_allocator(gfx_buffer_usage usage) override;
	gfx_buffer_allocator* get_device_buffer_allocator(gfx_buffer_usage usage) override;
	gfx_object_handle<gfx_query> create_query(std::string_view name, gfx_query_type type, uint32_t slots) override;
	gfx_object_handle<gfx_command_buffer> create_command_buffer(uint32_t type, std::string_view name) override;
	void push_command_buffer(gfx_command_buffer* cb) override;
	void pop_command_buffer() override;
	gfx_command_buffer* get_active_command_buffer() override;
	gfx_object_handle<gfx_timeline_semaphore> create_timeline_semaphore(std::string_view name) override;
	gfx_object_handle<gfx_descriptor_set_static> create_descriptor_set(gfx_descriptor_set_layout* layout,
		uint32_t set) override;
	gfx_object_handle<gfx_descriptor_set_layout> create_descriptor_set_layout(gfx_shader_module* module,
		const gfx_descriptor_set_layout_desc& desc) override;
	// Makes fake_update_template objects.
	gfx_object_handle<gfx_descriptor_set_update_template> create_descriptor_set_update_template(
		gfx_descriptor_set_layout* layout, const gfx_descriptor_set_update_template_desc& desc) override;
	void set_immediate_attribute(int count, int index, float x, float y, float z, float w) override
	{
		immediate_calls.push_back({float(count), float(index), x, y, z, w});
	}
	// Ends the frame for every thread's streaming allocators too, as a backend does.
	void mark_end_of_frame() override;
	std::string get_shader_cache_fingerprint() const override { return shader_cache_fingerprint; }

	std::string shader_cache_fingerprint = "fakegpu-1";
	// A fake_texture; the storage provider is not used.
	gfx_object_handle<gfx_texture> create_texture_with_desc(const gfx_texture_desc& desc,
		const gfx_sampler_desc& sampler_desc, const std::string_view& name, gfx_storage_provider* provider,
		bool flag) override;
	// Asks the sampler cache first; counts the samplers it had to make.
	gfx_object_handle<gfx_sampler> create_sampler(const gfx_sampler_desc& desc) override;
	gfx_object_handle<gfx_render_pass> create_render_pass(const gfx_render_pass_desc& desc,
		std::string_view name) override;
	// A fake_desc_framebuffer, added to the provider when one is given; every request is listed.
	gfx_object_handle<gfx_framebuffer> create_framebuffer(const gfx_framebuffer_desc& desc,
		gfx_storage_provider* provider, std::string_view name) override;
	// fake_framebuffer_attachment objects; the sampler description is not used.
	gfx_object_handle<gfx_framebuffer_attachment> create_framebuffer_attachment(const gfx_texture_desc& desc,
		std::string_view name) override;
	gfx_object_handle<gfx_framebuffer_attachment> create_framebuffer_attachment(const gfx_texture_desc& desc,
		const gfx_sampler_desc& sampler_desc, std::string_view name) override;
	// Storage: requirements come from the settable alignments and memory-type bits (a texture's
	// size is its byte size, a buffer's its size); every provider made is listed.
	gfx_object_handle<gfx_storage_provider> create_storage_provider() override;
	gfx_object_handle<gfx_aliasing_storage_view> create_aliasing_storage_with_desc(
		const gfx_aliasing_storage_view_desc& desc, gfx_storage_provider* provider, std::string_view name) override;
	gfx_memory_requirements calculate_texture_requirements(const gfx_texture_desc& desc) override;
	gfx_memory_requirements calculate_buffer_requirements(uint64_t size, gfx_buffer_usage usage) override;
	uint64_t get_image_buffer_alignment() override { return granularity; }
	uint64_t max_allocation_size = 0;
	uint64_t granularity = 1;
	uint64_t texture_alignment = 1;
	uint64_t buffer_alignment = 1;
	uint32_t texture_type_bits = 0xFF;
	uint32_t buffer_type_bits = 0xFF;
	bool providers_hold_textures = false;  // copied into each new provider
	std::vector<gfx_object_handle<fake_storage_provider>> providers;

	// Pipeline layouts come from the shader modules.
	gfx_object_handle<gfx_descriptor_set_pipeline_layout> create_pipeline_layout(const gfx_pipeline_layout_desc*) override
	{
		return {};
	}
	// fake_shader_module objects reading their mapping from the embedded resources, which make
	// stand-in shaders. Every module made is listed (not owned: its creator holds the reference).
	gfx_object_handle<gfx_shader_module> create_shader_module(const gfx_shader_module_desc& desc,
		gfx_shader_module::draw_failure_hook on_draw_failure) override;
	std::vector<fake_shader_module*> modules_made;
	// No window backend: no windows.
	gfx_object_handle<gfx_window> create_window(int, int, int, int, int, int, int, int, gfx_window_style, gfx_window*,
		const std::string&) override
	{
		return {};
	}

	struct framebuffer_request
	{
		gfx_framebuffer_desc desc;
		std::string name;
		gfx_object_handle<gfx_storage_provider> provider;  // null when none was given
	};
	std::vector<framebuffer_request> framebuffers_made;

	gfx_queue* async_compute_queue() const { return m_async_compute_queue; }
	gfx_queue* transfer_queue() const { return m_transfer_queue; }
	fake_transfer_coordinator* coordinator() const { return m_coordinator.get(); }

	fake_texture_formats formats;
	gfx_capability_report report;
	gfx_memory_diagnostics memory;
	struct allocator_request
	{
		bool host;
		gfx_buffer_usage usage;
	};
	std::vector<allocator_request> allocator_requests;
	std::vector<fake_buffer_static*> buffers_made;  // not owned; for looking at what was created
	std::vector<fake_command_buffer*> command_buffers_made;  // not owned; created through the factory
	int flushes = 0;
	int outstanding = 0;
	int idle_waits = 0;
	int memory_dumps = 0;
	int samplers_made = 0;
	gfx_sampler_cache sampler_cache;

private:
	std::unique_ptr<gfx_queue> m_queues[3];
	std::unique_ptr<fake_transfer_coordinator> m_coordinator;
	std::mutex m_stacks_mutex;
	std::map<std::thread::id, std::vector<gfx_command_buffer*>> m_stacks;

public:
	std::vector<std::vector<float>> immediate_calls;
	int templates_made = 0;
	// Not 0: the alignment of streaming allocators made from now on (else the device's).
	uint64_t streaming_alignment = 0;
	// The calling thread's allocators, host-visible ([0]) and device-local ([1]).
	std::vector<fake_buffer_allocator*> streaming_allocators(bool host);

private:
	gfx_buffer_allocator* find_allocator(bool host, gfx_buffer_usage usage);
	std::map<std::thread::id, std::vector<gfx_object_handle<fake_buffer_allocator>>> m_allocators[2];
};

// A backend start-up entry for GFX_set_backend_init: counts its calls, initialises `device` (when
// set) and makes it the calling thread's device, and returns `report`.
struct fake_backend
{
	static gfx_capability_report report;
	static gfx_logical_device* device;
	static int init_calls;

	static gfx_capability_report init();
};

// A shader module whose backend only records: every build_pipelines request is kept and its
// continuation is held until the test finishes it; each built description counts as a pipeline.
class fake_shader_module : public gfx_shader_module
{
public:
	// A module with no files.
	fake_shader_module(gfx_logical_device* device, std::string_view name) : gfx_shader_module(device, name) {}
	fake_shader_module(gfx_logical_device* device, const gfx_shader_module_desc& desc,
		std::string directory = get_shader_directory())
		: gfx_shader_module(device, desc, std::move(directory), nullptr)
	{
	}
	// The mapping file read from the given bytes.
	fake_shader_module(gfx_logical_device* device, const gfx_shader_module_desc& desc,
		const std::vector<uint8_t>& mapping, std::string directory = get_shader_directory())
		: gfx_shader_module(device, desc, std::move(directory), nullptr, &mapping)
	{
	}
	~fake_shader_module() override;

	struct build_request
	{
		std::vector<gfx_graphics_pipeline_desc> pipelines;
		std::vector<gfx_rendering_pipeline_info> rendering_infos;
		UTL_continuation done;
		gfx_shader_specialization_info specialization;
		const void* owner = nullptr;
	};

	// A stand-in shader per specialisation, so that recordings tell the variants apart. Its
	// richest format is the first variant's of its mapping (none for a module without files).
	class fake_shader : public gfx_shader
	{
	public:
		fake_shader(gfx_shader_module* module, std::vector<uint32_t> v, bool points = false,
			gfx_vertex_format format = {})
			: gfx_shader(module), values(std::move(v)), points(points), format(format)
		{
		}
		gfx_vertex_format get_most_expensive_format() override { return format; }
		std::vector<uint32_t> values;
		bool points;
		gfx_vertex_format format;
	};

	void build_pipelines(gfx_shader_pipeline_desc& request, UTL_continuation&& done) override;
	// Keeps the specialisation (compute_specializations) and calls the continuation at once.
	void build_compute_pipelines(const void* tag, const gfx_shader_specialization_info& info,
		UTL_continuation&& done) override;
	// Keeps the specialisation asked for (shader_lookups); a fake_shader of those values (null only
	// when a test clears make_shaders).
	gfx_shader* get_shader(const gfx_shader_specialization_info& info, gfx_render_pass*) override;
	uint32_t get_pipeline_count(const void*) override { return pipelines_built; }
	void recreate_shaders() override
	{
		++recreations;
		gfx_shader_module::recreate_shaders();
	}
	void write_shader_cache(const std::string& folder) override { cache_writes.push_back(folder); }

	// Runs the continuations of every held request.
	void finish_builds();

	using gfx_shader_module::build_pipelines;

	std::vector<build_request> requests;
	std::vector<const void*> compute_tags;
	std::vector<gfx_shader_specialization_info> compute_specializations;
	std::vector<gfx_shader_specialization_info> shader_lookups;
	bool make_shaders = true;
	std::map<std::pair<std::vector<uint32_t>, bool>, std::unique_ptr<fake_shader>> shaders;
	uint32_t pipelines_built = 0;
	int recreations = 0;
	std::vector<std::string> cache_writes;
};

// An attachment with a chosen description; its views are fake_texture_view objects.
class fake_framebuffer_attachment : public gfx_framebuffer_attachment
{
public:
	fake_framebuffer_attachment(gfx_logical_device* device, std::string_view name, const gfx_texture_desc& desc)
		: gfx_framebuffer_attachment(device, name, desc, gfx_sampler_desc{}, gfx_memory_region_device)
	{
	}
	bool has_storage() const override { return m_image != nullptr; }
	gfx_object_handle<gfx_texture_view> create_texture_view(gfx_render_surface_format format,
		gfx_channel_mapping mapping, uint32_t base_mip, uint32_t mip_count, uint32_t base_layer,
		uint32_t layer_count, bool array, gfx_texture_usage usage) override
	{
		return gfx_object_handle<gfx_texture_view>::adopt(new fake_texture_view(m_device, this, format, mapping,
			base_mip, mip_count, base_layer, layer_count, array, usage));
	}
	void* get_shared_data() override { return nullptr; }
	using gfx_framebuffer_attachment::create_texture_view;
};

// A framebuffer over chosen attachments (not owned); its rectangle is computed from them.
class fake_attachment_framebuffer : public gfx_framebuffer
{
public:
	explicit fake_attachment_framebuffer(gfx_logical_device* device = nullptr, std::string_view name = "fake fbo")
		: gfx_framebuffer(device, name)
	{
	}
	gfx_framebuffer_attachment* get_texture_object_for_color_layer(int layer) const override { return color[layer]; }
	gfx_framebuffer_attachment* get_texture_object_for_depth_stencil() const override { return depth; }
	gfx_framebuffer_attachment* get_unresolved_object_for_color_layer(int layer) const override
	{
		return unresolved[layer];
	}
	void* get_shared_data() override { return nullptr; }

	gfx_framebuffer_attachment* color[gfx_max_color_attachments] = {};
	gfx_framebuffer_attachment* unresolved[gfx_max_color_attachments] = {};
	gfx_framebuffer_attachment* depth = nullptr;
};

// A framebuffer owning what its description names or describes: fake attachments for the
// described slots.
class fake_desc_framebuffer : public gfx_framebuffer
{
public:
	fake_desc_framebuffer(gfx_logical_device* device, std::string_view name, const gfx_framebuffer_desc& desc);
	gfx_framebuffer_attachment* get_texture_object_for_color_layer(int layer) const override
	{
		return slots[layer].get();
	}
	gfx_framebuffer_attachment* get_texture_object_for_depth_stencil() const override
	{
		return slots[gfx_framebuffer_desc::k_depth_slot].get();
	}
	gfx_framebuffer_attachment* get_unresolved_object_for_color_layer(int) const override { return nullptr; }
	void* get_shared_data() override { return nullptr; }

	gfx_object_handle<gfx_framebuffer_attachment> slots[gfx_framebuffer_desc::k_slot_count];
};

// Commits as a backend does: every aliasing view is placed with the device's requirements and
// maximum allocation size, one recorded block per allocation; textures get an image. With
// hold_blocks a block stays unfinished until the test resets its group; with hold_textures the
// textures wait for grant_storage().
class fake_storage_provider : public gfx_storage_provider
{
public:
	struct block
	{
		std::vector<gfx_aliasing_storage_view::placed_object> objects;
		unsigned memory_type_bits;
		uint64_t alignment;
		uint64_t size;
		UTL_counted_handle<UTL_continuation_group> group;
	};

	explicit fake_storage_provider(fake_device* device);
	void commit() override;
	void commit_now_or_fail() override { commit(); }
	void grant_storage();

	fake_device* m_fake_device;
	bool hold_blocks = false;
	bool hold_textures = false;
	int commits = 0;
	std::vector<block> blocks;
	std::vector<gfx_object_handle<gfx_texture>> waiting_textures;
};

// A fake device whose textures made with a provider are added to it, to get memory at its commit.
class fake_storage_device : public fake_device
{
public:
	using fake_device::fake_device;

	gfx_object_handle<gfx_texture> create_texture_with_desc(const gfx_texture_desc& desc,
		const gfx_sampler_desc& sampler_desc, const std::string_view& name, gfx_storage_provider* provider,
		bool flag) override;
};

// A managed buffer whose copies are recorded and finished by the test. A requested copy holds a
// reference to the buffer, as a backend's does, until finish_transfer.
class fake_managed_buffer : public gfx_managed_buffer
{
public:
	struct transfer
	{
		bool to_device;
		gfx_memory_ref ref;	 // the contents handed to the copy
	};

	fake_managed_buffer(gfx_logical_device* device, gfx_managed_buffer_controller* controller, uint64_t size,
		std::string_view name = "fake managed buffer");

	void end_specify() override { signal(); }
	void provide_storage() override {}

	// Finishes the oldest running copy: the buffer gets new memory (device_buffer or host_buffer)
	// and its new residency, then the copy lets go of the buffer, which may delete it.
	void finish_transfer();
	bool in_transfer() const { return !m_running.empty(); }

	std::vector<transfer> transfers;  // every copy asked for, oldest first
	std::vector<gfx_object_handle<gfx_usage_probe>> probes;	 // from update_memory
	uint64_t device_buffer = 2;
	uint64_t host_buffer = 1;

protected:
	void* begin_specify_internal() override;
	void transfer_to_device(const gfx_memory_ref& ref) override;
	void transfer_to_host(const gfx_memory_ref& ref) override;

private:
	std::vector<uint8_t> m_bytes;
	std::vector<std::pair<bool, gfx_object_handle<fake_managed_buffer>>> m_running;
};

// A memory backend whose figures the test sets. Pending requests are a count; each attempt
// serves the oldest one while serve holds and fails otherwise. Pressure notifications, attempts
// and pool calls are recorded. Not for concurrent use: tests run the handler on their own thread.
class fake_memory_backend : public gfx_memory_controller_backend_generic
{
public:
	uint64_t get_allocated_memory() override { return allocated; }
	uint64_t get_memory_budget() override { return budget; }
	uint64_t get_total_device_memory() override { return total; }
	void clear_memory_pool(gfx_memory_pool pool) override;
	void destroy_memory_pool(gfx_memory_pool pool) override;
	void receive_memory_pressure_notification(gfx_memory_pressure pressure) override;
	bool has_pending_requests() override { return pending > 0; }
	bool handle_one_pending_allocation(UTL_continuable* continuable) override;
	bool can_make_forward_progress() const override { return progress; }

	// Adds n requests and launches the handler, as a backend does when it queues one.
	void add_requests(int n);

	uint64_t budget = 0;
	uint64_t allocated = 0;
	uint64_t total = 0;
	int pending = 0;
	bool serve = true;
	bool progress = true;
	int attempts = 0;
	int served = 0;
	std::vector<gfx_memory_pressure> notifications;
	std::vector<gfx_memory_pool> cleared_pools;
	std::vector<gfx_memory_pool> destroyed_pools;
};

// An OS window that only records: every request is kept in `calls` as a line of text, a new
// position is what get_position reports next (as a window manager that grants every request),
// and focus and the colour attachment are set by the test.
class fake_window : public gfx_window
{
public:
	fake_window(gfx_logical_device* device, int x, int y, int width, int height, int min_width, int min_height,
		int max_width, int max_height, gfx_window_style style, gfx_window* parent, std::string title)
		: gfx_window(device, min_width, min_height, max_width, max_height, style), position{x, y, x + width,
																					   y + height},
		  parent(parent), title(std::move(title))
	{
	}

	void set_delegate(GFX_window_delegate* delegate) override
	{
		gfx_window::set_delegate(delegate);
		calls.push_back(delegate ? "delegate" : "delegate null");
	}
	void set_style(gfx_window_style style) override;
	void set_vsync(int interval) override { calls.push_back("vsync " + std::to_string(interval)); }
	void set_position(const int* bounds) override;
	void set_size(int width, int height) override;
	void set_resizing_limits(int a, int b, int c, int d) override;
	void set_aspect_ratio(float ratio) override { calls.push_back("aspect " + std::to_string(ratio)); }
	void move_mouse(int x, int y) override;
	void get_position(int* bounds) override { std::memcpy(bounds, position, sizeof(position)); }
	gfx_framebuffer_attachment* get_color_attachment() override { return color; }
	bool is_focused() override { return focused; }
	void* __get_native_handle() override { return nullptr; }
	void* __get_native_view_handle() override { return nullptr; }

	// The calls whose text starts with prefix, in order.
	std::vector<std::string> calls_starting(const std::string& prefix) const;

	int position[4];
	gfx_window* parent;
	std::string title;
	bool focused = false;
	gfx_framebuffer_attachment* color = nullptr; // not owned
	std::vector<std::string> calls;
	// Runs after a style change is recorded, as the platform's reaction to it.
	std::function<void(fake_window&)> on_set_style;
};

// A fake device that makes fake windows (none while fail_windows is set) and records which
// windows it was asked to prepare for.
class fake_window_device : public fake_storage_device
{
public:
	using fake_storage_device::fake_storage_device;

	gfx_object_handle<gfx_window> create_window(int x, int y, int width, int height, int min_width, int min_height,
		int max_width, int max_height, gfx_window_style style, gfx_window* parent, const std::string& title) override;
	void prep_for_window(gfx_window* window) override { prepared.push_back(window); }

	bool fail_windows = false;
	bool focus_new_windows = false; // new windows report focus at once
	std::vector<gfx_window*> prepared;
};

} // namespace skv_test
