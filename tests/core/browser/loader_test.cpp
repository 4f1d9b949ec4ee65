// Loading the web view's libraries: a missing library or function disables the web view, once.
#include <gtest/gtest.h>

#include "core/browser/yq_browser_native.h"
#include "kit/frame_loop.h"

namespace {

class BrowserLoader : public testing::Test
{
protected:
	void TearDown() override
	{
		yq_browser_native_set_library_names_for_tests(nullptr, nullptr, nullptr);
		yq_browser_native_reset_loader_for_tests();
	}
};

TEST_F(BrowserLoader, MissingLibraryOrFunctionFailsOnce)
{
	struct
	{
		const char* webkit;
		const char* soup;
		const char* line;
	} cases[] = {
		{"libskv-no-such-web-view.so.0", nullptr, "E/SYS: Failed to load libskv-no-such-web-view.so.0: "},
		// A library without the function.
		{nullptr, "libz.so.1", "E/SYS: Failed to load symbol 'soup_message_headers_append': "},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.line);
		skv_test::log_capture log;
		yq_browser_native_set_library_names_for_tests(c.webkit, c.soup, nullptr);
		yq_browser_native_reset_loader_for_tests();
		EXPECT_FALSE(yq_browser_native_load_webkit());
		EXPECT_FALSE(has_native_browser());
		EXPECT_FALSE(has_identity_ui());
		// The answer stands: no second attempt, no second line.
		yq_browser_native_set_library_names_for_tests(nullptr, nullptr, nullptr);
		EXPECT_FALSE(yq_browser_native_load_webkit());
		EXPECT_EQ(log.count(c.line), 1) << log.text();
		EXPECT_EQ(log.count("Failed to load"), 1) << log.text();
	}
	yq_browser_native_reset_loader_for_tests();
	EXPECT_TRUE(yq_browser_native_load_webkit());
	EXPECT_TRUE(has_identity_ui());
}

} // namespace
