#include <gtest/gtest.h>

#include <thread>

#include "core/types/profiler.h"

namespace {

class Profiler : public ::testing::Test
{
protected:
	static void SetUpTestSuite() { pfx_init_thread(64); }
	void SetUp() override { pfx_clear_recording(); }
	void TearDown() override
	{
		if (pfx_is_recording())
			pfx_stop_recording();
		pfx_clear_recording();
	}

	// The last boundary ended the recording, calling the stop callback once, and left events behind.
	static void expect_stopped_once(int stops, int events)
	{
		EXPECT_FALSE(pfx_is_recording());
		EXPECT_EQ(stops, 1);
		EXPECT_EQ(total_events(), events);
	}

	static int total_events()
	{
		std::vector<pfx_record_buffer*> buffers;
		pfx_get_recording(buffers);
		int n = 0;
		for (auto* b : buffers)
			n += b->count;
		return n;
	}
};

void count_stop(void* ref) { ++*static_cast<int*>(ref); }

}  // namespace

TEST(ProfilerDomains, MaskFromOption)
{
	const struct
	{
		const char* value;
		uint32_t mask;
	} cases[] = {
		{"", 0xFFFFFFFFu},
		{"gfx,net", 132},
		{"none", 0},
		{"net,all", 0xFFFFFFFFu},
		{"sound", 0},
		{"misc,,yqlm", 17},
		{"render,physics,atc,io", 32 | 64 | 8 | 2},
	};
	for (const auto& c : cases)
		EXPECT_EQ(pfx_parse_domain_mask(c.value), c.mask) << c.value;
}

TEST(ProfilerTokens, OnePerNameAndCategoryPointer)
{
	static const char pool[] = "pool";
	static const char runloop[] = "runloop";
	pfx_profile_token* a = pfx_find_profile_token("task A", pool, 3);
	EXPECT_EQ(pfx_find_profile_token("task A", pool, 1), a);
	EXPECT_NE(pfx_find_profile_token("task A", runloop, 1), a);
	EXPECT_NE(pfx_find_profile_token("task B", pool, 1), a);
	EXPECT_EQ(a->name, "task A");
	EXPECT_EQ(a->weight, 3);
	EXPECT_EQ(a->domain, pfx_domain_misc);
}

TEST_F(Profiler, NothingIsStoredWithoutRecording)
{
	EXPECT_EQ(pfx_record_start(pfx_type_task, this, "t"), nullptr);
	pfx_record_frame_boundary();
	EXPECT_EQ(total_events(), 0);
}

TEST_F(Profiler, FrameLimitStopsAtTheBoundaryAfterTheLast)
{
	int stops = 0;
	pfx_start_recording_max_frames(3, count_stop, &stops);
	for (int boundary = 1; boundary <= 3; ++boundary)
	{
		pfx_record_frame_boundary();
		EXPECT_TRUE(pfx_is_recording()) << boundary;
	}
	pfx_record_frame_boundary();
	expect_stopped_once(stops, 4);
}

TEST_F(Profiler, ZeroFramesNeverStopsAndPlainStopOnlySwitchesOff)
{
	int stops = 0;
	pfx_start_recording_max_frames(0, count_stop, &stops);
	for (int i = 0; i < 10; ++i)
		pfx_record_frame_boundary();
	EXPECT_TRUE(pfx_is_recording());
	pfx_stop_recording();
	EXPECT_EQ(stops, 1);

	pfx_start_recording(nullptr, nullptr);
	pfx_stop_recording();
	EXPECT_FALSE(pfx_is_recording());
	EXPECT_EQ(stops, 1);
}

TEST_F(Profiler, EndEventTakesStartDetailsAndIsLinked)
{
	pfx_start_recording(nullptr, nullptr);
	int object = 0;
	pfx_record_event* start = pfx_record_start(pfx_type_task, &object, "work");
	ASSERT_NE(start, nullptr);
	pfx_record_end(start);
	const auto* end = static_cast<const pfx_record_event*>(start->object);
	ASSERT_NE(end, nullptr);
	EXPECT_EQ(end, start + 1);
	EXPECT_EQ(end->event_class, pfx_class_end);
	EXPECT_EQ(end->event_type, pfx_type_task);
	EXPECT_EQ(end->object, &object);
	EXPECT_STREQ(end->name, "work");
	EXPECT_GE(end->time, start->time);
}

TEST_F(Profiler, FullBufferDropsEvents)
{
	pfx_start_recording(nullptr, nullptr);
	std::thread([] {
		pfx_init_thread(2);
		int object = 0;
		pfx_record_event* start = pfx_record_start(pfx_type_swarm, &object, "a");
		EXPECT_NE(start, nullptr);
		EXPECT_NE(pfx_record(pfx_class_send, pfx_type_any, nullptr, "b"), nullptr);
		pfx_record_end(start);  // no room for the end event
		EXPECT_EQ(start->object, nullptr);
		EXPECT_EQ(pfx_record(pfx_class_receive, pfx_type_any, nullptr, "c"), nullptr);
	}).join();
	EXPECT_EQ(total_events(), 2);
}

TEST_F(Profiler, LongFrameLimitKeepsOnlyTheCurrentFrame)
{
	pfx_start_recording_long_frame(1e12, nullptr, nullptr);
	pfx_record_frame_boundary();
	for (int i = 0; i < 5; ++i)
		pfx_record(pfx_class_marker, pfx_type_any, nullptr, "x");
	pfx_record_frame_boundary();  // under the limit: buffers emptied
	EXPECT_TRUE(pfx_is_recording());
	EXPECT_EQ(total_events(), 0);
}

// The limits compare event times; the first boundary's stored time is moved back instead of
// waiting for the clock.
TEST_F(Profiler, TimeLimitStopsOnceTheSpanFromTheFirstBoundaryExceedsIt)
{
	int stops = 0;
	pfx_start_recording_max_time(1e6, count_stop, &stops);
	pfx_record_frame_boundary();
	pfx_record_frame_boundary();  // well within a second of the first
	EXPECT_TRUE(pfx_is_recording());
	std::vector<pfx_record_buffer*> buffers;
	pfx_get_recording(buffers);
	pfx_record_event* first = nullptr;
	for (pfx_record_buffer* b : buffers)
		if (b->count == 2)
			first = b->events();
	ASSERT_NE(first, nullptr);
	first->time -= 2000000;
	pfx_record_frame_boundary();
	expect_stopped_once(stops, 3);
}

TEST_F(Profiler, LongFrameStopsAndKeepsTheOverlongFrame)
{
	int stops = 0;
	pfx_start_recording_long_frame(1e6, count_stop, &stops);
	pfx_record_frame_boundary();
	pfx_record_frame_boundary();  // a short frame: emptied
	ASSERT_EQ(total_events(), 0);
	pfx_record_event* e = pfx_record(pfx_class_marker, pfx_type_any, nullptr, "slow work");
	ASSERT_NE(e, nullptr);
	e->time -= 2000000;  // the frame's first event, two seconds ago
	pfx_record_frame_boundary();
	expect_stopped_once(stops, 2);  // the overlong frame stays for the dump
}

TEST_F(Profiler, DumpListsThreadsAndEvents)
{
	pfx_start_recording(nullptr, nullptr);
	pfx_record_frame_boundary();
	pfx_stop_recording();
	testing::internal::CaptureStdout();
	pfx_dump_recording();
	const std::string out = testing::internal::GetCapturedStdout();
	EXPECT_NE(out.find("-----Thread 0-------\n"), std::string::npos) << out;
	EXPECT_NE(out.find("       0.000               marker       frame boundary"), std::string::npos) << out;
	EXPECT_NE(out.find(" frame\n"), std::string::npos) << out;
}
