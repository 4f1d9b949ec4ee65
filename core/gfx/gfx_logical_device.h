#pragma once
// The logical graphics device as the thread model sees it: the device bound to the calling
// thread, and a way to keep its asynchronous work moving while that thread waits.
class gfx_logical_device
{
public:
	gfx_logical_device() = default;
	virtual ~gfx_logical_device() = default;
	gfx_logical_device(const gfx_logical_device&) = delete;
	gfx_logical_device& operator=(const gfx_logical_device&) = delete;

	// The device bound to the calling thread; null when it has none.
	static gfx_logical_device* get_tls_device();
	// Binds a device to the calling thread (null unbinds).
	static void set_tls_device(gfx_logical_device* device);
	// Opens the window-system connection on the first call; later calls do nothing.
	static void initialize_window();

	// Submits the asynchronous work collected so far (transfers, deferred deletions).
	virtual void flush_async_work() {}
	// True when no asynchronous work is outstanding.
	virtual bool is_idle() const { return true; }
};
