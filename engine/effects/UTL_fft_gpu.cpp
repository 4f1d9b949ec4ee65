/*
 * Records batched 2-D FFTs into a caller's command buffer, one compute dispatch per radix-2 pass.
 * UTL_fft_gpu_init has to run first to create the shared shader module, then resize on a thread
 * with a graphics device, then the perform calls, which funnel into one private routine. That
 * routine bounces the data between the destination buffer and m_temp, taking indices and twiddles
 * from the table that compute_butterfly filled. m_count, set by resize, caps the batch a later
 * call may ask for.
 */
#include "engine/effects/UTL_fft_gpu.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_buffer_streaming.h"
#include "core/gfx/gfx_command.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_descriptor_set.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/gfx/gfx_shader_module_helpers.h"
#include "core/gfx/gfx_streaming_constant_buffer_helper.h"
#include "core/thread/UTL_continuation.h"
#include "core/types/assert.h"
#include "shaders/compute_fft_digest.h"

// The update template reads this struct as raw memory, so a field that moved would bind the wrong
// resource without an error. A gfx_memory_ref takes 32 bytes and an image handle 8.
static_assert(offsetof(gfx_compute_fft_descriptor_set, destination) == 32);
static_assert(offsetof(gfx_compute_fft_descriptor_set, output_2d) == 64);
static_assert(offsetof(gfx_compute_fft_descriptor_set, output_array) == 72);
static_assert(offsetof(gfx_compute_fft_descriptor_set, butterfly) == 80);
static_assert(offsetof(gfx_compute_fft_descriptor_set, constants) == 112);

gfx_shader_module* s_fft_module = nullptr;

namespace {

constexpr uint64_t k_element_bytes = 16;  // four floats

void build_fft(gfx_shader_module* module, UTL_continuation_group* group)
{
	// Options in module order: MODE, DIRECTION, TARGET, PERMUTE.
	for (uint32_t direction : gfx_compute_fft_direction_range)
		for (uint32_t target = 0; target < 3; ++target)
			for (uint32_t mode = 0; mode < 2; ++mode)
				for (uint32_t permute = 0; permute < 2; ++permute)
					GFX_request_compute_pipelines(module, group, {mode, direction, target, permute});
}

gfx_logical_device* device_of(gfx_command_buffer* cb)
{
	return cb->get_device() ? cb->get_device() : gfx_logical_device::get_tls_device();
}

gfx_logical_device* tls_device()
{
	gfx_logical_device* device = gfx_logical_device::get_tls_device();
	GFX_ASSERT_MSG(device, "No graphics device on this thread");
	return device;
}

} // namespace

void UTL_fft_gpu_init(UTL_continuation_group* group)
{
	gfx_shader_module_desc desc;
	desc.name = "compute_fft";
	desc.expected_mapping_digest = k_compute_fft_mapping_digest;
	desc.stages = {4};
	// Value lists are positional: build_fft and perform must give their four numbers in this
	// order.
	desc.specializations = {{"MODE", 2}, {"DIRECTION", 2}, {"TARGET", 3}, {"PERMUTE", 2}};
	gfx_shader_module* module = GFX_create_process_shader_module(desc);
	s_fft_module = module;
	module->build_compute_kernels([module](UTL_continuation_group* g) { build_fft(module, g); }, group);
}

UTL_fft_gpu::UTL_fft_gpu(uint32_t size) : m_size(size), m_log2_size(0)
{
	// Other sizes have no radix-2 passes that cover them.
	GFX_ASSERT_MSG(size != 0 && (size & (size - 1)) == 0, "FFT size %u is not a power of two", size);
	// Ends at the exact exponent: size 8 gives 3, and size 1 gives 0 without entering the loop.
	while ((1u << m_log2_size) < size)
		++m_log2_size;
}

void UTL_fft_gpu::resize(uint32_t count, UTL_continuation_group* group)
{
	gfx_logical_device* device = tls_device();
	// N = 1 has no passes and so no table; Vulkan refuses buffers of zero bytes.
	if (!m_butterfly && m_log2_size > 0)
	{
		// One entry per pass for each of the N outputs: N = 512 takes 9 x 512 x 16 = 73728 bytes.
		// The contents depend on N alone, so a later resize to another count keeps the table.
		m_butterfly = device->create_storage_buffer(uint64_t(m_log2_size) * m_size * k_element_bytes,
			"FFT butterfly lookup", gfx_memory_pool_main, gfx_allocation_device, gfx_buffer_usage_storage);
		compute_butterfly();
		m_butterfly->add_continuation(UTL_continuation(group));
	}
	m_count = count;
	// count 0 keeps one element rather than asking for an empty buffer.
	const uint64_t bytes = std::max<uint64_t>(uint64_t(m_size) * count * m_size * k_element_bytes, k_element_bytes);
	// Replaced on every call, even for an unchanged count. N = 512 with count 3 asks for 512 x 3 x
	// 512 x 16 = 12582912 bytes.
	m_temp = device->create_storage_buffer(bytes, "FFT temp storage",
		gfx_memory_pool_main, gfx_allocation_device, gfx_buffer_usage_storage);
	m_temp->provide_storage();
	m_temp->add_continuation(UTL_continuation(group));
}

void UTL_fft_gpu::compute_butterfly() const
{
	if (!m_butterfly)
		return;
	auto* table = static_cast<float*>(m_butterfly->begin_specify());
	const uint32_t n = m_size;
	const uint32_t passes = uint32_t(m_log2_size);
	if (n >= 2 && passes > 0)
	{
		const double two_pi = 2.0 * std::acos(-1.0);
		for (uint32_t i = 0; i < std::max(n / 2, 1u); ++i)
			for (uint32_t s = 0; s < passes; ++s)
			{
				// u is the distance between the two inputs of a butterfly and w the twiddle's
				// exponent. For N = 8, i = 2, s = 1: u = 2, q = 1, v = 0, w = 2, so the inputs are
				// 4 and 6, the angle is -pi/2, and the twiddle is about (0, -1).
				const uint32_t u = n >> (s + 1);
				const uint32_t q = i / u, v = i % u, w = q * u;
				const uint32_t j0 = (v + 2 * w) % n;
				const double angle = -two_pi * double(w) / double(n);
				const float c = float(std::cos(angle)), si = float(std::sin(angle));
				float* low = table + 4 * (size_t(i) * passes + s);
				// Half a turn further on the twiddle only changes sign, so outputs i and i + n/2
				// share the inputs and one cosine and sine.
				float* high = table + 4 * (size_t(n / 2 + i) * passes + s);
				low[0] = c;
				low[1] = si;
				high[0] = -c;
				high[1] = -si;
				low[2] = high[2] = float(j0);
				low[3] = high[3] = float(j0 + u);
			}
	}
	m_butterfly->end_specify();
}

void UTL_fft_gpu::perform_fft(gfx_command_buffer* cb, uint32_t count, gfx_buffer* input, gfx_buffer* output,
	uint32_t v0, uint32_t v1, bool permute)
{
	perform(cb, count, input, output, nullptr, v0, v1, 0, 0, permute);
}

void UTL_fft_gpu::perform_ifft(gfx_command_buffer* cb, uint32_t count, gfx_buffer* input, gfx_buffer* output,
	uint32_t v0, uint32_t v1, bool permute)
{
	perform(cb, count, input, output, nullptr, v0, v1, 0, 1, permute);
}

void UTL_fft_gpu::perform_fft(gfx_command_buffer* cb, uint32_t count, gfx_buffer* input, gfx_bindable_image* output,
	uint32_t v0, uint32_t v1, uint32_t v2, bool permute)
{
	gfx_storage_buffer_streaming passes(device_of(cb), gfx_buffer_usage_storage);
	passes.stream_device_memory(std::max<uint64_t>(uint64_t(m_size) * count * m_size * k_element_bytes, k_element_bytes));
	perform(cb, count, input, &passes, output, v0, v1, v2, 0, permute);
}

void UTL_fft_gpu::perform_ifft(gfx_command_buffer* cb, uint32_t count, gfx_buffer* input, gfx_bindable_image* output,
	uint32_t v0, uint32_t v1, uint32_t v2, bool permute)
{
	gfx_storage_buffer_streaming passes(device_of(cb), gfx_buffer_usage_storage);
	passes.stream_device_memory(std::max<uint64_t>(uint64_t(m_size) * count * m_size * k_element_bytes, k_element_bytes));
	perform(cb, count, input, &passes, output, v0, v1, v2, 1, permute);
}

void UTL_fft_gpu::perform(gfx_command_buffer* cb, uint32_t count, gfx_buffer* input, gfx_buffer* output,
	gfx_bindable_image* image, uint32_t v0, uint32_t v1, uint32_t v2, uint32_t inverse, bool permute)
{
	// A larger batch would run past the end of m_temp, which resize sized for m_count grids.
	YQ_ASSERT_MSG(count <= m_count, "FFT isn't properly sized, did someone forget to call resize()?");
	GFX_ASSERT_MSG(s_fft_module, "UTL_fft_gpu_init has not run");
	// Slot 0 is where the result belongs. The first pass writes slot 1 and each pass swaps; two
	// axes of log2(N) passes make an even total, so the last one targets slot 0. For N = 8 the six
	// passes target temp, output, temp, output, temp, output.
	gfx_buffer* pair[2] = {output, m_temp.get()};
	int cur = 0;
	const uint32_t passes = uint32_t(m_log2_size);
	const gfx_memory_ref butterfly = m_butterfly ? m_butterfly->fetch_ref() : gfx_memory_ref{};

	auto run_pass = [&](uint32_t s, const std::vector<uint32_t>& values, gfx_buffer* source, bool writes_image) {
		// Each pass needs its own block, because the dispatches are only recorded here and run
		// later with different pass numbers.
		gfx_streaming_constant_buffer_helper<compute_fft_data_t> constants(device_of(cb));
		compute_fft_data_t* block = constants.map(sizeof(compute_fft_data_t));
		block->size = m_size;
		block->pass = s;
		block->log2_size = passes;
		block->values[0] = v0;
		block->values[1] = v1;
		block->values[2] = v2;
		constants.unmap();

		gfx_shader_specialization_info info;
		info.specializations = values;
		gfx_command_bind_shader bind{};
		bind.shader = s_fft_module->get_shader(info, nullptr);
		GFX_encode_record(cb, bind);

		gfx_compute_fft_descriptor_set set;
		set.source = source->fetch_ref();
		set.destination = pair[1 - cur]->fetch_ref();
		if (writes_image)
		{
			set.output_2d.reset(image);
			set.output_array.reset(image);
		}
		set.butterfly = butterfly;
		set.constants = constants.buffer();
		if (gfx_descriptor_set_update_template* update =
				s_fft_module->get_pipeline_layout(info, nullptr).templates[0].get())
		{
			gfx_descriptor_set_streaming streaming(cb->get_device(), cb->get_queue());
			update->write_descriptor_set(&streaming, &set);
			streaming.bind(cb, nullptr);
		}
		gfx_command_dispatch_threads d{};
		d.x = m_size;
		d.y = m_size;
		d.z = count;
		GFX_encode_record(cb, d);

		// The next pass reads what this one wrote, so the write must be finished and visible
		// before it starts.
		gfx_barrier_data after;
		if (writes_image)
			after.shader_reads.push_back(image);
		else
			after.buffers.push_back(pair[1 - cur]);
		cb->execute_barriers(std::move(after));
		cur = 1 - cur;
	};

	// Only pass 0 reads input, and it writes m_temp, so the input has been consumed before output
	// is first written.
	for (uint32_t s = 0; s < passes; ++s)
		run_pass(s, {inverse, 0, 0, 0}, s == 0 ? input : pair[cur], false);
	for (uint32_t s = 0; s < passes; ++s)
	{
		// The image write and the permute option both act on finished values, so they wait for the
		// final column pass.
		const bool last = s + 1 == passes;
		uint32_t target = 0;
		const bool writes_image = last && image;
		if (writes_image)
		{
			gfx_barrier_data before;
			before.storage_read_writes.push_back(image);
			cb->execute_barriers(std::move(before));
			target = image->get_desc().type == gfx_texture_type_2d ? 1 : 2;
		}
		run_pass(s, {0, 1, target, permute && last ? 1u : 0u}, pair[cur], writes_image);
	}
}
