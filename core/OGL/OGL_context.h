#pragma once
// The calling thread's 2D drawing state as far as the graphics layer touches it: a word of state
// flags and the last scissor rectangle sent, so that drawing can skip sending it again.
#include <cstdint>

class gfx_buffer_streaming;

struct OGL_context
{
	// Bit 3 (8): the scissor must be sent again.
	static constexpr uint32_t k_scissor_dirty = 8;

	// Bit 3 also means the transform changed; bit 8: the immediate attributes changed.
	static constexpr uint32_t k_transform_changed = 8;
	static constexpr uint32_t k_immediates_changed = 0x100;

	uint32_t m_state_flags = 0;
	int32_t m_scissor[4] = {-999, -999, -999, -999};
	// Non-zero while the thread's drawing must not be interrupted by a modal alert dialog.
	int m_blocking_count = 0;

	// What the backend reads when it draws: the pass's y direction, how many viewports the
	// vertex shaders address, the transform block and the matrices behind it (column-major).
	uint8_t m_flip_y = 0;
	uint32_t m_multi_viewport_count = 1;
	gfx_buffer_streaming* m_transform_buffer = nullptr;
	bool m_transform_valid = false;
	double m_current_matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
	double m_viewport_matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
	double m_projection_matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
	bool m_reversed_depth = true;
	// The last transform written: viewport 0's matrix times the current one, y negated when
	// the pass is flipped.
	float m_transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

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

// out = a x b for 4 x 4 column-major matrices; out may alias either input.
void multMatricesd(double out[16], const double a[16], const double b[16]);
// Rewrites the calling thread's transform for its matrices and flip-Y flag and clears the
// transform-changed bit.
void OGL_sync_transform_ubo();
