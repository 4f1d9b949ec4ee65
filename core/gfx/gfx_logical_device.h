#pragma once
// The graphics device as the rest of the program sees it: factory of every graphics resource,
// holder of the capabilities, queues and transfer coordinator, frame counter and frame
// callbacks. Abstract: the backend implements the factories. Every thread that records
// graphics work has a current device.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/gfx/gfx_async_compute.h"
#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_capabilities.h"
#include "core/gfx/gfx_command.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_descriptor_set.h"
#include "core/gfx/gfx_frame_capture.h"
#include "core/gfx/gfx_frame_timing.h"
#include "core/gfx/gfx_image_capture.h"
#include "core/gfx/gfx_framebuffer.h"
#include "core/gfx/gfx_perf_report.h"
#include "core/gfx/gfx_query.h"
#include "core/gfx/gfx_render_pass.h"
#include "core/gfx/gfx_sampler.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/gfx/gfx_storage.h"
#include "core/gfx/gfx_sync.h"
#include "core/gfx/gfx_texture_format.h"
#include "core/gfx/gfx_window.h"
#include "core/gfx/gfx_vertex_format.h"
#include "core/thread/UTL_continuation.h"

class gfx_memory_controller;
class gfx_managed_buffer_controller;
class gfx_physical_device;
class gfx_queue;
class gfx_transfer_coordinator;
class gfx_window;
struct gfx_framebuffer_desc;

typedef uint32_t gfx_backend;

enum gfx_index_type : uint32_t
{
	gfx_index_32 = 0,
	gfx_index_16 = 1,
};

class gfx_logical_device : public gfx_descriptor_set_factory,
						   public gfx_depth_probe_factory,
						   public gfx_render_pass_factory,
						   public gfx_framebuffer_factory,
						   public gfx_image_capture_factory,
						   public gfx_event_factory,
						   public gfx_texture_factory,
						   public gfx_sampler_factory,
						   public gfx_buffer_factory,
						   public gfx_storage_factory,
						   public gfx_pipeline_factory,
						   public gfx_shader_module_factory,
						   public gfx_window_factory,
						   public gfx_query_factory,
						   public gfx_command_buffer_factory,
						   public gfx_timeline_semaphore_factory,
						   public gfx_device_capabilities,
						   public gfx_device_diagnostics,
						   public gfx_perf_report_factory,
						   public gfx_async_compute_executor,
						   public gfx_frame_capture_factory
{
public:
	// Prints "Picking device: <name>" when a physical device is given.
	gfx_logical_device(gfx_physical_device* physical = nullptr, gfx_backend backend = 0,
		gfx_diagnostic diagnostics = gfx_diagnostic_none);
	~gfx_logical_device() override;
	gfx_logical_device(const gfx_logical_device&) = delete;
	gfx_logical_device& operator=(const gfx_logical_device&) = delete;

	// The device bound to the calling thread; null when it has none.
	static gfx_logical_device* get_tls_device();
	// Binds a device to the calling thread (null unbinds).
	static void set_tls_device(gfx_logical_device* device);
	// First call in the process: this becomes the root device and the caller's current device.
	void initialize();
	static void initialize_window();
	static gfx_logical_device* get_root_device();
	// Tests: puts another root device in place (null for none) and returns the one before.
	static gfx_logical_device* exchange_root_device_for_tests(gfx_logical_device* device);
	// Tests: the next initialize() is the first again.
	static void reset_initialize_for_tests();

	virtual void prepare_shutdown() {}
	virtual void prep_for_window(gfx_window*) {}
	virtual std::string get_name() const = 0;
	virtual std::string get_api_name() const = 0;
	// Submits the asynchronous work collected so far (transfers, deferred deletions).
	virtual void flush_async_work() = 0;
	// True when no asynchronous work is outstanding.
	virtual bool is_idle() const = 0;
	virtual void wait_idle() = 0;
	virtual void set_immediate_attribute(int, int, float, float, float, float) {}
	// Makes the device current on this thread and asks for the thread's streaming allocators.
	virtual void enter_thread();
	virtual void exit_thread();
	virtual void mark_start_of_frame(gfx_frame_capture* capture);
	virtual void mark_end_of_frame();
	virtual void prep_first_frame() { mark_start_of_frame(nullptr); }
	virtual void set_memory_controller(gfx_memory_controller* controller) { m_memory_controller = controller; }
	virtual gfx_memory_controller* get_memory_controller() { return m_memory_controller; }
	virtual void dump_memory_stats() = 0;
	// A generic image capture for this device.
	gfx_object_handle<gfx_image_capture> create_image_capture(const gfx_image_capture_desc& desc,
		unsigned buffer_count, std::string_view name, gfx_storage_provider* provider) override;
	// A generic capture for this device.
	gfx_object_handle<gfx_frame_capture> create_frame_capture(gfx_frame_capture_desc desc) override;
	virtual gfx_render_surface_format get_preferred_depth_format() = 0;
	virtual gfx_render_surface_format get_preferred_depth_stencil_format() = 0;
	virtual gfx_render_surface_format get_preferred_color_format() = 0;
	// Images shared with the OpenGL bridge are plain images to everything else.
	virtual gfx_render_surface_format get_non_bridged_format(gfx_render_surface_format format) const;
	virtual std::vector<gfx_queue*> get_all_queues() = 0;
	virtual void come_to_life() = 0;

	bool enable_async_compute() const;

	uint64_t get_frame() const { return m_frame.load(); }
	// Runs c once frame has been reached: at once when it has, else at a frame end.
	void add_frame_callback(uint64_t frame, UTL_continuation&& c);
	void fire_frame_callouts(uint64_t frame);

	gfx_object_handle<gfx_buffer_static> create_constant_buffer_static(uint64_t size, std::string_view name,
		gfx_memory_pool pool, gfx_allocation_behavior behavior, gfx_buffer_usage usage);
	gfx_object_handle<gfx_buffer_static> create_vertex_buffer_static(gfx_vertex_format format, uint64_t count,
		std::string_view name, gfx_memory_pool pool, gfx_allocation_behavior behavior, gfx_buffer_usage usage);
	gfx_object_handle<gfx_buffer_static> create_vertex_buffer_static(uint64_t size, std::string_view name,
		gfx_memory_pool pool, gfx_allocation_behavior behavior, gfx_buffer_usage usage);
	gfx_object_handle<gfx_buffer_static> create_index_buffer_static(gfx_index_type type, uint64_t count,
		std::string_view name, gfx_memory_pool pool, gfx_allocation_behavior behavior, gfx_buffer_usage usage);
	gfx_object_handle<gfx_buffer_static> create_index_buffer_static(uint64_t count, std::string_view name,
		gfx_memory_pool pool, gfx_allocation_behavior behavior, gfx_buffer_usage usage);
	gfx_object_handle<gfx_buffer_static> create_storage_buffer(uint64_t size, std::string_view name,
		gfx_memory_pool pool, gfx_allocation_behavior behavior, gfx_buffer_usage usage);
	gfx_object_handle<gfx_buffer_static> create_indirect_buffer(uint64_t count, std::string_view name,
		gfx_memory_pool pool, gfx_allocation_behavior behavior, gfx_buffer_usage usage);
	gfx_object_handle<gfx_buffer_static> create_indexed_indirect_buffer(uint64_t count, std::string_view name,
		gfx_memory_pool pool, gfx_allocation_behavior behavior, gfx_buffer_usage usage);

	// Shared 32-bit index buffers, grown when needed; an empty handle while none is needed.
	gfx_object_handle<gfx_buffer_static> get_quads_index_buffer(uint64_t quads);
	gfx_object_handle<gfx_buffer_static> get_trifan_index_buffer(uint64_t triangles);
	gfx_object_handle<gfx_buffer_static> get_stupid_direct_index_buffer(uint64_t triangles);

	// Pass hooks of the command buffers: a pass on the root queue reserves timestamp slots in the
	// frame's query set and gets them appended to its descriptor.
	void command_buffer_will_begin_render_pass(gfx_command_buffer* cb, std::string_view name,
		gfx_render_pass_begin_desc& desc);
	void command_buffer_will_begin_rendering(gfx_command_buffer* cb, std::string_view name, gfx_rendering_info& info);
	void command_buffer_will_begin_compute_pass(gfx_command_buffer* cb, std::string_view name,
		gfx_compute_pass_begin_desc& desc);
	// Reads one ring entry's timestamps into the busy time and frees its slots; false while some
	// result has not come back from the GPU.
	bool resolve_frame_query(const frame_query_data& entry);
	// Frees the oldest pending ring entry once its results are in.
	void resolve_frame_query();

	// Once, after start-up decided the device may run: capabilities, the backend's come_to_life,
	// the timing queries and the async compute queues.
	void come_to_life_once();
	bool has_come_to_life() const { return m_has_come_to_life; }

	gfx_frame_capture* get_frame_capture() const { return m_frame_capture.get(); }
	gfx_queue* get_root_queue() const { return m_root_queue; }
	gfx_queue* get_async_compute_queue() const { return m_async_compute_queue; }
	gfx_queue* get_transfer_queue() const { return m_transfer_queue; }
	const frame_query_data& get_frame_query(uint32_t index) const { return m_frame_queries[index % 3]; }
	uint32_t get_frame_query_write_index() const { return m_query_write_index; }
	uint32_t get_frame_query_read_index() const { return m_query_read_index; }
	gfx_transfer_coordinator* get_transfer_coordinator() const { return m_transfer_coordinator; }
	gfx_physical_device* get_physical_device() const { return m_physical_device; }
	gfx_backend get_backend() const { return m_backend; }

protected:
	enum shared_index_buffer
	{
		shared_quads,
		shared_trifan,
		shared_direct,
	};
	gfx_object_handle<gfx_buffer_static> shared_index_buffer_for(shared_index_buffer which, uint64_t needed);

	bool m_has_come_to_life = false;
	gfx_queue* m_root_queue = nullptr;
	gfx_queue* m_async_compute_queue = nullptr;
	gfx_queue* m_transfer_queue = nullptr;
	gfx_transfer_coordinator* m_transfer_coordinator = nullptr;
	gfx_object_handle<gfx_frame_capture> m_frame_capture;
	std::atomic<uint64_t> m_frame{0};
	gfx_physical_device* m_physical_device;
	gfx_backend m_backend;
	std::atomic<int32_t> m_frame_callback_lock{0};
	std::vector<std::pair<uint64_t, UTL_continuable*>> m_frame_callbacks;
	gfx_object_handle<gfx_buffer_static> m_index_buffers[3];
	uint64_t m_index_capacity[3] = {0, 0, 0};
	gfx_memory_controller* m_memory_controller = nullptr;
	frame_query_data m_frame_queries[3];
	uint32_t m_query_write_index = 0;
	uint32_t m_query_read_index = 0;

public:
	// Seconds the GPU was busy in the last frame whose timestamps were read.
	double m_last_gpu_busy_time = 0.0;

private:
	frame_query_data* timing_entry_for(gfx_command_buffer* cb, uint32_t slots);
	// Reserves a pass's slots in this frame's query set and hands them to its timestamp list.
	void time_pass(gfx_command_buffer* cb, std::string_view name, int32_t type, gfx_timestamp_entries& timestamps);
	void advance_frame_queries();

public:
	// Pages managed buffers at every frame start; the backend owns it (null: no paging).
	void set_managed_buffer_controller(gfx_managed_buffer_controller* controller)
	{
		m_managed_buffer_controller = controller;
	}
	gfx_managed_buffer_controller* get_managed_buffer_controller() const { return m_managed_buffer_controller; }

protected:
	gfx_managed_buffer_controller* m_managed_buffer_controller = nullptr;
};

// a and b as IEEE binary16 in the low and high halves: truncated toward zero, above 65504
// infinity, NaN kept NaN, below 2^-14 subnormal.
uint32_t gfx_pack_half2x16(float a, float b);

bool GFX_want_printf();
bool GFX_want_validation();
bool GFX_want_frame_capture_support();
// A device was initialised and the calling thread has a current device.
bool GFX_is_inited();

// The thread layer's drains flush and wait for the calling thread's device (UTL_set_drain_device).
struct UTL_drain_device;
UTL_drain_device GFX_drain_device_hooks();
// Body of the remote command "Dump GFX memory data".
void do_memory_dump();
