// Texture loading: from a request of a texture object to an uploaded GPU image swapped into it.
#include "core/TEX/TEX_load.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/gfx/reno.h"
#include "core/TEX/TEX_decoders.h"
#include "core/TEX/TEX_mipmap.h"
#include "core/TEX/TEX_pixel_ops.h"
#include "core/TEX/tman.h"
#include "core/files/FILE_ops.h"
#include "core/files/UTL_resource.h"
#include "core/files/translate.h"
#include "core/files/ymap.h"
#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_texture.h"
#include "core/types/hl_string.h"
#include "core/types/log.h"
#include "core/types/reserve.h"
#include "core/types/alert.h"

using F = gfx_render_surface_format;

const char* const k_tex_download_site = "www.skyvane.example";

namespace {

constexpr int k_max_file_dimension = 8192;

// Channel swizzles, one byte per output channel (red lowest).
constexpr gfx_channel_mapping k_map_blue_alpha = 5 | (6 << 8);
constexpr gfx_channel_mapping k_map_zero_red = 2 | (3 << 8);
constexpr gfx_channel_mapping k_map_one_green = 1 << 8;

const unsigned char k_ktx2_identifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
const unsigned char k_png_signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

bool is_power_of_two(int v) { return v > 0 && (v & (v - 1)) == 0; }

bool exists(const std::string& path)
{
	std::string name = path;
	if (UTL_path_is_resource(name))
		return UTL_resource_exists(name);
	return file_exists(path);
}

uint32_t max_dimension(gfx_logical_device* device)
{
	// A device that reports no limit (0) limits nothing.
	return device && device->m_max_texture_size ? device->m_max_texture_size : 0xFFFFFFFFu;
}

// The device's ASTC capability byte: no device here sets it.
bool device_has_astc(gfx_logical_device* device) { return device && device->m_reserved_flag; }

bool is_block_format(F f)
{
	const unsigned v = unsigned(f);
	return (v >= unsigned(F::rgb_bc1) && v <= unsigned(F::rg_bc5)) ||
		   (v >= unsigned(F::rgb_etc2) && v <= unsigned(F::srgba_astc_12x12));
}

// Formats whose rows TEX_flip_y can turn upside down.
bool can_flip(F f)
{
	switch (f)
	{
	case F::rgb8:
	case F::bgr8:
	case F::rgba8:
	case F::bgra8:
	case F::alpha8:
	case F::rgb_bc1:
	case F::rgba_bc1:
	case F::rgba_bc2:
	case F::rgba_bc3: return true;
	default: return false;
	}
}

bool is_depth_format(F f)
{
	return f == F::depth16 || f == F::depth24 || f == F::depth32f || f == F::depth24_stencil8 ||
		   f == F::depth32f_stencil8 || f == F::depth32f_x8;
}

F srgb_variant(F f)
{
	switch (f)
	{
	case F::rgb8: return F::srgb8;
	case F::rgba8: return F::srgba8;
	case F::bgr8: return F::sbgr8;
	case F::bgra8: return F::sbgra8;
	case F::rgb_comp: return F::srgb_comp;
	case F::rgba_comp: return F::srgba_comp;
	case F::rgb_bc1: return F::srgb_bc1;
	case F::rgba_bc1: return F::srgba_bc1;
	case F::rgba_bc2: return F::srgba_bc2;
	case F::rgba_bc3: return F::srgba_bc3;
	default: return f;
	}
}

// Pixels a load prepares: either its own buffer (freed at the end) or bytes it does not own.
class load_pixels
{
public:
	~load_pixels() { reset(); }
	void own(unsigned char* p)
	{
		reset();
		m_pixels = p;
		m_owned = true;
	}
	void borrow(unsigned char* p)
	{
		reset();
		m_pixels = p;
		m_owned = false;
	}
	void reset()
	{
		if (m_owned)
			std::free(m_pixels);
		m_pixels = nullptr;
		m_owned = false;
	}
	unsigned char* get() const { return m_pixels; }

private:
	unsigned char* m_pixels = nullptr;
	bool m_owned = false;
};

// The first two channels of every texel (of every level when the chain is there); gives rg8.
void keep_red_green(TEX_image_desc& image, unsigned char* pixels)
{
	if (pixels)
		TEX_drop_BA_channels(pixels, image);
	image.format = F::rg8;
}

}  // namespace

void TEX_colour_code_format(int code, gfx_render_surface_format& format, png_alpha_mode& alpha)
{
	alpha = png_alpha_as_requested;
	switch (code)
	{
	case 2: format = F::rgba8; break;
	case 3: format = F::alpha8; break;
	case 4:
		format = F::rgb8;
		alpha = png_alpha_from_file;
		break;
	case 5:
		format = F::rgb8;
		alpha = png_alpha_follow_file;
		break;
	case 6:
		format = F::rgba8;
		alpha = png_alpha_follow_file;
		break;
	case 7: format = F::depth24; break;
	case 8: format = F::bgra8; break;
	case 9: format = F::r8; break;
	case 10: format = F::rg8; break;
	// Two 32-bit floats: the environment-map filter loads its BRDF lookup table with this code.
	case 11: format = F::rg32f; break;
	default: format = F::rgb8; break;
	}
}

std::string TEX_find_texture_file(const std::string& path, tex_filter_type filter, bool device_astc)
{
	std::string chosen = path;
	std::string probe = path;
	if (!UTL_path_is_resource(probe))
	{
		const size_t dot = path.rfind('.');
		const std::string ktx2 = (dot == std::string::npos ? path : path.substr(0, dot)) + ".ktx2";
		const bool has_ext4 = path.size() > 4 && path[path.size() - 4] == '.';
		const std::string stem = has_ext4 ? path.substr(0, path.size() - 4) : path;
		const std::string dds = stem + ".dds", png = stem + ".png", bmp = stem + ".bmp";
		const bool dds_first = !(filter & tex_filter_prefer_png) && reno.comp_texes != 0;
		const std::string* order[4] = {&ktx2, dds_first ? &dds : &png, dds_first ? &png : &dds, &bmp};
		for (const std::string* candidate : order)
		{
			if (file_exists(*candidate))
			{
				chosen = *candidate;
				break;
			}
		}
	}
	if (device_astc && chosen.size() >= 5)
	{
		const std::string astc = chosen.substr(0, chosen.size() - 3) + "astc.ktx2";
		if (exists(astc))
			chosen = astc;
	}
	return chosen;
}

void check_filter_type(int filter, std::string name)
{
	if (filter < 0)
		MACIBM_alert("Trying to bind an invalid filter type!", name, "value:", stl_printf("%1.0f", double(filter)), 5);
}

void check_dxy_mem(int size, std::string name)
{
	if (size < 1 || (uint32_t)size > max_dimension(gfx_logical_device::get_tls_device()))
		MACIBM_alert("Trying to create a texture either less than 1 or greater than the hw size!", name, "value:",
			stl_printf("%1.0f", double(size)), 5);
}

float TEX_obj_load_data::calculate_usable_scale(float scale, unsigned width, unsigned height) const
{
	float s = (filter & tex_filter_full_scale) ? 1.0f : tman_class::scale_rat();
	if (filter & tex_filter_double_scale)
		s = std::clamp(s * 2.0f, 0.0f, 1.0f);
	if (filter & tex_filter_half_scale)
		s = std::clamp(s / 2.0f, 0.0f, 1.0f);
	s = std::min(s, scale);
	if ((double)s < 1.0 / width)
		s = (float)(1.0 / width);
	if ((double)s < 1.0 / height)
		s = (float)(1.0 / height);
	const double limit = max_dimension(gfx_logical_device::get_tls_device());
	while ((double)s * width > limit || (double)s * height > limit)
		s /= 2.0f;
	return s;
}

namespace {

enum tex_decoded_kind
{
	tex_decoded_none,
	tex_decoded_ktx2,
	tex_decoded_dds,
	tex_decoded_other,  // BMP or PNG
};

// What the steps of a load from a file share. The view stays open until the load ends.
struct tex_file_load
{
	std::string path;	 // the file chosen
	float scale = 1.0f;	 // the evaluator's
	std::unique_ptr<ymap_class> view;
	tex_decoded_kind kind = tex_decoded_none;
	TEX_ktx_desc ktx;
	float inv = 1.0f;  // 1 / the usable scale
};

// The result before anything is read: sizes the object had, its normal mode, and the format and
// PNG alpha mode of the colour code.
png_alpha_mode start_load_result(const TEX_obj_load_data& data, TEX_obj_load_result& result)
{
	result.image.layers = -1;
	result.source_width = data.previous_width;
	result.source_height = data.previous_height;
	result.normal_mode = data.normal_mode;
	png_alpha_mode alpha = png_alpha_as_requested;
	const int colour = (int)(data.filter & tex_filter_colour_mask);
	if (colour == 0)
		MACIBM_alert("BAD color enum for tman - see tman.h for valid colors!  We cannot pass 0.", "", "", "", 5);
	TEX_colour_code_format(colour, result.image.format, alpha);
	return alpha;
}

// A memory texture is taken as given: no scaling, and its height is that of one layer.
void take_memory_image(const TEX_obj_load_data& data, TEX_obj_load_result& result)
{
	check_dxy_mem(data.memory_width, data.path);
	check_dxy_mem(data.memory_height, data.path);
	check_dxy_mem(data.layers, data.path);
	TEX_image_desc& image = result.image;
	image.mip_flag = data.memory_mip_flag;
	image.row_padding = 0;
	image.width = result.usable_width = data.memory_width;
	image.height = result.usable_height = data.memory_height;
	image.layers = data.layers;
}

// The evaluator's adjustment, the file that answers the request, and a view of it at the offset;
// false when the view holds fewer than 8 bytes.
bool open_texture_file(const TEX_obj_load_data& data, gfx_logical_device* device, tex_file_load& file)
{
	file.path = data.path;
	file.scale = 1.0f;
	if (data.evaluator)
		data.evaluator->adjust_load(file.path, file.scale);
	file.path = TEX_find_texture_file(file.path, data.filter, device_has_astc(device));
	file.view = std::make_unique<ymap_class>(file.path, (long)data.offset, 0);
	const unsigned char* begin = file.view->begin;
	const size_t size = begin ? (size_t)(file.view->end - begin) : 0;
	return size >= 8;
}

// A KTX2 file with a mip chain.
bool decode_ktx2(tex_file_load& file, gfx_logical_device* device, TEX_image_desc& image)
{
	TEX_ktx_fmt_options options = TEX_ktx_bc3_available;
	if (device_has_astc(device))
		options |= TEX_ktx_astc_4x4_available;
	return TEX_load_ktx2(file.path, file.view.get(), options, image, file.ktx) && image.mip_flag;
}

// A DDS file with a mip chain; its pixels stay in the view.
bool decode_dds(tex_file_load& file, TEX_image_desc& image, load_pixels& pixels)
{
	unsigned char* in_file = nullptr;
	int mip_count = 0;
	float gamma = 0.0f;
	if (!TEX_load_dds(file.path, file.view.get(), in_file, image, &mip_count, gamma))
		return false;
	if (!image.mip_flag)
	{
		skyvane_log_write(LOG_ERROR, "TEX", "The texture %s is DDS but does not have pre-generated mipmaps",
			file.path.c_str());
		return false;
	}
	pixels.borrow(in_file);
	return true;
}

// A BMP or PNG file, decoded into a buffer of the load's own.
bool decode_bitmap(const TEX_obj_load_data& data, tex_file_load& file, png_alpha_mode alpha,
	TEX_obj_load_result& result, load_pixels& pixels)
{
	const unsigned char* begin = file.view->begin;
	TEX_image_desc& image = result.image;
	const bool pad = !(data.filter & tex_filter_keep_size);
	unsigned char* out = nullptr;
	bool decoded = false;
	if (std::memcmp(begin, "BM", 2) == 0)
		decoded = TEX_load_bmp(file.path, file.view.get(), out, image.format, 0, pad, image);
	else if (std::memcmp(begin, k_png_signature, 8) == 0)
		decoded = TEX_load_png(file.path, file.view.get(), out, image.format, 0, pad, alpha, image,
			&result.normal_mode, !data.keep_row_order);
	pixels.own(out);
	return decoded;
}

// The first decoder whose signature matches and that succeeds; KTX2 and DDS only count with a
// mip chain. Sets the kind decoded (none: the load fails, also for ASTC the device cannot use).
void decode_by_signature(const TEX_obj_load_data& data, gfx_logical_device* device, png_alpha_mode alpha,
	tex_file_load& file, TEX_obj_load_result& result, load_pixels& pixels)
{
	const unsigned char* begin = file.view->begin;
	const size_t size = (size_t)(file.view->end - begin);
	TEX_image_desc& image = result.image;
	file.kind = tex_decoded_none;
	if (size > 12 && std::memcmp(begin, k_ktx2_identifier, 12) == 0 && decode_ktx2(file, device, image))
	{
		// ASTC blocks can neither be flipped nor sampled without the device's support.
		if (!device_has_astc(device) && unsigned(image.format) >= unsigned(F::rgba_astc_4x4) &&
			unsigned(image.format) <= unsigned(F::srgba_astc_12x12))
		{
			skyvane_log_write(LOG_ERROR, "TEX", "The texture %s is ASTC, which this device cannot use",
				file.path.c_str());
			return;
		}
		file.kind = tex_decoded_ktx2;
	}
	if (file.kind == tex_decoded_none && std::memcmp(begin, "DDS ", 4) == 0 && decode_dds(file, image, pixels))
		file.kind = tex_decoded_dds;
	result.normal_mode = OGL_normal_ordinary;
	if (file.kind == tex_decoded_none && decode_bitmap(data, file, alpha, result, pixels))
		file.kind = tex_decoded_other;
}

// Channel reductions of two-channel textures, right after decoding; false when memory runs out.
bool reduce_channels(tex_filter_type filter, TEX_image_desc& image, load_pixels& pixels)
{
	const bool rgb_or_rgba = image.format == F::rgb8 || image.format == F::rgba8;
	if ((filter & 0x40002084) == 0x84)
	{
		if (image.format == F::alpha8)
		{
			// A flat normal; its own buffer, whatever the size of the decoded image.
			auto* flat = static_cast<unsigned char*>(malloc_retry(8));
			if (!flat)
				return false;
			std::memset(flat, 0x82, 8);
			pixels.own(flat);
			image.format = F::rg8;
			image.width = image.height = 2;
			image.row_padding = 0;
			image.mip_flag = 0;
		}
		else if (rgb_or_rgba)
			keep_red_green(image, pixels.get());
	}
	else if ((filter & 0x40002104) == 0x40000104 && rgb_or_rgba)
		keep_red_green(image, pixels.get());
	return true;
}

// The decoded size, refused above the largest file size; the scale the manager and the device
// allow gives the usable size and file.inv.
bool measure_file_image(const TEX_obj_load_data& data, tex_file_load& file, TEX_obj_load_result& result)
{
	TEX_image_desc& image = result.image;
	image.layers = 1;
	if (image.width > k_max_file_dimension || image.height > k_max_file_dimension)
	{
		skyvane_log_write(LOG_ERROR, "TEX", "Too large a texture, Skyvane can't load file %s", file.path.c_str());
		return false;
	}
	result.source_width = image.width;
	result.source_height = image.height;
	const float s = data.calculate_usable_scale(file.scale, (unsigned)image.width, (unsigned)image.height);
	result.usable_width = (int)((float)result.source_width * s);
	result.usable_height = (int)((float)result.source_height * s);
	file.inv = 1.0f / s;
	return true;
}

// A DDS chain from the level the scale chose down to 1 x 1, copied out of the file; a tail the
// file lacks repeats its last complete level. Turned upside down unless rows stay in file order.
bool fit_dds_chain(const TEX_obj_load_data& data, tex_file_load& file, TEX_image_desc& image, load_pixels& pixels)
{
	const std::string& path = file.path;
	float inv = file.inv;
	if (!is_power_of_two(image.width) || !is_power_of_two(image.height))
	{
		skyvane_log_write(LOG_ERROR, "TEX", "The texture %s is DDS but its size is not power of 2", path.c_str());
		return false;
	}
	TEX_image_desc chain = image;
	chain.mip_flag = 1;
	chain.row_padding = 0;
	std::vector<uint64_t> levels;
	TEX_bytes_needed_for_image64(chain, false, [&](uint64_t n) { levels.push_back(n); });
	size_t first = 0;
	while (inv > 1.0f && first + 1 < levels.size())
	{
		++first;
		chain.width = std::max(1, chain.width / 2);
		chain.height = std::max(1, chain.height / 2);
		inv /= 2.0f;
	}
	const unsigned char* data_begin = pixels.get();
	const unsigned char* file_end = file.view->end;
	uint64_t at = 0, kept_at = 0, total = 0;
	const unsigned char* last_complete = nullptr;
	size_t last_complete_size = 0;
	for (size_t k = 0; k < levels.size(); ++k)
	{
		if (k == first)
			kept_at = at;
		if (k >= first)
			total += levels[k];
		const uint64_t available = (uint64_t)(file_end - data_begin);
		if (at + levels[k] <= available)
		{
			last_complete = data_begin + at;
			last_complete_size = (size_t)levels[k];
		}
		else if (at < available)
			skyvane_log_write(LOG_WARN, "TEX",
				"The texture %s appears to be truncated (expected %d bytes of mip data, got %d)", path.c_str(),
				(int)levels[k], (int)(available - at));
		at += levels[k];
	}
	if (!last_complete)
		return false;
	auto* buffer = static_cast<unsigned char*>(malloc_can_fail((size_t)total));
	if (!buffer)
		return false;
	copy_mip_data(path.c_str(), data_begin + kept_at, file_end, buffer, (size_t)total, last_complete,
		last_complete_size);
	pixels.own(buffer);
	if (TEX_flip_y(chain, buffer, nullptr) && chain.format == F::rgb_bc1)
		chain.format = F::rgba_bc1;
	if (data.keep_row_order)
		TEX_flip_y(chain, buffer, nullptr);
	// The chain kept is the size the scale chose: for a scale that is not a power of two (an
	// evaluator's) the usable size differs from it, and the upload would read past the chain.
	image = chain;
	image.layers = 1;
	return true;
}

// A KTX2 chain from the level the scale chose, level by level out of the file (transcoded where
// the file asks), turned upside down when the file's rows go downward.
bool fit_ktx2_chain(const TEX_obj_load_data& data, tex_file_load& file, TEX_image_desc& image, load_pixels& pixels)
{
	const std::string& path = file.path;
	TEX_ktx_desc& ktx = file.ktx;
	float inv = file.inv;
	TEX_image_desc chain = image;
	chain.row_padding = 0;
	unsigned first = 0;
	while (inv > 1.0f)
	{
		chain.width = std::max(1, chain.width / 2);
		chain.height = std::max(1, chain.height / 2);
		inv /= 2.0f;
		++first;
	}
	if (first >= ktx.levels.size())
	{
		skyvane_log_write(LOG_ERROR, "TEX", "The texture %s has no mip level at the chosen size", path.c_str());
		return false;
	}
	const uint64_t total = TEX_bytes_needed_for_image64(chain, false);
	auto* buffer = static_cast<unsigned char*>(malloc_can_fail((size_t)total));
	if (!buffer || total == 0)
	{
		std::free(buffer);
		return false;
	}
	// Levels the file lacks stay zero rather than whatever the heap held.
	std::memset(buffer, 0, (size_t)total);
	pixels.own(buffer);
	uint64_t at = 0;
	for (unsigned k = first; k < ktx.levels.size(); ++k)
	{
		if (!TEX_ktx_get_level(buffer + at, (size_t)(total - at), ktx, k))
			return false;
		at += ktx.levels[k].length;
	}
	if (!data.keep_row_order && ktx.orientation[1] != 1)
	{
		// sRGB texels are laid out as their linear twins; other blocks cannot be turned.
		TEX_image_desc flip = chain;
		if (flip.format == F::srgb8)
			flip.format = F::rgb8;
		else if (flip.format == F::srgba8)
			flip.format = F::rgba8;
		if (!can_flip(flip.format))
		{
			skyvane_log_write(LOG_ERROR, "TEX", "The texture %s is %s with rows downward, which cannot be flipped",
				path.c_str(), gfx_render_surface_format_to_str(flip.format));
			return false;
		}
		TEX_flip_y(flip, buffer, nullptr);
	}
	// The chain's own size, as for DDS: the usable size may not fit the levels kept.
	image = chain;
	image.layers = 1;
	return true;
}

// A BMP or PNG image: rounded up to powers of two unless its size is kept, then brought to the
// usable size by building the mip chain from the level the scale chose, or by shrinking in place.
bool fit_plain_image(const TEX_obj_load_data& data, const tex_file_load& file, TEX_image_desc& image,
	load_pixels& pixels)
{
	const float inv = file.inv;
	if ((!is_power_of_two(image.width) || !is_power_of_two(image.height)) &&
		!(data.filter & (tex_filter_keep_size | tex_filter_quiet_size)))
		skyvane_log_write(LOG_WARN, "TEX",
			"WARNING: texture %s has a size that is not a power of 2; it may not render correctly.",
			data.path.c_str());
	if (!(data.filter & tex_filter_keep_size))
	{
		image.width = TEX_next_power_of_two(image.width);
		image.height = TEX_next_power_of_two(image.height);
	}
	image.row_padding = 0;
	if (g_tex_good_minify.m_value != 0.0f)
	{
		const int new_width = std::max(1, (int)((float)image.width / inv));
		const int new_height = std::max(1, (int)((float)image.height / inv));
		if (data.filter & tex_filter_mipmapped)
			image.mip_flag = 1;
		const int ratio = std::max(image.width / new_width, image.height / new_height);
		int first = 0;
		while ((1 << first) < ratio)
			++first;
		// A chain is always built when one is wanted: the upload reads the whole chain.
		if (image.mip_flag || (first > 0 && !(new_width <= 1 && new_height <= 1)))
		{
			TEX_image_desc source = image;
			source.mip_flag = 0;
			TEX_image_desc made = image;
			made.width = std::max(1, image.width >> first);
			made.height = std::max(1, image.height >> first);
			const uint64_t bytes = TEX_bytes_needed_for_image64(made, false);
			auto* buffer = static_cast<unsigned char*>(malloc_retry((size_t)bytes));
			if (!buffer)
				return false;
			TEX_make_mipmaps(source, data.filter & tex_filter_mip_mask, pixels.get(), buffer, first,
				image.mip_flag ? -1 : first);
			pixels.own(buffer);
			image = made;
		}
	}
	else if (inv != 1.0f)
		TEX_downscale(image, pixels.get(), std::min(image.width, (int)inv), std::min(image.height, (int)inv));
	return true;
}

// The kind of texture the filter word asks for.
gfx_texture_type texture_type(tex_filter_type filter)
{
	switch ((filter & tex_filter_kind_mask) >> 4)
	{
	case 1: return gfx_texture_type_3d;
	case 2: return gfx_texture_type_cube;
	case 3: return gfx_texture_type_2d_array;
	case 4: return gfx_texture_type_2d_msaa;
	default: return gfx_texture_type_2d;
	}
}

// A vertical stack of layers becomes layers of one texture. An image shorter than its layer
// count would give layers of no rows: it fails instead.
bool split_layers(const TEX_obj_load_data& data, const tex_file_load& file, TEX_image_desc& image,
	load_pixels& pixels)
{
	const int layers = std::max(1, data.layers);
	if (image.height < layers)
	{
		skyvane_log_write(LOG_ERROR, "TEX", "The texture %s is too short for %d layers", file.path.c_str(), layers);
		return false;
	}
	const TEX_image_desc stack = image;
	image.height /= layers;
	image.layers = layers;
	// The upload reads every level's faces or layers one after another: a cube's six, an array's
	// layers, at most a volume's slices. A chain made for the whole stack holds fewer bytes once
	// its levels have fewer rows (or rows of blocks) than layers, and one picture holds one face
	// of a cube: rather than being read past its end, the stack gets a tail that repeats its last level.
	const gfx_texture_type type = texture_type(data.filter);
	const uint64_t images = type == gfx_texture_type_cube ? 6
							: type == gfx_texture_type_2d_array || type == gfx_texture_type_3d ? (uint64_t)layers
																							  : 1;
	uint64_t last = 0;
	const uint64_t have = TEX_bytes_needed_for_image64(stack, false, [&](uint64_t n) { last = n; });
	const uint64_t need = images * TEX_bytes_needed_for_image64(image, false);
	if (need > have && have > 0 && pixels.get())
	{
		auto* buffer = static_cast<unsigned char*>(malloc_retry((size_t)need));
		if (!buffer)
			return false;
		copy_mip_data(file.path.c_str(), pixels.get(), pixels.get() + have, buffer, (size_t)need,
			pixels.get() + (have - last), (size_t)last);
		pixels.own(buffer);
	}
	return true;
}

// Finds, opens, decodes and fits a texture file: the image and pixels the texture is made of.
bool load_file_image(const TEX_obj_load_data& data, gfx_logical_device* device, png_alpha_mode alpha,
	tex_file_load& file, TEX_obj_load_result& result, load_pixels& pixels)
{
	TEX_image_desc& image = result.image;
	if (!open_texture_file(data, device, file))
		return false;
	decode_by_signature(data, device, alpha, file, result, pixels);
	if (file.kind == tex_decoded_none)
		return false;
	if (!reduce_channels(data.filter, image, pixels))
		return false;
	if (!measure_file_image(data, file, result))
		return false;
	bool fitted = false;
	switch (file.kind)
	{
	case tex_decoded_dds: fitted = fit_dds_chain(data, file, image, pixels); break;
	case tex_decoded_ktx2: fitted = fit_ktx2_chain(data, file, image, pixels); break;
	default: fitted = fit_plain_image(data, file, image, pixels); break;
	}
	return fitted && split_layers(data, file, image, pixels);
}

// Edge cleaning, gradients and the channel mappings of material textures; false for a normal map
// in a block format that cannot serve as one.
bool post_process(const TEX_obj_load_data& data, TEX_obj_load_result& result, unsigned char* pixels)
{
	TEX_image_desc& image = result.image;
	const int colour = (int)(data.filter & tex_filter_colour_mask);
	if (image.format == F::rgba8 && !data.from_file && !image.mip_flag && pixels &&
		(data.filter & tex_filter_mip_mask) == 0)
		TEX_clean_edge(image, pixels);
	if ((data.filter & tex_filter_gradient) && pixels)
		TEX_make_gradient(pixels, image, 1.0f);
	if ((data.filter & tex_filter_material) && (data.filter & tex_filter_mip_normal))
	{
		const unsigned v = unsigned(image.format);
		if (v >= unsigned(F::rgb_bc1) && v <= unsigned(F::rgba_bc3))
		{
			result.mapping = k_map_blue_alpha;
			skyvane_log_write(LOG_WARN, "TEX", "%s compressed texture used as material source", data.path.c_str());
		}
		else if (is_block_format(image.format))
		{
			skyvane_log_write(LOG_ERROR, "TEX", "%s: %s cannot be used for TEXTURE_NORMAL", data.path.c_str(),
				gfx_render_surface_format_to_str(image.format));
			return false;
		}
		else if (image.mip_flag)
		{
			switch (image.format)
			{
			case F::alpha8:
				image.format = F::r8;
				result.mapping = k_map_zero_red;
				break;
			case F::rgba8:
				if (pixels)
					TEX_drop_RG_channels(pixels, image);
				image.format = F::rg8;
				break;
			case F::rgb8:
				result.mapping = k_map_one_green;
				if (pixels)
					TEX_drop_RG_channels(pixels, image);
				image.format = F::r8;
				break;
			default:
				result.mapping = k_map_blue_alpha;
				skyvane_log_write(LOG_WARN, "TEX", "%s cannot be compressed", data.path.c_str());
				break;
			}
		}
	}
	else if (data.filter & tex_filter_material)
	{
		if (image.format == F::r8 || (colour & 0x9) == 0x9)
			result.mapping = k_map_zero_red;
	}
	return true;
}

// Half-float and sRGB variants the filter word asks for; false when a file asks for float channels.
bool change_format(const TEX_obj_load_data& data, TEX_image_desc& image)
{
	if (data.filter & tex_filter_half_float)
	{
		// Float formats take 32-bit floats per channel, which only memory textures can give.
		if (data.from_file)
		{
			skyvane_log_write(LOG_ERROR, "TEX", "The texture %s asks for float channels, which files cannot give",
				data.path.c_str());
			return false;
		}
		if (image.format == F::r8)
			image.format = F::r16f;
		else if (image.format == F::rg8)
			image.format = F::rg16f;
		else if (image.format == F::rgba8)
			image.format = F::rgba16f;
	}
	if (data.filter & tex_filter_srgb)
		image.format = srgb_variant(image.format);
	return true;
}

void describe_texture(const TEX_obj_load_data& data, const TEX_image_desc& image, gfx_texture_desc& desc)
{
	desc.type = texture_type(data.filter);
	desc.format = image.format;
	desc.usage = gfx_texusage_sampler | gfx_texusage_copy_source | gfx_texusage_copy_destination;
	if (data.filter & tex_filter_render_target)
		desc.usage |= gfx_texusage_render_target;
	if (data.filter & tex_filter_streaming)
		desc.usage |= gfx_texusage_streaming;
	if (data.filter & tex_filter_storage)
		desc.usage |= gfx_texusage_storage_image;
	desc.width = image.width;
	desc.height = image.height;
	if (desc.type == gfx_texture_type_2d_array)
	{
		desc.depth = 1;
		desc.layers = (uint32_t)image.layers;
	}
	else
	{
		desc.depth = image.layers;
		desc.layers = 1;
	}
	desc.mipmapped = (data.filter & tex_filter_mipmapped) ? 1 : 0;
	desc.samples = desc.type == gfx_texture_type_2d_msaa ? 4 : 1;
	desc.carried = 0;
	desc.pool = data.description_tag;
}

void describe_sampler(const TEX_obj_load_data& data, const TEX_image_desc& image, gfx_sampler_desc& sampler)
{
	sampler.min_filter = sampler.mag_filter = 1;
	if (data.filter & (tex_filter_mipmapped | tex_filter_nearest))
		sampler.min_filter = sampler.mag_filter = (data.filter & tex_filter_nearest) ? 0 : 2;
	sampler.wrap_s = (data.filter & tex_filter_clamp_u) ? 0 : 1;
	sampler.wrap_t = (data.filter & tex_filter_clamp_v) ? 0 : 1;
	sampler.wrap_r = (data.filter & tex_filter_clamp_w) ? 0 : 1;
	sampler.compare = is_depth_format(image.format) ? 1 : 0;
	sampler.max_anisotropy = 1.0f;
	sampler.min_lod = -1000.0f;
	sampler.max_lod = 1000.0f;
}

// Images in each level of a texture, each a layer of the device's: a cube's faces, an array's layers.
uint32_t images_per_level(const gfx_texture_desc& desc)
{
	if (desc.type == gfx_texture_type_cube)
		return 6;
	return desc.type == gfx_texture_type_2d_array ? desc.layers : 1;
}

// GPU bytes of the image (with its chain when it has one) over every face of a cube, every layer
// of an array and every slice of a volume, whose levels halve in depth too.
int texture_bytes(const TEX_image_desc& image, const gfx_texture_desc& desc)
{
	const uint64_t images = images_per_level(desc);
	uint64_t depth = desc.type == gfx_texture_type_3d ? desc.depth : 1;
	uint64_t total = 0;
	TEX_bytes_needed_for_image64(image, true, [&](uint64_t level) {
		total += level * images * depth;
		depth = std::max<uint64_t>(1, depth / 2);
	});
	// Beyond what an int holds the count saturates rather than wraps.
	return (int)std::min<uint64_t>(total, INT_MAX);
}

// The next level of `slices` images of w x h texels in `format` lying one after another, made in
// place the way TEX_downscale halves an image and packed from the start; a volume `depth` slices
// deep then averages its pairs of slices byte by byte.
void make_next_level(TEX_image_desc& level, F format, unsigned char* pixels, uint64_t slices, int depth)
{
	const uint64_t bytes = TEX_bytes_for_level(format, (uint64_t)level.width, (uint64_t)level.height, 0);
	const int fx = level.width >= 2 ? 2 : 1, fy = level.height >= 2 ? 2 : 1;
	TEX_image_desc next = level;
	uint64_t next_bytes = 0;
	for (uint64_t i = 0; i < slices; ++i)
	{
		next = level;
		TEX_downscale(next, pixels + i * bytes, fx, fy);
		next_bytes = TEX_bytes_for_level(format, (uint64_t)next.width, (uint64_t)next.height, 0);
		if (i > 0)
			std::memmove(pixels + i * next_bytes, pixels + i * bytes, (size_t)next_bytes);
	}
	level = next;
	if (depth >= 2)
	{
		TEX_image_desc rows;
		rows.format = F::r8;
		rows.width = (int)next_bytes;
		rows.height = (int)slices;
		TEX_downscale(rows, pixels, 1, 2);
	}
}

}  // namespace

int TEX_obj::load_texture_data(const TEX_obj_load_data& data, std::function<void(const TEX_obj_load_result&)>&& done)
{
	gfx_logical_device* device = gfx_logical_device::get_tls_device();
	load_pixels pixels;
	// Memory pixels belong to the load from here on, whatever happens.
	if (!data.from_file)
		pixels.own(data.memory_pixels);

	check_filter_type((int)data.filter, data.path);
	TEX_obj_load_result result;
	const png_alpha_mode alpha = start_load_result(data, result);

	tex_file_load file;
	if (!data.from_file)
		take_memory_image(data, result);
	else if (!load_file_image(data, device, alpha, file, result, pixels))
		return 0;

	if (!post_process(data, result, pixels.get()) || !change_format(data, result.image))
		return 0;
	describe_texture(data, result.image, result.texture_desc);
	describe_sampler(data, result.image, result.sampler_desc);

	result.pixels = pixels.get();
	done(result);
	return 1;
}

int TEX_obj::do_load(unsigned generation, bool immediate, bool)
{
	if (m_request_generation.load() > generation)
		return 1;
	int ok = 0;
	if (UTL_are_we_mem_panicked() && m_fail_mode != tex_fail_fatal)
	{
		// Nothing is read; a memory texture's pixels go all the same.
		if (m_source_kind == 0)
		{
			std::free(m_mem_pixels);
			m_mem_pixels = nullptr;
		}
	}
	else
	{
		TEX_obj_load_data data;
		data.path = m_path;
		data.from_file = m_source_kind == 1;
		data.offset = m_offset;
		data.memory_pixels = m_mem_pixels;
		data.memory_mip_flag = m_mem_mip_flag;
		data.filter = m_filter.load();
		data.fail_mode = m_fail_mode;
		data.normal_mode = m_normal_mode;
		data.previous_width = data.from_file ? 0 : m_source_width;
		data.previous_height = data.from_file ? 0 : m_source_height;
		data.memory_width = m_mem_width;
		data.memory_height = m_mem_height;
		data.layers = m_layers;
		data.evaluator = m_evaluator;
		data.description_tag = m_description_tag;
		data.keep_row_order = m_keep_row_order;
		ok = load_texture_data(data, [this, generation, immediate](const TEX_obj_load_result& result) {
			upload(generation, immediate, result);
		});
		if (m_source_kind == 0)
			m_mem_pixels = nullptr;  // the load freed them
	}
	if (ok)
		return 1;

	swappable_data data;
	if (gfx_bindable_image* blank = g_gfx_placeholder_image)
	{
		data.base_image = gfx_object_handle<gfx_bindable_image>(blank);
		const gfx_texture_desc& desc = blank->get_desc();
		data.usable_width = data.width = desc.width;
		data.usable_height = data.height = desc.height;
		data.layers = desc.depth;
		data.format = desc.format;
	}
	swap_in_texture(generation, data, 0, 0, m_normal_mode, 0);
	switch (m_fail_mode)
	{
	case tex_fail_scenery: tman.got_scene_load_fail(); break;
	case tex_fail_aircraft: tman.got_plane_load_fail(); break;
	case tex_fail_instrument: tman.got_instl_load_fail(); break;
	case tex_fail_fatal:
		MACIBM_alert(UTL_translate_string("Skyvane tried to load a texture that you do not have."),
			UTL_translate_string("This probably indicates you need to reinstall Skyvane."),
			UTL_string_sub(UTL_translate_string(
							   "You can download the latest version from %1:site%. The missing file is:"),
				k_tex_download_site),
			m_path, 4);
		break;
	default: break;
	}
	if (m_fail_mode >= tex_fail_scenery && m_fail_mode <= tex_fail_fatal)
		skyvane_log_xer("WARNING: we are missing the texture: %s.\n", m_path.c_str());
	return 0;
}

void TEX_obj::upload(unsigned generation, bool immediate, const TEX_obj_load_result& result)
{
	gfx_logical_device* device = gfx_logical_device::get_tls_device();
	TEX_image_desc image = result.image;
	gfx_texture_desc desc = result.texture_desc;

	F info_format = image.format;
	if (info_format == F::r16f)
		info_format = F::r32f;
	else if (info_format == F::rg16f)
		info_format = F::rg32f;
	else if (info_format == F::rgba16f)
		info_format = F::rgba32f;
	const gfx_texture_format_info& info = device->get_texture_format_info(info_format);
	const bool filtered = result.sampler_desc.min_filter != 0 || result.sampler_desc.mag_filter != 0;
	if (!(info.capabilities & gfx_texcap_sampling) || (filtered && !(info.capabilities & gfx_texcap_sampling_linear)))
	{
		F wider = F::none;
		switch (image.format)
		{
		case F::rgb8: wider = F::rgba8; break;
		case F::srgb8: wider = F::srgba8; break;
		case F::bgr8: wider = F::bgra8; break;
		case F::sbgr8: wider = F::sbgra8; break;
		default:
			__gfx_assert_handler("false", __FILE__, __LINE__,
				"Texture format %s doesn't support sampling and there is no known alternative format we can convert "
				"to",
				gfx_render_surface_format_to_str(image.format));
		}
		image.format = desc.format = wider;
	}

	swappable_data data;
	data.usable_width = result.usable_width;
	data.usable_height = result.usable_height;
	data.width = image.width;
	data.height = image.height;
	data.layers = image.layers;
	data.bytes = texture_bytes(image, desc);
	data.format = image.format;
	gfx_object_handle<gfx_texture> texture =
		device->create_texture_with_desc(desc, result.sampler_desc, m_path, nullptr, true);
	data.base_image = texture;

	if (result.pixels && texture)
	{
		const F upload_format = info.format;
		texture->begin_image_transfer(immediate);
		// The device takes one layer a call, and a cube's faces are layers: each face or layer goes up
		// on its own. A level holds all of them one after another (a volume's level all its slices).
		const uint32_t images = images_per_level(desc);
		unsigned char* p = result.pixels;
		// Levels are made from the pixels as they are, before any wider format the device takes.
		TEX_image_desc level_image = result.image;
		level_image.row_padding = 0;
		level_image.mip_flag = 0;
		int w = image.width, h = image.height, d = desc.type == gfx_texture_type_3d ? image.layers : 1;
		for (uint32_t level = 0;; ++level)
		{
			const uint64_t image_bytes = TEX_bytes_for_level(upload_format, (uint64_t)w, (uint64_t)h, 0) * (uint64_t)d;
			for (uint32_t i = 0; i < images; ++i)
				texture->set_image(p + i * image_bytes, i, level, upload_format);
			if (!desc.mipmapped || (w == 1 && h == 1 && d == 1))
				break;
			if (image.mip_flag)
				p += image_bytes * images;
			else
				// Without a chain the pixels hold level 0 alone: the next level is made in place.
				make_next_level(level_image, upload_format, p, (uint64_t)images * (uint64_t)d, d);
			w = std::max(1, w / 2);
			h = std::max(1, h / 2);
			d = std::max(1, d / 2);
		}
		texture->end_image_transfer();
	}

	swap_in_texture(generation, data, result.source_width, result.source_height, result.normal_mode,
		m_mapping != 0 ? m_mapping : result.mapping);
}
