/*
 * Drives the image capture pool against a fake device that records work instead of running it. The
 * fixture supplies a live device, a command buffer and a source texture; each test makes a
 * capture, records a copy of the source into a pooled buffer and submits. In-band captures then
 * finish when the test sets the buffer's event by hand, standing in for the GPU. Asynchronous ones
 * finish only once the transfer coordinator has flushed and completed a second step.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/gfx/gfx_image_capture.h"
#include "core/gfx/gfx_sync.h"
#include "core/gfx/gfx_transfer.h"
#include "kit/death.h"
#include "kit/gfx_fake.h"

using F = gfx_render_surface_format;

namespace {

// Larger than the 4 x 2 capture, so a sub-rectangle such as {8, 4, 4, 2} lies well inside it and
// its offsets can be told from zero.
gfx_texture_desc source_desc()
{
	gfx_texture_desc d;
	d.format = F::rgba8;
	d.usage = gfx_texusage_render_target | gfx_texusage_copy_source;
	d.width = 64;
	d.height = 32;
	return d;
}

// Leaving the target at none makes the capture fall back to the source format, which the pool test
// reads back as rgba8. The vertical flip comes back as the last value of the recorded blit.
gfx_image_capture_desc capture_desc(bool asynchronous, F target = F::none)
{
	gfx_image_capture_desc d;
	d.source_format = F::rgba8;
	d.width = 4;
	d.height = 2;
	d.target_format = target;
	d.flip_vertically = true;
	d.asynchronous = asynchronous;
	return d;
}

// A device whose flushes hand back a held buffer after a few calls, as finishing GPU work does.
class returning_device : public skv_test::fake_storage_device
{
public:
	using fake_storage_device::fake_storage_device;
	// The buffer goes back on the third flush exactly, so a caller that waits by flushing must ask
	// three times, and the buffer is returned once however many flushes follow.
	void flush_async_work() override
	{
		fake_storage_device::flush_async_work();
		if (flushes == 3 && capture && held)
			capture->return_buffer(held);
	}
	// Both pointers are borrowed and stay null until a test sets them; until then a flush does
	// only the base class's work.
	gfx_image_capture* capture = nullptr;
	gfx_image_capture_buffer* held = nullptr;
};

struct capture_fixture : ::testing::Test
{
	// The body runs after the member initialisers, so the source texture is created before the
	// device comes to life, while captures are made afterwards from the test bodies.
	capture_fixture() { device.come_to_life(); }

	gfx_object_handle<gfx_image_capture> make(const gfx_image_capture_desc& d, unsigned buffers = 2)
	{
		return gfx_object_handle<gfx_image_capture>::adopt(
			new gfx_generic_image_capture(&device, "capture", d, buffers, nullptr));
	}
	skv_test::fake_transfer_coordinator* coordinator() { return device.coordinator(); }

	// The declaration order matters: the command buffer and the texture are both built from the
	// device, and they are destroyed before it.
	returning_device device{false, true};
	skv_test::fake_command_buffer cb{device.get_root_queue(), &device};
	gfx_object_handle<gfx_texture> source =
		device.create_texture_with_desc(source_desc(), gfx_sampler_desc{}, "window", nullptr, false);
};

// Two names for one fixture. googletest runs suites whose name ends in DeathTest ahead of the
// others.
typedef capture_fixture GfxImageCapture;
typedef capture_fixture GfxImageCaptureDeathTest;

}  // namespace

TEST_F(GfxImageCapture, PoolIsFirstInFirstOut)
{
	auto capture = make(capture_desc(false));
	EXPECT_EQ(capture->get_desc().target_format, F::rgba8);
	// 4 x 2 texels of 4 bytes each make 32 bytes, the size the in-band test relies on when it
	// fills the buffer.
	EXPECT_EQ(capture->get_byte_size(), 4u * 2u * 4u);
	// The capture committed its own provider: the textures have memory.
	ASSERT_EQ(device.providers.size(), 1u);
	EXPECT_EQ(device.providers[0]->commits, 1);

	auto first = capture->try_capture(&cb, source.get());
	auto second = capture->try_capture(&cb, source.get());
	ASSERT_TRUE(first && second);
	EXPECT_NE(first, second);
	EXPECT_TRUE(first->get_texture()->has_storage());
	EXPECT_EQ(first->get_texture()->get_desc().format, F::rgba8);
	EXPECT_EQ(first->get_texture()->get_desc().usage, 0x1Bu);
	// With both buffers out, try_capture() gives back an empty handle at once instead of waiting
	// as capture() does.
	EXPECT_FALSE(capture->try_capture(&cb, source.get()));

	capture->return_buffer(first.get());
	capture->return_buffer(second.get());
	// The first buffer was returned before the second, so it must come out next; a pool that
	// reused the latest return would hand over the second one.
	EXPECT_EQ(capture->try_capture(&cb, source.get()), first);
	cb.submit();
}

TEST_F(GfxImageCapture, DeviceMakesGenericCaptures)
{
	gfx_logical_device* as_device = &device;
	// The count of 3 must reach the pool: three captures succeed and the fourth finds nothing
	// free.
	auto capture = as_device->create_image_capture(capture_desc(false), 3, "made by the device", nullptr);
	ASSERT_TRUE(capture);
	EXPECT_NE(dynamic_cast<gfx_generic_image_capture*>(capture.get()), nullptr);
	EXPECT_EQ(capture->get_name(), "made by the device");
	EXPECT_EQ(capture->get_device(), as_device);
	EXPECT_EQ(capture->get_byte_size(), 4u * 2u * 4u);
	auto a = capture->try_capture(&cb, source.get());
	auto b = capture->try_capture(&cb, source.get());
	auto c = capture->try_capture(&cb, source.get());
	EXPECT_TRUE(a && b && c);
	EXPECT_FALSE(capture->try_capture(&cb, source.get()));
	cb.submit();
}

TEST_F(GfxImageCapture, CaptureFlushesUntilABufferComesBack)
{
	auto capture = make(capture_desc(false), 1);
	auto held = capture->capture(&cb, source.get());
	// These must be set before the second capture(). The pool's only buffer is out, and nothing
	// else in this test would ever return it.
	device.capture = capture.get();
	device.held = held.get();
	auto again = capture->capture(&cb, source.get());
	EXPECT_EQ(again, held);
	EXPECT_EQ(device.flushes, 3);
	cb.submit();
}

TEST_F(GfxImageCapture, InBandCompletesFromTheEventOnly)
{
	auto capture = make(capture_desc(false));
	auto buffer = capture->capture(&cb, source.get(), gfx_rect{8, 4, 4, 2});
	cb.submit();
	int signalled = 0;
	// The callback is added after submission but before completion, and it must run once, no
	// matter how often completion is asked for later.
	buffer->add_continuation(UTL_make_continuation(ctx_inline, [&] { ++signalled; }));

	// Recording and submission leave the bytes stale until the GPU sets the event.
	EXPECT_FALSE(buffer->check_completion());
	// A wait of 0 only polls, so it reports false here instead of blocking on an event nobody has
	// set.
	EXPECT_FALSE(buffer->wait_for_completion(0));
	EXPECT_EQ(signalled, 0);

	// The test writes the transfer buffer's host memory as the GPU would, and sets the event only
	// afterwards, since completion is what copies the bytes out. Index 31 is the last of the 32
	// bytes, so the check also covers the length of the copy.
	auto* bytes = static_cast<uint8_t*>(buffer->get_transfer_buffer()->m_host_data);
	std::memset(bytes, 0xAB, 32);
	buffer->get_event()->set();
	EXPECT_TRUE(buffer->wait_for_completion(5));
	EXPECT_EQ(signalled, 1);
	EXPECT_EQ(buffer->get_data()[31], 0xAB);
	// Changing the staging bytes after completion exposes a second copy: get_data() would then
	// show 0xCD.
	std::memset(bytes, 0xCD, 32);
	// Every later way of asking finds it complete and copies nothing again.
	EXPECT_TRUE(buffer->check_completion());
	EXPECT_TRUE(buffer->wait_for_completion(0));
	buffer->wait_for_completion();
	EXPECT_EQ(signalled, 1);
	EXPECT_EQ(buffer->get_data()[31], 0xAB);  // copied once

	// Returning a buffer clears its completed and signalled states and its event, so the next
	// capture cannot mistake the old result for its own.
	capture->return_buffer(buffer.get());
	EXPECT_FALSE(buffer->is_completed());
	EXPECT_FALSE(buffer->is_signalled());
	EXPECT_FALSE(buffer->get_event()->is_set());
}

TEST_F(GfxImageCapture, InBandRecordsBlitReadbackAndEvent)
{
	auto capture = make(capture_desc(false));
	auto buffer = capture->capture(&cb, source.get(), gfx_rect{8, 4, 4, 2});
	ASSERT_EQ(coordinator()->command_buffer_records.size(), 1u);
	const std::vector<std::string>& records = coordinator()->command_buffer_records[0];
	// All three steps sit on the caller's command buffer, in order: the event has to come after
	// the readback, or completion could be seen before the bytes arrive.
	ASSERT_EQ(records.size(), 3u);
	EXPECT_EQ(records[0], "blit 1 1");
	// rfind() with position 0 tests for a prefix, so the remainder of the record is not compared.
	EXPECT_EQ(records[1].rfind("image to buffer ", 0), 0u);
	EXPECT_EQ(records[2], "set event");
	const gfx_image_blit& blit = coordinator()->command_buffer_blits[0][0][0];
	// The 4 x 2 region at (8, 4) lands at (0, 0) unscaled, for one layer, and the final 1 is the
	// flip.
	EXPECT_EQ(std::vector<int>({blit.src_x, blit.src_y, blit.src_width, blit.src_height, blit.dst_x, blit.dst_y,
				  blit.layer_count, blit.flip}),
		std::vector<int>({8, 4, 4, 2, 0, 0, 1, 1}));
	cb.submit();
}

TEST_F(GfxImageCapture, AsynchronousChainsBlitThenReadbackThenCompletes)
{
	auto capture = make(capture_desc(true));
	auto buffer = capture->capture(&cb, source.get(), gfx_rect{8, 4, 4, 2});
	// Capturing records the blit alone. The readback is queued when the submitted blit finishes,
	// as it reads what the blit wrote.
	EXPECT_TRUE(coordinator()->transfer_pipe.empty());
	EXPECT_EQ(coordinator()->command_buffer_records,
		(std::vector<std::vector<std::string>>{{"blit 1 1"}}));
	cb.submit();  // the blit has run on the caller's command buffer

	ASSERT_EQ(coordinator()->transfer_pipe.size(), 1u);
	const auto& second = *coordinator()->transfer_pipe.front();
	ASSERT_EQ(second.readbacks.size(), 1u);
	EXPECT_EQ(second.readbacks[0][0].width, 4u);
	EXPECT_EQ(second.readbacks[0][0].height, 2u);
	EXPECT_FALSE(buffer->is_completed());

	// The buffer is still incomplete while the readback is only queued; flush and then complete
	// carry it through, and the completion also sets the event.
	coordinator()->flush();
	coordinator()->complete();
	EXPECT_TRUE(buffer->is_completed());
	EXPECT_TRUE(buffer->is_signalled());
	EXPECT_TRUE(buffer->get_event()->is_set());
}

// BC1 packs texels in 4 x 4 blocks, so it breaks the rule of one texel per block and the
// constructor asserts.
TEST_F(GfxImageCaptureDeathTest, TargetFormatNeedsSingleTexelBlocks)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			make(capture_desc(false, F::rgba_bc1));
		},
		"Block size of the target format must be 1");
}
