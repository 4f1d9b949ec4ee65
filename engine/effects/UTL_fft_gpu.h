#pragma once
// Batches of two-dimensional FFTs of square power-of-two grids on the GPU: log2(N) radix-2 passes
// along the rows, then log2(N) along the columns, ping-ponging between the output buffer and a
// temporary buffer with twiddles and indices from a butterfly table made once on the CPU.
// Elements are four floats: two complex values (x + iy, z + iw), transformed side by side.
#include <cstdint>

#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_texture.h"

class UTL_continuation_group;
class gfx_command_buffer;
class gfx_shader_module;

inline constexpr uint32_t gfx_compute_fft_direction_range[] = {0, 1};

// One pass's constants as the shader reads them.
struct compute_fft_data_t
{
	uint32_t size;        // N
	uint32_t pass;        // s within its axis
	uint32_t log2_size;   // passes per axis
	uint32_t values[3];   // the caller's, unchanged
	uint32_t pad[2];
};
static_assert(sizeof(compute_fft_data_t) == 32);

// The set of one pass, fields in binding order; the image slots are filled only on a last pass
// that writes an image (slot 0 a 2-D image, slot 1 any other type).
struct gfx_compute_fft_descriptor_set
{
	gfx_memory_ref source;
	gfx_memory_ref destination;
	gfx_object_handle<gfx_bindable_image> output_2d;
	gfx_object_handle<gfx_bindable_image> output_array;
	gfx_memory_ref butterfly;
	gfx_buffer* constants = nullptr;
};

// Made by UTL_fft_gpu_init; null before.
extern gfx_shader_module* s_fft_module;

// Creates "compute_fft" and queues its 24 pipelines on the group.
void UTL_fft_gpu_init(UTL_continuation_group* group);

class UTL_fft_gpu
{
public:
	// N must be a power of two.
	explicit UTL_fft_gpu(uint32_t size);

	// Makes the butterfly table (once) and temporary storage for count transforms; the group
	// completes when both are on the GPU.
	void resize(uint32_t count, UTL_continuation_group* group);
	void compute_butterfly() const;

	// Transforms count grids of N x N elements from input into output (or into the image on the
	// last pass). Unscaled in both directions: forward then inverse multiplies by N^2. permute
	// multiplies element (x, y) of the result by (-1)^(x + y), which moves frequency 0 to the centre.
	void perform_fft(gfx_command_buffer* cb, uint32_t count, gfx_buffer* input, gfx_buffer* output, uint32_t v0,
		uint32_t v1, bool permute);
	void perform_fft(gfx_command_buffer* cb, uint32_t count, gfx_buffer* input, gfx_bindable_image* output,
		uint32_t v0, uint32_t v1, uint32_t v2, bool permute);
	void perform_ifft(gfx_command_buffer* cb, uint32_t count, gfx_buffer* input, gfx_buffer* output, uint32_t v0,
		uint32_t v1, bool permute);
	void perform_ifft(gfx_command_buffer* cb, uint32_t count, gfx_buffer* input, gfx_bindable_image* output,
		uint32_t v0, uint32_t v1, uint32_t v2, bool permute);

	uint32_t size() const { return m_size; }
	int32_t log2_size() const { return m_log2_size; }
	uint32_t count() const { return m_count; }
	gfx_buffer_static* butterfly() const { return m_butterfly.get(); }
	gfx_buffer_static* temp() const { return m_temp.get(); }

private:
	void perform(gfx_command_buffer* cb, uint32_t count, gfx_buffer* input, gfx_buffer* output,
		gfx_bindable_image* image, uint32_t v0, uint32_t v1, uint32_t v2, uint32_t inverse, bool permute);

	uint32_t m_size;
	int32_t m_log2_size;
	uint32_t m_count = 0;
	gfx_object_handle<gfx_buffer_static> m_butterfly;
	gfx_object_handle<gfx_buffer_static> m_temp;
};
