#pragma once
// Synchronisation objects between queues and with the host: events and timeline semaphores.
#include <cstdint>
#include <string_view>

#include "core/gfx/gfx_object.h"

class gfx_event : public gfx_resource
{
public:
	gfx_event(gfx_logical_device* device, std::string_view name) : gfx_resource(device, name) {}

	virtual void set() = 0;
	virtual void reset() = 0;
	virtual bool is_set() = 0;
	// Polls with yields (never sleeps) until the event is set or the time has passed.
	virtual bool wait_until_set(unsigned milliseconds);
};

class gfx_timeline_semaphore : public gfx_resource
{
public:
	gfx_timeline_semaphore(gfx_logical_device* device, std::string_view name) : gfx_resource(device, name) {}

	virtual void signal(uint64_t value) { m_value = value; }
	virtual void wait(uint64_t value) = 0;
	virtual uint64_t get_value() = 0;

	uint64_t m_value = 0;
};

class gfx_event_factory
{
public:
	virtual ~gfx_event_factory() = default;
	virtual gfx_object_handle<gfx_event> create_event(std::string_view name) = 0;
};

class gfx_timeline_semaphore_factory
{
public:
	virtual ~gfx_timeline_semaphore_factory() = default;
	virtual gfx_object_handle<gfx_timeline_semaphore> create_timeline_semaphore(std::string_view name) = 0;
};
