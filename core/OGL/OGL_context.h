#pragma once
// The calling thread's 2D drawing state as far as the graphics layer touches it: a word of state
// flags and the last scissor rectangle sent, so that drawing can skip sending it again.
#include <cstdint>

struct OGL_context
{
	// Bit 3 (8): the scissor must be sent again.
	static constexpr uint32_t k_scissor_dirty = 8;

	uint32_t m_state_flags = 0;
	int32_t m_scissor[4] = {-999, -999, -999, -999};
	// Non-zero while the thread's drawing must not be interrupted by a modal alert dialog.
	int m_blocking_count = 0;

	// Forgets the cached scissor so that the next drawing sends it.
	void invalidate_scissor()
	{
		for (int32_t& v : m_scissor)
			v = -999;
		m_state_flags |= k_scissor_dirty;
	}
};

// The calling thread's context; every thread has its own.
OGL_context* OGL_get_context();
