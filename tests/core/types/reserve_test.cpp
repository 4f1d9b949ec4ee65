#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "core/types/reserve.h"

namespace {

void* refuse_reserve(size_t) { return nullptr; }

std::atomic<int> s_fail_next{0};
void* fail_first(size_t n) { return s_fail_next.fetch_sub(1) > 0 ? nullptr : std::malloc(n); }

class ReserveFund : public ::testing::Test
{
protected:
	void SetUp() override { UTL_reserve_reset(); }
	void TearDown() override
	{
		UTL_reserve_set_allocator(nullptr);
		UTL_reserve_reset();
	}
};

}  // namespace

TEST_F(ReserveFund, RetryReleasesReserveAndSucceeds)
{
	UTL_init_reserve_fund();
	ASSERT_TRUE(UTL_reserve_is_held());
	EXPECT_EQ(std::get_new_handler(), &mem_retry_cpp);

	s_fail_next = 1;
	UTL_reserve_set_allocator(fail_first);
	void* p = malloc_retry(100);
	ASSERT_NE(p, nullptr);
	std::free(p);
	EXPECT_FALSE(UTL_reserve_is_held());
	EXPECT_EQ(UTL_are_we_mem_panicked(), 1);
}

TEST_F(ReserveFund, RetryThatFailsTwiceReturnsNull)
{
	UTL_init_reserve_fund();
	UTL_reserve_set_allocator(refuse_reserve);
	EXPECT_EQ(malloc_retry(1025), nullptr);
	EXPECT_FALSE(UTL_reserve_is_held());
	EXPECT_EQ(UTL_are_we_mem_panicked(), 1);
	// Without a reserve it still fails cleanly.
	EXPECT_EQ(malloc_retry(16), nullptr);
}

TEST_F(ReserveFund, CanFailKeepsReserveButRaisesFlag)
{
	UTL_init_reserve_fund();
	UTL_reserve_set_allocator(refuse_reserve);
	EXPECT_EQ(malloc_can_fail(64), nullptr);
	EXPECT_TRUE(UTL_reserve_is_held());
	EXPECT_EQ(UTL_are_we_mem_panicked(), 1);
}

TEST_F(ReserveFund, NewHandlerReleasesOnceThenGivesUp)
{
	UTL_init_reserve_fund();
	mem_retry_cpp();
	EXPECT_FALSE(UTL_reserve_is_held());
	EXPECT_EQ(UTL_are_we_mem_panicked(), 1);
	// Nothing left: operator new must not be told to retry for ever.
	EXPECT_THROW(mem_retry_cpp(), std::bad_alloc);
}

// Double frees would be caught by the address sanitizer.
TEST_F(ReserveFund, ConcurrentFailuresFreeTheReserveOnce)
{
	UTL_init_reserve_fund();
	UTL_reserve_set_allocator(refuse_reserve);
	std::vector<std::thread> threads;
	for (int i = 0; i < 8; ++i)
		threads.emplace_back([i] {
			if (i % 2)
				EXPECT_EQ(malloc_retry(32), nullptr);
			else
				UTL_total_mem_fail_msg();
		});
	for (auto& t : threads)
		t.join();
	UTL_total_mem_fail_msg();
	UTL_mem_retry();
	EXPECT_FALSE(UTL_reserve_is_held());
	EXPECT_EQ(UTL_are_we_mem_panicked(), 1);
}

TEST(ReserveSizes, FailureSizeText)
{
	const struct
	{
		size_t bytes;
		const char* text;
	} cases[] = {
		{0, "0.00 b"},
		{1024, "1024.00 b"},
		{1025, "1.00 kb"},
		{1536ull << 20, "1.50 gb"},
		{3ull << 50, "3.00 pb"},
		{5ull << 60, "5120.00 pb"},
	};
	for (const auto& c : cases)
		EXPECT_EQ(UTL_alloc_size_text(c.bytes), c.text) << c.bytes;
}

TEST(ReserveSizes, NumberAndSuffix)
{
	const struct
	{
		unsigned long long bytes;
		unsigned long long number;
		char suffix;
	} cases[] = {
		{1433, 1433, 'B'},
		{1434, 1, 'K'},
		{1468006, 1433, 'K'},
		{1468007, 1, 'M'},
		{2ull << 30, 2048, 'M'},
		{15032385536ull, 14336, 'M'},
		{15032385537ull, 14, 'G'},
	};
	for (const auto& c : cases)
	{
		EXPECT_EQ(mem_to_number(c.bytes), c.number) << c.bytes;
		EXPECT_EQ(mem_to_suffix(c.bytes), c.suffix) << c.bytes;
	}
}
