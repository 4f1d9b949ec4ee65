/*
 * Builds the smaller levels of a texture on the CPU, with the averaging chosen by the channel
 * count and the filter's mip bits. The byte and float entry points first limit the level range,
 * then hand a kernel to one of two drivers. One driver averages each wanted level from the base
 * image and serves colour and four-channel normals; the other builds each level from the one
 * before it. Both find their output positions through the same packed layout. The caller must
 * supply a destination large enough for all requested levels.
 */
#include "core/TEX/TEX_mipmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/TEX/TEX_utils.h"

namespace {

using F = gfx_render_surface_format;

constexpr int k_max_levels = 32;

// Counts one level for each halving down to 1, with the longer side deciding: 5 x 3 goes through
// 5, 2, 1 and gives 3 levels.
int level_count(int w, int h)
{
	int n = 1;
	for (int m = std::max(w, h); m > 1; m >>= 1)
		++n;
	return n;
}

bool is_power_of_two(int v) { return v > 0 && (v & (v - 1)) == 0; }

// The shorter side reaches zero before the longer one does, so it is held at 1: an 8 x 2 image has
// a level 2 of 2 x 1.
int dim(int size, int k) { return std::max(1, size >> k); }

// Splits a Morton index into the values of its even (x) and odd (y) bits.
void deinterleave(unsigned& x, unsigned& y, unsigned index)
{
	// Sixteen bits an axis cover the whole 32-bit index. Index 6 (binary 110) has bits 0 and 2 as
	// 0 and 1, giving x = 2, and bits 1 and 3 as 1 and 0, giving y = 1.
	x = y = 0;
	for (int b = 0; b < 16; ++b)
	{
		x |= ((index >> (2 * b)) & 1u) << b;
		y |= ((index >> (2 * b + 1)) & 1u) << b;
	}
}

// Where each requested level starts in the destination; levels are packed from `first` on.
struct level_layout
{
	unsigned char* out[k_max_levels];
	int first, last;

	level_layout(int w, int h, size_t texel_bytes, unsigned char* destination, int first_level, int last_level)
		: first(first_level), last(last_level)
	{
		unsigned char* p = destination;
		for (int k = 0; k < k_max_levels; ++k)
		{
			// Levels before first don't move the pointer, so level first lands exactly at
			// destination. For a 4 x 4 image of 4-byte texels from level 0, the offsets are 0, 64
			// and 80.
			out[k] = p;
			if (k >= first && k <= last)
				p += (size_t)dim(w, k) * dim(h, k) * texel_bytes;
		}
	}
};

// ---- Single pass: every level averaged straight from the base, one visit a base texel ----------

// Kernels: N accumulator channels; load adds one texel, store writes one averaged texel.
struct colour_kernel
{
	unsigned channels;	// 1, 3 or 4 (the fourth is plain alpha)
	unsigned in_bytes() const { return channels; }
	unsigned out_bytes() const { return channels; }
	// Averaging happens in linear light, so the colour bytes are decoded from sRGB before they are
	// summed; alpha holds no colour and is only scaled to 0..1.
	void load(const unsigned char* t, double* acc) const
	{
		const unsigned colours = channels == 4 ? 3 : channels;
		for (unsigned c = 0; c < colours; ++c)
			acc[c] += TEX_srgb_to_linear(t[c]);
		if (channels == 4)
			acc[3] += t[3] / 255.0f;
	}
	void store(const double* acc, unsigned group, int, unsigned char* out) const
	{
		const float weight = 1.0f / (float)group;
		const unsigned colours = channels == 4 ? 3 : channels;
		for (unsigned c = 0; c < colours; ++c)
		{
			// The float encoding of 1.0 comes out just below 1: full white would drop a step per level.
			const float linear = (float)acc[c] * weight;
			out[c] = linear >= 1.0f ? 255
									: (unsigned char)std::clamp((int)(TEX_linear_to_srgb(linear) * 255.0f), 0, 255);
		}
		if (channels == 4)
			out[3] = (unsigned char)std::clamp((int)((float)acc[3] * weight * 255.0f), 0, 255);
	}
};

struct plain_two_kernel
{
	unsigned in_bytes() const { return 2; }
	unsigned out_bytes() const { return 2; }
	void load(const unsigned char* t, double* acc) const
	{
		acc[0] += t[0];
		acc[1] += t[1];
	}
	// Sums of bytes are whole numbers that a double holds exactly, so an integer shift replaces
	// the division: a sum of 10 over 4 texels gives 10 >> 2 = 2, rounded down.
	void store(const double* acc, unsigned, int group_log2, unsigned char* out) const
	{
		out[0] = (unsigned char)((uint64_t)acc[0] >> group_log2);
		out[1] = (unsigned char)((uint64_t)acc[1] >> group_log2);
	}
};

// Normals averaged as vectors; their spread widens the roughness kept (as smoothness) in alpha.
template <bool Float>
struct normal_roughness_kernel
{
	unsigned in_bytes() const { return Float ? 16 : 4; }
	unsigned out_bytes() const { return Float ? 16 : 4; }
	void load(const unsigned char* t, double* acc) const
	{
		float r, g, b, a;
		if (Float)
		{
			float v[4];
			std::memcpy(v, t, 16);
			r = v[0], g = v[1], b = v[2], a = v[3];
		}
		else
			r = t[0] / 255.0f, g = t[1] / 255.0f, b = t[2] / 255.0f, a = t[3] / 255.0f;
		const float x = 2 * r - 1, y = 2 * g - 1;
		acc[0] += x;
		acc[1] += y;
		// Only x and y are stored, so z is rebuilt from the unit length; the clamp stops a pair
		// that is already longer than 1 from reaching the square root as a negative.
		acc[2] += std::sqrt(std::max(0.0f, 1 - x * x - y * y));
		acc[3] += b;
		acc[4] += 1 - a;
	}
	void store(const double* acc, unsigned group, int, unsigned char* out) const
	{
		const float weight = 1.0f / (float)group;
		float x = (float)acc[0] * weight, y = (float)acc[1] * weight, z = (float)acc[2] * weight;
		const float b = (float)acc[3] * weight, r = (float)acc[4] * weight;
		// The mean of unit normals gets shorter as they disagree, so its length w measures their
		// spread.
		const float w = std::sqrt(x * x + y * y + z * z);
		if (w > 0)
		{
			x /= w;
			y /= w;
		}
		// Turns the length into a concentration, high when the normals agree; a length of 1 or
		// more would divide by zero or go negative, so it takes a fixed high value.
		const float kappa = w < 1 ? (3 * w - w * w * w) / (1 - w * w) : 10000.0f;
		// The spread's variance 1 / kappa is added to the squared mean roughness. With w = 0.5 and
		// r = 0, kappa is 1.375 / 0.75, about 1.83, rough is about 0.74 and the stored smoothness
		// about 0.26.
		const float rough = std::sqrt(1 / kappa + r * r);
		const float v[4] = {x * 0.5f + 0.5f, y * 0.5f + 0.5f, b, std::max(0.0f, 1 - rough)};
		if (Float)
			std::memcpy(out, v, 16);
		else
			for (int c = 0; c < 4; ++c)
				out[c] = (unsigned char)(int)(v[c] * 255.0f);
	}
};

template <class Kernel>
void single_pass(const Kernel& kernel, const TEX_image_desc& image, const unsigned char* source,
	unsigned char* destination, int first, int last)
{
	const int w = image.width, h = image.height;
	const unsigned texel = kernel.in_bytes();
	const size_t stride = (size_t)w * texel + image.row_padding;
	// Built before first is raised below, so the offsets still leave room for a copied level 0.
	level_layout layout(w, h, kernel.out_bytes(), destination, first, last);
	if (first == 0)
	{
		std::memcpy(destination, source, (size_t)w * h * texel);
		first = 1;
	}
	if (first > last)
		return;

	unsigned group[k_max_levels], count[k_max_levels] = {};
	int group_log2[k_max_levels];
	double acc[k_max_levels][5] = {};
	for (int k = first; k <= last; ++k)
	{
		// Number of base texels behind one texel of level k: for 8 x 2 at level 2 (2 x 1) it is 4
		// * 2 = 8, with a log2 of 3.
		group[k] = (unsigned)((w / dim(w, k)) * (h / dim(h, k)));
		group_log2[k] = 0;
		while ((1u << group_log2[k]) < group[k])
			++group_log2[k];
	}

	auto visit = [&](unsigned x, unsigned y) {
		// Decode once, then add to every level's accumulator.
		double v[5] = {};
		kernel.load(source + (size_t)y * stride + (size_t)x * texel, v);
		for (int k = first; k <= last; ++k)
		{
			for (int c = 0; c < 5; ++c)
				acc[k][c] += v[c];
			// The visiting order delivers a block's texels back to back, so a full count means the
			// block is complete and one accumulator a level is enough.
			if (++count[k] == group[k])
			{
				// Any texel of the block shifts down to the same level coordinates, so the last
				// one visited can give the address.
				const size_t at = (size_t)(y >> k) * dim(w, k) + (x >> k);
				kernel.store(acc[k], group[k], group_log2[k], layout.out[k] + at * kernel.out_bytes());
				std::fill(std::begin(acc[k]), std::end(acc[k]), 0.0);
				count[k] = 0;
			}
		}
	};

	if (is_power_of_two(w) && is_power_of_two(h))
	{
		// Morton order over square tiles laid along the longer side: consecutive runs of texels
		// are exactly the blocks of every level.
		const unsigned tile = (unsigned)std::min(w, h), tiles = (unsigned)(std::max(w, h) / std::min(w, h));
		// For 8 x 2 this makes four 2 x 2 tiles side by side; two neighbouring tiles complete a 4
		// x 2 block of level 2.
		for (unsigned t = 0; t < tiles; ++t)
			for (unsigned i = 0; i < tile * tile; ++i)
			{
				unsigned x, y;
				deinterleave(x, y, i);
				if (w > h)
					x += t * tile;
				else
					y += t * tile;
				visit(x, y);
			}
		return;
	}
	// Other sizes: Morton tiles would skip base texels and leave level texels unwritten, so each
	// level texel averages its block of base texels directly.
	for (int k = first; k <= last; ++k)
	{
		const int lw = dim(w, k), lh = dim(h, k), bw = std::max(1, w / lw), bh = std::max(1, h / lh);
		for (int v = 0; v < lh; ++v)
			for (int u = 0; u < lw; ++u)
			{
				double sum[5] = {};
				for (int j = 0; j < bh; ++j)
					for (int i = 0; i < bw; ++i)
						kernel.load(source + (size_t)(v * bh + j) * stride + (size_t)(u * bw + i) * texel, sum);
				const unsigned n = (unsigned)(bw * bh);
				int n_log2 = 0;
				while ((1u << n_log2) < n)
					++n_log2;
				kernel.store(sum, n, n_log2, layout.out[k] + ((size_t)v * lw + u) * kernel.out_bytes());
			}
	}
}

// ---- Iterative kernels: the first level from the base, each further one from the last ---------

template <int N>
struct raw_kernel
{
	static constexpr unsigned bytes = N;
	void block(const unsigned char* src, size_t stride, int bw, int bh, int shift, unsigned char* out) const
	{
		unsigned sum[N] = {};
		for (int j = 0; j < bh; ++j)
			for (int i = 0; i < bw; ++i)
				for (int c = 0; c < N; ++c)
					sum[c] += src[(size_t)j * stride + (size_t)i * N + c];
		for (int c = 0; c < N; ++c)
			out[c] = (unsigned char)(sum[c] >> shift);
	}
	void fill(unsigned char* out) const { std::memset(out, 0, N); }
};

template <int N>
struct raw_float_kernel
{
	static constexpr unsigned bytes = N * 4;
	void block(const unsigned char* src, size_t stride, int bw, int bh, int, unsigned char* out) const
	{
		float sum[N] = {};
		for (int j = 0; j < bh; ++j)
			for (int i = 0; i < bw; ++i)
			{
				float v[N];
				std::memcpy(v, src + (size_t)j * stride + (size_t)i * bytes, bytes);
				for (int c = 0; c < N; ++c)
					sum[c] += v[c];
			}
		for (int c = 0; c < N; ++c)
			sum[c] /= (float)(bw * bh);
		std::memcpy(out, sum, bytes);
	}
	void fill(unsigned char* out) const { std::memset(out, 0, bytes); }
};

// Normals (and, with three channels, a plain third channel) from 2 or 3 bytes, or 3 floats.
template <int N, bool Float>
struct normals_kernel
{
	static constexpr unsigned bytes = Float ? N * 4 : N;
	void block(const unsigned char* src, size_t stride, int bw, int bh, int, unsigned char* out) const
	{
		float x = 0, y = 0, z = 0, b = 0;
		for (int j = 0; j < bh; ++j)
			for (int i = 0; i < bw; ++i)
			{
				const unsigned char* t = src + (size_t)j * stride + (size_t)i * bytes;
				float v[3] = {0, 0, 0};
				if (Float)
					std::memcpy(v, t, bytes);
				else
					for (int c = 0; c < N; ++c)
						v[c] = t[c] / 255.0f;
				const float nx = 2 * v[0] - 1, ny = 2 * v[1] - 1;
				x += nx;
				y += ny;
				z += std::sqrt(std::max(0.0f, 1 - nx * nx - ny * ny));
				b += v[2];
			}
		// The summed vector is normalised directly, since dividing it by the texel count first
		// would not change its direction. The third channel is a plain value and takes the
		// ordinary mean.
		const float len = std::sqrt(x * x + y * y + z * z);
		if (len > 0)
		{
			x /= len;
			y /= len;
		}
		const float values[3] = {x * 0.5f + 0.5f, y * 0.5f + 0.5f, b / (float)(bw * bh)};
		if (Float)
			std::memcpy(out, values, bytes);
		else
			for (int c = 0; c < N; ++c)
				out[c] = (unsigned char)(int)(values[c] * 255.0f);
	}
	void fill(unsigned char* out) const
	{
		if (Float)
			std::memset(out, 0, bytes);
		else
		{
			out[0] = out[1] = 0x7F;
			if (N == 3)
				out[2] = 0;
		}
	}
};

// Produces levels first to last, each from the level written just before it. The first one made
// comes straight from the base, so starting at level 3 averages blocks of up to 8 x 8 texels.
// Rounding in one level carries into the next.
template <class Kernel>
void make_mipmaps_recursive(const Kernel& kernel, unsigned width, unsigned height, unsigned row_padding,
	const unsigned char* source, unsigned char* destination, int first, int last)
{
	const unsigned texel = Kernel::bytes;
	level_layout layout((int)width, (int)height, texel, destination, first, last);
	if (first == 0)
	{
		std::memcpy(destination, source, (size_t)width * height * texel);
		first = 1;
	}
	if (first > last)
		return;
	const unsigned char* src = source;
	size_t src_stride = (size_t)width * texel + row_padding;
	int sw = (int)width, sh = (int)height;
	for (int k = first; k <= last; ++k)
	{
		const int lw = dim((int)width, k), lh = dim((int)height, k);
		unsigned char* out = layout.out[k];
		// Finds the log2 of the reduction along each axis: going from 8 to 2 gives 2. An axis
		// already at 1 gives 0 and isn't halved again.
		int s = 0, t = 0;
		while ((lw << s) < sw)
			++s;
		while ((lh << t) < sh)
			++t;
		const int bw = std::max(1, sw / lw), bh = std::max(1, sh / lh);
		for (int v = 0; v < lh; ++v)
			for (int u = 0; u < lw; ++u)
			{
				unsigned char* o = out + ((size_t)v * lw + u) * texel;
				if (lw > sw || lh > sh)
					kernel.fill(o);
				else
					kernel.block(src + (size_t)v * bh * src_stride + (size_t)u * bw * texel, src_stride, bw, bh, s + t, o);
			}
		// The finished level becomes the input for the next. Its rows are tightly packed, so the
		// padding drops out of the stride, and the size must change along with the pointer.
		src = out;
		src_stride = (size_t)lw * texel;
		sw = lw;
		sh = lh;
	}
}

template <class Kernel>
void iterate(const Kernel& kernel, const TEX_image_desc& image, const unsigned char* source,
	unsigned char* destination, int first, int last)
{
	make_mipmaps_recursive(kernel, (unsigned)image.width, (unsigned)image.height, (unsigned)image.row_padding, source,
		destination, first, last);
}

void raw_byte(unsigned channels, const TEX_image_desc& image, const unsigned char* source, unsigned char* destination,
	int first, int last)
{
	switch (channels)
	{
	case 1: iterate(raw_kernel<1>(), image, source, destination, first, last); break;
	case 2: iterate(raw_kernel<2>(), image, source, destination, first, last); break;
	case 3: iterate(raw_kernel<3>(), image, source, destination, first, last); break;
	case 4: iterate(raw_kernel<4>(), image, source, destination, first, last); break;
	default: break;
	}
}

// The range to produce, or false when there is nothing to do.
bool clamp_range(const TEX_image_desc& image, int& first, int& last)
{
	// Rejects empty images and negative starts before anything indexes the level arrays. A
	// negative or too large last becomes the 1 x 1 level, and a start beyond that leaves nothing
	// to do.
	if (image.width <= 0 || image.height <= 0 || first < 0)
		return false;
	const int top = level_count(image.width, image.height) - 1;
	if (last < 0 || last > top)
		last = top;
	return first <= last;
}

bool is_float_format(F f) { return f == F::r16f || f == F::rg16f || f == F::rgba16f; }

}  // namespace

void TEX_make_mipmaps_byte(unsigned channels, const TEX_image_desc& image, tex_filter_type filter,
	const unsigned char* source, unsigned char* destination, int first, int last)
{
	if (!clamp_range(image, first, last))
		return;
	switch (filter & tex_filter_mip_mask)
	{
	case tex_filter_mip_colour:
		if (channels == 2)
			single_pass(plain_two_kernel(), image, source, destination, first, last);
		else if (channels == 1 || channels == 3 || channels == 4)
			single_pass(colour_kernel{channels}, image, source, destination, first, last);
		break;
	case tex_filter_mip_normal:
		// One channel can't hold a direction, so it is averaged plainly. Four channels carry
		// smoothness in alpha and need the kernel that lowers it by the normals' spread.
		if (channels == 1)
			iterate(raw_kernel<1>(), image, source, destination, first, last);
		else if (channels == 2)
			iterate(normals_kernel<2, false>(), image, source, destination, first, last);
		else if (channels == 3)
			iterate(normals_kernel<3, false>(), image, source, destination, first, last);
		else if (channels == 4)
			single_pass(normal_roughness_kernel<false>(), image, source, destination, first, last);
		break;
	default:  // plain, and both bits, which would otherwise leave the levels unwritten
		raw_byte(channels, image, source, destination, first, last);
		break;
	}
}

void TEX_make_mipmaps_float(unsigned channels, const TEX_image_desc& image, tex_filter_type filter,
	const unsigned char* source, unsigned char* destination, int first, int last)
{
	if (!clamp_range(image, first, last))
		return;
	// Colour filters have no case of their own here: float channels are averaged without sRGB
	// decoding.
	if ((filter & tex_filter_mip_mask) == tex_filter_mip_normal && channels == 4)
		single_pass(normal_roughness_kernel<true>(), image, source, destination, first, last);
	else if ((filter & tex_filter_mip_mask) == tex_filter_mip_normal && channels == 3)
		iterate(normals_kernel<3, true>(), image, source, destination, first, last);
	else
		// Anything else is averaged plainly rather than left unwritten.
		switch (channels)
		{
		case 1: iterate(raw_float_kernel<1>(), image, source, destination, first, last); break;
		case 2: iterate(raw_float_kernel<2>(), image, source, destination, first, last); break;
		case 3: iterate(raw_float_kernel<3>(), image, source, destination, first, last); break;
		case 4: iterate(raw_float_kernel<4>(), image, source, destination, first, last); break;
		default: break;
		}
}

void TEX_make_mipmaps(const TEX_image_desc& image, tex_filter_type filter, const unsigned char* source,
	unsigned char* destination, int first, int last)
{
	// The channels of the pixels as they lie in memory, from the format itself: no device is
	// needed on a loading thread, and a device may keep the format in a wider one.
	const unsigned channels = TEX_channel_count(image.format);
	if (is_float_format(image.format))
		TEX_make_mipmaps_float(channels, image, filter, source, destination, first, last);
	else
		TEX_make_mipmaps_byte(channels, image, filter, source, destination, first, last);
}

// Asks for one level of one layer at a time, which gives the level-major order. Each level is
// therefore made straight from the layer's base image, even by kernels that otherwise chain from
// level to level. Two layers of 4 x 4 with 4-byte texels put level 1 of layer 0 at byte 128.
void TEX_make_mipmaps_array(const TEX_image_desc& image, tex_filter_type filter, int layers,
	const unsigned char* source, unsigned char* destination, int first, int last)
{
	if (layers < 1 || image.width <= 0 || image.height <= 0)
		return;
	if (last == -1)
		last = level_count(image.width, image.height) - 1;
	const unsigned channels = TEX_channel_count(image.format);
	const bool is_float = is_float_format(image.format);
	const size_t texel = (size_t)channels * (is_float ? 4 : 1);
	const size_t layer_bytes = (size_t)image.height * ((size_t)image.width * texel + image.row_padding);
	unsigned char* out = destination;
	for (int k = first; k <= last; ++k)
		for (int layer = 0; layer < layers; ++layer)
		{
			const unsigned char* src = source + layer * layer_bytes;
			if (is_float)
				TEX_make_mipmaps_float(channels, image, filter, src, out, k, k);
			else
				TEX_make_mipmaps_byte(channels, image, filter, src, out, k, k);
			out += (size_t)dim(image.width, k) * dim(image.height, k) * texel;
		}
}

void copy_mip_data(const char*, const unsigned char* source, const unsigned char* end, unsigned char* destination,
	size_t length, const unsigned char* last_level, size_t last_level_size)
{
	const size_t present = source >= end ? 0 : std::min(length, (size_t)(end - source));
	std::memcpy(destination, source, present);
	size_t at = present;
	// An empty last level ends the loop at once and leaves the rest untouched. With length 10, 4
	// bytes present and a last level of 4, it adds 4 and then 2 bytes.
	while (at < length && last_level_size)
	{
		const size_t n = std::min(last_level_size, length - at);
		std::memcpy(destination + at, last_level, n);
		at += n;
	}
}

int tex_want_red() { return 9; }
int tex_want_rg() { return 10; }
