#include <gtest/gtest.h>
#include <dlfcn.h>
#include <string>

// The build links resources as _binary_<name>_start/_end symbols the program can look up.
TEST(Resources, TestBlobIsLinkedAndVisible)
{
	void* self = dlopen(nullptr, RTLD_NOW);
	ASSERT_NE(self, nullptr);
	auto* start = static_cast<const char*>(dlsym(self, "_binary_test_blob_bin_start"));
	auto* end = static_cast<const char*>(dlsym(self, "_binary_test_blob_bin_end"));
	ASSERT_NE(start, nullptr);
	ASSERT_NE(end, nullptr);
	EXPECT_EQ(std::string(start, end), "skyvane test resource\n");
}
