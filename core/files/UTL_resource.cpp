#include "core/files/UTL_resource.h"

#include <dlfcn.h>

namespace {

void* self_handle()
{
	// The program itself; it is never unloaded, so the handle is kept.
	static void* const handle = dlopen(nullptr, RTLD_NOW);
	return handle;
}

// The linker names a binary input file by its name with '.' and '-' as '_'. The '@' of the
// density variants (name@2x) and the '/' of the developer tools' picture folders become '_' as
// well: the GUI asks for those by such names, and they would never be found otherwise. Any
// other byte stays.
bool find_symbols(const std::string& name, const char*& start, const char*& end)
{
	std::string sym = name;
	for (char& c : sym)
		if (c == '.' || c == '-' || c == '@' || c == '/')
			c = '_';
	void* h = self_handle();
	if (!h)
		return false;
	start = static_cast<const char*>(dlsym(h, ("_binary_" + sym + "_start").c_str()));
	if (!start)
		return false;
	end = static_cast<const char*>(dlsym(h, ("_binary_" + sym + "_end").c_str()));
	return end != nullptr;
}

} // namespace

bool UTL_path_is_resource(std::string& path)
{
	static const char prefix[] = "RESOURCE:";
	if (path.size() < 9 || path.compare(0, 9, prefix) != 0)
		return false;
	path.erase(0, 9);
	return true;
}

const char* UTL_resource_get_memory(const std::string& name, int& length)
{
	const char* start = nullptr;
	const char* end = nullptr;
	if (!find_symbols(name, start, end))
		return nullptr;
	length = (int)(end - start);
	return start;
}

bool UTL_resource_exists(const std::string& name)
{
	const char* start = nullptr;
	const char* end = nullptr;
	return find_symbols(name, start, end);
}
