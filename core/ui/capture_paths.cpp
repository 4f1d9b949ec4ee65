/*
 * Makes file names for captures and keeps a shared, mutex-guarded set of those handed out. A new
 * name is checked against both the set and the disk, because a reserved file may not have been
 * created yet.
 */
#include "core/ui/capture_paths.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <set>

#include "core/files/FILE_ops.h"
#include "core/files/FILE_paths.h"

const char* const k_capture_folder = "Output/screenshots/";

namespace {

std::mutex s_reserved_mutex;
std::set<std::string> s_reserved;

} // namespace

std::string build_image_movie_path(const std::string& prefix, const std::string& extension)
{
	return build_image_movie_path(prefix, extension, std::time(nullptr));
}

std::string build_image_movie_path(const std::string& prefix, const std::string& extension, time_t when)
{
	struct tm local = {};
	localtime_r(&when, &local);
	// The time as the locale writes it (HH:MM:SS in the C locale), its colons turned into dots.
	char stamp[128] = {};
	std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %X", &local);
	std::replace(std::begin(stamp), std::end(stamp), ':', '.');

	std::string head = std::string(k_capture_folder) + prefix;
	// Only the folder and prefix are cut, so the time stamp and extension stay whole.
	if (head.size() > 100)
		head.resize(100);
	head += " - ";
	head += stamp;

	std::string path;
	{
		// Two captures started in the same second must not be given the same file.
		std::lock_guard<std::mutex> lock(s_reserved_mutex);
		for (int n = 0;; ++n)
		{
			path = n == 0 ? head + extension : head + " " + std::to_string(n) + extension;
			if (!s_reserved.count(path) && !file_exists(path))
				break;
		}
		s_reserved.insert(path);
	}
	// The path already has its extension and comes back unchanged, so the caller's string matches
	// the reserved one on release. The call is there to make the folder.
	return clean_image_movie_path(path, extension);
}

void release_image_movie_path(const std::string& path)
{
	std::lock_guard<std::mutex> lock(s_reserved_mutex);
	// Needs the exact string that was returned; an unknown one is ignored.
	s_reserved.erase(path);
}

std::string clean_image_movie_path(const std::string& path, const std::string& extension)
{
	std::string out = path;
	if (!out.ends_with(extension))
		out += extension;
	std::string name;
	get_file_with_path(name, out);
	const std::string folder = out.substr(0, out.size() - name.size());
	if (!folder.empty() && folder != "./" && !dir_exists(folder))
		make_folder(folder);
	return out;
}
