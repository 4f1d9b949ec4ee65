/*
 * Checks the colour maths: the sRGB transfer curves, normalisation, chromaticity conversions, 3x3
 * matrices and white balance. The helpers wrap the flat float matrices in colour types, so a test
 * can send a colour through a matrix, on to XYZ, and compare the resulting chromaticity. Exact
 * comparison is kept for results that must not round differently, such as the linear branch and
 * table entries, while longer calculations get a tolerance.
 */
#include "core/algo/color_science.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

color_xyz_t apply(const float* M, const color_srgb_t& c)
{
	const float v[3] = {c.r, c.g, c.b};
	float out[3];
	apply_color_matrix(out, M, v);
	return {out[0], out[1], out[2]};
}

// Nothing is converted on the way out: X, Y and Z are merely relabelled r, g and b, so the result
// can be fed to another matrix.
color_srgb_t apply_rgb(const float* M, const color_srgb_t& c)
{
	const color_xyz_t o = apply(M, c);
	return {o.X, o.Y, o.Z};
}

void expect_identity(const color_matrix_t& m, float tolerance)
{
	// Indices 0, 4 and 8 are the diagonal, whichever way the nine floats are laid out.
	for (int i = 0; i < 9; ++i)
		EXPECT_NEAR(m[i], i % 4 == 0 ? 1.0f : 0.0f, tolerance) << i;
}

// A linear sRGB colour whose chromaticity is xy.
color_srgb_t rgb_of(color_xy_t xy)
{
	// xy_to_xyz fixes Y at 1, so channels may fall outside 0 to 1. That does no harm here, since
	// only the chromaticity is compared later.
	const color_xyz_t XYZ = xy_to_xyz(xy);
	return xyz_to_srgb_linear(XYZ);
}

color_xy_t chromaticity_of(const color_srgb_t& rgb)
{
	// x and y are ratios to X + Y + Z, so brightness cancels out. Black would give NaN.
	return xyz_to_xy(apply(k_srgb_to_xyz_matrix.data(), rgb));
}

// The order is red, green, blue, then the white point.
const color_space_t k_srgb_space = {
	{0.64f, 0.33f, 0.0f}, {0.30f, 0.60f, 0.0f}, {0.15f, 0.06f, 0.0f}, {0.3127f, 0.329f, 0.0f}};

}  // namespace

TEST(ColorTransfer, BranchesAndEnds)
{
	const color_srgb_t zero = to_gamma({0, 0, 0});
	EXPECT_EQ(zero.r, 0.0f);
	EXPECT_EQ(to_linear({0, 0, 0}).g, 0.0f);
	EXPECT_NEAR(to_gamma({1, 1, 1}).b, 1.0f, 1e-6f);
	EXPECT_NEAR(to_linear({1, 1, 1}).b, 1.0f, 1e-6f);

	// Thresholds belong to the linear branch; negative values take it too.
	EXPECT_EQ(to_gamma({0.0031308f, 0, 0}).r, 12.92f * 0.0031308f);
	EXPECT_EQ(to_linear({0.04045f, 0, 0}).r, 0.04045f / 12.92f);
	EXPECT_EQ(to_gamma({-0.5f, 0, 0}).r, 12.92f * -0.5f);
	EXPECT_EQ(to_linear({-1, 0, 0}).r, -1.0f / 12.92f);

	// Just past the thresholds the power curves take over (and stay continuous).
	const float above_gamma = std::nextafter(0.0031308f, 1.0f);
	// nextafter gives the very first float that takes the power branch. The two branches do not
	// meet exactly, and the tolerance covers that small step.
	EXPECT_NEAR(to_gamma({above_gamma, 0, 0}).r, 0.04045f, 2e-5f);
	EXPECT_NEAR(to_linear({std::nextafter(0.04045f, 1.0f), 0, 0}).r, 0.0031308f, 2e-6f);

	// Channels are independent.
	const color_srgb_t mixed = to_gamma({0.0f, 0.5f, 1.0f});
	EXPECT_EQ(mixed.r, 0.0f);
	// Green 0.5 among unequal neighbours must match red 0.5 among equal ones, bit for bit.
	EXPECT_EQ(mixed.g, to_gamma({0.5f, 0.5f, 0.5f}).r);
}

TEST(ColorTransfer, ExponentsAreTheShortOnes)
{
	// The encode exponent is 0.41666, slightly below 1/2.4; the round trip shows it.
	const float g = to_gamma({0.5f, 0, 0}).r;
	EXPECT_NEAR(g, 1.055 * std::pow(0.5, 0.41666) - 0.055, 2e-7);
	// The two exponents give results only about 3.7e-6 apart at 0.5, so this line fails if the
	// encoder moves to the exact 1/2.4.
	EXPECT_GT(std::fabs(g - (1.055 * std::pow(0.5, 1 / 2.4) - 0.055)), 1e-6);
	EXPECT_NEAR(to_linear({0.75f, 0, 0}).r, std::pow((0.75 + 0.055) / 1.055, 2.4), 2e-7);
	for (float c : {0.2f, 0.5f, 0.8f})
		EXPECT_GT(std::fabs(to_linear(to_gamma({c, 0, 0})).r - c), 1e-6f) << c;
}

TEST(ColorNormalize, LargestChannelBecomesOne)
{
	const color_srgb_t n = normalize_srgb({2, 1, 0.5f});
	EXPECT_EQ(n.r, 1.0f);
	EXPECT_EQ(n.g, 0.5f);
	EXPECT_EQ(n.b, 0.25f);
	const color_srgb_t blue = normalize_srgb({0.5f, 1, 4});
	EXPECT_EQ(blue.r, 0.125f);
	EXPECT_EQ(blue.b, 1.0f);

	// The largest channel is 0 in both colours, so dividing by it would give NaN or infinity. Such
	// colours come back unchanged.
	for (color_srgb_t c : {color_srgb_t{0, 0, 0}, color_srgb_t{-1, -2, 0}})
	{
		const color_srgb_t same = normalize_srgb(c);
		EXPECT_EQ(same.r, c.r);
		EXPECT_EQ(same.g, c.g);
		EXPECT_EQ(same.b, c.b);
	}
}

TEST(ColorChromaticity, Conversions)
{
	const color_xyz_t white = xy_to_xyz(k_d65_white);
	// X is x / y = 0.3127 / 0.329, and Z is (1 - x - y) / y = 0.3583 / 0.329.
	EXPECT_NEAR(white.X, 0.950456f, 1e-6f);
	EXPECT_EQ(white.Y, 1.0f);
	EXPECT_NEAR(white.Z, 1.089058f, 1e-6f);
	const color_xy_t back = xyz_to_xy(white);
	EXPECT_NEAR(back.x, 0.3127f, 1e-7f);
	EXPECT_NEAR(back.y, 0.329f, 1e-7f);

	// The sum X + Y + Z is 0, and 0 / 0 comes out as NaN, so a caller that may pass black has to
	// check for it.
	const color_xy_t black = xyz_to_xy({0, 0, 0});
	EXPECT_TRUE(std::isnan(black.x));
	EXPECT_TRUE(std::isnan(black.y));

	const color_xy_t d = color_for_cie_d(6504.0f);
	EXPECT_NEAR(d.x, 0.31271f, 1e-5f);
	EXPECT_NEAR(d.y, 0.32912f, 1e-5f);
	// The one locus serves every temperature.
	const color_xy_t warm = color_for_cie_d(3000.0f);
	EXPECT_GT(warm.x, d.x);
	EXPECT_FALSE(std::isnan(warm.y));
}

TEST(ColorMatrix, ColumnMajorProductAndInverse)
{
	const float* S = k_srgb_to_xyz_matrix.data();
	// Unit red reads out the first column. A transposed matrix would give 0.4124, 0.3576, 0.1805
	// instead.
	const color_xyz_t red = apply(S, {1, 0, 0});
	EXPECT_EQ(red.X, 0.4124f);
	EXPECT_EQ(red.Y, 0.2126f);
	EXPECT_EQ(red.Z, 0.0193f);

	// A·B applies B first: check against two steps with matrices that do not commute.
	const float* K = k_cat02_matrix.data();
	color_matrix_t KS;
	mult_color_matrices(KS.data(), K, S);
	const color_srgb_t v = {0.2f, 0.5f, 0.7f};
	const color_srgb_t two_steps = apply_rgb(K, apply_rgb(S, v));
	const color_srgb_t one_step = apply_rgb(KS.data(), v);
	EXPECT_NEAR(one_step.r, two_steps.r, 1e-6f);
	EXPECT_NEAR(one_step.g, two_steps.g, 1e-6f);
	EXPECT_NEAR(one_step.b, two_steps.b, 1e-6f);

	color_matrix_t inverse, product;
	inv_color_matrix(inverse.data(), S);
	mult_color_matrices(product.data(), inverse.data(), S);
	expect_identity(product, 1e-6f);
	inv_color_matrix(inverse.data(), K);
	mult_color_matrices(product.data(), K, inverse.data());
	expect_identity(product, 1e-6f);

	// In place.
	color_matrix_t m = k_cat02_matrix;
	// Source and destination are the same array, so both functions must finish reading their
	// inputs before they store a result.
	inv_color_matrix(m.data(), m.data());
	mult_color_matrices(m.data(), m.data(), K);
	expect_identity(m, 1e-6f);

	const color_srgb_t rgb = xyz_to_srgb_linear(apply(S, v));
	EXPECT_NEAR(rgb.r, v.r, 1e-6f);
	EXPECT_NEAR(rgb.g, v.g, 1e-6f);
	EXPECT_NEAR(rgb.b, v.b, 1e-6f);

	// The second triple is twice the first, so the determinant is 0. The first entry of the
	// inverse is then 14 / 0. No error is returned, and callers can only notice by testing for
	// finite values.
	const float singular[9] = {1, 2, 3, 2, 4, 6, 0, 1, 5};
	float out[9];
	inv_color_matrix(out, singular);
	EXPECT_FALSE(std::isfinite(out[0]));
}

TEST(ColorMatrix, RgbToXyzFromPrimaries)
{
	const color_matrix_t m = create_rgb_to_xyz_matrix(k_srgb_space);
	// The standard's table is these primaries' matrix rounded to four decimals.
	for (int i = 0; i < 9; ++i)
		EXPECT_NEAR(m[i], k_srgb_to_xyz_matrix[i], 5e-5f) << i;
	// Equal channels must give the space's own white at Y = 1, which holds only if each primary's
	// column has been scaled to fit.
	const color_xyz_t white = apply(m.data(), {1, 1, 1});
	EXPECT_NEAR(white.X, 0.950456f, 1e-5f);
	EXPECT_NEAR(white.Y, 1.0f, 1e-6f);
	EXPECT_NEAR(white.Z, 1.089058f, 1e-5f);
}

TEST(ColorWhiteBalance, AdaptsOneWhiteToAnother)
{
	const color_xy_t whites[] = {k_d65_white, {0.3457f, 0.3585f}, {0.28f, 0.29f}, color_for_cie_d(5000)};
	for (const color_xy_t& w : whites)
		expect_identity(create_white_balance_matrix(w, w), 1e-5f);

	const color_xy_t from = {0.4476f, 0.4074f}, to = k_d65_white;
	const color_matrix_t wb = create_white_balance_matrix(from, to);
	// The balance matrix works on linear sRGB: the source white is turned into RGB, adapted, and
	// only then taken through XYZ back to xy.
	const color_xy_t got = chromaticity_of(apply_rgb(wb.data(), rgb_of(from)));
	EXPECT_NEAR(got.x, to.x, 1e-5f);
	EXPECT_NEAR(got.y, to.y, 1e-5f);
	// Not just any map onto the target: the target's own colour does not stay put.
	const color_xy_t moved = chromaticity_of(apply_rgb(wb.data(), rgb_of(to)));
	EXPECT_GT(std::fabs(moved.x - to.x), 0.01f);

	// The default takes sunlight to D65.
	const color_matrix_t sun = create_white_balance_matrix();
	const color_xy_t sun_out = chromaticity_of(apply_rgb(sun.data(), k_sun_color));
	EXPECT_NEAR(sun_out.x, 0.3127f, 1e-5f);
	EXPECT_NEAR(sun_out.y, 0.329f, 1e-5f);
}
