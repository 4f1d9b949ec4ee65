#pragma once
// The device's memory controller as the device reaches it. This is the least form: it keeps the
// client controller and answers the device's questions; heaps, pools and requests come with the
// controller proper, behind the same interface.
class gfx_memory_controller;
class gfx_vk_logical_device;

class gfx_vk_memory_controller
{
public:
	explicit gfx_vk_memory_controller(gfx_vk_logical_device* device) : m_device(device) {}
	virtual ~gfx_vk_memory_controller() = default;

	void set_client_controller(gfx_memory_controller* client) { m_client_controller = client; }
	gfx_memory_controller* get_client_controller() const { return m_client_controller; }
	virtual void do_per_frame_work() {}
	virtual void dump_diagnostic_info() {}
	virtual void log_heaps() {}
	// Whether host-visible device memory is used for resources the GPU reads often.
	virtual bool uses_resizable_bar() const { return false; }

protected:
	gfx_vk_logical_device* m_device;
	gfx_memory_controller* m_client_controller = nullptr;
};
