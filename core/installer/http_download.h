#pragma once
// The download thread: one background thread ("curl_downloader_thread") drives every
// asynchronous HTTP transfer through one libcurl multi handle and hands each outcome to
// the request's completion callback.
#include <coroutine>

#include "core/installer/http_req.h"

typedef void CURL;

using UTL_http_callback = void (*)(UTL_http_result result, void* user);

// Start-up, after curl_global_init and UTL_http_init. May be called again after cleanup.
void UTL_http_download_init();
// Queues a copy of the request; never blocks on the network. Every request gets exactly
// one callback: requests still queued or running when the thread stops, and requests made
// while it is not running, complete with the cancelled error (0x1000002A).
void UTL_http_download(const UTL_http_req& req, UTL_http_callback cb, void* user);
// Stops the thread; returns after every pending request got its (cancelled) callback.
void UTL_http_download_cleanup();
// True on the download thread itself.
bool UTL_http_on_download_thread();

// Runs a completion in the context its request names (0 inline, 1..4 worker pool, 5 main
// run loop), through the thread layer's continuations unless a test installs its own;
// null restores that default.
using UTL_http_dispatcher = void (*)(int context, void (*fn)(void*), void* arg);
void UTL_http_set_completion_dispatcher(UTL_http_dispatcher d);

// The multi handle's perform and poll (libcurl's results), replaceable by tests; null
// restores libcurl's own.
using UTL_http_perform_fn = int (*)(void* multi, int* running);
using UTL_http_poll_fn = int (*)(void* multi, int timeout_ms);
void UTL_http_set_multi_calls(UTL_http_perform_fn perform, UTL_http_poll_fn poll);

// TLS trust for a libcurl handle: the configured CA bundle when one is set, otherwise the
// built-in bundle or the first existing well-known fallback. Verification stays on.
void curl_linux_ssl_cert_quirks(CURL* handle);
// The proxy host current now, or an explicit "no proxy" when asked.
void UTL_http_apply_proxy(CURL* handle, bool no_proxy);
// "Skyvane Installer 5.3.0-b1-final-LIN_64bit" (or -beta- when betas are wanted).
std::string UTL_http_default_user_agent();

// A request as an awaitable: co_await co_http_download(req) gives the result.
struct co_http_download
{
	UTL_http_result result;
	std::coroutine_handle<> waiter;
	UTL_http_req req;

	explicit co_http_download(UTL_http_req r) : req(std::move(r)) {}

	bool await_ready() const noexcept { return false; }
	void await_suspend(std::coroutine_handle<> h)
	{
		waiter = h;
		start();
	}
	UTL_http_result await_resume() { return std::move(result); }
	void start();
};
