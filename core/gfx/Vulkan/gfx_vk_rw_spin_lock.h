#pragma once
// The reader-writer spin word of pipeline sets and shader modules: 0 free, n > 0 readers,
// 0x80000000 one writer. Critical sections are short map look-ups, so waiters spin a little
// and then give the processor away.
#include <atomic>
#include <cstdint>
#include <sched.h>

class gfx_vk_rw_spin_lock
{
public:
	static constexpr uint32_t k_writer = 0x80000000u;

	void lock_shared()
	{
		for (;;)
		{
			for (int attempt = 0; attempt < 101; ++attempt)
			{
				uint32_t seen = m_word.load(std::memory_order_relaxed);
				if (seen != k_writer && m_word.compare_exchange_weak(seen, seen + 1, std::memory_order_acquire))
					return;
				__builtin_ia32_pause();
			}
			sched_yield();
		}
	}
	void unlock_shared() { m_word.fetch_sub(1, std::memory_order_release); }

	void lock()
	{
		for (;;)
		{
			for (int attempt = 0; attempt < 101; ++attempt)
			{
				uint32_t expected = 0;
				if (m_word.compare_exchange_weak(expected, k_writer, std::memory_order_acquire))
					return;
				__builtin_ia32_pause();
			}
			sched_yield();
		}
	}
	void unlock() { m_word.store(0, std::memory_order_release); }

private:
	std::atomic<uint32_t> m_word{0};
};
