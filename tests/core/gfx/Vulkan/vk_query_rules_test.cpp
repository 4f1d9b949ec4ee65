// How query readbacks split written slots into chunks and which slots a partly ready chunk takes.
#include <gtest/gtest.h>

#include <vector>

#include "core/gfx/Vulkan/gfx_vk_query.h"

namespace {

// Both ends of a range are inclusive, so {3, 5} marks three slots. Nothing checks the index, so
// each last must be below count.
std::vector<gfx_query::result> written(uint32_t count, std::initializer_list<std::pair<uint32_t, uint32_t>> ranges)
{
	std::vector<gfx_query::result> results(count);
	for (auto [first, last] : ranges)
		for (uint32_t i = first; i <= last; ++i)
			results[i].written = true;
	return results;
}

TEST(VkQueryRules, WrittenSlotsAreReadInChunksOfAtMost64)
{
	struct row
	{
		const char* what;
		std::vector<gfx_query::result> results;
		std::vector<gfx_vk_query_run> chunks;
	};
	// A chunk is {first slot, slot count}. A gap ends a chunk and so does the 64th slot: 100
	// written slots give 64 from slot 0 and the other 36 from slot 64.
	const row rows[] = {
		{"100 written", written(100, {{0, 99}}), {{0, 64}, {64, 36}}},
		{"3..5 and 9", written(12, {{3, 5}, {9, 9}}), {{3, 3}, {9, 1}}},
		{"last slot", written(4, {{3, 3}}), {{3, 1}}},
		{"exactly 64 then one", written(65, {{0, 64}}), {{0, 64}, {64, 1}}},
		{"nothing", written(8, {}), {}},
	};
	for (const row& r : rows)
		EXPECT_EQ(GFX_vk_query_chunks(r.results), r.chunks) << r.what;
}

TEST(VkQueryRules, NotReadyTakesTheAvailableRunsOnly)
{
	// (value, availability) pairs of a chunk starting at slot 10: 10 and 12 ready, 11 not.
	const uint64_t pairs[] = {7, 1, 0, 0, 9, 1};
	EXPECT_EQ(GFX_vk_query_available_runs(VK_NOT_READY, 10, 3, pairs),
		(std::vector<gfx_vk_query_run>{{10, 1}, {12, 1}}));
	// Slot 2 is the only one not ready, so it splits the five slots into 0..1 and 3..4.
	const uint64_t two_runs[] = {1, 1, 2, 1, 0, 0, 4, 1, 5, 1};
	EXPECT_EQ(GFX_vk_query_available_runs(VK_NOT_READY, 0, 5, two_runs),
		(std::vector<gfx_vk_query_run>{{0, 2}, {3, 2}}));
	// On success the availability words do not matter: the middle pair still says 0, yet all three
	// slots come back as one run.
	EXPECT_EQ(GFX_vk_query_available_runs(VK_SUCCESS, 4, 3, pairs), (std::vector<gfx_vk_query_run>{{4, 3}}));
	EXPECT_TRUE(GFX_vk_query_available_runs(VK_ERROR_DEVICE_LOST, 0, 3, pairs).empty());
}

} // namespace
