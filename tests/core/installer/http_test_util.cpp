#include "http_test_util.h"

#include <curl/curl.h>

#include <cstdlib>
#include <vector>

#include "core/types/UTL_stat.h"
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
		curl_global_init(CURL_GLOBAL_ALL);
		UTL_http_init();
		UTL_http_download_init();
	}
	void TearDown() override
	{
		UTL_http_download_cleanup();
		curl_global_cleanup();
	}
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

tunable_override::tunable_override(const char* name, float value)
{
	UTL_stat* s = UTL_stat::find(name);
	if (!s)
		throw std::runtime_error(std::string("no tunable ") + name);
	m_value = &s->m_value;
	m_old = *m_value;
	*m_value = value;
}

tunable_override::~tunable_override() { *m_value = m_old; }

log_capture::log_capture() { m_first_line = skyvane_log_get_line_count("", 1 << 20); }

std::string log_capture::text() const
{
	int count = skyvane_log_get_line_count("", 1 << 20);
	std::vector<std::string> lines;
	if (count > m_first_line)
		skyvane_log_get_line_range("", m_first_line, count - m_first_line, 1 << 20, lines);
	std::string out;
	for (const std::string& l : lines)
		out += l + "\n";
	return out;
}

} // namespace http_test
