#pragma once
// The device's memory controller: every piece of device memory the Vulkan backend uses comes
// from here. It classifies the memory heaps, sits on the GPU allocator for sub-allocation, keeps
// named pools that can be cleared wholesale, serves allocation requests at once or through a
// pending queue worked off on the thread pool, and counts frees towards defragmentation.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk.h"
#include "core/gfx/Vulkan/gfx_vk_allocation.h"
#include "core/gfx/Vulkan/gfx_vk_allocator.h"
#include "core/gfx/Vulkan/gfx_vk_memory_request.h"
#include "core/gfx/gfx_memory_controller.h"

class gfx_vk_logical_device;
class gfx_vk_memory_defragmenter;
class gfx_compound_perf_report;
class CLI_output_pipe;

// What the controller needs of its device. The logical device answers through
// gfx_vk_memory_controller(gfx_vk_logical_device*); tests stand in made-up heap layouts and a
// fault-injecting allocator.
class gfx_vk_memory_source
{
public:
	virtual ~gfx_vk_memory_source() = default;

	virtual VkDevice get_device() = 0;
	virtual void get_memory_properties(VkPhysicalDeviceMemoryProperties* out) = 0;
	virtual uint32_t get_api_version() = 0;
	// Completes info with the device's handles and functions and makes the allocator.
	virtual VkResult create_allocator(VmaAllocatorCreateInfo& info, VmaAllocator* out) = 0;
	virtual bool has_extension_enabled(const char* name) = 0;
	virtual bool uses_buffer_device_address() = 0;
	virtual bool has_pageable_device_local_memory() = 0;
	virtual bool has_sparse_bindings() = 0;
	virtual uint64_t get_sparse_page_size() = 0;
	virtual uint64_t get_max_allocation_size() = 0;
	virtual void flush_sparse_binds() = 0;
	virtual void wait_idle() = 0;
	virtual bool is_idle() = 0;
};

class gfx_vk_memory_controller : public gfx_memory_controller_backend_generic
{
public:
	enum heap_kind : uint32_t
	{
		heap_device_only = 0,
		heap_device_host_visible = 1,
		heap_host = 2,
	};
	static constexpr uint64_t k_device_heap_slack = 268435456;
	static constexpr uint32_t k_max_heaps = 16;
	static constexpr uint32_t k_max_memory_types = 32;
	// The free that finds this many device-local frees since the last defragmentation starts one.
	static constexpr uint32_t k_deletions_before_defragment = 100;

	struct heap_record
	{
		uint32_t kind = heap_host;
		uint64_t slack = 0;
		std::atomic<bool> overstepped{false};
		std::atomic<bool> notified{false};
	};

	// The memory of one named pool: one allocator pool per memory type, made on first use.
	struct pool_collection
	{
		std::unordered_set<gfx_vk_allocation*> allocations;
		VmaPool pools[k_max_memory_types] = {};
		bool has_pools = false;
		uint32_t generation = 0;
	};

	explicit gfx_vk_memory_controller(gfx_vk_logical_device* device);
	explicit gfx_vk_memory_controller(std::unique_ptr<gfx_vk_memory_source> source);
	// Drops the pending requests, then destroys the pools and the allocator. The pool task must
	// not be queued or running.
	~gfx_vk_memory_controller() override;

	// gfx_memory_controller_backend
	uint64_t get_allocated_memory() override;
	uint64_t get_memory_budget() override;
	uint64_t get_total_device_memory() override;
	void clear_memory_pool(gfx_memory_pool pool) override { clear_memory_pool(pool, false); }
	void destroy_memory_pool(gfx_memory_pool pool) override { clear_memory_pool(pool, true); }
	void receive_memory_pressure_notification(gfx_memory_pressure pressure) override;
	// gfx_memory_controller_backend_generic
	bool has_pending_requests() override;
	bool handle_one_pending_allocation(UTL_continuable* continuable) override;
	bool can_make_forward_progress() const override { return m_defragmenting.load(); }
	void dump_diagnostic_info() override;

	void clear_memory_pool(gfx_memory_pool pool, bool destroy);

	// Synchronous: the allocation, or null only with allow_failure (else a failure is fatal).
	gfx_vk_allocation* allocate_memory(const gfx_vk_memory_request& request, bool allow_failure);
	// Asynchronous: the request's callback receives the allocation, perhaps much later.
	void allocate_memory(gfx_vk_memory_request&& request);
	VkResult find_memory_heap(const gfx_vk_memory_request& request, uint32_t& memory_type_index);
	// One attempt; null on failure, nothing logged.
	gfx_vk_allocation* handle_memory_request(const gfx_vk_memory_request& request);
	void finalize_allocation(gfx_vk_allocation* allocation, gfx_memory_pool pool, const gfx_vk_memory_request& request);
	// The caller holds the backend lock.
	void enqueue_request(gfx_vk_memory_request&& request);
	void fail_allocation(gfx_vk_memory_request& request, bool allow_retry);
	[[noreturn]] void die_with_memory_report();

	// From the main thread the free is moved to the pool.
	void free_memory(gfx_vk_allocation* allocation);
	void free_memory_now(gfx_vk_allocation* allocation);
	void did_delete_allocation(uint32_t memory_type_index);

	// Budgets of the heaps and the next frame's work for the allocator and the pending queue.
	virtual void do_per_frame_work();
	// One budget per heap, every non-host heap capped at the device budget. With update the
	// allocator first takes the frame index and re-reads the driver's figures.
	void retrieve_vma_budget(VmaBudget* budgets, bool update);
	// Logs oversteps of device-only heaps and starts a defragmentation when usage comes close.
	void enforce_budget();
	virtual void log_heaps();
	void dump_diagnostic_info_NO_LOCK();
	// The "Memory" report: the heap budgets as CSV and the allocator's statistics as JSON.
	gfx_object_handle<gfx_compound_perf_report> create_memory_perf_report();
	// "1.5gb", "512mb", "3kb", "10b" or a plain count; 0 when the text is not understood.
	static uint64_t s_parse_formatted_bytes(const char* text);
	// Adds the console commands unless the console has them already; only once it is up.
	void register_console_commands();
	// What the console commands do, for the controller bound to them.
	void console_defragment_forever(CLI_output_pipe* pipe);
	void console_explode(uint32_t memory_type_index);
	void console_info(CLI_output_pipe* pipe);
	void console_dump(CLI_output_pipe* pipe);
	void console_allocate(CLI_output_pipe* pipe, const std::string& size_text, uint32_t memory_type_index);
	void console_limit(CLI_output_pipe* pipe, const std::string& size_text);
	// Whether host-visible device memory is used for resources the GPU reads often.
	virtual bool uses_resizable_bar() const { return m_rebar; }

	// The one gate of every trigger: starts a defragmentation unless one runs or it is paused;
	// false when none was started.
	bool request_defragmentation();
	// A defragmentation has ended (main thread): the defragmenter goes, deletions start again
	// from 0, waiting requests are retried and the forever mode starts the next one.
	void defragmentation_finished();
	void pause_defragmentation() { m_defragment_pause.fetch_add(1); }
	// No lower bound: a stray unpause wraps the counter, and one more pause brings it back to 0.
	void unpause_defragmentation();

	pool_collection* get_pool_collection_NO_LOCK(gfx_memory_pool pool);
	// The pool's collection if it has one, without making it.
	pool_collection* find_pool_collection(gfx_memory_pool pool);
	VmaPool get_pool_NO_LOCK(gfx_memory_pool pool, uint32_t memory_type_index);

	// Something that can let a failed request succeed has happened: retry the pending queue.
	void memory_may_have_changed();

	VmaAllocator get_allocator() const { return m_allocator; }
	const VkPhysicalDeviceMemoryProperties& get_memory_properties() const { return m_memory_properties; }
	const heap_record& get_heap(uint32_t index) const { return m_heaps[index]; }
	uint32_t get_heap_count() const { return m_heap_count; }
	bool is_enforcing_budget() const { return m_enforce_budget; }
	bool is_defragmenting() const { return m_defragmenting.load(); }
	uint32_t get_defragment_pause() const { return m_defragment_pause.load(); }
	uint32_t get_deletions() const { return m_deletions.load(); }
	uint64_t get_pending_bytes(uint32_t heap);
	size_t get_pending_count();
	uint64_t get_device_budget() const { return m_device_budget.load(); }
	uint64_t get_average_budget() const { return m_average_budget.load(); }
	uint32_t get_frame_index() const { return m_frame_index; }
	bool is_defragmenting_forever() const { return m_defragment_forever.load(); }
	void set_defragment_forever(bool on) { m_defragment_forever.store(on); }
	gfx_vk_memory_source* get_source() const { return m_source.get(); }

	// The running defragmenter, or null; only for looking at.
	gfx_vk_memory_defragmenter* get_defragmenter();

protected:
	// The start of a defragmentation won at the gate: on a pool worker the defragmenter is made
	// and filled, then run; its completion comes back on the main thread.
	virtual void run_defragmentation();
	// What may move: the device's registered textures, static buffers and managed buffers.
	virtual void fill_defragmenter(gfx_vk_memory_defragmenter* defragmenter);

private:
	void construct();
	void attempt_or_enqueue(gfx_vk_memory_request&& request);
	// Settles the request on one memory type (fatal when none fits) and checks its size.
	void pin_memory_type(gfx_vk_memory_request& request);
	void free_allocator_pages(gfx_vk_allocation* allocation);
	uint32_t heap_of_type(uint32_t memory_type_index) const;
	void refresh_budgets();
	// The console stops reaching this controller.
	void forget_console_commands();

	std::atomic<int32_t> m_diagnostics_lock{0};
	gfx_vk_logical_device* m_device = nullptr;
	std::unique_ptr<gfx_vk_memory_source> m_source;
	VmaAllocator m_allocator = VK_NULL_HANDLE;
	VkPhysicalDeviceMemoryProperties m_memory_properties{};
	heap_record m_heaps[k_max_heaps];
	uint32_t m_heap_count = 0;
	bool m_rebar = false;
	std::vector<gfx_vk_memory_request> m_pending_requests;
	// The pending list's length, readable without the backend lock (clearing a pool holds the
	// pool lock and must not take it).
	std::atomic<size_t> m_pending_count{0};
	bool m_pending_needs_sort = false;
	std::recursive_mutex m_pool_lock;
	std::unordered_map<uint32_t, pool_collection*> m_pool_collections;
	std::atomic<int32_t> m_report_lock{0};
	uint64_t m_budget_history[64] = {};
	// Written by the frame, read by any thread that computes pressure.
	std::atomic<uint64_t> m_average_budget{0};
	uint64_t m_budget_history_index = 0;
	uint64_t m_budget_history_count = 0;
	bool m_enforce_budget = true;
	std::atomic<bool> m_defragmenting{false};
	std::atomic<bool> m_defragment_forever{false};
	std::atomic<uint32_t> m_deletions{0};
	std::atomic<uint32_t> m_defragment_pause{0};
	uint64_t m_pending_bytes[k_max_heaps] = {};
	uint32_t m_frame_index = 0;
	// Set from the console on the main thread, read by any thread that reads budgets.
	std::atomic<uint64_t> m_device_budget{0};
	std::atomic<int32_t> m_defragmenter_lock{0};
	gfx_vk_memory_defragmenter* m_defragmenter = nullptr;
	// Memory the console allocated; kept until the controller goes.
	std::vector<gfx_vk_allocation*> m_console_allocations;
};
