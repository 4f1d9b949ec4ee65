#pragma once
// Decoders from a file held in a view to pixels: KTX2, DDS, PNG, BMP and JPEG. Every decoder
// refuses widths and heights outside 1..k_tex_max_dimension before allocating anything and reads
// nothing outside the view; failures are logged and returned as 0, false or null.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/TEX/TEX_image_desc.h"

class ymap_class;

// Target bits of a supercompressed KTX2 load.
typedef uint8_t TEX_ktx_fmt_options;
enum : TEX_ktx_fmt_options
{
	TEX_ktx_astc_4x4_available = 0x1,
	TEX_ktx_bc3_available = 0x2,
};

// What a supercompressed level is transcoded to.
enum TEX_ktx2_target : int
{
	TEX_ktx2_target_none = 0,
	TEX_ktx2_target_astc_4x4_rgba = 1,
	TEX_ktx2_target_bc3_rgba = 2,
};

// Turns supercompressed (BasisLZ or Zstandard) KTX2 levels into GPU blocks.
class TEX_ktx2_transcoder
{
public:
	virtual ~TEX_ktx2_transcoder() = default;
	// Parses the whole file; false when it cannot be transcoded. `refusal` may be set to a reason
	// worth an error line of its own.
	virtual bool init(const unsigned char* data, size_t size, std::string& refusal) = 0;
	virtual bool start_transcoding() = 0;
	virtual unsigned get_width() const = 0;
	virtual unsigned get_height() const = 0;
	virtual unsigned get_levels() const = 0;
	// Writes one level's blocks; false when the level or the target is not supported or the
	// level does not fit in capacity bytes.
	virtual bool transcode_image_level(unsigned level, TEX_ktx2_target target, unsigned char* destination,
		size_t capacity) = 0;
};

// Makes the transcoder a supercompressed load uses. The default refuses every file (this build
// carries no Basis Universal); tests install their own. An empty function restores the default.
typedef std::function<std::unique_ptr<TEX_ktx2_transcoder>()> TEX_ktx2_transcoder_factory;
TEX_ktx2_transcoder_factory TEX_set_ktx2_transcoder_factory(TEX_ktx2_transcoder_factory factory);

// What a KTX2 load keeps until its levels are read.
struct TEX_ktx_desc
{
	struct level
	{
		const unsigned char* data = nullptr;  // into the file; null for a transcoded level
		size_t length = 0;
	};

	std::unique_ptr<TEX_ktx2_transcoder> transcoder;  // only for supercompressed files
	bool transcoder_constructed = false;
	TEX_ktx2_target target = TEX_ktx2_target_none;
	unsigned level_count = 0;
	std::vector<level> levels;
	// From the "KTXorientation" key: x 'r' 0, 'l' 1; y 'd' 0, 'u' 1; z 'o' 0, 'i' 1.
	int orientation[3] = {0, 0, 0};
};

bool TEX_load_ktx2(const std::string& path, ymap_class* view, TEX_ktx_fmt_options& options, TEX_image_desc& image,
	TEX_ktx_desc& ktx);
// Copies (plain file) or transcodes (supercompressed file) one listed level.
bool TEX_ktx_get_level(unsigned char* destination, size_t capacity, TEX_ktx_desc& ktx, unsigned level);

// pixels points into the view (no copy); 1 on success, 0 otherwise.
int TEX_load_dds(const std::string& path, ymap_class* view, unsigned char*& pixels, TEX_image_desc& image,
	int* mip_count, float& gamma);

// For PNG and BMP, `pixels` null on entry makes the decoder allocate (free with free()); otherwise
// it decodes into the caller's buffer, which must be large enough. padded_width (when not 0) makes
// rows that many texels long; pad_to_power_of_two rounds row length and row count up instead.
int TEX_load_png(const std::string& path, ymap_class* view, unsigned char*& pixels, gfx_render_surface_format format,
	int padded_width, int pad_to_power_of_two, png_alpha_mode alpha_mode, TEX_image_desc& image,
	OGL_normal_mode* normal_mode, bool flip);
int TEX_load_bmp(const std::string& path, ymap_class* view, unsigned char*& pixels, gfx_render_surface_format format,
	int padded_width, int pad_to_power_of_two, TEX_image_desc& image);

// Bottom row first; the caller owns the result (delete[]). Null on any failure.
unsigned char* CreateBitmapFromJPEG(ymap_class* view, jpeg_alpha alpha, TEX_image_desc& image);
