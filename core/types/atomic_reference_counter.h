#pragma once
// A reference count that starts at 1. Increments are plain atomic adds; decrements are
// compare-and-swap steps so that the owner can take the last one under a lock of its own.
#include <atomic>
#include <cstdint>

class atomic_reference_counter
{
public:
	atomic_reference_counter() = default;
	atomic_reference_counter(const atomic_reference_counter&) = delete;
	atomic_reference_counter& operator=(const atomic_reference_counter&) = delete;

	// Returns the count before the increment.
	int32_t increment() { return m_count.fetch_add(1, std::memory_order_acq_rel); }
	int32_t get() const { return m_count.load(std::memory_order_acquire); }
	// One compare-and-swap from expected to desired; on failure expected holds the value seen.
	bool change(int32_t& expected, int32_t desired)
	{
		return m_count.compare_exchange_strong(expected, desired, std::memory_order_acq_rel);
	}

private:
	std::atomic<int32_t> m_count{1};
};
