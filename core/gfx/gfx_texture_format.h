#pragma once
// The device-neutral vocabulary of images: pixel formats, what the device can do with each, kinds
// of texture, usage bits, channel swizzles, the texture description and the size rules for
// images, mip chains and staging copies.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/gfx/gfx_object.h"

class gfx_storage_provider;
class gfx_texture;
struct gfx_sampler_desc;

enum class gfx_render_surface_format : uint8_t
{
	none = 0,
	depth16 = 1,
	depth24 = 2,
	depth32f = 3,
	depth24_stencil8 = 4,
	depth32f_stencil8 = 5,
	stencil8 = 6,
	r8 = 7,
	rg8 = 8,
	rgb8 = 9,
	rgba8 = 10,
	rgba8s = 11,
	srgb8 = 12,
	srgba8 = 13,
	rgb10a2 = 14,
	r16f = 18,
	rg16f = 19,
	rgba16f = 20,
	r32f = 21,
	rg32f = 22,
	rgba32f = 23,
	r16 = 24,
	r16s = 25,
	r16ui = 26,
	r32ui = 27,
	rg16 = 28,
	rg11b10f = 29,
	bridge_rgba = 30,
	bridge_srgba = 31,
	alpha8 = 32,
	bgr8 = 33,
	bgra8 = 34,
	sbgr8 = 35,
	sbgra8 = 36,
	x24_stencil8 = 37,
	x32_stencil8 = 38,
	depth32f_x8 = 39,
	r_comp = 40,
	rg_comp = 41,
	rgb_comp = 42,
	srgb_comp = 43,
	rgba_comp = 44,
	srgba_comp = 45,
	rgb_bc1 = 46,
	rgba_bc1 = 47,
	rgba_bc2 = 48,
	rgba_bc3 = 49,
	srgb_bc1 = 50,
	srgba_bc1 = 51,
	srgba_bc2 = 52,
	srgba_bc3 = 53,
	r_bc4 = 54,
	rg_bc5 = 55,
	rgb_etc2 = 60,
	rgba_etc2 = 61,
	rgba1_etc2 = 62,
	srgb_etc2 = 63,
	srgba_etc2 = 64,
	srgba1_etc2 = 65,
	// 66-73: the eight PVRTC1 formats.
	pvrtc1_first = 66,
	pvrtc1_last = 73,
	// 74-101: ASTC, linear then sRGB for each block size from 4x4 to 12x12.
	rgba_astc_4x4 = 74,
	srgba_astc_4x4 = 75,
	rgba_astc_5x4 = 76,
	srgba_astc_5x4 = 77,
	rgba_astc_5x5 = 78,
	srgba_astc_5x5 = 79,
	rgba_astc_6x5 = 80,
	srgba_astc_6x5 = 81,
	rgba_astc_6x6 = 82,
	srgba_astc_6x6 = 83,
	rgba_astc_8x5 = 84,
	srgba_astc_8x5 = 85,
	rgba_astc_8x6 = 86,
	srgba_astc_8x6 = 87,
	rgba_astc_8x8 = 88,
	srgba_astc_8x8 = 89,
	rgba_astc_10x5 = 90,
	srgba_astc_10x5 = 91,
	rgba_astc_10x6 = 92,
	srgba_astc_10x6 = 93,
	rgba_astc_10x8 = 94,
	srgba_astc_10x8 = 95,
	rgba_astc_10x10 = 96,
	srgba_astc_10x10 = 97,
	rgba_astc_12x10 = 98,
	srgba_astc_12x10 = 99,
	rgba_astc_12x12 = 100,
	srgba_astc_12x12 = 101,
};

// What the device can do with a format.
typedef uint32_t gfx_texture_capability;
enum : gfx_texture_capability
{
	gfx_texcap_render_target = 0x1,
	gfx_texcap_blending = 0x2,
	gfx_texcap_sampling = 0x4,
	gfx_texcap_sampling_linear = 0x8,
	gfx_texcap_storage_image = 0x10,
	gfx_texcap_copy_source = 0x20,
	gfx_texcap_copy_destination = 0x40,
	gfx_texcap_blit_source = 0x80,
	gfx_texcap_blit_destination = 0x100,
};

// What the device reports for one format; the backend owns these records for the whole run.
struct gfx_texture_format_info
{
	gfx_render_surface_format format = gfx_render_surface_format::none;
	gfx_texture_capability capabilities = 0;
	uint32_t channel_count = 0;
	uint32_t block_width = 0;
	uint32_t block_height = 0;
	uint64_t bytes_per_block = 0;
	uint32_t native_format = 0;
};

enum gfx_texture_type : uint32_t
{
	gfx_texture_type_2d = 0,
	gfx_texture_type_2d_array = 1,
	gfx_texture_type_2d_msaa = 2,
	gfx_texture_type_2d_array_msaa = 3,
	gfx_texture_type_3d = 4,
	gfx_texture_type_cube = 5,
	gfx_texture_type_cube_array = 6,
	gfx_texture_type_rect = 7,
};

typedef uint32_t gfx_texture_usage;
enum : gfx_texture_usage
{
	gfx_texusage_sampler = 0x1,
	gfx_texusage_render_target = 0x2,
	gfx_texusage_streaming = 0x4,
	gfx_texusage_copy_source = 0x8,
	gfx_texusage_copy_destination = 0x10,
	gfx_texusage_shared = 0x20,
	gfx_texusage_mutable_format = 0x40,
	gfx_texusage_depth_readback = 0x80,
	gfx_texusage_storage_image = 0x100,
	gfx_texusage_multi_queue = 0x200,
	gfx_texusage_clearable = 0x400,
};

// One byte per output channel (red lowest): 0 itself, 1 one, 2 zero, 3 red, 4 green, 5 blue,
// 6 alpha. Zero is the identity.
typedef uint32_t gfx_channel_mapping;

struct gfx_texture_desc
{
	gfx_texture_type type = gfx_texture_type_2d;
	gfx_render_surface_format format = gfx_render_surface_format::none;
	gfx_texture_usage usage = 0;
	int32_t width = 0;
	int32_t height = 0;
	int32_t depth = 1;
	uint32_t layers = 1;  // cubes for the cube types
	uint32_t mipmapped = 0;
	uint32_t samples = 1;
	uint32_t carried = 0;  // travels with the description; not read here
	uint32_t pool = 0;
};

// What a texture is used for when its maker asks for nothing else: sampling.
constexpr gfx_texture_usage gfx_default_texture_usage = gfx_texusage_sampler;
// The description callers copy and change: one 2D level of one layer, one sample, no format yet.
constexpr gfx_texture_desc gfx_null_texture_desc{};

// What part of a texture a copy takes: mips from base_mip (all further ones with keep_mips),
// layers first_layer up to layer_end.
struct gfx_texture_copy_descriptor
{
	uint32_t base_mip = 0;
	bool keep_mips = false;
	uint32_t first_layer = 0;
	uint32_t layer_end = 1;
};

// The device's texture interface as far as formats go.
class gfx_texture_factory
{
public:
	virtual ~gfx_texture_factory() = default;

	// Creates the backend's texture. With a storage provider the texture is added to it (flag as
	// given) and gets memory when the provider commits.
	virtual gfx_object_handle<gfx_texture> create_texture_with_desc(const gfx_texture_desc& desc,
		const gfx_sampler_desc& sampler_desc, const std::string_view& name, gfx_storage_provider* provider,
		bool flag) = 0;
	// The device's record for a format; an unknown format ends the program.
	virtual const gfx_texture_format_info& get_texture_format_info(gfx_render_surface_format format) const = 0;

	// The first candidate whose capabilities hold every wanted bit, or none.
	gfx_render_surface_format get_first_format_with_capabilities(const gfx_render_surface_format* candidates,
		unsigned count, gfx_texture_capability wanted) const;

	// A new texture holding a mip range and layer range of texture, filled by a GPU copy once it
	// has memory. The device must have a transfer coordinator.
	virtual gfx_object_handle<gfx_texture> create_copy_of_texture(gfx_texture* texture,
		const gfx_texture_copy_descriptor& copy);
	gfx_texture_desc build_descriptor_for_copy(const gfx_texture* texture,
		const gfx_texture_copy_descriptor& copy) const;
};

const char* gfx_render_surface_format_to_str(gfx_render_surface_format format);
const char* gfx_texture_type_to_str(gfx_texture_type type);
std::string gfx_texture_usage_to_string(gfx_texture_usage usage);
std::string gfx_channel_mapping_desc(gfx_channel_mapping mapping);

// A compress-on-upload format becomes the block format it is stored in; upload_format (if given)
// gets the uncompressed format callers upload. False, and nothing changed, for other formats.
bool gfx_resolve_compressed_format(gfx_render_surface_format& format, gfx_render_surface_format* upload_format);

// Levels of a full mip chain over the largest dimension given.
uint32_t gfx_texture_mip_count(int32_t width, int32_t height, int32_t depth = 1);

// Sizes in bytes. Formats without bytes per block (depth, stencil) cannot be sized.
uint64_t gfx_texture_get_bytes_per_row(const gfx_texture_format_info& info, uint32_t width);
uint64_t gfx_texture_get_bytes_per_image(const gfx_texture_format_info& info, uint32_t width, uint32_t height);
uint64_t gfx_texture_get_buffer_alignment(const gfx_texture_format_info& info);
// Staging size of a mip chain: every level starts aligned; times layers.
uint64_t gfx_texture_get_total_bytes_needed(const gfx_texture_format_info& info, uint32_t width, uint32_t height,
	uint32_t depth, uint32_t mip_count, uint32_t layers);
uint64_t gfx_texture_get_bytes_for_desc(const gfx_texture_factory* device, const gfx_texture_desc& desc);
// An estimate that needs no device; formats it does not know count 0.
uint64_t gfx_bytes_needed_for_image(const gfx_texture_desc& desc);

// True when texels of the format carry an alpha channel.
bool GFX_format_has_alpha(gfx_render_surface_format format);
