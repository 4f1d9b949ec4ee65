// Masking a large reply for the log: a failed token reply of about 1 MiB whose one key repeats
// the request's secret 100,000 times, as sent or percent-encoded. The secret is shorter than
// "{redacted}", so every replacement changes the text's length.
#include <benchmark/benchmark.h>

#include <string>

#include "core/installer/http_req.h"

namespace {

const char k_secret[] = "Cd0+Qx9Z";

std::string reply_echoing(std::string_view echo)
{
	std::string key;
	key.reserve(100000 * (echo.size() + 2));
	for (int i = 0; i < 100000; ++i)
	{
		key += echo;
		key += "--";
	}
	return "{\"" + key + "\":\"invalid_grant\"}";
}

void BM_MaskReplyEchoingTheSecret(benchmark::State& state)
{
	const std::string reply = reply_echoing(state.range(0) ? "Cd0%2bQx9Z" : k_secret);
	for (auto _ : state)
		benchmark::DoNotOptimize(UTL_http_log_body(reply, {"error"}, {k_secret}));
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(reply.size()));
}
BENCHMARK(BM_MaskReplyEchoingTheSecret)->ArgName("encoded")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
