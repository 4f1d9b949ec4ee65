#pragma once
// Colour conversions between linear sRGB, encoded sRGB, CIE XYZ and xy chromaticity,
// 3x3 colour matrices, colour spaces from primaries and white-balance adaptation.
//
// A colour matrix is nine floats, column-major: row r, column c is at index 3c + r;
// applying M to v gives M·v. Single precision throughout unless noted; nothing here
// checks its input, so degenerate input gives infinities or NaNs.
#include <array>

struct color_xyz_t
{
	float X, Y, Z;
};

struct color_xy_t
{
	float x, y;
};

// Linear or gamma-encoded, by context.
struct color_srgb_t
{
	float r, g, b;
};

// Red, green and blue primaries and the white point; of each entry only the first two
// floats (chromaticity x and y) are read.
struct color_space_t
{
	float red[3];
	float green[3];
	float blue[3];
	float white[3];
};

using color_matrix_t = std::array<float, 9>;

// Linear sRGB (D65) to XYZ, with the standard's four-decimal values.
extern const color_matrix_t k_srgb_to_xyz_matrix;
// The CAT02 cone response matrix, four decimals.
extern const color_matrix_t k_cat02_matrix;
// Linear sRGB colour of sunlight, the source white of the default white balance.
extern const color_srgb_t k_sun_color;
// D65, the destination white of the default white balance.
extern const color_xy_t k_d65_white;

// out = M·v. out may be v.
void apply_color_matrix(float* out, const float* M, const float* v);
// out = A·B: B applied first, then A. out may be A or B.
void mult_color_matrices(float* out, const float* A, const float* B);
// out = M^-1 by cofactors; a singular M gives infinities or NaNs. out may be M.
void inv_color_matrix(float* out, const float* M);

// Of black (0, 0, 0) this divides by zero and gives NaNs.
color_xy_t xyz_to_xy(const color_xyz_t& XYZ);
// The colour of that chromaticity with Y = 1.
color_xyz_t xy_to_xyz(const color_xy_t& xy);

// sRGB transfer functions per channel, with exponents 0.41666 and 2.4; so they are not
// exact inverses of each other in mid-range.
color_srgb_t to_gamma(const color_srgb_t& rgb);
color_srgb_t to_linear(const color_srgb_t& rgb);

color_srgb_t xyz_to_srgb_linear(const color_xyz_t& XYZ);
// Scaled so the largest channel is 1; a colour with no channel above 0 is returned as is.
color_srgb_t normalize_srgb(const color_srgb_t& rgb);

// RGB to XYZ of the space; RGB (1, 1, 1) maps to its white with Y = 1.
color_matrix_t create_rgb_to_xyz_matrix(const color_space_t& space);
// Chromaticity of CIE daylight at a temperature in kelvin, by the 4000-7000 K locus
// whatever the temperature.
color_xy_t color_for_cie_d(float temperature);
// Von Kries adaptation in CAT02 cone space, on linear sRGB: a colour of chromaticity
// from_white comes out with chromaticity to_white.
color_matrix_t create_white_balance_matrix(const color_xy_t& from_white, const color_xy_t& to_white);
// From the white of k_sun_color to D65.
color_matrix_t create_white_balance_matrix();
