/*
 * Checks a two-dimensional inverse FFT that carries four independent transforms at once, one in
 * each lane. Results are compared bit for bit with direct kissfft calls, and within a tolerance
 * with plain double-precision sums that share no code with it. The last test covers the result
 * ring: run fills the current buffer and advance moves on to the next, so earlier results last
 * until the ring comes round.
 */
#include "core/algo/UTL_fft.h"

#include <gtest/gtest.h>

#include <kiss_fftnd.h>
#include <kiss_fftndr.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

typedef std::complex<double> cd;

// Every lane gets its own numbers, so a transform that mixed up lanes would be caught. The fixed
// seed makes a failure repeatable.
std::vector<UTL_fft_cpx> random_input(int rows, int columns, unsigned seed)
{
	std::mt19937 gen(seed);
	std::uniform_real_distribution<float> d(-1.0f, 1.0f);
	std::vector<UTL_fft_cpx> in(static_cast<size_t>(rows) * columns);
	for (UTL_fft_cpx& c : in)
		for (int l = 0; l < 4; ++l)
		{
			c.r.lane[l] = d(gen);
			c.i.lane[l] = d(gen);
		}
	return in;
}

// Unscaled inverse DFT of a full N x N spectrum, in double precision.
std::vector<cd> naive_inverse(const std::vector<cd>& spectrum, int n)
{
	// The four nested loops take n^4 steps, 4096 for n = 8, so this is for small sizes only.
	// Nothing is divided by n * n, so a forward transform followed by this one returns the grid
	// times n * n.
	const double pi = std::acos(-1.0);
	std::vector<cd> out(static_cast<size_t>(n) * n);
	for (int m = 0; m < n; ++m)
		for (int c = 0; c < n; ++c)
		{
			cd sum = 0;
			for (int k = 0; k < n; ++k)
				for (int l = 0; l < n; ++l)
					sum += spectrum[k * n + l] * std::polar(1.0, 2 * pi * double(k * m + l * c) / n);
			out[m * n + c] = sum;
		}
	return out;
}

// Forward DFT of a real grid: a spectrum whose inverse is real.
std::vector<cd> naive_forward_real(const std::vector<double>& grid, int n)
{
	const double pi = std::acos(-1.0);
	std::vector<cd> out(static_cast<size_t>(n) * n);
	for (int k = 0; k < n; ++k)
		for (int l = 0; l < n; ++l)
		{
			cd sum = 0;
			for (int m = 0; m < n; ++m)
				for (int c = 0; c < n; ++c)
					sum += grid[m * n + c] * std::polar(1.0, -2 * pi * double(k * m + l * c) / n);
			out[k * n + l] = sum;
		}
	return out;
}

} // namespace

TEST(CpuFft, SpectrumWidthAndRefusedObjects)
{
	UTL_fft real(UTL_fft_real, 8, 2);
	UTL_fft complex(UTL_fft_complex, 8, 2);
	// The spectrum of real data mirrors itself as complex conjugates, so 8 / 2 + 1 = 5 columns
	// hold all of it. Complex mode needs all 8.
	EXPECT_EQ(real.spectrum_width(), 5);
	EXPECT_EQ(complex.spectrum_width(), 8);
	EXPECT_TRUE(real.has_plan());
	EXPECT_TRUE(complex.has_plan());
	ASSERT_NE(real.get_real_result(), nullptr);

	// Odd real sizes and unknown modes get neither plan nor buffers, and run does nothing.
	std::vector<UTL_fft_cpx> in = random_input(7, 7, 1);
	// Refused in turn: an odd real size, an unknown mode, a ring of no buffers and a size of zero.
	for (UTL_fft* f : {new UTL_fft(UTL_fft_real, 7, 2), new UTL_fft(static_cast<UTL_fft_mode>(2), 8, 2),
			 new UTL_fft(UTL_fft_complex, 8, 0), new UTL_fft(UTL_fft_complex, 0, 1)})
	{
		EXPECT_FALSE(f->has_plan());
		EXPECT_EQ(f->get_real_result(), nullptr);
		EXPECT_EQ(f->get_complex_result(), nullptr);
		// The 49 inputs would be too few for the 8 x 8 objects, so run has to return without
		// reading them.
		f->run(in.data());
		f->advance();
		delete f;
	}
	// Odd sizes are fine in complex mode.
	UTL_fft odd(UTL_fft_complex, 7, 1);
	EXPECT_TRUE(odd.has_plan());
}

TEST(CpuFft, EachLaneEqualsDirectKissfftCall)
{
	const int n = 8;
	for (UTL_fft_mode mode : {UTL_fft_real, UTL_fft_complex})
	{
		SCOPED_TRACE(mode);
		UTL_fft fft(mode, n, 1);
		const int w = fft.spectrum_width();
		std::vector<UTL_fft_cpx> in = random_input(n, w, 7);
		fft.run(in.data());

		const int dims[2] = {n, n};
		for (int lane = 0; lane < 4; ++lane)
		{
			// kissfft takes plain pairs of floats, so one lane at a time is peeled out of the
			// four-lane input.
			std::vector<kiss_fft_cpx> lane_in(static_cast<size_t>(n) * w);
			for (size_t k = 0; k < lane_in.size(); ++k)
				lane_in[k] = {in[k].r.lane[lane], in[k].i.lane[lane]};
			if (mode == UTL_fft_real)
			{
				// The third argument, 1, asks for the inverse direction. The real plan reads n
				// rows of n / 2 + 1 bins and writes n * n floats.
				kiss_fftndr_cfg plan = kiss_fftndr_alloc(dims, 2, 1, nullptr, nullptr);
				std::vector<float> out(n * n);
				kiss_fftndri(plan, lane_in.data(), out.data());
				kiss_fftndr_free(plan);
				// Equality is exact on purpose: a lane has to go through the same float operations
				// as the scalar library, and a different order of additions could already change
				// the last bit.
				for (int k = 0; k < n * n; ++k)
					ASSERT_EQ(fft.get_real_result()[k].lane[lane], out[k]) << lane << " " << k;
			}
			else
			{
				kiss_fftnd_cfg plan = kiss_fftnd_alloc(dims, 2, 1, nullptr, nullptr);
				std::vector<kiss_fft_cpx> out(n * n);
				kiss_fftnd(plan, lane_in.data(), out.data());
				kiss_fft_free(plan);
				for (int k = 0; k < n * n; ++k)
				{
					ASSERT_EQ(fft.get_complex_result()[k].r.lane[lane], out[k].r) << lane << " " << k;
					ASSERT_EQ(fft.get_complex_result()[k].i.lane[lane], out[k].i) << lane << " " << k;
				}
			}
		}
	}
}

TEST(CpuFft, ComplexModeMatchesNaiveInverse)
{
	for (int n : {4, 8})
	{
		UTL_fft fft(UTL_fft_complex, n, 1);
		std::vector<UTL_fft_cpx> in = random_input(n, n, 11 + n);
		fft.run(in.data());
		for (int lane = 0; lane < 4; ++lane)
		{
			std::vector<cd> spectrum(static_cast<size_t>(n) * n);
			for (size_t k = 0; k < spectrum.size(); ++k)
				spectrum[k] = cd(in[k].r.lane[lane], in[k].i.lane[lane]);
			std::vector<cd> want = naive_inverse(spectrum, n);
			for (int k = 0; k < n * n; ++k)
			{
				// Rounding error grows with the number of terms summed, so the tolerance does too:
				// 0.0016 for n = 4 and 0.0064 for n = 8.
				EXPECT_NEAR(fft.get_complex_result()[k].r.lane[lane], want[k].real(), 1e-4 * n * n) << n << " " << k;
				EXPECT_NEAR(fft.get_complex_result()[k].i.lane[lane], want[k].imag(), 1e-4 * n * n) << n << " " << k;
			}
		}
	}
}

TEST(CpuFft, RealModeMatchesNaiveInverse)
{
	for (int n : {4, 8})
	{
		UTL_fft fft(UTL_fft_real, n, 1);
		const int w = fft.spectrum_width();
		std::vector<UTL_fft_cpx> in(static_cast<size_t>(n) * w);
		std::vector<std::vector<cd>> full(4);
		std::mt19937 gen(5 + n);
		std::uniform_real_distribution<double> d(-1.0, 1.0);
		for (int lane = 0; lane < 4; ++lane)
		{
			// A spectrum of a real grid, so that the half the transform reads says it all.
			std::vector<double> grid(static_cast<size_t>(n) * n);
			for (double& v : grid)
				v = d(gen);
			full[lane] = naive_forward_real(grid, n);
			// Only the first w columns are handed over, and the rows are packed: bin (k, l) moves
			// from k * n + l in the full spectrum to k * w + l. For n = 8, columns 5 to 7 are left
			// out.
			for (int k = 0; k < n; ++k)
				for (int l = 0; l < w; ++l)
				{
					in[k * w + l].r.lane[lane] = static_cast<float>(full[lane][k * n + l].real());
					in[k * w + l].i.lane[lane] = static_cast<float>(full[lane][k * n + l].imag());
				}
		}
		fft.run(in.data());
		for (int lane = 0; lane < 4; ++lane)
		{
			// The reference sums the full spectrum while the transform saw only half, so agreement
			// shows that the missing columns were rebuilt properly. The imaginary parts are only
			// rounding noise and are not compared.
			std::vector<cd> want = naive_inverse(full[lane], n);
			for (int k = 0; k < n * n; ++k)
				EXPECT_NEAR(fft.get_real_result()[k].lane[lane], want[k].real(), 1e-4 * n * n) << n << " " << k;
		}
	}
}

TEST(CpuFft, DeltaAtZeroFrequencyGivesOnesUnscaled)
{
	const int n = 8;
	for (UTL_fft_mode mode : {UTL_fft_real, UTL_fft_complex})
	{
		UTL_fft fft(mode, n, 1);
		std::vector<UTL_fft_cpx> in(static_cast<size_t>(n) * fft.spectrum_width(), UTL_fft_cpx{});
		for (int l = 0; l < 4; ++l)
			in[0].r.lane[l] = 1.0f;
		// A lone 1 at frequency zero adds exactly 1 to every cell. A transform that divided by n *
		// n would give 1/64 instead.
		fft.run(in.data());
		for (int k = 0; k < n * n; ++k)
			for (int l = 0; l < 4; ++l)
			{
				if (mode == UTL_fft_real)
					ASSERT_EQ(fft.get_real_result()[k].lane[l], 1.0f);
				else
				{
					ASSERT_EQ(fft.get_complex_result()[k].r.lane[l], 1.0f);
					ASSERT_EQ(fft.get_complex_result()[k].i.lane[l], 0.0f);
				}
			}
	}
}

TEST(CpuFft, RingKeepsEarlierResults)
{
	const int n = 4;
	std::vector<UTL_fft_cpx> in(static_cast<size_t>(n) * n, UTL_fft_cpx{});
	// With just the zero-frequency bin set, the whole result equals dc, so any single cell tells
	// which run wrote the buffer.
	auto run_dc = [&](UTL_fft& fft, float dc) {
		for (int l = 0; l < 4; ++l)
			in[0].r.lane[l] = dc;
		fft.run(in.data());
	};

	UTL_fft one(UTL_fft_complex, n, 1);
	UTL_fft_cpx* only = one.get_complex_result();
	run_dc(one, 1.0f);
	// With one buffer, advance wraps straight back to index 0, so the next run overwrites the
	// result that the old pointer still refers to.
	one.advance();
	EXPECT_EQ(one.current_index(), 0);
	EXPECT_EQ(one.get_complex_result(), only);
	run_dc(one, 2.0f);
	EXPECT_EQ(only[5].r.lane[3], 2.0f);

	UTL_fft three(UTL_fft_complex, n, 3);
	UTL_fft_cpx* buffers[3];
	for (int k = 0; k < 3; ++k)
	{
		EXPECT_EQ(three.current_index(), k);
		// The pointer is taken before advance, because get_complex_result follows the current
		// index. Buffers 0, 1 and 2 thus receive 1, 2 and 3.
		buffers[k] = three.get_complex_result();
		run_dc(three, float(k + 1));
		three.advance();
	}
	EXPECT_EQ(three.current_index(), 0);
	EXPECT_NE(buffers[0], buffers[1]);
	EXPECT_NE(buffers[1], buffers[2]);
	// Read after all three runs, the buffers must still hold their own values, which would fail if
	// a run wrote beyond the current one.
	for (int k = 0; k < 3; ++k)
		EXPECT_EQ(buffers[k][n * n - 1].r.lane[0], float(k + 1));
	// The ring is back at the oldest buffer: the next run replaces it and nothing else.
	run_dc(three, 9.0f);
	EXPECT_EQ(buffers[0][0].r.lane[2], 9.0f);
	EXPECT_EQ(buffers[1][0].r.lane[2], 2.0f);
}
