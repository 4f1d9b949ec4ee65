/*
 * Wraps kissfft's plain float transforms for data that interleaves four grids. The constructor
 * acquires the result ring, one scratch block and a plan, and keeps either all of them or none.
 * run then takes the lanes in turn: it copies one lane into scratch, transforms it and scatters
 * the output into the same lane of the current ring buffer. run does not move along the ring, so
 * call advance before it to keep the previous result.
 */
#include "core/algo/UTL_fft.h"

#include <kiss_fft.h>
#include <kiss_fftnd.h>
#include <kiss_fftndr.h>

#include <cstdlib>

#include "core/types/reserve.h"

namespace {

// Widens before multiplying, so the product is not limited to 32 bits.
size_t cells(int32_t rows, int32_t columns) { return static_cast<size_t>(rows) * static_cast<size_t>(columns); }

} // namespace

UTL_fft::UTL_fft(UTL_fft_mode mode, int size, int ring_length)
	: m_mode(mode)
	, m_size(size)
	, m_spectrum_width(mode == UTL_fft_real ? size / 2 + 1 : size)
	, m_size2(size)
	, m_ring_length(ring_length)
{
	if (mode != UTL_fft_real && mode != UTL_fft_complex)
		return;
	// No grid or no buffer to run into: no plan, and run does nothing.
	if (size < 1 || ring_length < 1)
		return;
	// kissfft's real transform refuses odd sizes; ask only for plans it can make.
	if (mode == UTL_fft_real && size % 2 != 0)
		return;

	const bool real = mode == UTL_fft_real;
	const size_t n_cells = cells(m_size, m_size2);
	const size_t result_bytes = n_cells * (real ? sizeof(UTL_fft_scalar) : sizeof(UTL_fft_cpx));
	// Scratch holds a single lane, input first and output behind it. In real mode with size 8 that
	// is 8 * 5 = 40 complex values, then 64 floats.
	const size_t scratch_in = cells(m_size, m_spectrum_width) * sizeof(kiss_fft_cpx);
	const size_t scratch_out = n_cells * (real ? sizeof(kiss_fft_scalar) : sizeof(kiss_fft_cpx));

	m_results = static_cast<void**>(malloc_retry(sizeof(void*) * static_cast<size_t>(ring_length)));
	m_scratch = malloc_retry(scratch_in + scratch_out);
	bool ok = m_results != nullptr && m_scratch != nullptr;
	if (m_results)
	{
		for (int32_t n = 0; n < m_ring_length; ++n)
		{
			// After a failure the remaining slots are set to null rather than left uninitialised,
			// because release frees every slot.
			m_results[n] = ok ? malloc_retry(result_bytes) : nullptr;
			ok = ok && m_results[n] != nullptr;
		}
	}
	if (ok)
	{
		// The 1 after the dimension count selects the inverse transform; the null arguments make
		// kissfft allocate the plan itself.
		const int dims[2] = {m_size, m_size2};
		if (real)
			m_plan_real = kiss_fftndr_alloc(dims, 2, 1, nullptr, nullptr);
		else
			m_plan_complex = kiss_fftnd_alloc(dims, 2, 1, nullptr, nullptr);
		ok = has_plan();
	}
	if (!ok)
		release();
}

UTL_fft::~UTL_fft() { release(); }

// Works on a partly built object too: the slots are freed before the array that holds them, and
// null pointers are harmless.
void UTL_fft::release()
{
	if (m_results)
	{
		for (int32_t n = 0; n < m_ring_length; ++n)
			std::free(m_results[n]);
		std::free(m_results);
		m_results = nullptr;
	}
	std::free(m_scratch);
	m_scratch = nullptr;
	kiss_fftndr_free(m_plan_real);
	m_plan_real = nullptr;
	kiss_fft_free(m_plan_complex);
	m_plan_complex = nullptr;
}

void UTL_fft::advance()
{
	if (++m_current >= m_ring_length)
		m_current = 0;
}

void UTL_fft::run(const UTL_fft_cpx* input)
{
	// A plan exists only if every allocation succeeded, so this one test also covers the scratch
	// and result pointers used below.
	if (!has_plan())
		return;
	const size_t n_in = cells(m_size, m_spectrum_width);
	const size_t n_out = cells(m_size, m_size2);
	kiss_fft_cpx* in = static_cast<kiss_fft_cpx*>(m_scratch);
	void* out = in + n_in;

	// The library works on one float grid at a time: transform each lane on its own.
	for (int lane = 0; lane < 4; ++lane)
	{
		for (size_t k = 0; k < n_in; ++k)
		{
			in[k].r = input[k].r.lane[lane];
			in[k].i = input[k].i.lane[lane];
		}
		if (m_plan_real)
		{
			kiss_fft_scalar* o = static_cast<kiss_fft_scalar*>(out);
			// Nothing divides by the cell count: at size 8, a grid sent through a forward
			// transform and then this one comes back 64 times as large.
			kiss_fftndri(m_plan_real, in, o);
			UTL_fft_scalar* result = get_real_result();
			// Only this lane is written, so the buffer is complete after the fourth pass.
			for (size_t k = 0; k < n_out; ++k)
				result[k].lane[lane] = o[k];
		}
		else
		{
			kiss_fft_cpx* o = static_cast<kiss_fft_cpx*>(out);
			kiss_fftnd(m_plan_complex, in, o);
			UTL_fft_cpx* result = get_complex_result();
			for (size_t k = 0; k < n_out; ++k)
			{
				result[k].r.lane[lane] = o[k].r;
				result[k].i.lane[lane] = o[k].i;
			}
		}
	}
}

UTL_fft_scalar* UTL_fft::get_real_result() const
{
	// The buffers are untyped and sized for the mode, so callers must use the getter that matches
	// mode().
	return m_results ? static_cast<UTL_fft_scalar*>(m_results[m_current]) : nullptr;
}

UTL_fft_cpx* UTL_fft::get_complex_result() const
{
	return m_results ? static_cast<UTL_fft_cpx*>(m_results[m_current]) : nullptr;
}
