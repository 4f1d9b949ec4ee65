// Reference counting of shared textures under concurrent acquire and release; the threading
// pass runs it under ThreadSanitizer.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tman_fixture.h"

namespace {

using TmanThreads = tex_test::Tman;

TEST_F(TmanThreads, AcquiringAndReleasingOnePathNeverLoseOrDoubleIt)
{
	const std::string path = dir / "nowhere.png";	// fails quietly: no GPU work on the threads
	TEX_obj* keep = nullptr;
	std::vector<std::thread> threads;
	for (int t = 0; t < 6; ++t)
		threads.emplace_back([&, t] {
			gfx_logical_device::set_tls_device(&device);
			for (int i = 0; i < 200; ++i)
			{
				TEX_obj* a = load(path);
				TEX_obj* b = load(path);
				EXPECT_EQ(a, b);
				EXPECT_GE(a->get_ref_count(), 2);
				b->release();
				a->release();
			}
			gfx_logical_device::set_tls_device(nullptr);
			(void)t;
		});
	for (auto& t : threads)
		t.join();
	keep = load(path);
	EXPECT_EQ(keep->get_ref_count(), 1);
	EXPECT_EQ(keep->get_index(), 396);
	keep->release();
}

} // namespace
