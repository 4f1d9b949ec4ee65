#pragma once
// The device-neutral memory controller: it turns the budget its backend reports into pressure
// thresholds, keeps a pressure level with hysteresis and tells the backend and its own subclass
// when the level changes. The backend interface supplies the numbers; the generic backend adds
// the allocation handler, a pool task that works off requests the backend could not serve at once.
#include <atomic>
#include <cstdint>

#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_object.h"
#include "core/thread/UTL_threadpool.h"

class gfx_logical_device;
class gfx_memory_controller;
class gfx_memory_controller_backend;
class gfx_perf_report_container;
class UTL_continuable;

// 0 negative, 1 none, 2 slight, 3 heavy.
typedef uint32_t gfx_memory_pressure;
constexpr gfx_memory_pressure gfx_memory_pressure_negative = 0;
constexpr gfx_memory_pressure gfx_memory_pressure_none = 1;
constexpr gfx_memory_pressure gfx_memory_pressure_slight = 2;
constexpr gfx_memory_pressure gfx_memory_pressure_heavy = 3;

// "negative_pressure", "no_pressure", "slight_pressure", "heavy_pressure"; "Unknown" otherwise.
const char* gfx_memory_pressure_to_str(gfx_memory_pressure pressure);

// 0 objects, 1 scenery meshes, 2 always device memory.
typedef uint32_t gfx_allocation_type;
constexpr gfx_allocation_type gfx_allocation_type_object = 0;
constexpr gfx_allocation_type gfx_allocation_type_scenery = 1;
constexpr gfx_allocation_type gfx_allocation_type_device = 2;

struct gfx_memory_thresholds
{
	uint64_t min_budget;
	uint64_t heavy_margin;
	uint64_t slight_step;
	uint64_t pressure_step;
};

// Largest budgets first; the first record whose minimum the budget reaches applies.
extern const gfx_memory_thresholds s_gfx_memory_controller_thresholds[3];
const gfx_memory_thresholds& gfx_memory_controller_get_thresholds_for_budget(uint64_t budget);

// Holds one of the calling thread's allocation exceptions; gives it back when destroyed.
class gfx_allocation_exception_handle
{
public:
	gfx_allocation_exception_handle() = default;
	explicit gfx_allocation_exception_handle(gfx_memory_controller* controller) : m_controller(controller) {}
	gfx_allocation_exception_handle(gfx_allocation_exception_handle&& o) noexcept;
	gfx_allocation_exception_handle& operator=(gfx_allocation_exception_handle&& o) noexcept;
	gfx_allocation_exception_handle(const gfx_allocation_exception_handle&) = delete;
	gfx_allocation_exception_handle& operator=(const gfx_allocation_exception_handle&) = delete;
	~gfx_allocation_exception_handle();

	gfx_memory_controller* get_controller() const { return m_controller; }

private:
	gfx_memory_controller* m_controller = nullptr;
};

// One per device; the drawing layer's subclass installs itself on the device. Never deleted
// through this base.
class gfx_memory_controller
{
public:
	explicit gfx_memory_controller(gfx_logical_device* device);
	virtual ~gfx_memory_controller();
	gfx_memory_controller(const gfx_memory_controller&) = delete;
	gfx_memory_controller& operator=(const gfx_memory_controller&) = delete;

	// Called with the controller's lock held: must not call back into locked operations.
	virtual void receive_memory_pressure_notification(gfx_memory_pressure pressure) = 0;
	virtual gfx_object_handle<gfx_perf_report_container> create_memory_report() = 0;

	// Links this side only, then recomputes the limits and the preferred behaviours.
	void set_backend(gfx_memory_controller_backend* backend);
	gfx_memory_controller_backend* get_backend() const { return m_backend; }
	gfx_logical_device* get_device() const { return m_device; }

	gfx_allocation_behavior get_preferred_allocation_behaviour(gfx_allocation_type type);

	void calculate_limits();
	void calculate_pressure();
	// Bytes that may still be allocated before leaving the no-pressure band; 0 without limits.
	int64_t calculate_change_to_equal_pressure();

	// The backend's figures; 0 while the limits are not valid.
	uint64_t get_allocated_memory();
	uint64_t get_memory_budget();
	uint64_t get_total_device_memory();

	void carve_out_space(uint64_t size);
	void return_carved_out_space(uint64_t size);
	uint64_t get_carved_out_space();

	void clear_memory_pool(gfx_memory_pool pool);
	void destroy_memory_pool(gfx_memory_pool pool);

	// Per-thread: while a thread holds an exception its allocations may exceed the budget.
	gfx_allocation_exception_handle make_allocation_exception();
	bool has_allocation_exception();
	void release_allocation_exception();

	gfx_memory_pressure get_memory_pressure();
	bool limits_valid();
	// Heavy, slight, none, negative and the hysteresis, as last computed.
	void get_thresholds(uint64_t* heavy, uint64_t* slight, uint64_t* none, uint64_t* negative,
		uint64_t* hysteresis);

protected:
	friend class gfx_memory_controller_backend;
	// The link and the behaviour set-up, shared by both ways of linking.
	void link_backend(gfx_memory_controller_backend* backend);
	void setup_behaviours();

	gfx_logical_device* m_device;
	gfx_memory_controller_backend* m_backend = nullptr;
	gfx_memory_pressure m_pressure = gfx_memory_pressure_negative;
	gfx_allocation_behavior m_behaviour[2] = {gfx_allocation_managed, gfx_allocation_managed};
	std::atomic<int32_t> m_lock{0};
	bool m_limits_valid = false;
	uint64_t m_negative_threshold = 0;
	uint64_t m_none_threshold = 0;
	uint64_t m_slight_threshold = 0;
	uint64_t m_heavy_threshold = 0;
	uint64_t m_hysteresis = 0;
	uint64_t m_carved_out_space = 0;
	uint64_t m_last_budget = 0;
	int m_exception_key;
};

// What the controller asks of the backend's memory manager.
class gfx_memory_controller_backend
{
public:
	virtual ~gfx_memory_controller_backend() = default;

	virtual uint64_t get_allocated_memory() = 0;
	virtual uint64_t get_memory_budget() = 0;
	virtual uint64_t get_total_device_memory() = 0;
	// The main pool can be neither cleared nor destroyed; the backend overrides these.
	virtual void clear_memory_pool(gfx_memory_pool pool);
	virtual void destroy_memory_pool(gfx_memory_pool pool);
	virtual void receive_memory_pressure_notification(gfx_memory_pressure pressure) = 0;

	// Links both ways, then the controller recomputes its limits and behaviours.
	void set_client_controller(gfx_memory_controller* controller);
	gfx_memory_controller* get_client_controller() const { return m_client; }
	// After budget changes (every frame): the client's limits.
	void update_limits();
	// After memory was freed or allocated: the client's pressure (0 without a client).
	gfx_memory_pressure memory_did_change();

protected:
	gfx_memory_controller* m_client = nullptr;
};

// The machinery every real backend shares: a pool task that serves pending requests one at a
// time, at most 50 per run, pauses while pressure is heavy and, when a request fails and no
// further progress is possible, writes a memory report and ends the program with an alert.
class gfx_memory_controller_backend_generic : public gfx_memory_controller_backend, public UTL_pool_task
{
public:
	gfx_memory_controller_backend_generic();
	~gfx_memory_controller_backend_generic() override;

	void receive_memory_pressure_notification(gfx_memory_pressure pressure) override;
	// Both called under m_lock.
	virtual bool has_pending_requests() = 0;
	// Tries the oldest pending request; true when served. The handler signals the continuable
	// after the attempt either way.
	virtual bool handle_one_pending_allocation(UTL_continuable* continuable) = 0;
	virtual bool can_make_forward_progress() const { return false; }
	// Writes the client's memory report as a zip.
	virtual void dump_diagnostic_info();
	int do_it() override;
	const char* get_debug_name() override { return "gfx_memory_controller_backend"; }

	void launch_allocation_handler();
	// The caller holds m_lock.
	void launch_allocation_handler_NO_LOCK();
	void reset_forward_progress_timeout();
	void check_for_forward_progress();
	void has_overstepped_budget(bool unused);
	// Memory report, log flush, and the alert that ends the program.
	void alert_of_memory_exhaustion();

	uint64_t get_progress_time();
	bool is_handler_queued();
	bool is_heavy_pressure();

protected:
	// The exhaustion path of the handler: error line, flush, alert.
	void give_up();
	// Puts the task back on the pool; the queued flag stays set.
	void requeue();

	std::atomic<int32_t> m_lock{0};
	bool m_heavy_pressure = false;
	bool m_last_failed = false;
	bool m_handler_queued = false;
	uint64_t m_progress_time;
};
