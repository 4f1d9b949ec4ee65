#pragma once
// Two-dimensional inverse FFT of a square N x N grid on the CPU, with a ring of result
// buffers so that earlier results stay readable while a new transform runs.
//
// Every scalar is a group of four floats: one call transforms four independent grids side
// by side, one per lane. Inputs and results keep that layout.
#include <cstdint>

struct kiss_fftnd_state;
struct kiss_fftndr_state;

enum UTL_fft_mode : int32_t
{
	UTL_fft_real = 0,	 // half spectrum (N rows of N / 2 + 1) in, N x N real values out
	UTL_fft_complex = 1, // N x N complex values in and out
};

struct alignas(16) UTL_fft_scalar
{
	float lane[4];
};

struct UTL_fft_cpx
{
	UTL_fft_scalar r;
	UTL_fft_scalar i;
};

class UTL_fft
{
public:
	// An unknown mode, an odd size in real mode, a size or ring length below 1 or a failed
	// allocation leave the object without plan and buffers; run then does nothing.
	UTL_fft(UTL_fft_mode mode, int size, int ring_length);
	~UTL_fft();
	UTL_fft(const UTL_fft&) = delete;
	UTL_fft& operator=(const UTL_fft&) = delete;

	// Moves on to the next result buffer, wrapping to 0 after the last.
	void advance();
	// Unscaled inverse transform of N rows of spectrum_width() values into the current buffer.
	void run(const UTL_fft_cpx* input);

	UTL_fft_scalar* get_real_result() const;
	UTL_fft_cpx* get_complex_result() const;

	UTL_fft_mode mode() const { return m_mode; }
	int size() const { return m_size; }
	int spectrum_width() const { return m_spectrum_width; }
	int ring_length() const { return m_ring_length; }
	int current_index() const { return m_current; }
	bool has_plan() const { return m_plan_complex != nullptr || m_plan_real != nullptr; }

private:
	void release();

	UTL_fft_mode m_mode;
	int32_t m_size;
	int32_t m_spectrum_width;
	int32_t m_size2;
	int32_t m_ring_length;
	int32_t m_current = 0;
	kiss_fftnd_state* m_plan_complex = nullptr;
	kiss_fftndr_state* m_plan_real = nullptr;
	void** m_results = nullptr;
	// One lane's input and output, de-interleaved for the float plan.
	void* m_scratch = nullptr;
};
