#pragma once
// A holder of one counted reference: copies add one, destruction and reassignment drop it.
// Traits name how the held kind is retained and released.
#include <utility>

template <typename T> struct safe_handle_traits;

template <typename T, typename Traits = safe_handle_traits<T>> class safe_handle
{
public:
	safe_handle() = default;
	// Takes over a reference the caller already holds.
	static safe_handle adopt(T p)
	{
		safe_handle h;
		h.m_p = p;
		return h;
	}
	// Adds a reference of its own.
	explicit safe_handle(T p) : m_p(p)
	{
		if (m_p)
			Traits::retain(m_p);
	}
	safe_handle(const safe_handle& o) : safe_handle(o.m_p) {}
	safe_handle(safe_handle&& o) noexcept : m_p(std::exchange(o.m_p, T{})) {}
	~safe_handle() { reset(); }
	safe_handle& operator=(const safe_handle& o)
	{
		if (this != &o)
		{
			safe_handle copy(o);
			swap(copy);
		}
		return *this;
	}
	safe_handle& operator=(safe_handle&& o) noexcept
	{
		if (this != &o)
		{
			reset();
			m_p = std::exchange(o.m_p, T{});
		}
		return *this;
	}

	void reset()
	{
		if (T p = std::exchange(m_p, T{}))
			Traits::release(p);
	}
	// Hands the reference to the caller.
	T detach() { return std::exchange(m_p, T{}); }
	void swap(safe_handle& o) noexcept { std::swap(m_p, o.m_p); }
	T get() const { return m_p; }
	T operator->() const { return m_p; }
	explicit operator bool() const { return m_p != T{}; }

private:
	T m_p{};
};
