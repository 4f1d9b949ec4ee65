/*
 * Reads KTX2 textures from a view of the file's bytes and hands out their levels one by one. A
 * plain file has its level table checked and each level kept as a pointer into the view, while a
 * supercompressed one is opened by a transcoder and gets levels with a length but no data.
 * Fetching a level later copies or transcodes depending on that pointer. The view must therefore
 * stay in place as long as the levels of a plain file are used.
 */
#include <cstring>
#include <mutex>

#include "core/TEX/TEX_decoders.h"
#include "core/files/ymap.h"
#include "core/types/log.h"

namespace {

using F = gfx_render_surface_format;

const unsigned char k_ktx2_identifier[12] = {0xAB, 'K', 'T', 'X', ' ', '2', '0', 0xBB, '\r', '\n', 0x1A, '\n'};
constexpr uint64_t k_header_bytes = 48;
constexpr uint64_t k_index_bytes = 32;	// data-format, key/value and supercompression offsets
// Three 64-bit values: offset, length and uncompressed length. Only the first two are read here.
constexpr uint64_t k_level_entry_bytes = 24;

// This build has no Basis Universal: every supercompressed file is refused, with the reason.
class refusing_transcoder : public TEX_ktx2_transcoder
{
public:
	// Reads the scheme only to name it in the refusal. Data shorter than a header leaves it at 0,
	// which is reported as "?".
	bool init(const unsigned char* data, size_t size, std::string& refusal) override
	{
		uint32_t scheme = 0;
		if (size >= k_header_bytes)
			std::memcpy(&scheme, data + 44, 4);
		refusal = std::string("Supercompression scheme ") + (scheme == 1 ? "BASISLZ" : scheme == 2 ? "ZSTD" : "?") +
			" is not supported by this build";
		return false;
	}
	bool start_transcoding() override { return false; }
	unsigned get_width() const override { return 0; }
	unsigned get_height() const override { return 0; }
	unsigned get_levels() const override { return 0; }
	bool transcode_image_level(unsigned, TEX_ktx2_target, unsigned char*, size_t) override { return false; }
};

// Guards s_factory, which may be replaced while another thread is loading a file.
std::mutex s_factory_lock;
TEX_ktx2_transcoder_factory s_factory;

std::unique_ptr<TEX_ktx2_transcoder> make_transcoder()
{
	// The factory itself runs under this lock, so it must not call
	// TEX_set_ktx2_transcoder_factory, which takes the same mutex.
	std::lock_guard<std::mutex> lock(s_factory_lock);
	if (s_factory)
		return s_factory();
	return std::make_unique<refusing_transcoder>();
}

// Copies instead of casting because p need not be aligned. The bytes are taken in the machine's
// own order, which matches the little-endian file on little-endian machines.
uint32_t rd32(const unsigned char* p)
{
	uint32_t v;
	std::memcpy(&v, p, 4);
	return v;
}

uint64_t rd64(const unsigned char* p)
{
	uint64_t v;
	std::memcpy(&v, p, 8);
	return v;
}

// [offset, offset + length) lies inside a file of `size` bytes.
bool inside(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

F surface_format_for_vk(uint32_t vk)
{
	switch (vk)
	{
	case 23: return F::rgb8;
	case 29: return F::srgb8;
	case 37: return F::rgba8;
	case 43: return F::srgba8;
	case 131: return F::rgb_bc1;
	case 133: return F::rgba_bc1;
	case 135: return F::rgba_bc2;
	case 137: return F::rgba_bc3;
	case 139: return F::r_bc4;
	case 141: return F::rg_bc5;
	default: break;
	}
	// The ASTC numbers run in step with surface formats 74 to 101, so 161 becomes 74 + 4 = 78.
	if (vk >= 157 && vk <= 184)
		return static_cast<F>(74 + (vk - 157));
	return F::none;
}

const char* scheme_name(uint32_t scheme)
{
	switch (scheme)
	{
	case 0: return "none";
	case 1: return "BASISLZ";
	case 2: return "ZSTD";
	default: return "(unknown)";
	}
}

bool invalid(const std::string& path)
{
	skyvane_log_write(LOG_ERROR, "KTX", "Invalid KTX file %s", path.c_str());
	return false;
}

bool unsupported(const std::string& path)
{
	skyvane_log_write(LOG_ERROR, "KTX", "Unsupported KTX file %s", path.c_str());
	return false;
}

// Walks the key/value entries for "KTXorientation". False when an entry runs outside the block or
// its key is not NUL-terminated inside it.
bool scan_key_values(const unsigned char* kv, uint64_t length, TEX_ktx_desc& ktx)
{
	uint64_t at = 0;
	while (at < length)
	{
		if (length - at < 4)
			return false;
		const uint64_t entry = rd32(kv + at);
		at += 4;
		// Compares with what remains instead of adding to at, which could pass the end; at is no
		// greater than length here, so the subtraction cannot wrap.
		if (entry > length - at)
			return false;
		const unsigned char* key = kv + at;
		const void* nul = std::memchr(key, 0, entry);
		if (!nul)
			return false;
		const uint64_t key_length = (const unsigned char*)nul - key;
		if (key_length == 14 && std::memcmp(key, "KTXorientation", 14) == 0)
		{
			const unsigned char* value = key + key_length + 1;
			const uint64_t value_length = entry - key_length - 1;
			// One letter for each axis, ending at three letters, a NUL or the end of the entry.
			// "ld" sets the first axis to 1 and the second to 0; an unknown letter or a missing
			// one leaves that axis as the caller had it.
			for (uint64_t i = 0; i < 3 && i < value_length && value[i]; ++i)
			{
				const unsigned char c = value[i];
				if (i == 0)
					ktx.orientation[0] = c == 'l' ? 1 : c == 'r' ? 0 : ktx.orientation[0];
				else if (i == 1)
					ktx.orientation[1] = c == 'u' ? 1 : c == 'd' ? 0 : ktx.orientation[1];
				else
					ktx.orientation[2] = c == 'i' ? 1 : c == 'o' ? 0 : ktx.orientation[2];
			}
		}
		// Entries are padded to 4 bytes and their length leaves the padding out, so an entry of 18
		// moves on by 20. If the last padding is absent, at passes length and the loop ends.
		at += (entry + 3) & ~uint64_t(3);
	}
	return true;
}

bool load_plain(const std::string& path, const unsigned char* file, uint64_t size, F format, TEX_image_desc& image,
	TEX_ktx_desc& ktx)
{
	const uint32_t width = rd32(file + 20), height = rd32(file + 24), depth = rd32(file + 28);
	const uint32_t layers = rd32(file + 32), faces = rd32(file + 36), scheme = rd32(file + 44);
	uint32_t level_count = rd32(file + 40);
	// Only single flat images are taken: volumes, arrays and cube maps are refused.
	if (scheme != 0 || depth != 0 || faces != 1 || layers != 0)
		return unsupported(path);
	if (!TEX_check_image_size(path.c_str(), width, height))
		return false;
	if (level_count == 1)
		skyvane_log_write(LOG_INFO, "KTX", "MipMaps may be generated regardless of levelCount");
	// A count of 0 still comes with one stored level, so it is read as 1 and leaves mip_flag
	// clear.
	if (level_count == 0)
		level_count = 1;

	const uint64_t index_at = k_header_bytes + k_index_bytes;
	// The table starts at 48 + 32 = 80. The count comes from the file, so the product is taken in
	// 64 bits and checked before the vector is sized, which keeps that allocation in proportion to
	// the file.
	if (!inside(k_header_bytes, k_index_bytes, size) ||
		!inside(index_at, (uint64_t)level_count * k_level_entry_bytes, size))
		return invalid(path);

	std::vector<TEX_ktx_desc::level> levels(level_count);
	uint64_t w = width, h = height;
	for (uint32_t k = 0; k < level_count; ++k)
	{
		const unsigned char* entry = file + index_at + k * k_level_entry_bytes;
		const uint64_t offset = rd64(entry), length = rd64(entry + 8);
		// The length must be exactly what format and size call for: an 8 x 8 rgba_bc3 level has to
		// be 2 * 2 * 16 = 64 bytes.
		if (!inside(offset, length, size) || length != TEX_bytes_for_level(format, w, h, 0))
			return invalid(path);
		levels[k].data = file + offset;
		levels[k].length = length;
		w = w > 1 ? w / 2 : 1;
		h = h > 1 ? h / 2 : 1;
	}

	// Offsets 56 and 60 lie in the 32 bytes after the header, which the check before the level
	// table has covered. A file without key/values has length 0 and passes the scan at once.
	const uint64_t kv_offset = rd32(file + 56), kv_length = rd32(file + 60);
	if (!inside(kv_offset, kv_length, size) || !scan_key_values(file + kv_offset, kv_length, ktx))
		return invalid(path);

	// image is not written before this point, so a refused plain file leaves it unchanged.
	image.format = format;
	image.width = (int)width;
	image.height = (int)height;
	image.row_padding = 0;
	image.mip_flag = level_count >= 2;
	ktx.level_count = level_count;
	ktx.levels = std::move(levels);
	return true;
}

bool load_supercompressed(const std::string& path, const unsigned char* file, uint64_t size,
	TEX_ktx_fmt_options options, TEX_image_desc& image, TEX_ktx_desc& ktx)
{
	// Stored in ktx rather than kept local because the levels are transcoded later, in
	// TEX_ktx_get_level.
	ktx.transcoder = make_transcoder();
	ktx.transcoder_constructed = true;
	std::string refusal;
	if (!ktx.transcoder->init(file, size, refusal))
	{
		skyvane_log_write(LOG_DEBUG, "KTX2", "init() failed. File [%s] is not a basisu KTX2 container.", path.c_str());
		if (!refusal.empty())
			skyvane_log_write(LOG_ERROR, "KTX2", "%s [%s]", refusal.c_str(), path.c_str());
		return unsupported(path);
	}
	if (!ktx.transcoder->start_transcoding())
	{
		skyvane_log_write(LOG_ERROR, "KTX2", "start_transcoding() failed. File [%s] is not a supported KTX2 container.",
			path.c_str());
		return invalid(path);
	}
	const unsigned width = ktx.transcoder->get_width(), height = ktx.transcoder->get_height();
	const unsigned level_count = ktx.transcoder->get_levels();
	if (!TEX_check_image_size(path.c_str(), width, height))
		return false;
	F format;
	// ASTC wins when both bits are set; BC3 is the fallback. The chosen target and the surface
	// format must agree, since the level lengths below are worked out from the format.
	if (options & TEX_ktx_astc_4x4_available)
	{
		ktx.target = TEX_ktx2_target_astc_4x4_rgba;
		format = F::rgba_astc_4x4;
	}
	else if (options & TEX_ktx_bc3_available)
	{
		ktx.target = TEX_ktx2_target_bc3_rgba;
		format = F::rgba_bc3;
	}
	else
	{
		skyvane_log_write(LOG_ERROR, "KTX2", "No compressed texture transcode target availabe.");
		return unsupported(path);
	}
	// A level past the 1 x 1 one does not exist.
	if (level_count == 0 || level_count > 32)
		return invalid(path);

	image.format = format;
	image.width = (int)width;
	image.height = (int)height;
	image.row_padding = 0;
	image.mip_flag = level_count > 1;
	ktx.level_count = level_count;
	ktx.levels.assign(level_count, {});
	uint64_t w = width, h = height;
	for (unsigned k = 0; k < level_count; ++k)
	{
		// This is the size after transcoding, not the size in the file. data stays null, which is
		// what sends TEX_ktx_get_level to the transcoder.
		ktx.levels[k].length = TEX_bytes_for_level(format, w, h, 0);
		w = w > 1 ? w / 2 : 1;
		h = h > 1 ? h / 2 : 1;
	}
	return true;
}

}  // namespace

TEX_ktx2_transcoder_factory TEX_set_ktx2_transcoder_factory(TEX_ktx2_transcoder_factory factory)
{
	std::lock_guard<std::mutex> lock(s_factory_lock);
	// The previous factory goes back to the caller, who can restore it later. Installing an empty
	// one brings back the refusing transcoder.
	TEX_ktx2_transcoder_factory old = std::move(s_factory);
	s_factory = std::move(factory);
	return old;
}

bool TEX_load_ktx2(const std::string& path, ymap_class* view, TEX_ktx_fmt_options& options, TEX_image_desc& image,
	TEX_ktx_desc& ktx)
{
	const unsigned char* file = view ? view->begin : nullptr;
	const uint64_t size = file ? (uint64_t)(view->end - view->begin) : 0;
	// Guarantees that the header fields read below, the last of them at offset 44, lie inside the
	// file.
	if (size < k_header_bytes)
		return invalid(path);
	if (std::memcmp(file, k_ktx2_identifier, sizeof k_ktx2_identifier) != 0)
	{
		skyvane_log_write(LOG_ERROR, "KTX", "Unknown file format in %s", path.c_str());
		return false;
	}
	const uint32_t vk_format = rd32(file + 12), scheme = rd32(file + 44);
	const F format = surface_format_for_vk(vk_format);
	const bool supercompressed = scheme == 1 || scheme == 2;
	// A supercompressed file may carry a format that maps to none, because its surface format
	// comes from the transcode target. Any other non-zero scheme goes on to load_plain, which
	// refuses it.
	if (format == F::none && !supercompressed)
		return unsupported(path);

	skyvane_log_write(LOG_DEBUG, "KTX2", "[%s] %ux%ux%u %u layers %u levels %u faces %s", path.c_str(), rd32(file + 20),
		rd32(file + 24), rd32(file + 28), rd32(file + 32), rd32(file + 40), rd32(file + 36), scheme_name(scheme));

	// Drops the levels of an earlier load first, so after a failure TEX_ktx_get_level finds none
	// and returns false.
	ktx.levels.clear();
	ktx.level_count = 0;
	if (!supercompressed)
		return load_plain(path, file, size, format, image, ktx);
	return load_supercompressed(path, file, size, options, image, ktx);
}

bool TEX_ktx_get_level(unsigned char* destination, size_t capacity, TEX_ktx_desc& ktx, unsigned level)
{
	if (level >= ktx.levels.size())
		return false;
	const TEX_ktx_desc::level& l = ktx.levels[level];
	// Checked for both kinds of level, so destination has room for the full length before anything
	// is copied or transcoded.
	if (l.length > capacity)
		return false;
	if (l.data)
	{
		std::memcpy(destination, l.data, l.length);
		return true;
	}
	if (!ktx.transcoder)
		return false;
	return ktx.transcoder->transcode_image_level(level, ktx.target, destination, capacity);
}
