// GPU-crash checkpoints: the texts checkpoints describe themselves with, and the breadcrumb
// allocator on the software driver, whose marker writes (an extension it lacks) land straight in
// the host-visible breadcrumb buffer, as if the GPU had got that far.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_checkpoint.h"
#include "core/gfx/Vulkan/gfx_vk_error.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/Vulkan/gfx_vk_texture.h"
#include "kit/frame_loop.h"
#include "kit/gfx_fake.h"
#include "vk_breadcrumbs.h"
#include "vk_device_test.h"

namespace {

// Checkpoints without a command buffer or markers in a stream: texts only.
struct text_allocator : gfx_vk_checkpoint_allocator
{
	text_allocator() : gfx_vk_checkpoint_allocator(nullptr) {}
	gfx_vk_executing_checkpoints get_executing_checkpoints() const override { return {}; }
};

// Formats a pointer through a stream, because the expected texts must show a checkpoint's address
// in the same form as describe() does.
std::string address(const void* p)
{
	std::ostringstream out;
	out << p;
	return out.str();
}

} // namespace

namespace {
class VkCheckpointTexts : public skv_test::vk_device_test
{
};
} // namespace

TEST_F(VkCheckpointTexts, EachKindDescribesItself)
{
	// A fresh allocator numbers from 1, so the marker below is checkpoint 1 with no predecessor,
	// and the table further down continues at 2.
	text_allocator a;
	gfx_vk_marker_checkpoint* marker = a.encode_marker("::Frame::Terrain");
	EXPECT_EQ(marker->m_sequence, 1u);
	EXPECT_EQ(marker->m_previous, nullptr);
	const std::string head = "Checkpoint: " + address(marker) + ", id: 1, queue generation: 0\n";
	EXPECT_EQ(marker->describe(), head + "Marker: ::Frame::Terrain\n");

	gfx_texture_desc desc;
	desc.width = desc.height = 4;
	skv_test::fake_texture source(device, "sky", desc, gfx_null_sampler_desc);
	skv_test::fake_texture target(device, "window", desc, gfx_null_sampler_desc);
	// The fields are buffer, size, offset and address in that order, as the expected text shows:
	// 0xab0, 64, 16 and 1000 in hexadecimal.
	const gfx_memory_ref ref{0xAB0, 64, 16, 0x1000};
	const std::string ref_text = "Buffer: 0xab0 = (address: 1000, offset: 16, size: 64)";
	// Holds both images, separated by a comma. The row that needs just the source cuts the string
	// at that comma.
	std::ostringstream images;
	images << "Image: 0x" << std::hex << reinterpret_cast<uintptr_t>(&source) << " = (sky), Image: 0x"
		   << reinterpret_cast<uintptr_t>(&target) << " = (window)";

	gfx_command_draw draw{};
	draw.primitive = 3;
	draw.first_vertex = 2;
	draw.vertex_count = 6;
	draw.instance_count = 5;
	// The expected text takes its offset, 16, from the reference and its draw_count, 3, from
	// record_count; first_record does not show up in it.
	gfx_command_draw_indirect indirect{};
	indirect.primitive = 4;
	indirect.records = ref;
	indirect.first_record = 1;
	indirect.record_count = 3;
	// What an unbound vertex or index binding prints: an all-ones buffer handle and an empty
	// range. The rows put the binding's name in front of it.
	const std::string no_buffer = " = 0xffffffffffffffff, address: 0, offset: 0, range: 0. Effective range [0, 0]\n";
	const std::string draw_head = "Descriptor set info:\nDescriptor set 0 = nullptr;\nDescriptor set 1 = nullptr;\n"
								  "Descriptor set 2 = nullptr;\nDescriptor set 3 = nullptr;\n\nPipeline state:\n" +
		gfx_graphics_pipeline_desc().to_string() + "\n";
	struct row
	{
		gfx_vk_checkpoint* checkpoint;
		std::string text;
	};
	// A braced list is evaluated from left to right, so the nine encode calls take ids 2 to 10 in
	// row order. Moving a row moves its id too, which the loop below follows by counting.
	const std::vector<row> rows = {
		{a.encode_checkpoint<gfx_vk_fill_buffer_checkpoint>(ref, uint8_t(0xAB)), "fill_buffer(" + ref_text + ", ab)\n"},
		{a.encode_checkpoint<gfx_vk_copy_buffer_checkpoint>(ref, ref, uint64_t(48)),
			"copy_buffer(" + ref_text + ", " + ref_text + ", 48)\n"},
		{a.encode_checkpoint<gfx_vk_copy_buffer_image_checkpoint>(true, ref, &source),
			"copy_buffer_to_image(" + ref_text + ", " + images.str().substr(0, images.str().find(',')) + ")\n"},
		{a.encode_checkpoint<gfx_vk_copy_image_to_image_checkpoint>(&source, &target),
			"copy_image_ti_image(" + images.str() + ")\n"},
		{a.encode_checkpoint<gfx_vk_blit_image_checkpoint>(&source, &target, 1u),
			"blit_image(" + images.str() + ", linear)\n"},
		{a.encode_checkpoint<gfx_vk_dispatch_checkpoint>(8u, 4u, 1u),
			"Descriptor set info:\nDescriptor set 0 = nullptr;\nDescriptor set 1 = nullptr;\n"
			"Descriptor set 2 = nullptr;\nDescriptor set 3 = nullptr;\n\ndispatch(8, 4, 1)\n"},
		{a.encode_checkpoint<gfx_vk_draw_checkpoint>(draw),
			"Descriptor set info:\nDescriptor set 0 = nullptr;\nDescriptor set 1 = nullptr;\n"
			"Descriptor set 2 = nullptr;\nDescriptor set 3 = nullptr;\n\nPipeline state:\n" +
				gfx_graphics_pipeline_desc().to_string() +
				"\nvertex_buffer = 0xffffffffffffffff, address: 0, offset: 0, range: 0. Effective range [0, 0]\n"
				"draw(triangles, first_vertex = 2, vertex_count = 6, instance_count = 5)"},
		{a.encode_checkpoint<gfx_vk_draw_checkpoint>(indirect, false),
			draw_head + "vertex_buffer" + no_buffer + "draw(triangle_strip, buffer = AB0, offset = 16, draw_count = 3)"},
		{a.encode_checkpoint<gfx_vk_draw_checkpoint>(indirect, true),
			draw_head + "vertex_buffer" + no_buffer + "index_buffer" + no_buffer +
				"draw(triangle_strip, buffer = AB0, offset = 16, draw_count = 3)"},
	};
	// Id 1 went to the marker, so the first row starts at 2.
	uint32_t id = 2;
	for (const row& r : rows)
	{
		SCOPED_TRACE(r.text);
		EXPECT_EQ(r.checkpoint->m_sequence, id);
		// Each text repeats the marker that was current when the checkpoint was encoded. No other
		// marker follows the first one, so the same line stands in front of every row.
		EXPECT_EQ(r.checkpoint->describe(), "Checkpoint: " + address(r.checkpoint) + ", id: " + std::to_string(id) +
				", queue generation: 0\nMarker: ::Frame::Terrain\n" + r.text);
		++id;
	}
}

namespace {

// One intercepted marker write. The offset is in bytes from the start of the breadcrumb buffer,
// not an index of a word.
struct marker_write
{
	VkPipelineStageFlagBits stage;
	VkDeviceSize offset;
	uint32_t value;
};
std::vector<marker_write> g_writes;
// The allocator whose buffer write_marker fills. breadcrumbs() sets it, and it must be set before
// a command buffer begins, because beginning one already writes a marker and the hook uses the
// pointer unchecked.
gfx_vk_checkpoint_allocator_amd* g_allocator = nullptr;

// The marker lands in the breadcrumb buffer at once.
VKAPI_ATTR void VKAPI_CALL write_marker(VkCommandBuffer, VkPipelineStageFlagBits stage, VkBuffer, VkDeviceSize offset,
	uint32_t value)
{
	g_writes.push_back({stage, offset, value});
	// The buffer is mapped, so the value can be stored from the CPU. The pointer is to bytes
	// because the offset counts bytes.
	auto* words = static_cast<uint8_t*>(g_allocator->get_current_buffer()->get_mapped());
	std::memcpy(words + offset, &value, 4);
}

class VkCheckpoints : public skv_test::vk_device_test
{
protected:
	void SetUp() override
	{
		vk_device_test::SetUp();
		// The base may leave no device, in which case there is nothing to hook, and TearDown
		// checks the same condition.
		if (!device)
			return;
		g_writes.clear();
		// The entry point is a global function pointer shared by the whole process, so the old
		// value is kept for TearDown to put back.
		saved_write = vkCmdWriteBufferMarkerAMD;
		vkCmdWriteBufferMarkerAMD = write_marker;
		// Must be on before a command buffer is created, since that is when the checkpoint
		// allocator is chosen.
		device->m_buffer_markers = true;
	}
	void TearDown() override
	{
		if (device)
		{
			// The flag goes off first, but the hook stays until drain() has finished, so a marker
			// written while work completes still reaches write_marker and not the restored entry
			// point.
			device->m_buffer_markers = false;
			drain();
			vkCmdWriteBufferMarkerAMD = saved_write;
		}
		vk_device_test::TearDown();
	}

	// A recording command buffer with breadcrumbs; its name is the first marker.
	gfx_object_handle<gfx_vk_command_buffer> breadcrumbs(const char* name)
	{
		auto cb = gfx_object_handle<gfx_vk_command_buffer>::adopt(static_cast<gfx_vk_command_buffer*>(
			device->create_command_buffer(gfx_queue_type_graphics, name).detach()));
		// The cast gives null if the command buffer got another kind of allocator. It comes before
		// begin(), whose name marker already goes through g_allocator.
		g_allocator = dynamic_cast<gfx_vk_checkpoint_allocator_amd*>(cb->get_checkpoint_allocator());
		EXPECT_NE(g_allocator, nullptr);
		cb->begin();
		return cb;
	}

	PFN_vkCmdWriteBufferMarkerAMD saved_write = nullptr;
};

} // namespace

TEST_F(VkCheckpoints, BreadcrumbSlotsWrapAfterThirtyTwo)
{
	auto cb = breadcrumbs("Crumbs");
	ASSERT_EQ(g_writes.size(), 1u);
	EXPECT_EQ(g_writes[0].offset, 0u);
	EXPECT_EQ(g_writes[0].value, 1u) << "the command buffer's name is checkpoint 1";
	// The name took id 1, so these markers take ids 2 to 33, the last one being the first to need
	// a slot that is already used.
	for (int i = 0; i < 32; ++i)
		g_allocator->encode_marker("m" + std::to_string(i));
	// Two writes per checkpoint after the first: the top slot, then the one before at 128.
	ASSERT_EQ(g_writes.size(), 1u + 32 * 2);
	// Checkpoint 2 writes its own id to the second top slot, byte 4, and then the id of its
	// predecessor, 1, to the bottom word at byte 128.
	EXPECT_EQ(g_writes[1].stage, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT);
	EXPECT_EQ(g_writes[1].offset, 4u);
	EXPECT_EQ(g_writes[2].stage, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
	EXPECT_EQ(g_writes[2].offset, 128u);
	EXPECT_EQ(g_writes[2].value, 1u);
	// Entry 0 is the name and each later checkpoint adds two, so index 63 is the top write of
	// checkpoint 33. Its slot is (33 - 1) % 32 = 0, which overwrites the one checkpoint 1 used.
	const marker_write& thirty_third = g_writes[1 + 31 * 2];
	EXPECT_EQ(thirty_third.value, 33u);
	EXPECT_EQ(thirty_third.offset, 0u);
	// Every begun command buffer is submitted: the queue waits for each one it tracks.
	cb->end();
	cb->submit(false);
	drain();
}

TEST_F(VkCheckpoints, RecoveryWalksBackFromTheLargestIds)
{
	auto cb = breadcrumbs("Crash site");
	for (int i = 2; i <= 6; ++i)
		g_allocator->encode_marker("step " + std::to_string(i));
	// Fetched while recording and kept, because the test rewrites the mapped words after the
	// submission has completed.
	gfx_vk_buffer_static* crumbs = g_allocator->get_current_buffer();
	cb->end();
	cb->submit(false);
	drain();
	// As if the GPU had stopped at checkpoint 5 at the top and 3 at the bottom.
	auto* words = static_cast<uint32_t*>(crumbs->get_mapped());
	// 132 bytes are 33 words: 32 top-of-pipe slots and the single bottom-of-pipe word behind them.
	std::memset(words, 0, 132);
	// Id n belongs in slot n - 1, so ids 1 to 5 fill words 0 to 4. Checkpoint 6 was recorded, but
	// its slot stays 0 as if the GPU never reached it.
	for (uint32_t id = 1; id <= 5; ++id)
		words[id - 1] = id;
	// Word 32 lies at byte 128, the bottom-of-pipe position.
	words[32] = 3;

	const gfx_vk_executing_checkpoints found = g_allocator->get_executing_checkpoints();
	ASSERT_NE(found.top_of_pipe, nullptr);
	ASSERT_NE(found.bottom_of_pipe, nullptr);
	EXPECT_EQ(found.top_of_pipe->m_sequence, 5u);
	EXPECT_EQ(found.bottom_of_pipe->m_sequence, 3u);
	std::vector<uint32_t> ids;
	for (const gfx_vk_checkpoint* c : found.between)
		ids.push_back(c->m_sequence);
	// Both ends are part of the range: 5 has started, 3 is the last one known to have finished,
	// and 4 lies between them.
	EXPECT_EQ(ids, (std::vector<uint32_t>{5, 4, 3})) << "newest first, the newer one skipped";

	// The device-loss report reads the queue's in-flight allocators.
	skv_test::log_capture log;
	// After drain() the queue no longer tracks this command buffer, so its allocator is added by
	// hand for one report and removed at once, before the queue is used again.
	queue->m_inflight_checkpoints.push_back(g_allocator);
	EXPECT_TRUE(GFX_vk_device_loss_handle_diagnostics(device));
	queue->m_inflight_checkpoints.pop_back();
	EXPECT_EQ(log.count("Top of pipe: 5, bottom of pipe: 3"), 1) << log.text();
	// The report includes the checkpoints between the two ends, so step 4 is in it, while step 6
	// lies past the top and must be absent.
	EXPECT_EQ(log.count("Marker: step 4"), 1);
	EXPECT_EQ(log.count("Marker: step 6"), 0);
	std::memset(words, 0, 132);
}

TEST_F(VkCheckpoints, TheLossReportReadsTheCommandBuffersStillInFlight)
{
	auto cb = breadcrumbs("Lost frame");
	for (int i = 2; i <= 4; ++i)
		g_allocator->encode_marker("stage " + std::to_string(i));
	gfx_vk_buffer_static* crumbs = g_allocator->get_current_buffer();
	cb->end();
	cb->submit(false);
	// The GPU is done (its closing fill has run) but no completion pass has seen it: the command
	// buffer is still in flight. As if it had stopped at checkpoint 3:
	vkQueueWaitIdle(queue->get_queue());
	// Written only after the queue is idle; the closing fill would otherwise wipe these words.
	auto* words = static_cast<uint32_t*>(crumbs->get_mapped());
	std::memset(words, 0, 132);
	for (uint32_t id = 1; id <= 3; ++id)
		words[id - 1] = id;
	// Top at 3 and bottom at 2: checkpoint 3 had started and checkpoint 2 was the last to finish.
	words[32] = 2;
	{
		skv_test::log_capture log;
		EXPECT_TRUE(GFX_vk_device_loss_handle_diagnostics(device));
		EXPECT_EQ(log.count("Top of pipe: 3, bottom of pipe: 2"), 1) << log.text();
		EXPECT_EQ(log.count("Marker: stage 3"), 1) << log.text();
	}
	// Puts back the zeros the closing fill had left, so the invented stop does not outlast this
	// check.
	std::memset(words, 0, 132);
	drain();
	skv_test::log_capture log;
	EXPECT_FALSE(GFX_vk_device_loss_handle_diagnostics(device)) << "a completed command buffer is no longer read";
	// The queue keeps one allocator per command buffer in flight, so the two counts must shrink
	// together when work completes.
	EXPECT_EQ(queue->m_inflight_checkpoints.size(), queue->get_inflight_count());
}

TEST_F(VkCheckpoints, ACompletedRecordingLeavesNothingBehind)
{
	auto cb = breadcrumbs("Done");
	g_allocator->encode_marker("work");
	gfx_vk_buffer_static* crumbs = g_allocator->get_current_buffer();
	cb->end();
	cb->submit(false);
	drain();
	const auto* words = static_cast<const uint32_t*>(crumbs->get_mapped());
	// All 33 words are checked, the 32 top slots and the bottom one, since a single id left over
	// would look like unfinished work to a later search.
	for (int i = 0; i < 33; ++i)
		EXPECT_EQ(words[i], 0u) << i;
	EXPECT_TRUE(g_allocator->get_executing_checkpoints().empty());
}

namespace {
class VkTransferCheckpoints : public skv_test::vk_transfer_test
{
};
} // namespace

TEST_F(VkTransferCheckpoints, EveryEncoderOperationLeavesOneInOrder)
{
	gfx_texture_desc desc;
	desc.format = gfx_render_surface_format::rgba8;
	desc.width = desc.height = 4;
	// The images are both read and written by copies below, so they need the source and
	// destination usages besides sampling.
	desc.usage = gfx_texusage_sampler | gfx_texusage_copy_source | gfx_texusage_copy_destination;
	auto sky = gfx_object_handle<gfx_vk_texture>::adopt(new gfx_vk_texture(device, "sky", nullptr, desc, {}));
	auto window = gfx_object_handle<gfx_vk_texture>::adopt(new gfx_vk_texture(device, "window", nullptr, desc, {}));
	// A first upload gives each texture its image.
	const std::vector<uint8_t> pixels(4 * 4 * 4, 0x40);
	for (gfx_vk_texture* texture : {sky.get(), window.get()})
	{
		texture->begin_image_transfer(true);
		texture->set_image(pixels.data(), 0, 0, gfx_render_surface_format::rgba8);
		texture->end_image_transfer();
	}
	// The setup uploads are finished before the breadcrumbs go in, so they play no part in what is
	// checked.
	settle();
	// Declared before the command buffer and the two transfer buffers, so it is destroyed after
	// them, and its destructor still finds the device and coordinator in working order.
	skv_test::vk_breadcrumbs crumbs(device, true);
	auto staging = coordinator->create_transfer_buffer(gfx_buffer_usage_none, gfx_transfer_upload, 256, "staging");
	auto readback = coordinator->create_transfer_buffer(gfx_buffer_usage_none, gfx_transfer_readback, 256, "readback");
	const gfx_memory_ref from = staging->fetch_ref();
	const gfx_memory_ref to = readback->fetch_ref();

	auto cb = recording("uploads");
	gfx_buffer_image_copy level;
	level.width = level.height = 4;
	level.depth = 1;
	gfx_image_copy copy;
	copy.layer_count = 1;
	copy.width = copy.height = 4;
	copy.depth = 1;
	gfx_image_blit blit;
	blit.src_width = blit.src_height = 4;
	blit.src_depth = 1;
	blit.layer_count = 1;
	// The order of these calls is the order expected below. Each one should leave exactly one
	// checkpoint, as detailed checkpoints are on.
	coordinator->encode_transfers(cb.get(), [&](gfx_transfer_encoder* e) {
		e->fill_buffer(to, 0xab);
		e->copy_buffer(from, to, 64);
		e->copy_buffer_to_texture(from, sky.get(), {level});
		e->copy_image_to_buffer(sky.get(), to, {level});
		e->copy_image_to_texture(sky.get(), window.get(), {copy});
		e->blit_image_to_texture(sky.get(), window.get(), {blit}, gfx_filter_linear);
	});

	// The last line of each text, oldest first.
	std::vector<std::string> lines;
	// The checkpoints form a list that leads from the newest to the oldest, so each line is
	// inserted at the front to turn the order round.
	for (const gfx_vk_checkpoint* c = cb->get_checkpoint_allocator()->get_last(); c; c = c->m_previous)
	{
		std::string text = c->describe();
		// The text ends in a newline. Without dropping it, rfind would find that one and the
		// extracted line would be empty.
		text.pop_back();
		lines.insert(lines.begin(), text.substr(text.rfind('\n') + 1));
	}
	std::ostringstream out;
	out << from;
	const std::string staged = out.str();
	out.str("");
	out << to;
	const std::string read = out.str();
	out.str("");
	out << static_cast<gfx_bindable_image*>(sky.get());
	const std::string sky_text = out.str();
	out.str("");
	out << static_cast<gfx_bindable_image*>(window.get());
	const std::string window_text = out.str();
	// Two markers come first, the command buffer's name and the encoder's own, followed by the six
	// operations.
	EXPECT_EQ(lines, (std::vector<std::string>{"Marker: uploads", "Marker: Transfer encoder",
						 "fill_buffer(" + read + ", ab)", "copy_buffer(" + staged + ", " + read + ", 64)",
						 "copy_buffer_to_image(" + staged + ", " + sky_text + ")",
						 "copy_image_to_buffer(" + sky_text + ", " + read + ")",
						 "copy_image_ti_image(" + sky_text + ", " + window_text + ")",
						 "blit_image(" + sky_text + ", " + window_text + ", linear)"}));
	EXPECT_NE(sky_text.find(" = (sky)"), std::string::npos) << sky_text;
	cb->end();
	cb->submit(false);
	settle();
}

TEST_F(VkTransferCheckpoints, WithoutAftermathEncodersAreMarkedInBothRoads)
{
	// Without detailed checkpoints only markers are kept, so the fill below must not add a
	// checkpoint of its own.
	skv_test::vk_breadcrumbs crumbs(device, false);
	auto readback = coordinator->create_transfer_buffer(gfx_buffer_usage_none, gfx_transfer_readback, 256, "readback");
	auto cb = recording("uploads");
	coordinator->encode_transfers(cb.get(), [&](gfx_transfer_encoder* e) { e->fill_buffer(readback->fetch_ref(), 1); });
	const gfx_vk_checkpoint* last = cb->get_checkpoint_allocator()->get_last();
	ASSERT_NE(last, nullptr);
	// Id 1 is the name "uploads" and id 2 the encoder's marker. A checkpoint for the fill would
	// have made this 3.
	EXPECT_EQ(last->m_sequence, 2u);
	EXPECT_NE(last->describe().find("Marker: Transfer encoder\n"), std::string::npos);
	cb->end();
	cb->submit(false);

	// The root pipe's own command buffer: its name, its "Transfers" marker, then the encoder.
	crumbs.writes().clear();
	coordinator->encode_transfers(gfx_transfer_execution_root,
		[&](gfx_transfer_encoder* e) { e->fill_buffer(readback->fetch_ref(), 2); });
	std::vector<uint32_t> ids;
	// Every checkpoint after the first also writes its predecessor's id at the bottom of the pipe.
	// Counting only the top-of-pipe writes gives each id once.
	for (const auto& w : crumbs.writes())
		if (w.stage == VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT)
			ids.push_back(w.value);
	EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3}));
	// Completes the work while the hook is still installed.
	settle();
}
