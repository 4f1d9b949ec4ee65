// PNG reading and writing through libpng, the Radiance HDR writer, and the libpng callbacks.
// Functions that call into libpng past a setjmp own no C++ objects: a longjmp skips destructors.
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <png.h>
#include <strings.h>

#include <vector>

#include "core/types/program_info.h"
#include "core/TEX/TEX_decoders.h"
#include "core/TEX/TEX_temp_file.h"
#include "core/TEX/TEX_writers.h"
#include "core/files/FILE_paths.h"
#include "core/files/ymap.h"
#include "core/types/log.h"
#include "core/types/reserve.h"
#include "core/types/alert.h"

namespace {

using F = gfx_render_surface_format;

// What the callbacks know of the file being read or written.
struct png_io_state
{
	const char* path = "";
	const unsigned char* begin = nullptr;  // reading only
	size_t size = 0;
	// Offset of the next unread byte. It must not exceed size, because my_readbuf subtracts the
	// two as unsigned values and a larger position would wrap to a huge remainder.
	size_t position = 0;
};

// libpng requires its error callback not to return, so this jumps to the setjmp of whichever core
// function is running. The writer installs it too, so the word "loading" in the message can also
// appear for a file being saved.
void my_error(png_struct* png, const char* message)
{
	const png_io_state* io = static_cast<const png_io_state*>(png_get_error_ptr(png));
	skyvane_log_write(LOG_ERROR, "TEX", "PNG error loading %s: %s", io ? io->path : "", message);
	png_longjmp(png, 1);
}

void my_warning(png_struct* png, const char* message)
{
	// Complaints about an embedded colour profile are dropped, as the profile is not used here.
	// Other warnings are logged and decoding goes on.
	if (std::strncmp(message, "iCCP: ", 6) == 0)
		return;
	const png_io_state* io = static_cast<const png_io_state*>(png_get_error_ptr(png));
	skyvane_log_write(LOG_WARN, "TEX", "PNG warning loading %s: %s", io ? io->path : "", message);
}

// A null result is allowed: libpng turns it into an error, or a null struct during creation. The
// memory must suit std::free, which my_free uses to give it back.
png_voidp my_malloc(png_struct*, png_alloc_size_t size) { return malloc_can_fail(size); }

void my_free(png_struct*, png_voidp p) { std::free(p); }

void my_readbuf(png_struct* png, png_bytep destination, size_t length)
{
	png_io_state* io = static_cast<png_io_state*>(png_get_io_ptr(png));
	// Comparing against the remaining bytes avoids the overflow that position + length could have.
	// With size 100 and position 90, a request for 10 passes and one for 11 ends the load through
	// my_error.
	if (length > io->size - io->position)
		png_error(png, "PNG Read Error, overran end of buffer!");
	std::memcpy(destination, io->begin + io->position, length);
	io->position += length;
}

// ---- Reading -------------------------------------------------------------------------------

struct png_read_job
{
	png_io_state io;
	F format;
	int padded_width;
	int pad_to_power_of_two;
	png_alpha_mode alpha_mode;
	bool want_normal_mode;
	bool flip;
	// A caller's buffer must hold the full stride times all rows, padding included; nothing here
	// can check its size.
	unsigned char* pixels;	// the caller's buffer, or null to allocate

	// These pointers live in the job, which belongs to TEX_load_png, so their values survive a
	// longjmp and the caller can release them whichever way the core function ends.
	png_structp png;
	png_infop info;
	png_bytep* rows;
	// Set only when the core function allocated pixels itself, so that a failed load frees its own
	// buffer and leaves a caller's buffer alone.
	bool allocated;
	int width, height, row_padding;
	int normal_mode;
};

bool is_grey_or_alpha(F f) { return f == F::r8 || f == F::alpha8; }

// Runs libpng over the view. Owns no C++ objects (libpng errors longjmp back to here).
int png_read_core(png_read_job* job)
{
	const char* path = job->io.path;
	// libpng checks the version string against the library it was built with: pass its own.
	job->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &job->io, my_error, my_warning, nullptr, my_malloc,
		my_free);
	if (!job->png)
	{
		skyvane_log_write(LOG_ERROR, "TEX", "Cannot create PNG struct: %s", path);
		return 0;
	}
	job->info = png_create_info_struct(job->png);
	if (!job->info)
	{
		skyvane_log_write(LOG_ERROR, "TEX", "Cannot create PNG info struct: %s", path);
		return 0;
	}
	// Any libpng error after this point resumes here with a non-zero value. Locals changed after
	// the setjmp would be indeterminate at that moment, so this branch uses only path, and cleanup
	// is left to TEX_load_png.
	if (setjmp(png_jmpbuf(job->png)))
	{
		skyvane_log_write(LOG_ERROR, "TEX", "PNG file error: %s", path);
		return 0;
	}

	png_structp png = job->png;
	png_infop info = job->info;
	png_set_read_fn(png, &job->io, my_readbuf);
	// TEX_load_png has already checked the 8 signature bytes. libpng is told to skip them and the
	// read position starts behind them; the two numbers must agree or the first chunk header would
	// be misread.
	png_set_sig_bytes(png, 8);
	job->io.position = 8;
	png_read_info(png, info);

	png_uint_32 width = 0, height = 0;
	int depth = 0, colour = 0, interlace = 0;
	png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
	if (!TEX_check_image_size(path, width, height))
		return 0;
	// Without this an interlaced image would not be expanded into full rows. Like the other
	// transformations below, it has to be requested before png_read_update_info.
	if (interlace != PNG_INTERLACE_NONE)
		png_set_interlace_handling(png);

	const bool has_trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
	// These steps bring every source to 8 bits a channel: palette entries become RGB, small greys
	// are widened to the full 0 to 255 range, transparency entries become an alpha channel, and
	// 16-bit samples lose their low byte.
	if (colour == PNG_COLOR_TYPE_PALETTE && depth <= 8)
		png_set_palette_to_rgb(png);
	if (colour == PNG_COLOR_TYPE_GRAY && depth < 8)
		png_set_expand_gray_1_2_4_to_8(png);
	if (has_trns)
		png_set_tRNS_to_alpha(png);
	if (depth == 16)
		png_set_strip_16(png);
	if (depth < 8)
		png_set_packing(png);

	// Both flags describe the file's own header, not the transformed rows. A palette image counts
	// as coloured, and has alpha only when it carries a tRNS chunk.
	const bool has_alpha = (colour & PNG_COLOR_MASK_ALPHA) || has_trns;
	const bool is_grey = !(colour & PNG_COLOR_MASK_COLOR);
	F format = job->format;
	// Following the file only switches between rgb8 and rgba8; for example, an rgb8 request for a
	// file with alpha becomes rgba8. Taking the format from the file ignores the request
	// altogether. In any other mode the request stands, and alpha is added or stripped below to
	// fit it.
	if (job->alpha_mode == png_alpha_follow_file)
	{
		if (format == F::rgb8 && has_alpha)
			format = F::rgba8;
		else if (format == F::rgba8 && !has_alpha)
			format = F::rgb8;
	}
	else if (job->alpha_mode == png_alpha_from_file)
		format = has_alpha ? F::rgba8 : is_grey ? F::alpha8 : F::rgb8;
	// The added alpha is 255, so a file without transparency comes out fully opaque.
	if (format == F::rgba8 && !has_alpha)
		png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
	if (has_alpha && format != F::rgba8)
		png_set_strip_alpha(png);
	if (!is_grey_or_alpha(format) && is_grey)
		png_set_gray_to_rgb(png);
	// The negative weights select libpng's default red and green coefficients, and the action
	// value makes it convert coloured pixels without a warning or error.
	if (is_grey_or_alpha(format) && !is_grey)
		png_set_rgb_to_gray(png, PNG_ERROR_ACTION_NONE, -1, -1);
	job->format = format;

	double gamma = 0;
	// The expected value is 1/2.2. A different gamma is only reported; the pixels are not
	// corrected for it. Alpha-only images are exempt because they hold no colour.
	if (format != F::alpha8 && png_get_gAMA(png, info, &gamma) && std::fabs(gamma - 0.45454545454545453) > 0.001)
		skyvane_log_write(LOG_WARN, "TEX", "BAD GAMMA: %s\n", path);

	if (job->want_normal_mode)
	{
		job->normal_mode = OGL_normal_ordinary;
		png_textp text = nullptr;
		int count = 0;
		png_get_text(png, info, &text, &count);
		for (int i = 0; i < count; ++i)
		{
			// The first non-empty comment decides, even when it names no known mode; then the mode
			// stays ordinary. Only text stored ahead of the image data is visible, since
			// png_read_info stops there.
			if (!text[i].text || !text[i].text[0] || strcasecmp(text[i].key, "comment") != 0)
				continue;
			if (std::strstr(text[i].text, "NORMAL_SEPARATE_ALPHA"))
				job->normal_mode = OGL_normal_separate_alpha;
			else if (std::strstr(text[i].text, "NORMAL_HIGH_PRECISION"))
				job->normal_mode = OGL_normal_high_precision;
			else if (std::strstr(text[i].text, "NORMAL_METALNESS"))
				job->normal_mode = OGL_normal_metalness;
			break;
		}
		// A single-channel result overrides whatever the comment said.
		if (format == F::alpha8)
			job->normal_mode = OGL_normal_alpha_only;
	}

	int bpp;
	switch (format)
	{
	case F::r8:
	case F::alpha8: bpp = 1; break;
	// libpng has no red-green output, so rg8 is decoded as three bytes a texel and packed down to
	// two after reading.
	case F::rg8:
	case F::rgb8: bpp = 3; break;
	case F::rgba8: bpp = 4; break;
	default:
		skyvane_log_write(LOG_ERROR, "TEX", "Illegal bits per pixel requested for file %s", path);
		return 0;
	}

	png_read_update_info(png, info);
	const size_t row_bytes = png_get_rowbytes(png, info);
	// The row size after all transformations must match the layout the buffer is sized for. This
	// check keeps an unforeseen combination of file type and format from writing past the end of a
	// row.
	if (row_bytes != (size_t)width * bpp)
	{
		skyvane_log_write(LOG_ERROR, "TEX", "PNG file %s decodes to %zu bytes a row, expected %zu", path, row_bytes,
			(size_t)width * bpp);
		return 0;
	}

	size_t row_texels = width, buffer_rows = height;
	// Padding to powers of two takes precedence over padded_width and may also add rows;
	// padded_width widens rows only.
	if (job->pad_to_power_of_two)
	{
		row_texels = (size_t)TEX_next_power_of_two((int)width);
		buffer_rows = (size_t)TEX_next_power_of_two((int)height);
	}
	else if (job->padded_width)
	{
		if (job->padded_width < (int)width || job->padded_width > k_tex_max_dimension)
		{
			skyvane_log_write(LOG_ERROR, "TEX", "Padded width %d does not fit file %s", job->padded_width, path);
			return 0;
		}
		row_texels = (size_t)job->padded_width;
	}
	const size_t stride = row_texels * bpp;
	// Padding is counted in bytes: a 100-texel rgb8 row padded to 128 texels has a stride of 384
	// and a padding of 84. The reported width and height remain those of the file.
	job->row_padding = (int)((row_texels - width) * bpp);
	job->width = (int)width;
	job->height = (int)height;

	job->rows = static_cast<png_bytep*>(malloc_can_fail(sizeof(png_bytep) * height));
	if (!job->rows)
	{
		skyvane_log_write(LOG_ERROR, "TEX", "Out of memory reading PNG file %s", path);
		return 0;
	}
	if (!job->pixels)
	{
		job->pixels = static_cast<unsigned char*>(malloc_can_fail(stride * buffer_rows));
		if (!job->pixels)
		{
			skyvane_log_write(LOG_ERROR, "TEX", "Out of memory reading PNG file %s", path);
			return 0;
		}
		job->allocated = true;
	}
	// Clears the border right of and below the image, in a caller's buffer as well, so that the
	// padding reads as zero.
	if (job->pad_to_power_of_two && (job->row_padding || buffer_rows > height))
		std::memset(job->pixels, 0, stride * buffer_rows);
	// Flipping is done by handing libpng the row addresses in reverse, which costs no extra pass.
	// It mirrors within the real height, so padding rows stay at the end of the buffer.
	for (size_t i = 0; i < height; ++i)
		job->rows[i] = job->pixels + (job->flip ? height - 1 - i : i) * stride;

	png_read_image(png, job->rows);

	if (format == F::rg8)
	{
		unsigned char* p = job->pixels;
		const size_t texels = (size_t)width * height;
		for (size_t t = 0; t < texels; ++t)
		{
			// Packing in place works front to back because the write index 2t never passes the
			// read index 3t: texel 5 moves from byte 15 to byte 10.
			p[2 * t] = p[3 * t];
			p[2 * t + 1] = p[3 * t + 1];
		}
	}
	return 1;
}

// ---- Writing -------------------------------------------------------------------------------

struct png_write_format
{
	F format;
	int colour_type;
	int bpp;
	bool swap;
	bool srgb;
};

// The formats png_rows accepts; any other raises an alert. The swap flag marks blue-first memory,
// which libpng reorders while writing, and alpha8 is stored as grey.
const png_write_format k_write_formats[] = {
	{F::rgb8, PNG_COLOR_TYPE_RGB, 3, false, false},
	{F::rgba8, PNG_COLOR_TYPE_RGB_ALPHA, 4, false, false},
	{F::srgb8, PNG_COLOR_TYPE_RGB, 3, false, true},
	{F::srgba8, PNG_COLOR_TYPE_RGB_ALPHA, 4, false, true},
	{F::alpha8, PNG_COLOR_TYPE_GRAY, 1, false, false},
	{F::bgr8, PNG_COLOR_TYPE_RGB, 3, true, false},
	{F::bgra8, PNG_COLOR_TYPE_RGB_ALPHA, 4, true, false},
	{F::sbgr8, PNG_COLOR_TYPE_RGB, 3, true, true},
	{F::sbgra8, PNG_COLOR_TYPE_RGB_ALPHA, 4, true, true},
};

struct png_write_job
{
	png_io_state io;
	FILE* file;
	const png_write_format* format;
	int width, height;
	png_bytep* rows;
	// Text is kept in plain arrays so that png_write_core needs no std::string, whose destructor a
	// longjmp would skip.
	char key[16];
	char software[256];
};

// Writes the whole PNG into job->file. Owns no C++ objects (libpng errors longjmp back to here).
bool png_write_core(png_write_job* job)
{
	// The installed library's own version string, as libpng requires.
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job->io, my_error, my_warning);
	if (!png)
		return false;
	png_infop info = png_create_info_struct(png);
	if (!info)
	{
		png_destroy_write_struct(&png, nullptr);
		return false;
	}
	// From here a libpng error, such as a failed write, lands in this branch. The file stays open,
	// because closing it is up to the callers.
	if (setjmp(png_jmpbuf(png)))
	{
		png_destroy_write_struct(&png, &info);
		return false;
	}
	png_init_io(png, job->file);
	png_set_filter(png, 0, PNG_FILTER_NONE);
	png_set_compression_level(png, 9);
	png_set_compression_mem_level(png, 8);
	png_set_compression_strategy(png, 0);
	png_set_compression_window_bits(png, 15);
	png_set_compression_method(png, 8);
	png_set_compression_buffer_size(png, 8192);

	// This matches the gamma the reader expects, so files saved here load without its gamma
	// warning.
	png_set_gAMA(png, info, (double)(1.0f / 2.2f));
	if (job->format->srgb)
		png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
	if (job->format->swap)
		png_set_bgr(png);
	png_set_IHDR(png, info, (png_uint_32)job->width, (png_uint_32)job->height, 8, job->format->colour_type,
		PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	png_text text;
	std::memset(&text, 0, sizeof text);
	text.compression = PNG_TEXT_COMPRESSION_NONE;
	text.key = job->key;
	text.text = job->software;
	text.text_length = std::strlen(job->software);
	png_set_text(png, info, &text, 1);
	png_write_info(png, info);
	png_write_image(png, job->rows);
	png_write_end(png, info);
	png_destroy_write_struct(&png, &info);
	return true;
}

}  // namespace

int TEX_load_png(const std::string& path, ymap_class* view, unsigned char*& pixels, gfx_render_surface_format format,
	int padded_width, int pad_to_power_of_two, png_alpha_mode alpha_mode, TEX_image_desc& image,
	OGL_normal_mode* normal_mode, bool flip)
{
	// The signature check reads 8 bytes, so shorter views are rejected first, without a log line.
	if (!view || !view->begin || view->end - view->begin < 8)
		return 0;
	if (png_sig_cmp(view->begin, 0, 8) != 0)
	{
		skyvane_log_write(LOG_ERROR, "TEX", "PNG file error: %s is not a PNG file", path.c_str());
		return 0;
	}
	// Zero initialisation matters: the cleanup below relies on null pointers and a false allocated
	// flag when the core function stops early.
	png_read_job job{};
	job.io.path = path.c_str();
	job.io.begin = view->begin;
	job.io.size = (size_t)(view->end - view->begin);
	job.format = format;
	job.padded_width = padded_width;
	job.pad_to_power_of_two = pad_to_power_of_two;
	job.alpha_mode = alpha_mode;
	job.want_normal_mode = normal_mode != nullptr;
	job.flip = flip;
	job.pixels = pixels;

	const int ok = png_read_core(&job);
	if (job.png)
		png_destroy_read_struct(&job.png, job.info ? &job.info : nullptr, nullptr);
	std::free(job.rows);
	if (!ok)
	{
		// On failure pixels and image keep their old values, though a caller's buffer may already
		// be partly overwritten.
		if (job.allocated)
			std::free(job.pixels);
		return 0;
	}
	// When the caller passed null, this hands over a malloc buffer that the caller must free.
	pixels = job.pixels;
	image.format = job.format;
	image.width = job.width;
	image.height = job.height;
	image.row_padding = job.row_padding;
	image.mip_flag = 0;
	if (normal_mode)
		*normal_mode = (OGL_normal_mode)job.normal_mode;
	return 1;
}

namespace {

// The rows in file order, or false (alerted or logged) when the image cannot be written.
bool png_rows(const std::string& name, const TEX_image_desc& desc, const unsigned char* pixels, png_origin origin,
	const png_write_format*& format, std::vector<png_bytep>& rows)
{
	format = nullptr;
	for (const png_write_format& f : k_write_formats)
		if (f.format == desc.format)
			format = &f;
	if (!format)
	{
		__MACIBM_alert("Illegal pixel format for png-write.", name, "", "", 5, "core/TEX/TEX_png", __LINE__);
		return false;
	}
	if (desc.width <= 0 || desc.height <= 0 || desc.row_padding < 0 || !pixels)
	{
		skyvane_log_write(LOG_ERROR, "TEX", "Cannot write an image of %dx%d to %s", desc.width, desc.height,
			name.c_str());
		return false;
	}
	const size_t stride = (size_t)format->bpp * (size_t)desc.width + (size_t)desc.row_padding;
	rows.resize((size_t)desc.height);
	for (size_t r = 0; r < rows.size(); ++r)
	{
		// PNG stores the top row first. With a bottom origin and 4 rows, file row 0 therefore
		// points at memory row 3.
		const size_t memory_row = origin == png_origin_bottom ? rows.size() - 1 - r : r;
		// The rows point into the caller's pixels, which must outlive the write. The cast only
		// satisfies libpng's signature: it copies each row before transforming it.
		rows[r] = const_cast<png_bytep>(pixels + memory_row * stride);
	}
	return true;
}

bool png_write_file(FILE* file, const std::string& name, const png_write_format* format, const TEX_image_desc& desc,
	std::vector<png_bytep>& rows)
{
	png_write_job job{};
	job.io.path = name.c_str();
	job.file = file;
	job.format = format;
	job.width = desc.width;
	job.height = desc.height;
	job.rows = rows.data();
	std::snprintf(job.key, sizeof job.key, "%s", "Software");
	std::snprintf(job.software, sizeof job.software, "%s", UTL_program_info::version_string_reported(0).c_str());
	return png_write_core(&job);
}

// The full path and a new temporary file beside it, or null (logged).
FILE* open_beside(const std::string& path, std::string& full, std::string& temp)
{
	full = path;
	set_path_to_full(full);
	FILE* file = TEX_open_temporary(full, temp);
	if (!file)
		skyvane_log_write(LOG_ERROR, "TEX", "Cannot open %s for writing", full.c_str());
	return file;
}

} // namespace

bool TEX_save_png(const std::string& path, const TEX_image_desc& desc, const unsigned char* pixels, png_origin origin)
{
	const png_write_format* format = nullptr;
	std::vector<png_bytep> rows;
	// Checking the image before opening anything means a rejected one creates no temporary file.
	if (!png_rows(path, desc, pixels, origin, format, rows))
		return false;
	std::string full, temp;
	FILE* file = open_beside(path, full, temp);
	if (!file)
		return false;
	const bool written = png_write_file(file, full, format, desc, rows);
	if (!TEX_finish_temporary(file, written, temp, full))
	{
		skyvane_log_write(LOG_ERROR, "TEX", "Writing PNG file %s failed", full.c_str());
		return false;
	}
	return true;
}

bool TEX_encode_png(const std::string& name, const TEX_image_desc& desc, const unsigned char* pixels, png_origin origin,
	std::string& out)
{
	out.clear();
	const png_write_format* format = nullptr;
	std::vector<png_bytep> rows;
	if (!png_rows(name, desc, pixels, origin, format, rows))
		return false;
	char* buffer = nullptr;
	size_t size = 0;
	FILE* file = open_memstream(&buffer, &size);
	if (!file)
		return false;
	bool written = png_write_file(file, name, format, desc, rows);
	// The memory stream's buffer and size are final only after the close, so it comes before the
	// copy into out. It is evaluated first so that it also runs after a failed write.
	written = std::fclose(file) == 0 && written;
	if (written)
		out.assign(buffer, size);
	std::free(buffer);
	return written;
}

bool TEX_save_hdr(const std::string& path, const TEX_image_desc& desc, const float* pixels)
{
	if (desc.width <= 0 || desc.height <= 0 || desc.row_padding < 0 || !pixels)
	{
		skyvane_log_write(LOG_ERROR, "TEX", "Cannot write an image of %dx%d to %s", desc.width, desc.height,
			path.c_str());
		return false;
	}
	std::string full, temp;
	FILE* file = open_beside(path, full, temp);
	if (!file)
		return false;

	// The header announces rows from top to bottom, so the first row in memory becomes the top
	// one. The rows that follow are stored flat, four bytes a texel, without run-length coding.
	bool written = std::fprintf(file, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y %d +X %d\n", desc.height, desc.width) > 0;
	std::vector<unsigned char> row((size_t)desc.width * 4);
	const float* src = pixels;
	for (int y = 0; y < desc.height && written; ++y)
	{
		for (int x = 0; x < desc.width; ++x, src += 4)
		{
			unsigned char* out = &row[(size_t)x * 4];
			// Finds the brightest channel, which sets the shared exponent; the fourth float is
			// ignored. A NaN in red stays in m and blackens the texel, while one in green or blue
			// fails the comparison and zeroes just that channel.
			float m = src[0];
			if (src[1] > m)
				m = src[1];
			if (src[2] > m)
				m = src[2];
			// NaN and infinity have no exponent; they are written as black.
			if (!(m > 0) || !std::isfinite(m))
			{
				std::memset(out, 0, 4);
				continue;
			}
			int e = 0;
			// The two loops bring m into the range 0.5 to below 1 while e counts the doublings and
			// halvings. For a brightest channel of 3, m becomes 0.75 and e becomes 2, giving a
			// channel byte of 3 * 256 / 4 = 192 and an exponent byte of 130.
			while (m < 1)
			{
				m *= 2;
				--e;
			}
			while (m >= 1)
			{
				m *= 0.5f;
				++e;
			}
			// An exponent byte of 0 or less means black, and 2^-e would no longer fit in a float.
			if (e <= -128)
			{
				std::memset(out, 0, 4);
				continue;
			}
			// 2^127 and more have no exponent byte: such a texel becomes the brightest one the format
			// holds instead of wrapping round to black.
			if (e > 127)
				e = 127;
			const double f = std::ldexp(1.0, -e);
			for (int c = 0; c < 3; ++c)
			{
				// A negative channel has no light to give; its low bits would read back as a bright one.
				const double v = std::floor((double)src[c] * 256.0 * f);
				out[c] = (unsigned char)(v > 0 ? (v < 255 ? v : 255) : 0);
			}
			out[3] = (unsigned char)(e + 128);
		}
		// Since src points at floats, row_padding is counted in floats here, not in bytes as in
		// the PNG writer.
		src += desc.row_padding;
		written = std::fwrite(row.data(), 1, row.size(), file) == row.size();
	}
	if (!TEX_finish_temporary(file, written, temp, full))
	{
		skyvane_log_write(LOG_ERROR, "TEX", "Writing HDR file %s failed", full.c_str());
		return false;
	}
	return true;
}
