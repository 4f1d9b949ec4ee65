#pragma once
// Long-lived buffers whose contents live in host memory and are copied into device memory while
// recent frames draw them, and back out once they stop being used. The controller pages them at
// the start of every frame: hot buffers (used lately) go to the device at once, warm ones
// (announced lately) as far as the warm budget and the per-frame movement limit allow, cold ones
// stay where they are until their next use. The backend performs the copies and reports back
// through update_memory and update_state.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_usage_probe.h"

class gfx_managed_buffer_controller;

class gfx_managed_buffer : public gfx_buffer_static
{
public:
	// Residency. The defragmenter may hold a buffer in a state of its own past these.
	enum State : int
	{
		state_host = 0,
		state_device = 1,
		state_in_transfer = 2,
	};
	enum UsageState : int
	{
		usage_hot = 0,
		usage_warm = 1,
		usage_cold = 2,
	};

	// Buffers from this size on take the backend's separate route to device memory.
	static constexpr uint64_t k_large_size = 52428800;

	// Starts in host memory and cold; registers with the controller when one is given.
	gfx_managed_buffer(gfx_logical_device* device, std::string_view name, gfx_managed_buffer_controller* controller,
		gfx_buffer_usage usage, uint64_t size);
	// A buffer still in transfer ends the program: the backend's copy would outlive it.
	~gfx_managed_buffer() override;

	// A use: the buffer becomes hot; from host memory it counts as a host-memory use and asks to
	// move to the device. Returns the memory holding the contents now.
	gfx_memory_ref fetch_ref() override;
	// An announced use: a cold buffer becomes warm.
	void hint_future_usage() override;
	// Hands the buffer to its controller, which deletes it once nothing else holds it.
	bool will_delete() override;

	// Marks a use without the rest of fetch_ref.
	void touch();

	State get_state() const { return State(m_state.load()); }
	UsageState get_usage_state() const { return UsageState(m_usage_state.load()); }
	bool is_large() const { return m_large != 0; }

	// From the backend once a copy finished: the new residency (counters and memory region
	// follow), and the memory now holding the contents. The probe tells when the GPU has passed
	// everything submitted so far, after which the old memory may be freed.
	void update_state(State state);
	gfx_object_handle<gfx_usage_probe> update_memory(const gfx_memory_ref& ref);

protected:
	// Start an asynchronous copy of the given contents into the other memory.
	virtual void transfer_to_device(const gfx_memory_ref& ref) = 0;
	virtual void transfer_to_host(const gfx_memory_ref& ref) = 0;

	// Start a move unless the buffer is in transfer or not in the source residency.
	void request_transfer_to_device() { request_transfer(true); }
	void request_transfer_to_host() { request_transfer(false); }
	void request_transfer(bool to_device);
	// Moves the usage state (and its counters) from `from` to `to`; false when it was not `from`.
	bool change_usage_state(UsageState from, UsageState to);

	friend class gfx_managed_buffer_controller;

	std::atomic<int32_t> m_lock{0};	 // m_ref and m_transfer_time while a transfer is requested
	gfx_managed_buffer_controller* m_controller;
	gfx_memory_ref m_ref;
	std::atomic<int> m_state{state_host};
	std::atomic<int> m_usage_state{usage_cold};
	std::atomic<double> m_transfer_time{0.0};
	std::atomic<double> m_hint_time{0.0};
	std::atomic<double> m_use_time{0.0};
	int m_large;

private:
	// The residency the host and device counters hold this buffer under; a transfer keeps the
	// residency it left until the backend reports where the contents ended up.
	std::atomic<int> m_counted{state_host};
};

// One per device. Not reference-counted: the device (or the backend's resource pool deriving
// from it) owns it.
class gfx_managed_buffer_controller
{
public:
	explicit gfx_managed_buffer_controller(gfx_logical_device* device);
	// Deletes the handed-over buffers nothing else holds; live buffers forget the controller.
	virtual ~gfx_managed_buffer_controller();
	gfx_managed_buffer_controller(const gfx_managed_buffer_controller&) = delete;
	gfx_managed_buffer_controller& operator=(const gfx_managed_buffer_controller&) = delete;

	void register_buffer(gfx_managed_buffer* buffer);
	// The buffer's last user let go: it leaves the live list and waits for a pass that finds
	// nobody (a running transfer) still holding it.
	void register_buffer_for_deletion(gfx_managed_buffer* buffer);

	// The paging pass, at the start of every frame.
	void do_per_frame_work();

	// Calls fn with the live buffers while holding the lock.
	void get_buffers(const std::function<void(const std::vector<gfx_managed_buffer*>&)>& fn);

	gfx_logical_device* get_device() const { return m_device; }
	uint64_t get_warm_budget() const { return m_warm_budget; }
	// Bytes of warm buffers the pass lets stay on or move to the device. Nothing in the program
	// sets it; tests do.
	void set_warm_budget(uint64_t bytes) { m_warm_budget = bytes; }
	size_t pending_deletion_count();

private:
	void demote(gfx_managed_buffer* buffer, std::vector<gfx_object_handle<gfx_managed_buffer>>& held);

	std::atomic<int32_t> m_lock{0};
	std::vector<gfx_managed_buffer*> m_buffers;
	std::vector<gfx_managed_buffer*> m_pending_deletions;
	gfx_logical_device* m_device;
	uint64_t m_warm_budget = 0;
	bool m_infinite_transfers = false;
};
