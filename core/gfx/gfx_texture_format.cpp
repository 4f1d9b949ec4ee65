/*
 * Turns pixel formats, texture types, usage bits and swizzles into text, chooses formats, and
 * works out how many bytes images and mip chains take. Sizes come by two routes. Functions given a
 * gfx_texture_format_info use the device's block size, and gfx_texture_get_bytes_for_desc looks
 * that record up and passes it on to the chain calculation. gfx_bytes_needed_for_image needs no
 * device and adds up levels from the fixed sizes in estimate_level. No state is kept between
 * calls, but the name tables and the ASTC lookup depend on enumerator values, so renumbering the
 * enums means changing them too.
 */
#include "core/gfx/gfx_texture_format.h"

#include <algorithm>
#include <cmath>

#include "core/gfx/gfx_assert.h"

namespace {

// Indexed by enumerator value, so the order must follow gfx_render_surface_format. The three
// question-mark entries fill the gap at 15 to 17 and keep r16f at 18.
const char* const k_format_names[56] = {"none", "depth16", "depth24", "depth32f", "depth24_stencil8",
	"depth32f_stencil8", "stencil8", "r8", "rg8", "rgb8", "rgba8", "rgba8s", "srgb8", "srgba8", "rgb10a2", "??????",
	"??????", "??????", "r16f", "rg16f", "rgba16f", "r32f", "rg32f", "rgba32f", "r16", "r16s", "r16ui", "r32ui",
	"rg16", "rg11b10f", "bridge_rgba", "bridge_srgba", "alpha8", "bgr8", "bgra8", "sbgr8", "sbgra8",
	"x24_stencil8", "x32_stencil8", "depth32f_x8", "r_comp", "rg_comp", "rgb_comp", "srgb_comp", "rgba_comp",
	"srgba_comp", "rgb_bc1", "rgba_bc1", "rgba_bc2", "rgba_bc3", "srgb_bc1", "srgba_bc1", "srgba_bc2",
	"srgba_bc3", "r_bc4", "rg_bc5"};

// Indexed by bit number, not by mask: gfx_texusage_storage_image is 0x100, which is bit 8 and so
// entry 8.
const char* const k_usage_names[11] = {"sampler", "render_target", "streaming", "copy_source", "copy_destination",
	"shared", "mutable_format", "depth_readback", "storage_image", "multi_queue", "clearable"};

// Rounds up so that a partly covered block counts whole: div_up(10, 4) is 13 / 4 = 3. b must not
// be zero.
uint64_t div_up(uint64_t a, uint64_t b) { return (a + b - 1) / b; }
uint64_t round_up(uint64_t a, uint64_t b) { return div_up(a, b) * b; }

// Has to run before the size functions divide by the block dimensions. Zero bytes per block would
// also give an alignment of zero, by which round_up divides.
void check_sizable(const gfx_texture_format_info& info)
{
	GFX_ASSERT_MSG(info.bytes_per_block != 0 && info.block_width != 0 && info.block_height != 0,
		"Texture format %s has no size", gfx_render_surface_format_to_str(info.format));
}

// Bytes of a w x h level for the device-free estimate; 0 for formats it does not size.
uint64_t estimate_level(gfx_render_surface_format f, uint64_t w, uint64_t h)
{
	using F = gfx_render_surface_format;
	switch (f)
	{
	case F::r8:
	case F::alpha8:
		return w * h;
	case F::depth16:
	case F::rg8:
	case F::r16f:
		return 2 * w * h;
	case F::depth24:
	case F::rgb8:
	case F::srgb8:
	case F::bgr8:
	case F::sbgr8:
	case F::rgb_comp:
	case F::srgb_comp:
		return 3 * w * h;
	case F::depth32f:
	case F::depth24_stencil8:
	case F::rgba8:
	case F::srgba8:
	case F::rg16f:
	case F::r32f:
	case F::bridge_rgba:
	case F::bridge_srgba:
	case F::bgra8:
	case F::sbgra8:
	case F::rgba_comp:
	case F::srgba_comp:
		return 4 * w * h;
	case F::rgba16f:
	case F::rg32f:
		return 8 * w * h;
	case F::rgba32f:
		return 16 * w * h;
	// A block covers 4x4 texels, and a smaller level still takes a whole one: 2x2 gives 1 * 1 * 8
	// bytes.
	case F::rgb_bc1:
	case F::rgba_bc1:
	case F::srgb_bc1:
	case F::srgba_bc1:
		return div_up(w, 4) * div_up(h, 4) * 8;
	case F::rgba_bc2:
	case F::rgba_bc3:
	case F::srgba_bc2:
	case F::srgba_bc3:
		return div_up(w, 4) * div_up(h, 4) * 16;
	default:
		break;
	}
	const unsigned v = static_cast<unsigned>(f);
	if (v >= 74 && v <= 101)
	{
		static const uint8_t k_astc_blocks[14][2] = {{4, 4}, {5, 4}, {5, 5}, {6, 5}, {6, 6}, {8, 5}, {8, 6},
			{8, 8}, {10, 5}, {10, 6}, {10, 8}, {10, 10}, {12, 10}, {12, 12}};
		// Linear and sRGB variants alternate, so halving the offset gives both the same entry:
		// srgba_astc_8x5 is 85, (85 - 74) / 2 = 5, which is {8, 5}. Every ASTC block takes 16
		// bytes whatever its footprint.
		const uint8_t* b = k_astc_blocks[(v - 74) / 2];
		return div_up(w, b[0]) * div_up(h, b[1]) * 16;
	}
	return 0;
}

}  // namespace

const char* gfx_render_surface_format_to_str(gfx_render_surface_format format)
{
	const unsigned v = static_cast<unsigned>(format);
	// Formats numbered 56 and up, such as the ETC2 and ASTC ones, are past the table and get the
	// placeholder.
	return v < 56 ? k_format_names[v] : "??????";
}

const char* gfx_texture_type_to_str(gfx_texture_type type)
{
	static const char* const k_names[8] = {"2d", "2d_array", "2d_msaa", "2d_array_msaa", "3d", "cube",
		"cube_array", "rect"};
	return type < 8 ? k_names[type] : "??????";
}

std::string gfx_texture_usage_to_string(gfx_texture_usage usage)
{
	if (usage == 0)
		return "none";
	std::string out;
	for (unsigned bit = 0; bit < 32; ++bit)
	{
		if (!(usage & (1u << bit)))
			continue;
		if (!out.empty())
			out += '|';
		// Set bits without a name still show, one entry per bit: 0x801 gives "sampler|(unknown)".
		out += bit < 11 ? k_usage_names[bit] : "(unknown)";
	}
	return out;
}

std::string gfx_channel_mapping_desc(gfx_channel_mapping mapping)
{
	static const char k_chars[] = "I10rgba";
	std::string out(4, '?');
	for (int i = 0; i < 4; ++i)
	{
		// The lowest byte becomes the first character, so 0x06050403 reads "rgba" and the identity
		// 0 reads "IIII". A byte above 6 leaves its '?' in place.
		const unsigned b = (mapping >> (8 * i)) & 0xFF;
		if (b <= 6)
			out[i] = k_chars[b];
	}
	return out;
}

bool gfx_resolve_compressed_format(gfx_render_surface_format& format, gfx_render_surface_format* upload_format)
{
	using F = gfx_render_surface_format;
	F stored, upload;
	switch (format)
	{
	case F::r_comp: stored = F::r_bc4; upload = F::r8; break;
	case F::rg_comp: stored = F::rg_bc5; upload = F::rg8; break;
	case F::rgb_comp: stored = F::rgb_bc1; upload = F::rgb8; break;
	case F::srgb_comp: stored = F::srgb_bc1; upload = F::srgb8; break;
	case F::rgba_comp: stored = F::rgba_bc3; upload = F::rgba8; break;
	case F::srgba_comp: stored = F::srgba_bc3; upload = F::srgba8; break;
	default: return false;
	}
	// The stored formats are not cases of the switch, so resolving a format a second time returns
	// false and leaves it alone.
	format = stored;
	if (upload_format)
		*upload_format = upload;
	return true;
}

gfx_render_surface_format gfx_texture_factory::get_first_format_with_capabilities(
	const gfx_render_surface_format* candidates, unsigned count, gfx_texture_capability wanted) const
{
	// Candidates are tried in order, so the caller lists the preferred one first. Comparing with
	// wanted demands every bit rather than just one; a wanted of 0 accepts the first candidate.
	for (unsigned i = 0; i < count; ++i)
		if ((get_texture_format_info(candidates[i]).capabilities & wanted) == wanted)
			return candidates[i];
	return gfx_render_surface_format::none;
}

uint32_t gfx_texture_mip_count(int32_t width, int32_t height, int32_t depth)
{
	// The 1 in the list keeps zero or negative sizes away from the logarithm, so the result is at
	// least one level. For 1920x1080, log2(1920) is about 10.9, giving 10 + 1 = 11 levels.
	const int32_t m = std::max({width, height, depth, 1});
	return static_cast<uint32_t>(std::floor(std::log2(static_cast<float>(m)))) + 1;
}

uint64_t gfx_texture_get_bytes_per_row(const gfx_texture_format_info& info, uint32_t width)
{
	check_sizable(info);
	return div_up(width, info.block_width) * info.bytes_per_block;
}

uint64_t gfx_texture_get_bytes_per_image(const gfx_texture_format_info& info, uint32_t width, uint32_t height)
{
	check_sizable(info);
	// Width and height are rounded to blocks separately: 10x6 texels in 4x4 blocks of 8 bytes make
	// 3 * 2 * 8 = 48 bytes.
	return div_up(width, info.block_width) * div_up(height, info.block_height) * info.bytes_per_block;
}

uint64_t gfx_texture_get_buffer_alignment(const gfx_texture_format_info& info)
{
	check_sizable(info);
	// Yields the least common multiple of 4 and the block size, so an offset is both a multiple of
	// 4 and a whole number of blocks: 16 stays 16, 2 becomes 4, 3 becomes 12.
	const uint64_t b = info.bytes_per_block;
	if (b % 4 == 0)
		return b;
	return b % 2 ? 4 * b : 2 * b;
}

uint64_t gfx_texture_get_total_bytes_needed(const gfx_texture_format_info& info, uint32_t width, uint32_t height,
	uint32_t depth, uint32_t mip_count, uint32_t layers)
{
	GFX_ASSERT(mip_count >= 1);
	const uint64_t a = gfx_texture_get_buffer_alignment(info);
	uint64_t w = std::max(width, 1u), h = std::max(height, 1u), d = std::max(depth, 1u);
	uint64_t total = 0;
	for (uint32_t level = 0; level < mip_count; ++level)
	{
		// The running total is padded after each level, so the next one starts aligned. With
		// 3-byte texels and alignment 12, a 5x5 chain runs 75 to 84, then 84 + 12 = 96, then 99 to
		// 108.
		total = round_up(total + div_up(w, info.block_width) * div_up(h, info.block_height) * d * info.bytes_per_block, a);
		w = std::max<uint64_t>(w / 2, 1);
		h = std::max<uint64_t>(h / 2, 1);
		d = std::max<uint64_t>(d / 2, 1);
	}
	// The last level is padded as well, so each further layer also starts aligned.
	return total * layers;
}

uint64_t gfx_texture_get_bytes_for_desc(const gfx_texture_factory* device, const gfx_texture_desc& desc)
{
	const gfx_texture_format_info& info = device->get_texture_format_info(desc.format);
	// Depth counts towards the chain length: 4x4x16 has five levels, not three.
	const uint32_t mips = desc.mipmapped ? gfx_texture_mip_count(desc.width, desc.height, desc.depth) : 1;
	return gfx_texture_get_total_bytes_needed(info, desc.width, desc.height, desc.depth, mips, desc.layers);
}

uint64_t gfx_bytes_needed_for_image(const gfx_texture_desc& desc)
{
	uint64_t w = std::max(desc.width, 1), h = std::max(desc.height, 1);
	uint64_t total = estimate_level(desc.format, w, h);
	if (!desc.mipmapped)
		return total;
	// Runs until both sides are 1. A 4x4 rgb_bc1 chain costs 8 + 8 + 8 = 24 bytes, because the 2x2
	// and 1x1 levels each fill a block.
	while (w > 1 || h > 1)
	{
		w = std::max<uint64_t>(w / 2, 1);
		h = std::max<uint64_t>(h / 2, 1);
		total += estimate_level(desc.format, w, h);
	}
	return total;
}

bool GFX_format_has_alpha(gfx_render_surface_format format)
{
	using F = gfx_render_surface_format;
	switch (format)
	{
	case F::rgba8:
	case F::rgba8s:
	case F::srgba8:
	case F::rgb10a2:
	case F::rgba16f:
	case F::bridge_rgba:
	case F::bridge_srgba:
	case F::alpha8:
	case F::bgra8:
	case F::sbgra8:
	case F::rgba_comp:
	case F::srgba_comp:
	case F::rgba_bc1:
	case F::rgba_bc2:
	case F::rgba_bc3:
	case F::srgba_bc1:
	case F::srgba_bc2:
	case F::srgba_bc3: return true;
	default: break;
	}
	// The formats between pvrtc1_first and pvrtc1_last have no enumerators of their own, so they
	// are compared by number.
	const int v = static_cast<int>(format);
	return v == 66 || v == 67 || v == 70 || v == 71;
}
