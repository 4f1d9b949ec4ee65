#include "http_test_util.h"

#include <curl/curl.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "kit/temp_dir.h"

#include "core/types/log.h"

namespace http_test {

namespace {

// The download thread runs for the whole test program, as it does for the installer.
class download_environment : public ::testing::Environment
{
public:
	void SetUp() override
	{
		// Only loopback traffic: nothing from the environment may send requests elsewhere.
		for (const char* v : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
			unsetenv(v);
		skyvane_log_start(m_log_dir.path(), 0);
		// As at start-up: the header fills in the platform text that the default agent carries.
		skyvane_log_header();
		curl_global_init(CURL_GLOBAL_ALL);
		UTL_http_init();
		UTL_http_download_init();
	}
	void TearDown() override
	{
		UTL_http_download_cleanup();
		curl_global_cleanup();
		skyvane_log_stop();
	}

private:
	skv_test::temp_dir m_log_dir;
};

const auto* const s_env = ::testing::AddGlobalTestEnvironment(new download_environment);

} // namespace

UTL_http_result run(const UTL_http_req& req)
{
	waiter w;
	UTL_http_download(req, &waiter::cb, &w);
	EXPECT_TRUE(w.wait()) << "no completion for " << req.url;
	std::lock_guard<std::mutex> g(w.lock);
	return std::move(w.result);
}

namespace {
std::string read_log()
{
	std::ifstream in(skyvane_log_path(), std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), {});
}
} // namespace

// Every entry is in the file once its write returns.
log_capture::log_capture() : m_start(read_log().size()) {}

std::string log_capture::text() const { return read_log().substr(m_start); }

} // namespace http_test
