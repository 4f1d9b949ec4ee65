// The GPU FFT's CPU side on the fake backend: the pipelines it requests, its butterfly table, the
// passes it records and its fatal misuses.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "engine/effects/UTL_fft_gpu.h"
#include "core/thread/UTL_continuation.h"
#include "core/thread/UTL_drain.h"
#include "core/types/assert.h"
#include "kit/death.h"
#include "kit/gfx_fake.h"

namespace {

using skv_test::fake_shader_module;

// Gives each test a fresh fake device, a pushed command buffer and an initialised s_fft_module.
// That module pointer is a global that outlives the fixture object, so TearDown has to undo what
// SetUp did before the next test starts.
class FftGpuRecording : public testing::Test
{
protected:
	void SetUp() override
	{
		// The device is set for this thread first, because the init call below is handed only the
		// continuation group.
		gfx_logical_device::set_tls_device(&device);
		group = UTL_continuation_group::create();
		UTL_fft_gpu_init(group.get());
		device.push_command_buffer(&cb);
	}
	void TearDown() override
	{
		device.pop_command_buffer();
		// The group is finished before the module is released, so work queued in it by init or
		// resize cannot outlive what it refers to. The move gives up the fixture's own handle.
		UTL_drain_until_group_done_and_release(std::move(group));
		s_fft_module->release();
		s_fft_module = nullptr;
		gfx_logical_device::set_tls_device(nullptr);
	}
	// The fake gives storage without completing it; a real buffer completes at once.
	void resize(UTL_fft_gpu& fft, uint32_t count)
	{
		fft.resize(count, group.get());
		// The check keeps a buffer that is already signalled from being signalled twice.
		if (!fft.temp()->is_signalled())
			fft.temp()->signal();
	}
	// The cast is unchecked and holds only while the module was made by the fake device set in
	// SetUp.
	fake_shader_module* module() const { return static_cast<fake_shader_module*>(s_fft_module); }
	// Copies the table out as floats, four per entry: twiddle real part, twiddle imaginary part,
	// then the two element indices to read. It needs a table to exist, so don't call it for size
	// 1, where butterfly() is null.
	static std::vector<float> table_of(const UTL_fft_gpu& fft)
	{
		auto* b = static_cast<skv_test::fake_buffer_static*>(fft.butterfly());
		std::vector<float> out(b->bytes.size() / 4);
		std::memcpy(out.data(), b->bytes.data(), b->bytes.size());
		return out;
	}

	// Must stay declared before cb, whose initialiser uses it: members are built in declaration
	// order and destroyed in reverse.
	skv_test::fake_device device;
	skv_test::fake_command_buffer cb{device.get_root_queue(), &device};
	UTL_counted_handle<UTL_continuation_group> group;
};

TEST_F(FftGpuRecording, InitRequestsTwentyFourPipelinesDirectionByTarget)
{
	// The vectors are compared in order, so the loop nesting is part of the expectation:
	// direction, then target, then the mode and permute pair. That is 2 * 3 * 4 = 24 entries;
	// direction 1, target 2, {1, 0} lands at index 12 + 8 + 2 = 22.
	std::vector<std::vector<uint32_t>> want;
	for (uint32_t direction = 0; direction < 2; ++direction)
		for (uint32_t target = 0; target < 3; ++target)
			for (auto [mode, permute] : {std::pair{0u, 0u}, {0u, 1u}, {1u, 0u}, {1u, 1u}})
				want.push_back({mode, direction, target, permute});
	std::vector<std::vector<uint32_t>> got;
	for (const auto& i : module()->compute_specializations)
		got.push_back(i.specializations);
	EXPECT_EQ(got, want);
}

TEST_F(FftGpuRecording, ButterflyTableOfEightIsANaturalOrderTransform)
{
	UTL_fft_gpu fft(8);
	EXPECT_EQ(fft.log2_size(), 3);
	resize(fft, 2);
	const std::vector<float> t = table_of(fft);
	ASSERT_EQ(t.size(), 24u * 4);
	// Entries are grouped by element, with the 3 passes side by side: entry(5, 0) starts at float
	// 4 * 15 = 60 and entry(1, 2) at 4 * 5 = 20.
	auto entry = [&](int i, int s) { return &t[size_t(4 * (i * 3 + s))]; };
	// Pass 0 (u = 4): elements 1 and 5 read 1 and 5, with twiddles 1 and -1.
	EXPECT_FLOAT_EQ(entry(1, 0)[0], 1.0f);
	EXPECT_FLOAT_EQ(entry(5, 0)[0], -1.0f);
	for (int i : {1, 5})
	{
		// Checked against an absolute tolerance, since a computed sine of pi comes out tiny rather
		// than exactly zero.
		EXPECT_NEAR(entry(i, 0)[1], 0.0f, 1e-7f);
		EXPECT_EQ(entry(i, 0)[2], 1.0f);
		EXPECT_EQ(entry(i, 0)[3], 5.0f);
	}
	// Pass 2 (u = 1): element 1 reads 2 and 3 with exp(-i pi / 4).
	EXPECT_FLOAT_EQ(entry(1, 2)[0], float(std::sqrt(0.5)));
	EXPECT_FLOAT_EQ(entry(1, 2)[1], -float(std::sqrt(0.5)));
	EXPECT_EQ(entry(1, 2)[2], 2.0f);
	EXPECT_EQ(entry(1, 2)[3], 3.0f);

	// Applying the passes as the shader does gives the DFT of a row.
	std::vector<std::complex<double>> x(8), a;
	for (int k = 0; k < 8; ++k)
		x[k] = {std::sin(1.3 * k), std::cos(0.7 * k * k)};
	a = x;
	for (int s = 0; s < 3; ++s)
	{
		// Each pass needs a separate destination. In pass 0 elements 1 and 5 both read 1 and 5, so
		// writing element 1 in place would spoil the value element 5 still needs.
		std::vector<std::complex<double>> next(8);
		for (int i = 0; i < 8; ++i)
			next[i] = a[int(entry(i, s)[2])] + std::complex<double>(entry(i, s)[0], entry(i, s)[1]) * a[int(entry(i, s)[3])];
		a = next;
	}
	for (int k = 0; k < 8; ++k)
	{
		// The reference is the direct sum with a negative exponent, where acos(-1) is pi.
		// Comparing a[k] with term k also proves that no reordering is needed afterwards. The
		// tolerance allows for twiddles stored as floats.
		std::complex<double> ref = 0;
		for (int n = 0; n < 8; ++n)
			ref += x[n] * std::polar(1.0, -2.0 * std::acos(-1.0) * k * n / 8);
		EXPECT_NEAR(std::abs(a[k] - ref), 0.0, 1e-5) << k;
	}
}

TEST_F(FftGpuRecording, PassesPingPongFromTheInputIntoTheOutput)
{
	UTL_fft_gpu fft(8);
	resize(fft, 2);
	skv_test::fake_buffer_static input(&device, "in", gfx_buffer_usage_storage, 8 * 8 * 2 * 16, 0, gfx_allocation_device);
	skv_test::fake_buffer_static output(&device, "out", gfx_buffer_usage_storage, 8 * 8 * 2 * 16, 0, gfx_allocation_device);
	input.provide_storage();
	output.provide_storage();
	fft.perform_ifft(&cb, 2, &input, &output, 7, 9, true);

	// Size 8 takes log2(8) = 3 passes per direction, so six lookups. The final true of the call
	// shows up as the last value of the sixth lookup only.
	std::vector<std::vector<uint32_t>> lookups;
	for (const auto& i : module()->shader_lookups)
		lookups.push_back(i.specializations);
	const std::vector<std::vector<uint32_t>> want{{1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0},
		{0, 1, 0, 0}, {0, 1, 0, 1}};
	EXPECT_EQ(lookups, want);

	gfx_shader_specialization_info info;
	info.specializations = {1, 0, 0, 0};
	auto* rows = static_cast<skv_test::fake_update_template*>(
		s_fft_module->get_pipeline_layout(info, nullptr).templates[0].get());
	info.specializations = {0, 1, 0, 0};
	auto* columns = static_cast<skv_test::fake_update_template*>(
		s_fft_module->get_pipeline_layout(info, nullptr).templates[0].get());
	const uint64_t in = input.fetch_ref().buffer, out = output.fetch_ref().buffer,
				   tmp = fft.temp()->fetch_ref().buffer;
	// Reads the source reference at byte 0 of a written block and the destination at byte 32. Only
	// the buffer values are returned, so offsets are not compared.
	auto source_of = [](const std::vector<uint8_t>& block) {
		gfx_compute_fft_descriptor_set s;
		std::memcpy(&s.source, block.data(), sizeof(gfx_memory_ref));
		std::memcpy(&s.destination, block.data() + 32, sizeof(gfx_memory_ref));
		return std::pair{s.source.buffer, s.destination.buffer};
	};
	// Both templates are the same layout (TARGET 0): six writes in pass order.
	ASSERT_EQ(rows, columns);
	ASSERT_EQ(rows->blocks.size(), 6u);
	// The pass count is twice log2 of the size and so even. Writing tmp first therefore makes the
	// last pass end in the output, and the input is never written.
	const std::pair<uint64_t, uint64_t> flow[] = {{in, tmp}, {tmp, out}, {out, tmp}, {tmp, out}, {out, tmp}, {tmp, out}};
	for (size_t p = 0; p < 6; ++p)
	{
		EXPECT_EQ(source_of(rows->blocks[p]), flow[p]) << "pass " << p;
		compute_fft_data_t c{};
		const gfx_memory_ref ref = rows->buffer_refs[p].at(0);
		// The fake's buffer reference is used here as a plain host address, which is why the
		// constants can be read back directly.
		std::memcpy(&c, reinterpret_cast<const void*>(uintptr_t(ref.buffer + ref.offset)), sizeof(c));
		EXPECT_EQ(c.size, 8u);
		// The pass number restarts for the columns: the fifth dispatch, p = 4, carries pass 1.
		EXPECT_EQ(c.pass, uint32_t(p % 3));
		EXPECT_EQ(c.log2_size, 3u);
		EXPECT_EQ(c.values[0], 7u);
		EXPECT_EQ(c.values[1], 9u);
		// The buffer form takes two values, 7 and 9 here, and the third slot stays zero.
		EXPECT_EQ(c.values[2], 0u);
	}
	size_t dispatches = 0;
	for (size_t i = 0; i < cb.records.size(); ++i)
		if (cb.records[i][0] == gfx_op_dispatch_threads)
		{
			const auto d = cb.record<gfx_command_dispatch>(i);
			// The counts are threads, not groups: size by size by the count of 2.
			EXPECT_EQ(std::vector<uint32_t>({d.x, d.y, d.z}), std::vector<uint32_t>({8, 8, 2}));
			++dispatches;
		}
	EXPECT_EQ(dispatches, 6u);
	ASSERT_EQ(cb.barriers.size(), 6u);
	for (const gfx_barrier_data& b : cb.barriers)
		EXPECT_EQ(b.buffers.size(), 1u);
}

TEST_F(FftGpuRecording, ImageFormWritesTheImageOnTheLastColumnPass)
{
	UTL_fft_gpu fft(4);
	resize(fft, 1);
	skv_test::fake_buffer_static input(&device, "in", gfx_buffer_usage_storage, 4 * 4 * 16, 0, gfx_allocation_device);
	input.provide_storage();
	for (auto [type, target] : {std::pair{gfx_texture_type_2d, 1u}, {gfx_texture_type_2d_array, 2u}})
	{
		gfx_texture_desc d;
		d.type = type;
		d.format = gfx_render_surface_format::rgba32f;
		d.width = d.height = 4;
		d.usage = gfx_texusage_storage_image;
		auto image = device.create_texture_with_desc(d, gfx_sampler_desc{}, "fft image", nullptr, true);
		// The command buffer and the module keep their records between loop turns, so both are
		// cleared for the counts and indices below to describe this image alone.
		cb.barriers.clear();
		module()->shader_lookups.clear();
		fft.perform_fft(&cb, 1, &input, image.get(), 1, 2, 3, false);
		// Size 4 has 2 passes per direction, hence four lookups; only the last one selects the
		// image target.
		ASSERT_EQ(module()->shader_lookups.size(), 4u);
		EXPECT_EQ(module()->shader_lookups.back().specializations, (std::vector<uint32_t>{0, 1, target, 0}));
		EXPECT_EQ(module()->shader_lookups[0].specializations, (std::vector<uint32_t>{0, 0, 0, 0}));
		// Before the last pass the image goes to storage reads and writes, after it to shader reads.
		ASSERT_EQ(cb.barriers.size(), 5u);
		EXPECT_EQ(cb.barriers[3].storage_read_writes, (gfx_barrier_image_list{image.get()}));
		EXPECT_EQ(cb.barriers[4].shader_reads, (gfx_barrier_image_list{image.get()}));
		gfx_shader_specialization_info info;
		info.specializations = {0, 1, target, 0};
		auto* w = static_cast<skv_test::fake_update_template*>(
			s_fft_module->get_pipeline_layout(info, nullptr).templates[0].get());
		gfx_bindable_image* slots[2];
		// The image pointers sit at byte 64, after the two 32-byte buffer fields, and both slots
		// must name the same image. The last block is the most recent write.
		std::memcpy(slots, w->blocks.back().data() + 64, sizeof(slots));
		EXPECT_EQ(slots[0], image.get());
		EXPECT_EQ(slots[1], image.get());
	}
}

TEST_F(FftGpuRecording, SizeOneRecordsNothingAndMakesNoEmptyBuffer)
{
	UTL_fft_gpu fft(1);
	// The resize helper dereferences temp(), so even a count of 0 must yield a buffer; the 16
	// bytes checked below are a single element.
	resize(fft, 0);
	EXPECT_EQ(fft.butterfly(), nullptr);
	ASSERT_NE(fft.temp(), nullptr);
	EXPECT_EQ(static_cast<skv_test::fake_buffer_static*>(fft.temp())->bytes.size(), 16u);
	skv_test::fake_buffer_static input(&device, "in", gfx_buffer_usage_storage, 16, 0, gfx_allocation_device);
	fft.perform_fft(&cb, 0, &input, &input, 0, 0, false);
	// log2(1) is 0, so there are no passes and nothing is looked up or recorded.
	EXPECT_TRUE(cb.records.empty());
	EXPECT_TRUE(module()->shader_lookups.empty());
}

TEST_F(FftGpuRecording, MisuseIsFatal)
{
	// Sized for 2, then asked for 3 below. Each death statement runs in a child process, so the
	// alert and request settings made inside it don't reach the other tests. The pattern's (.|\n)*
	// lets the request text follow on a later line.
	UTL_fft_gpu fft(8);
	resize(fft, 2);
	skv_test::fake_buffer_static input(&device, "in", gfx_buffer_usage_storage, 16, 0, gfx_allocation_device);
	// The core assertion handler, whose request line can be set, reports it.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			UTL_set_assert_request([] { return std::string("core assertion request"); });
			fft.perform_fft(&cb, 3, &input, &input, 0, 0, false);
		},
		"FFT isn't properly sized, did someone forget to call resize\\(\\)\\?(.|\n)*core assertion request");
	// 12 lies between 8 and 16, and the constructor itself must die, before any resize.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			UTL_fft_gpu bad(12);
		},
		"not a power of two");
}

} // namespace
