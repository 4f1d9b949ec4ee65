/*
 * Checks small, separate parts of the device layer: packing two floats into half precision,
 * mapping bridge formats to plain ones, the physical device's identifier and memory check, and the
 * waiting and signalling objects. Each test builds the fakes it needs and shares nothing with the
 * others. The value tables sit on the edges where a result changes.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_physical_device.h"
#include "kit/gfx_fake.h"

TEST(GfxPackHalf, ConvertsBothHalves)
{
	const float nan_quiet = std::bit_cast<float>(0x7FC00000u);
	// Payload bits below bit 13 are lost on the way to half precision. Here 1 >> 13 is 0, which
	// would read as infinity (0x7C00), so 0x7C01 is expected; 0x7F802000 keeps its own bit, as
	// 0x2000 >> 13 is 1.
	const float nan_low_payload = std::bit_cast<float>(0x7F800001u);
	const float neg_nan_low_payload = std::bit_cast<float>(0xFF800FFFu);
	const float nan_kept_payload = std::bit_cast<float>(0x7F802000u);
	// 65504 is the largest finite half; 65504.9 already becomes infinity instead of being cut to
	// 0x7BFF. Near 1.0 a half steps by 2/2048, so 1 + 1.5/2048 is three quarters of a step up and
	// still gives 0x3C00.
	struct
	{
		float value;
		uint32_t half;
	} cases[] = {
		{1.0f, 0x3C00},
		{-2.0f, 0xC000},
		{0.0f, 0x0000},
		{-0.0f, 0x8000},
		{65504.0f, 0x7BFF},
		{65504.9f, 0x7C00},
		{70000.0f, 0x7C00},
		{-1e30f, 0xFC00},
		{std::numeric_limits<float>::infinity(), 0x7C00},
		{1.0f + 1.5f / 2048.0f, 0x3C00},  // truncated, not rounded up to 0x3C01
		{0.333333343f, 0x3555},
		{std::ldexp(1.0f, -14), 0x0400},  // smallest normal
		{std::ldexp(1.0f, -15), 0x0200},  // subnormal
		{std::ldexp(1.0f, -24), 0x0001},
		{std::ldexp(1.0f, -25), 0x0000},
		{-std::ldexp(3.0f, -24), 0x8003},
		{nan_quiet, 0x7E00},
		{nan_low_payload, 0x7C01},
		{neg_nan_low_payload, 0xFC01},
		{nan_kept_payload, 0x7C01},
	};
	for (const auto& c : cases)
	{
		EXPECT_EQ(gfx_pack_half2x16(c.value, 0.0f), c.half) << c.value;
		EXPECT_EQ(gfx_pack_half2x16(0.0f, c.value), c.half << 16) << c.value;
	}
	EXPECT_EQ(gfx_pack_half2x16(1.0f, -2.0f), 0xC0003C00u);
	EXPECT_EQ(gfx_pack_half2x16(70000.0f, 0.0f), 0x00007C00u);
}

TEST(GfxLogicalDevice, NonBridgedFormats)
{
	using F = gfx_render_surface_format;
	skv_test::fake_device device;
	EXPECT_EQ(device.get_non_bridged_format(F::bridge_srgba), F::srgba8);
	EXPECT_EQ(device.get_non_bridged_format(F::bridge_rgba), F::rgba8);
	EXPECT_EQ(device.get_non_bridged_format(F::rgba8), F::rgba8);
}

TEST(GfxPhysicalDevice, UniqueIdentifier)
{
	skv_test::fake_physical_device gpu;
	gpu.name = "Fake GPU  9000\tXT";
	for (int i = 0; i < 16; ++i)
		gpu.m_device_uuid[i] = uint8_t(i * 17);
	EXPECT_EQ(gpu.get_unique_identifier(), "00112233445566778899aabbccddeeff-FakeGPU9000XT");
	// The luid bytes appear between uuid and name only once they are marked valid.
	gpu.m_luid_valid = true;
	gpu.m_luid[0] = 0xAB;
	gpu.m_luid[7] = 0x01;
	EXPECT_EQ(gpu.get_unique_identifier(), "00112233445566778899aabbccddeeff-ab00000000000001-FakeGPU9000XT");
	EXPECT_EQ(gpu.compute_distance_to_bridge(), 0);
}

TEST(GfxPhysicalDevice, MinimumVram)
{
	skv_test::fake_physical_device gpu;
	// The check passes from 1800000000 bytes, below the 2 gb the message names. Sizes are divided
	// by 1024 only while above it: 1024 stays "1024.00 b", 1025 becomes "1.00 kb".
	struct
	{
		uint64_t bytes;
		const char* size;  // null: enough memory
	} cases[] = {
		{1073741824ull, "1024.00 mb"},
		{1799999999ull, "1.68 gb"},
		{1800000000ull, nullptr},
		{8ull << 30, nullptr},
		{1024, "1024.00 b"},
		{1025, "1.00 kb"},
	};
	for (const auto& c : cases)
	{
		const gfx_capability_report r = gpu.verify_minimum_vram(c.bytes);
		if (!c.size)
		{
			EXPECT_EQ(r.get_device_support(), 0) << c.bytes;
			EXPECT_EQ(r.get_message(), "");
			continue;
		}
		EXPECT_EQ(r.get_device_support(), 2) << c.bytes;
		EXPECT_EQ(r.get_message(), std::string("Your graphics card does not have enough VRAM.\n"
											   "Skyvane needs a graphics card with at least 2 gb of VRAM, your card "
											   "reports ") +
									   c.size);
	}
}

TEST(GfxSync, EventWaitAndSemaphoreValue)
{
	skv_test::fake_event event;
	EXPECT_FALSE(event.wait_until_set(0));
	EXPECT_LE(event.polls, 2);
	event.set();
	// Cleared so that the single poll counted below belongs to this wait: an event already set
	// returns at the first look.
	event.polls = 0;
	EXPECT_TRUE(event.wait_until_set(1000));
	EXPECT_EQ(event.polls, 1);
	event.reset();
	EXPECT_FALSE(event.wait_until_set(1));

	skv_test::fake_timeline_semaphore sem;
	EXPECT_EQ(sem.get_value(), 0u);
	sem.signal(42);
	EXPECT_EQ(sem.get_value(), 42u);
}
