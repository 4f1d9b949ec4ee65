// Throughput of our MD5 and SHA-256 beside OpenSSL's on the same buffers.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <random>
#include <vector>

#include "core/types/md5.h"
#include "core/types/sha256.h"

namespace {

// Four benchmarks hash the same shared block of pseudo-random bytes, so both implementations of a
// digest see identical input. Each reads its length from the benchmark argument and fetches the
// data pointer before the timed loop. The length travels separately because the shared vector may
// be longer than the caller asked for. Context set-up and finalising happen inside the loop, so
// they count towards the time.
const std::vector<unsigned char>& buffer(size_t size)
{
	static std::vector<unsigned char> data;
	if (data.size() < size)
	{
		// Growing restarts the generator from seed 1 and rewrites every byte, so an offset holds
		// the same value whatever sizes came before. It can also move the storage, invalidating
		// pointers fetched earlier.
		std::mt19937 gen(1);
		data.resize(size);
		for (auto& b : data)
			b = static_cast<unsigned char>(gen());
	}
	return data;
}

void BM_md5_ours(benchmark::State& state)
{
	size_t size = static_cast<size_t>(state.range(0));
	const unsigned char* p = buffer(size).data();
	for (auto _ : state)
	{
		MD5Context ctx;
		MD5Init(&ctx);
		MD5UpdateWide(&ctx, p, static_cast<unsigned int>(size));
		MD5Final(&ctx);
		benchmark::DoNotOptimize(ctx.digest);
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_sha256_ours(benchmark::State& state)
{
	size_t size = static_cast<size_t>(state.range(0));
	const unsigned char* p = buffer(size).data();
	unsigned char digest[32];
	for (auto _ : state)
	{
		class SHA256 ctx;  // "class": OpenSSL headers declare a function of the same name
		ctx.init();
		ctx.update(p, static_cast<unsigned int>(size));
		ctx.final(digest);
		benchmark::DoNotOptimize(digest);
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void openssl_digest(benchmark::State& state, const EVP_MD* md)
{
	size_t size = static_cast<size_t>(state.range(0));
	const unsigned char* p = buffer(size).data();
	unsigned char digest[EVP_MAX_MD_SIZE];
	unsigned int len = 0;
	for (auto _ : state)
	{
		// The one-shot call manages its own context, which matches the new context per pass in the
		// other loops.
		EVP_Digest(p, size, digest, &len, md, nullptr);
		benchmark::DoNotOptimize(digest);
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_md5_openssl(benchmark::State& state) { openssl_digest(state, EVP_md5()); }
void BM_sha256_openssl(benchmark::State& state) { openssl_digest(state, EVP_sha256()); }

} // namespace

BENCHMARK(BM_md5_ours)->Arg(64 << 10)->Arg(16 << 20);
BENCHMARK(BM_md5_openssl)->Arg(64 << 10)->Arg(16 << 20);
BENCHMARK(BM_sha256_ours)->Arg(64 << 10)->Arg(16 << 20);
BENCHMARK(BM_sha256_openssl)->Arg(64 << 10)->Arg(16 << 20);

BENCHMARK_MAIN();
