#include "core/files/UTL_resource.h"

#include <dlfcn.h>

namespace {

void* self_handle()
{
	// The program itself; it is never unloaded, so the handle is kept.
	static void* const handle = dlopen(nullptr, RTLD_NOW);
	return handle;
}

// The linker names a binary input file by its path with every byte that is not an ASCII letter
// or digit as '_' (folders, '@' density suffixes and bytes above 127 included).
bool find_symbols(const std::string& name, const char*& start, const char*& end)
{
	std::string sym = name;
	for (char& c : sym)
	{
		const unsigned char u = static_cast<unsigned char>(c);
		if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')))
			c = '_';
	}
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
