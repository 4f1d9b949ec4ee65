#pragma once
// Reference-counted graphics objects. The last release asks the object through will_delete()
// whether it may go now; an object that must outlive its last owner (the GPU may still read
// it) answers false and arranges its own end, keeping the one reference it was left with.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/thread/UTL_job.h"

class gfx_logical_device;
class gfx_memory_resource;

class gfx_object
{
public:
	explicit gfx_object(std::string_view name) : m_name(name) {}
	virtual ~gfx_object() = default;
	gfx_object(const gfx_object&) = delete;
	gfx_object& operator=(const gfx_object&) = delete;

	// True: delete now. False: the object took care of its end and owns the last reference.
	virtual bool will_delete() { return true; }

	void retain() { m_ref_count.fetch_add(1, std::memory_order_seq_cst); }
	void release();

	int32_t get_ref_count() const { return m_ref_count.load(std::memory_order_seq_cst); }
	const std::string& get_name() const { return m_name; }

private:
	std::atomic<int32_t> m_ref_count{1};
	std::string m_name;
};

// An object that belongs to one device; the device outlives it.
class gfx_resource : public gfx_object
{
public:
	gfx_resource(gfx_logical_device* device, std::string_view name) : gfx_object(name), m_device(device) {}

	gfx_logical_device* get_device() const { return m_device; }

protected:
	gfx_logical_device* m_device;
};

// Owns one reference to a T (or nothing).
template <class T, bool = false>
class gfx_object_handle
{
public:
	gfx_object_handle() = default;
	gfx_object_handle(std::nullptr_t) {}
	explicit gfx_object_handle(T* p) : m_ptr(p)
	{
		if (m_ptr)
			m_ptr->retain();
	}
	gfx_object_handle(const gfx_object_handle& o) : gfx_object_handle(o.m_ptr) {}
	gfx_object_handle(gfx_object_handle&& o) noexcept : m_ptr(std::exchange(o.m_ptr, nullptr)) {}
	template <class U, bool B, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
	gfx_object_handle(const gfx_object_handle<U, B>& o) : gfx_object_handle(static_cast<T*>(o.get()))
	{
	}
	template <class U, bool B, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
	gfx_object_handle(gfx_object_handle<U, B>&& o) noexcept : m_ptr(o.detach())
	{
	}
	~gfx_object_handle() { reset(); }

	gfx_object_handle& operator=(const gfx_object_handle& o)
	{
		gfx_object_handle(o).swap(*this);
		return *this;
	}
	gfx_object_handle& operator=(gfx_object_handle&& o) noexcept
	{
		gfx_object_handle(std::move(o)).swap(*this);
		return *this;
	}

	void reset()
	{
		if (T* p = std::exchange(m_ptr, nullptr))
			static_cast<gfx_object*>(p)->release();
	}
	void reset(T* p) { gfx_object_handle(p).swap(*this); }
	void swap(gfx_object_handle& o) noexcept { std::swap(m_ptr, o.m_ptr); }

	// Takes over an object's reference without retaining it (the constructor's initial one).
	static gfx_object_handle adopt(T* p)
	{
		gfx_object_handle h;
		h.m_ptr = p;
		return h;
	}
	// Gives up the reference without releasing it.
	T* detach() { return std::exchange(m_ptr, nullptr); }

	template <class... A>
	static gfx_object_handle make_handle(A&&... args)
	{
		return adopt(new T(std::forward<A>(args)...));
	}

	T* get() const { return m_ptr; }
	T* operator->() const { return m_ptr; }
	T& operator*() const { return *m_ptr; }
	explicit operator bool() const { return m_ptr != nullptr; }
	bool operator==(const gfx_object_handle& o) const { return m_ptr == o.m_ptr; }

private:
	T* m_ptr = nullptr;
};

template <class T, class... A>
gfx_object_handle<T> make_handle(A&&... args)
{
	return gfx_object_handle<T>::make_handle(std::forward<A>(args)...);
}

// Calls fn for every registered memory resource while holding the registry's lock; fn must not
// create or destroy memory resources.
void GFX_get_all_resources(const std::function<void(gfx_memory_resource*)>& fn);

// The registry of a hook list: each hook is one child of the root job. A hook_handle owns one
// registration; destroying it removes the hook. Handles may outlive their list: a list that goes
// first leaves its handles empty-handed. Adding, removing and running hooks take the list's
// lock, so a handle may go on another thread than the one that runs the hooks.
class hook_list_base : public job_system
{
public:
	class hook_handle
	{
	public:
		hook_handle() = default;
		hook_handle(hook_handle&& o) noexcept
			: m_owner(std::move(o.m_owner)), m_job(std::exchange(o.m_job, nullptr))
		{
		}
		hook_handle& operator=(hook_handle&& o) noexcept
		{
			if (this != &o)
			{
				reset();
				m_owner = std::move(o.m_owner);
				m_job = std::exchange(o.m_job, nullptr);
			}
			return *this;
		}
		hook_handle(const hook_handle&) = delete;
		hook_handle& operator=(const hook_handle&) = delete;
		~hook_handle() { reset(); }

		// Removes the hook now (nothing when the list is gone or the handle is empty).
		void reset();
		explicit operator bool() const { return m_job != nullptr; }

	private:
		friend class hook_list_base;
		hook_handle(std::weak_ptr<hook_list_base*> owner, job* j) : m_owner(std::move(owner)), m_job(j) {}

		std::weak_ptr<hook_list_base*> m_owner;
		job* m_job = nullptr;
	};

	hook_list_base() : m_self(std::make_shared<hook_list_base*>(this)) {}
	~hook_list_base() { m_self.reset(); }
	hook_list_base(const hook_list_base&) = delete;
	hook_list_base& operator=(const hook_list_base&) = delete;

	// A handle that owns the registration of a hook of this list.
	hook_handle make_handle(job* j) { return hook_handle(m_self, j); }
	void remove_hook(job* j)
	{
		std::lock_guard<std::recursive_mutex> lock(m_lock);
		destroy_job(j);
	}
	// Runs every hook once.
	void run_hooks()
	{
		std::lock_guard<std::recursive_mutex> lock(m_lock);
		run();
	}

protected:
	std::recursive_mutex m_lock;

private:
	std::shared_ptr<hook_list_base*> m_self;
};

inline void hook_list_base::hook_handle::reset()
{
	job* j = std::exchange(m_job, nullptr);
	if (std::shared_ptr<hook_list_base*> owner = m_owner.lock(); owner && j)
		(*owner)->remove_hook(j);
	m_owner.reset();
}

// Hooks run by a job system: each hook is one child of the root job and is called with the
// arguments stored in the list at the time it runs.
template <class... Args>
class hook_list : public hook_list_base
{
public:
	job* add_hook(job_system::execution_context context, std::function<void(Args...)> fn)
	{
		std::lock_guard<std::recursive_mutex> lock(m_lock);
		job* j = create_job(
			[this, fn = std::move(fn)] { std::apply(fn, m_args); }, context, "hook");
		set_root_job(j);
		return j;
	}

	void set_arguments(Args... args) { m_args = std::tuple<Args...>(std::move(args)...); }
	const std::tuple<Args...>& get_arguments() const { return m_args; }

private:
	std::tuple<Args...> m_args{};
};
