#pragma once
// A word that must read 0 when its owner is destroyed. Owners set it while an object must not go
// away (for example while it is being handed between threads); destroying it set is fatal.
#include <cstdint>

class UTL_debug_cookie
{
public:
	// Marks an owner that was already destroyed once.
	static constexpr uint32_t k_destroyed = 0x557F5500;

	UTL_debug_cookie() = default;
	~UTL_debug_cookie() { check(); }
	UTL_debug_cookie(const UTL_debug_cookie&) = delete;
	UTL_debug_cookie& operator=(const UTL_debug_cookie&) = delete;

	// Fatal unless the word reads 0; owners call it first in their destructors, before they
	// release anything.
	void check() const
	{
		if (m_cookie != 0) [[unlikely]]
			fail();
	}

	uint32_t m_cookie = 0;

private:
	[[noreturn]] void fail() const;
};
