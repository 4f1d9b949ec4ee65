#pragma once
// Coroutine tasks. An async_func<T> starts when it is awaited and hands one T to the coroutine
// that awaits it, which resumes on whichever thread completes the task. A UTL_detached_task
// runs at once and frees itself at its end: the "started, not awaited" operations.
#include <coroutine>
#include <exception>
#include <optional>
#include <utility>

template <class T>
class [[nodiscard]] async_func
{
public:
	struct promise_type
	{
		std::optional<T> value;
		std::coroutine_handle<> continuation;

		async_func get_return_object() { return async_func(std::coroutine_handle<promise_type>::from_promise(*this)); }
		std::suspend_always initial_suspend() noexcept { return {}; }
		struct final_awaiter
		{
			bool await_ready() noexcept { return false; }
			std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept
			{
				std::coroutine_handle<> c = h.promise().continuation;
				return c ? c : std::noop_coroutine();
			}
			void await_resume() noexcept {}
		};
		final_awaiter final_suspend() noexcept { return {}; }
		template <class U>
		void return_value(U&& v)
		{
			value.emplace(std::forward<U>(v));
		}
		// Exceptions are for fatal conditions only; none may cross a task.
		void unhandled_exception() { std::terminate(); }
	};

	async_func(async_func&& other) noexcept : m_h(std::exchange(other.m_h, nullptr)) {}
	async_func& operator=(async_func&&) = delete;
	async_func(const async_func&) = delete;
	~async_func()
	{
		if (m_h)
			m_h.destroy();
	}

	bool await_ready() const noexcept { return false; }
	std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept
	{
		m_h.promise().continuation = awaiting;
		return m_h;
	}
	T await_resume() { return std::move(*m_h.promise().value); }

private:
	explicit async_func(std::coroutine_handle<promise_type> h) : m_h(h) {}
	std::coroutine_handle<promise_type> m_h;
};

struct UTL_detached_task
{
	struct promise_type
	{
		UTL_detached_task get_return_object() { return {}; }
		std::suspend_never initial_suspend() noexcept { return {}; }
		std::suspend_never final_suspend() noexcept { return {}; }
		void return_void() {}
		void unhandled_exception() { std::terminate(); }
	};
};
