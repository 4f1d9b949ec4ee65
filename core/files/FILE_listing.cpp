/*
 * Lists the entries of a folder that suit a requested file type, sorted by name without regard to
 * case, and can gather them from the whole tree below. opensave_getitems reads one directory and
 * asks opensave_takeit about each entry; get_all_files_of_type calls it again for each folder that
 * was listed, so a folder the filter turns down is never descended into. Names and kinds travel in
 * parallel vectors whose indexes must stay matched. Paths are built by plain joining, so a
 * non-empty folder must end in '/'.
 */
#include "core/files/FILE_listing.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <numeric>
#include <strings.h>
#include <sys/stat.h>

#include "core/files/FILE_paths.h"
#include "core/types/log.h"
#include "core/types/alert.h"

namespace {

struct ending
{
	const char* text;
	file_type_t kind;
};

// Each text must be exactly four characters, dot included, because it is compared with the last
// four characters of a name; a longer one would never match.
const ending k_endings4[] = {
	{".ACX", file_type_acx}, {".AFL", file_type_afl}, {".WPN", file_type_wpn}, {".OBJ", file_type_obj},
	{".WAV", file_type_wav}, {".CSL", file_type_csl}, {".SIT", file_type_sit}, {".REP", file_type_rep},
	{".TXT", file_type_txt}, {".FMS", file_type_fms}, {".FML", file_type_fml}, {".FLP", file_type_flp},
	{".FDR", file_type_fdr}, {".BMP", file_type_image}, {".PNG", file_type_image}, {".PSS", file_type_pss},
	{".IXN", file_type_ixn}, {".JOY", file_type_joy}, {".PRF", file_type_prf},
};

const ending k_endings5[] = {
	{".KEYS", file_type_keys},
	{".inst", file_type_inst},
	{".json", file_type_json},
};

bool iequals(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

bool istarts_with(const std::string& s, const char* prefix)
{
	const size_t n = std::char_traits<char>::length(prefix);
	return s.size() >= n && strncasecmp(s.c_str(), prefix, n) == 0;
}

// Lower-cases a byte taken as a signed char, as libc's table does for negative values.
int sort_key(char c)
{
	const int v = (signed char)c;
	// Bytes from 0x80 up stay negative, so 0xE9 becomes -23 and sorts before all ASCII characters.
	return v >= 0 ? std::tolower(v) : v;
}

bool name_less(const std::string& a, const std::string& b)
{
	const size_t n = std::min(a.size(), b.size());
	for (size_t i = 0; i < n; ++i)
	{
		const int x = sort_key(a[i]);
		const int y = sort_key(b[i]);
		if (x != y)
			return x < y;
	}
	return a.size() < b.size();
}

} // namespace

// Returns 0 to skip the entry, 1 to list it, 2 to make the caller drop the whole listing. On entry
// `kind` must say whether this is a folder; a known ending then refines it.
int opensave_takeit(const std::string& folder, const std::string& name, file_type_t type, file_type_t& kind)
{
	if (name.empty() || name == "." || name == "..")
		return 0;
	// Returning here leaves `kind` unrefined, and dot files are still accepted.
	if (type == file_type_all)
		return 1;
	if (name[0] == '.')
		return 0;
	if ((type >= 3 && type <= 14) || type == 25 || type == 26)
	{
		if (kind == file_type_folder && iequals(name, "world nav data"))
			return 2;
		// With an empty `folder`, library.txt does not hide the listing and is judged by its
		// ending like other files.
		if (kind != file_type_folder && iequals(name, "library.txt") && !folder.empty())
			return 2;
	}
	if (type == file_type_visible)
		return 1;

	if (name.size() >= 4 && name[name.size() - 4] == '.')
	{
		const std::string end4 = name.substr(name.size() - 4);
		for (const ending& e : k_endings4)
			if (iequals(end4, e.text))
			{
				kind = e.kind;
				break;
			}
	}
	else if (name.size() >= 5)
	{
		const std::string end5 = name.substr(name.size() - 5);
		for (const ending& e : k_endings5)
			if (iequals(end5, e.text))
			{
				kind = e.kind;
				break;
			}
	}

	if (kind != file_type_folder)
		return (kind == type || (type == file_type_inst && (kind == file_type_inst || kind == file_type_acx))) ? 1 : 0;

	// Unlike the names below, these prefixes are matched with exact case.
	if (name.compare(0, 14, "Planet Scenery") == 0 || name.compare(0, 14, "add-on scenery") == 0)
		return 0;
	if (iequals(name, "resources") || iequals(name, "plugins") || iequals(name, "liveries") || iequals(name, "cockpit"))
		return 0;
	if (type == 1 || type == 3 || type == 8 || (type >= 13 && type <= 20))
		return 1;
	// The prefix is tested on the path as the caller gave it: "Airfoils" passes with an empty
	// folder, but "x/airfoils" does not.
	const std::string joined = folder + name;
	if (type == file_type_afl && istarts_with(joined, "airfoils"))
		return 1;
	if (type == file_type_wpn && istarts_with(joined, "weapons"))
		return 1;
	return 0;
}

int opensave_getitems(const std::string& folder, file_type_t type, std::vector<std::string>& names,
	std::vector<file_type_t>& kinds)
{
	names.clear();
	kinds.clear();
	// These two types have no listing of their own.
	if (type == file_type_19 || type == file_type_20)
		return 0;

	std::string full = folder;
	set_path_to_full(full);
	if (full.size() >= 2 && full.back() != '/')
		MACIBM_alert("Working path does not appear to be a directory!", "This is not consistent with my labelling practices!",
			"I need to end all paths with the directory indicator!", folder, 5);

	DIR* d = opendir(full.c_str());
	if (!d)
		return 0;
	while (dirent* e = readdir(d))
	{
		const std::string name = e->d_name;
		if (name.find_first_of("\\:/") != std::string::npos)
		{
			skyvane_log_write(LOG_WARN, "SYS",
				"Found file or folder with a dirchar in filename: %s. I'm ignoring this file or folder and wont list it in the file listing",
				name.c_str());
			continue;
		}
		// stat follows links, so a link to a directory counts as a folder and a dangling link is
		// skipped.
		struct stat st;
		if (stat((full + name).c_str(), &st) != 0)
			continue;
		file_type_t kind = S_ISDIR(st.st_mode) ? file_type_folder : file_type_visible;
		const int take = opensave_takeit(folder, name, type, kind);
		if (take == 1)
		{
			names.push_back(name);
			kinds.push_back(kind);
		}
		else if (take == 2)
		{
			// Entries already collected go too, so the result does not depend on the order readdir
			// gives.
			names.clear();
			kinds.clear();
			break;
		}
	}
	closedir(d);

	// Sorting indexes instead of names lets one order be applied to both vectors.
	std::vector<size_t> order(names.size());
	std::iota(order.begin(), order.end(), 0);
	std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return name_less(names[a], names[b]); });
	std::vector<std::string> sorted_names;
	std::vector<file_type_t> sorted_kinds;
	sorted_names.reserve(order.size());
	sorted_kinds.reserve(order.size());
	for (size_t i : order)
	{
		sorted_names.push_back(std::move(names[i]));
		sorted_kinds.push_back(kinds[i]);
	}
	names.swap(sorted_names);
	kinds.swap(sorted_kinds);
	return (int)names.size();
}

void get_all_files_of_type(const std::string& folder, file_type_t type, std::vector<std::string>& paths,
	std::vector<file_type_t>& kinds)
{
	std::vector<std::string> names;
	std::vector<file_type_t> found;
	opensave_getitems(folder, type, names, found);
	for (size_t i = 0; i < names.size(); ++i)
	{
		paths.push_back(folder + names[i]);
		kinds.push_back(found[i]);
	}
	// Runs after the loop above, so a folder's own entries all precede those of its subfolders.
	// Results are appended, never cleared.
	for (size_t i = 0; i < names.size(); ++i)
		if (found[i] == file_type_folder)
			get_all_files_of_type(folder + names[i] + "/", type, paths, kinds);
}

void append_all_files_of_type_simple(const std::string& folder, file_type_t type, std::vector<std::string>& paths)
{
	std::vector<std::string> all;
	std::vector<file_type_t> kinds;
	get_all_files_of_type(folder, type, all, kinds);
	// Folders were needed only to steer the recursion and are dropped here.
	for (size_t i = 0; i < all.size(); ++i)
		if (kinds[i] != file_type_folder)
			paths.push_back(std::move(all[i]));
}

std::vector<std::string> get_files_of_type_simple(const std::string& folder, file_type_t type)
{
	std::vector<std::string> paths;
	append_all_files_of_type_simple(folder, type, paths);
	return paths;
}

void append_base_dir_to_strings(const std::string& base, std::vector<std::string>& names)
{
	for (std::string& n : names)
		n.insert(0, base);
}
