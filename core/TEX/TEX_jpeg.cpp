// JPEG decoding through libjpeg. The function that runs libjpeg past the setjmp owns no C++
// objects: an error longjmps back to it and would skip their destructors.
#include "core/TEX/TEX_jpeg.h"

#include <cstring>
#include <new>

#include "core/TEX/TEX_decoders.h"
#include "core/files/ymap.h"
#include "core/types/log.h"

namespace {

constexpr size_t k_jpeg_min_bytes = 200;

// Replaces libjpeg's default exit, which would end the process. libjpeg relies on this routine not
// returning, so it frees the decompressor and jumps to the setjmp in jpeg_decode_core. The manager
// lives in the job, not in libjpeg's memory, and so outlasts jpeg_destroy.
void throw_error_exit(j_common_ptr cinfo)
{
	setjmp_err_mgr* manager = reinterpret_cast<setjmp_err_mgr*>(cinfo->err);
	jpeg_destroy(cinfo);
	longjmp(manager->recovery, 1);
}

void eat_output_message(j_common_ptr cinfo)
{
	setjmp_err_mgr* manager = reinterpret_cast<setjmp_err_mgr*>(cinfo->err);
	(*cinfo->err->format_message)(cinfo, manager->message);
}

// Decoding state is kept here rather than in locals because locals changed after setjmp are
// indeterminate once longjmp returns. The caller can still read pixels after an error and free it.
struct jpeg_job
{
	setjmp_err_mgr errors;
	jpeg_decompress_struct cinfo;
	const unsigned char* data;
	size_t size;
	int bpp;
	unsigned char* pixels;
	int width, height;
};

// Owns no C++ objects (libjpeg errors longjmp back to here).
bool jpeg_decode_core(jpeg_job* job)
{
	jpeg_decompress_struct* cinfo = &job->cinfo;
	cinfo->err = jpeg_throw_error(&job->errors);
	// Set before the decompressor is created, since creating it can already raise an error.
	if (setjmp(job->errors.recovery))
		return false;  // the exit routine has destroyed the decompressor
	jpeg_create_decompress(cinfo);
	jpeg_mem_src(cinfo, job->data, (unsigned long)job->size);
	jpeg_read_header(cinfo, TRUE);
	// Works out the output size from the header alone, so the check below runs before
	// decompression starts and before any pixels are allocated.
	jpeg_calc_output_dimensions(cinfo);
	if (!TEX_check_image_size("(jpeg image)", cinfo->output_width, cinfo->output_height) ||
		cinfo->output_components < 1)
	{
		jpeg_destroy_decompress(cinfo);
		return false;
	}
	jpeg_start_decompress(cinfo);

	const size_t width = cinfo->output_width, height = cinfo->output_height;
	const int components = cinfo->output_components;
	job->width = (int)width;
	job->height = (int)height;
	job->pixels = new (std::nothrow) unsigned char[width * height * job->bpp];
	if (!job->pixels)
	{
		jpeg_destroy_decompress(cinfo);
		return false;
	}
	// This buffer belongs to libjpeg's image pool and goes away with the decompressor, also after
	// an error.
	JSAMPARRAY line = (*cinfo->mem->alloc_sarray)((j_common_ptr)cinfo, JPOOL_IMAGE, (JDIMENSION)(width * components), 1);
	// Counts rows from the top of the file. In a 3 x 2 image at 4 bytes a pixel, row 0 is written
	// at offset (2 - 1 - 0) * 3 * 4 = 12 and row 1 at 0.
	size_t row = 0;
	while (cinfo->output_scanline < cinfo->output_height)
	{
		std::memset(line[0], 0, width * components);
		if (jpeg_read_scanlines(cinfo, line, 1) != 1)
			break;
		// The file's first row becomes the last: our images are stored bottom row first.
		unsigned char* out = job->pixels + (height - 1 - row) * width * job->bpp;
		const unsigned char* in = line[0];
		for (size_t x = 0; x < width; ++x, in += components, out += job->bpp)
		{
			if (components == 1)
				out[0] = out[1] = out[2] = in[0];
			else
			{
				out[0] = in[0];
				out[1] = components > 1 ? in[1] : 0;
				out[2] = components > 2 ? in[2] : 0;
			}
			if (job->bpp == 4)
				out[3] = 255;
		}
		++row;
	}
	// Raises an error if scanlines are still unread, so leaving the loop early ends in failure,
	// not in a partial picture.
	jpeg_finish_decompress(cinfo);
	jpeg_destroy_decompress(cinfo);
	return true;
}

}  // namespace

jpeg_error_mgr* jpeg_throw_error(setjmp_err_mgr* manager)
{
	jpeg_std_error(&manager->pub);
	manager->pub.error_exit = throw_error_exit;
	manager->pub.output_message = eat_output_message;
	manager->message[0] = 0;
	return &manager->pub;
}

unsigned char* CreateBitmapFromJPEG(ymap_class* view, jpeg_alpha alpha, TEX_image_desc& image)
{
	if (!view || !view->begin || (size_t)(view->end - view->begin) < k_jpeg_min_bytes)
		return nullptr;
	jpeg_job* job = new (std::nothrow) jpeg_job;
	if (!job)
		return nullptr;
	// With pixels zeroed, a failure before the allocation leaves a null pointer, which delete[]
	// accepts.
	std::memset(job, 0, sizeof *job);
	job->data = view->begin;
	job->size = (size_t)(view->end - view->begin);
	job->bpp = alpha == 0 ? 4 : 3;
	const bool ok = jpeg_decode_core(job);
	unsigned char* pixels = job->pixels;
	if (!ok)
	{
		delete[] pixels;
		delete job;
		return nullptr;
	}
	// The description is written only on success; the returned array then belongs to the caller,
	// who frees it with delete[].
	image.format = job->bpp == 4 ? gfx_render_surface_format::rgba8 : gfx_render_surface_format::rgb8;
	image.width = job->width;
	image.height = job->height;
	image.row_padding = 0;
	image.mip_flag = 0;
	delete job;
	return pixels;
}
