/*
 * Converts colours by transfer curves and 3x3 matrices, and derives those matrices from
 * chromaticities. The public matrix functions build their result in a local array before writing
 * it out, which lets the white-balance code multiply a chain of matrices in place. Chromaticities
 * enter the matrix builders as XYZ with Y = 1, so only the colour of a white counts, not its
 * brightness.
 */
#include "core/algo/color_science.h"

#include <cmath>

// Each line is a column, the XYZ of one primary. The middle values add up to 0.2126 + 0.7152 +
// 0.0722 = 1, so RGB (1, 1, 1) has Y = 1.
const color_matrix_t k_srgb_to_xyz_matrix = {
	0.4124f, 0.2126f, 0.0193f,  // red
	0.3576f, 0.7152f, 0.1192f,  // green
	0.1805f, 0.0722f, 0.9505f,  // blue
};

const color_matrix_t k_cat02_matrix = {
	0.7328f, -0.7036f, 0.0030f,
	0.4296f, 1.6975f, 0.0136f,
	-0.1624f, 0.0061f, 0.9834f,
};

const color_srgb_t k_sun_color = {1.0999f, 0.9761f, 0.9426f};

const color_xy_t k_d65_white = {0.3127f, 0.329f};

namespace {

// Element of row r, column c.
inline float at(const float* M, int r, int c) { return M[3 * c + r]; }

float det3(const float* M)
{
	return at(M, 0, 0) * (at(M, 1, 1) * at(M, 2, 2) - at(M, 1, 2) * at(M, 2, 1))
		- at(M, 0, 1) * (at(M, 1, 0) * at(M, 2, 2) - at(M, 1, 2) * at(M, 2, 0))
		+ at(M, 0, 2) * (at(M, 1, 0) * at(M, 2, 1) - at(M, 1, 1) * at(M, 2, 0));
}

// Z of a chromaticity scaled to Y = 1; the subtraction runs in double.
float z_of(float x, float y) { return static_cast<float>((1.0 - static_cast<double>(x) - y) / y); }

float encode(float c)
{
	// Zero and negative values take the linear branch, so the logarithm below sees none of them.
	// At c = 1 it is 0, which gives 1.055 - 0.055 = 1.
	if (c <= 0.0031308f)
		return 12.92f * c;
	return 1.055f * std::exp(0.41666f * std::log(c)) - 0.055f;
}

float decode(float c)
{
	if (c <= 0.04045f)
		return c / 12.92f;
	// These are the float constants widened to double; plain double literals would differ slightly
	// and could change the last bits of the result.
	const double scale = 1.055f, offset = 0.055f;
	const float t = static_cast<float>(c * (1.0 / scale) + offset / scale);
	return std::exp(2.4f * std::log(t));
}

}  // namespace

void apply_color_matrix(float* out, const float* M, const float* v)
{
	// Writing straight to out would change v[0] before the later rows read it when out is v.
	float r[3];
	for (int row = 0; row < 3; ++row)
		r[row] = (at(M, row, 0) * v[0] + at(M, row, 1) * v[1]) + at(M, row, 2) * v[2];
	for (int i = 0; i < 3; ++i)
		out[i] = r[i];
}

void mult_color_matrices(float* out, const float* A, const float* B)
{
	float r[9];
	for (int c = 0; c < 3; ++c)
		for (int row = 0; row < 3; ++row)
		{
			float sum = 0.0f;
			for (int k = 0; k < 3; ++k)
				sum += at(A, row, k) * at(B, k, c);
			r[3 * c + row] = sum;
		}
	for (int i = 0; i < 9; ++i)
		out[i] = r[i];
}

void inv_color_matrix(float* out, const float* M)
{
	const float det = det3(M);
	float r[9];
	for (int row = 0; row < 3; ++row)
		for (int c = 0; c < 3; ++c)
		{
			// Element (row, c) of the inverse is the cofactor of (c, row) over the determinant.
			const int r0 = (c + 1) % 3, r1 = (c + 2) % 3;
			// Taking the indices cyclically gives the cofactor its sign without a separate factor.
			// For row 0, c 1 it is M21 * M02 - M22 * M01, already the negated minor.
			const int c0 = (row + 1) % 3, c1 = (row + 2) % 3;
			const float cofactor = at(M, r0, c0) * at(M, r1, c1) - at(M, r0, c1) * at(M, r1, c0);
			r[3 * c + row] = cofactor / det;
		}
	for (int i = 0; i < 9; ++i)
		out[i] = r[i];
}

color_xy_t xyz_to_xy(const color_xyz_t& XYZ)
{
	const float s = (XYZ.Y + XYZ.X) + XYZ.Z;
	return {XYZ.X / s, XYZ.Y / s};
}

color_xyz_t xy_to_xyz(const color_xy_t& xy) { return {xy.x / xy.y, 1.0f, z_of(xy.x, xy.y)}; }

color_srgb_t to_gamma(const color_srgb_t& rgb) { return {encode(rgb.r), encode(rgb.g), encode(rgb.b)}; }

color_srgb_t to_linear(const color_srgb_t& rgb) { return {decode(rgb.r), decode(rgb.g), decode(rgb.b)}; }

color_srgb_t xyz_to_srgb_linear(const color_xyz_t& XYZ)
{
	float inverse[9];
	inv_color_matrix(inverse, k_srgb_to_xyz_matrix.data());
	const float in[3] = {XYZ.X, XYZ.Y, XYZ.Z};
	float out[3];
	apply_color_matrix(out, inverse, in);
	return {out[0], out[1], out[2]};
}

color_srgb_t normalize_srgb(const color_srgb_t& rgb)
{
	float m = rgb.r > rgb.g ? rgb.r : rgb.g;
	m = m > rgb.b ? m : rgb.b;
	// The negated test also returns the colour unchanged when the maximum is NaN.
	if (!(m > 0.0f))
		return rgb;
	const float scale = 1.0f / m;
	return {rgb.r * scale, rgb.g * scale, rgb.b * scale};
}

color_matrix_t create_rgb_to_xyz_matrix(const color_space_t& space)
{
	const float* entries[4] = {space.red, space.green, space.blue, space.white};
	float XYZ[4][3];
	for (int i = 0; i < 4; ++i)
	{
		const float x = entries[i][0], y = entries[i][1];
		XYZ[i][0] = x / y;
		XYZ[i][1] = 1.0f;
		XYZ[i][2] = z_of(x, y);
	}

	// Cramer's rule for the scales of the primaries that add up to the white.
	float P[9];
	for (int c = 0; c < 3; ++c)
		for (int row = 0; row < 3; ++row)
			P[3 * c + row] = XYZ[c][row];
	const float det = det3(P);
	float scale[3];
	for (int c = 0; c < 3; ++c)
	{
		float Q[9];
		for (int i = 0; i < 9; ++i)
			Q[i] = P[i];
		// Column c of the primaries is replaced by the white; the ratio of determinants is then
		// that primary's scale. As the unscaled columns have Y = 1, the scales themselves become
		// the middle row of the result.
		for (int row = 0; row < 3; ++row)
			Q[3 * c + row] = XYZ[3][row];
		scale[c] = det3(Q) / det;
	}

	color_matrix_t out;
	for (int c = 0; c < 3; ++c)
		for (int row = 0; row < 3; ++row)
			out[3 * c + row] = scale[c] * XYZ[c][row];
	return out;
}

color_xy_t color_for_cie_d(float temperature)
{
	const double t = temperature;
	const float x = static_cast<float>(((1000.0 / t) * 0.09911 + 0.244063) + (1000000.0 / (t * t)) * 2.9678
		- (1000000000.0 / std::pow(t, 3.0)) * 4.607);
	const double xd = x;
	// y follows from x already rounded to float. At 6500 K x is about 0.3128 and y about 0.3292.
	const float y = static_cast<float>((2.87 * xd - 3.0 * (xd * xd)) - 0.275);
	return {x, y};
}

color_matrix_t create_white_balance_matrix(const color_xy_t& from_white, const color_xy_t& to_white)
{
	const color_xyz_t w1 = xy_to_xyz(from_white), w2 = xy_to_xyz(to_white);
	const float v1[3] = {w1.X, w1.Y, w1.Z}, v2[3] = {w2.X, w2.Y, w2.Z};
	const float* K = k_cat02_matrix.data();
	const float* S = k_srgb_to_xyz_matrix.data();

	float cone1[3], cone2[3];
	apply_color_matrix(cone1, K, v1);
	apply_color_matrix(cone2, K, v2);
	float gains[9] = {};
	// Index 3i + i is the diagonal. Each gain carries one cone response of the source white to
	// that of the target; equal whites give gains of 1.
	for (int i = 0; i < 3; ++i)
		gains[3 * i + i] = cone2[i] / cone1[i];

	float K_inv[9], S_inv[9];
	inv_color_matrix(K_inv, K);
	inv_color_matrix(S_inv, S);

	// S^-1 · K^-1 · diag(g) · K · S, built from the right.
	color_matrix_t out;
	mult_color_matrices(out.data(), K, S);
	mult_color_matrices(out.data(), gains, out.data());
	mult_color_matrices(out.data(), K_inv, out.data());
	mult_color_matrices(out.data(), S_inv, out.data());
	return out;
}

color_matrix_t create_white_balance_matrix()
{
	const float sun[3] = {k_sun_color.r, k_sun_color.g, k_sun_color.b};
	float XYZ[3];
	apply_color_matrix(XYZ, k_srgb_to_xyz_matrix.data(), sun);
	// Dividing by the sum drops the brightness of the sun colour and leaves its chromaticity.
	const float s = XYZ[2] + (XYZ[0] + XYZ[1]);
	return create_white_balance_matrix({XYZ[0] / s, XYZ[1] / s}, k_d65_white);
}
