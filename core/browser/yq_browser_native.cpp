#include "core/browser/yq_browser_native.h"

#include <dlfcn.h>

#include "core/browser/yq_browser_native_webkit.h"
#include "core/types/log.h"

yq_webkit_api g_webkit;

namespace {

const char* const k_default_libraries[3] = {
	"libwebkit2gtk-4.1.so.0", "libsoup-3.0.so.0", "libjavascriptcoregtk-4.1.so.0"};
const char* s_libraries[3] = {k_default_libraries[0], k_default_libraries[1], k_default_libraries[2]};

// 0 not tried, 1 loaded, 2 failed. Start-up calls the loader once on the main thread.
int s_load_state = 0;

void* open_library(const char* file)
{
	void* handle = dlopen(file, RTLD_LAZY);
	if (!handle)
		skyvane_log_write(LOG_ERROR, "SYS", "Failed to load %s: %s\n", file, dlerror());
	return handle;
}

template <class F>
bool resolve(void* library, const char* name, F& out)
{
	dlerror();
	void* symbol = dlsym(library, name);
	if (!symbol)
	{
		const char* error = dlerror();
		skyvane_log_write(LOG_ERROR, "SYS", "Failed to load symbol '%s': %s\n", name, error ? error : "not found");
		return false;
	}
	out = reinterpret_cast<F>(symbol);
	return true;
}

bool load_all()
{
	// Resolved into a scratch table: nothing stays half-loaded after a failure. A library once
	// opened is never closed, not even when a later one fails: the web view's initialisers start
	// threads at load, and unloading would leave those running in unmapped code.
	yq_webkit_api api;
	void* opened[3] = {};
	bool ok = true;

	opened[0] = open_library(s_libraries[0]);
	ok = opened[0] != nullptr;
#define YQ_RESOLVE(name) ok = ok && resolve(opened[0], #name, api.name);
	YQ_WEBKIT_FUNCTIONS(YQ_RESOLVE)
#undef YQ_RESOLVE
	if (ok)
	{
		opened[1] = open_library(s_libraries[1]);
		ok = opened[1] != nullptr;
#define YQ_RESOLVE(name) ok = ok && resolve(opened[1], #name, api.name);
		YQ_SOUP_FUNCTIONS(YQ_RESOLVE)
#undef YQ_RESOLVE
	}
	if (ok)
	{
		opened[2] = open_library(s_libraries[2]);
		ok = opened[2] != nullptr;
#define YQ_RESOLVE(name) ok = ok && resolve(opened[2], #name, api.name);
		YQ_JSC_FUNCTIONS(YQ_RESOLVE)
#undef YQ_RESOLVE
	}
	if (!ok)
		return false;
	g_webkit = api;
	return true;
}

} // namespace

bool yq_browser_native_load_webkit()
{
	if (s_load_state == 0)
		s_load_state = load_all() ? 1 : 2;
	return s_load_state == 1;
}

bool has_native_browser() { return s_load_state == 1; }

bool has_identity_ui() { return has_native_browser(); }

void yq_browser_native_set_library_names_for_tests(const char* webkit, const char* soup, const char* jsc)
{
	s_libraries[0] = webkit ? webkit : k_default_libraries[0];
	s_libraries[1] = soup ? soup : k_default_libraries[1];
	s_libraries[2] = jsc ? jsc : k_default_libraries[2];
}

void yq_browser_native_reset_loader_for_tests()
{
	s_load_state = 0;
}
