/*
 * Keeps install folders in a text file that is read afresh by each lookup, so nothing is cached
 * between calls. The entry points without a registry argument honour the command-line switch, find
 * the file and pass on the platform's letter-case rule; the _in functions then do the work. Both
 * read through split_lines, so registering compares a folder with the same lines that locating
 * works from. Registering only appends, so entries for deleted folders stay in the file and are
 * filtered out when locating.
 */
#include "core/installer/install_registry.h"

#include <cstdio>
#include <map>

#include "core/files/FILE_ops.h"
#include "core/files/case_map.h"
#include "core/files/FILE_paths.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/log.h"
#include "core/types/sysinfo.h"

namespace {

constexpr const char* k_registry_name = "sky-vane_install_12.txt";
// Lines are taken in pieces of at most this many bytes.
constexpr size_t k_line_piece = 2047;

std::string registry_path()
{
	std::string prefs;
	get_OS_abs_path(os_dir_prefs, prefs);
	// Empty means the preferences folder is unknown, and both callers test for it. The name is
	// joined without a separator, so the folder has to end in one.
	return prefs.empty() ? prefs : prefs + k_registry_name;
}

// The registry's lines: a piece ends after a line feed or after 2047 bytes, and its
// text ends at its first CR, LF or NUL.
std::vector<std::string> split_lines(const std::vector<unsigned char>& bytes)
{
	std::vector<std::string> lines;
	size_t pos = 0;
	while (pos < bytes.size())
	{
		// A 3000-byte line without a line feed gives two entries, of 2047 and 953 bytes; "a\r\nb"
		// gives "a" and "b".
		size_t stop = pos;
		while (stop < bytes.size() && stop - pos < k_line_piece)
			if (bytes[stop++] == '\n')
				break;
		size_t text_end = pos;
		while (text_end < stop && bytes[text_end] != '\r' && bytes[text_end] != '\n' && bytes[text_end] != 0)
			++text_end;
		lines.emplace_back((const char*)bytes.data() + pos, text_end - pos);
		pos = stop;
	}
	return lines;
}

// Only used where file names ignore case.
std::string lower(const std::string& s) { return to_lowercase(s); }

void write_failed(const std::string& registry)
{
	xer_locked() << "WARNING: The installer could not write to the file " << registry
				 << " to register this copy of Skyvane for the Skyvane updater.\n";
}

} // namespace

void UTL_register_skyvane_in(const std::string& registry, const std::string& folder, bool case_sensitive)
{
	std::vector<unsigned char> bytes;
	// A failed read counts as an empty registry; opening for append below then creates a missing
	// file.
	if (!FILE_disk_to_buffer_uncached(registry, bytes, nullptr, nullptr).ok())
		bytes.clear();

	for (const std::string& line : split_lines(bytes))
	{
		if (line == folder)
			return;
		// Only an exact match ends the search. Another capitalization is logged and the folder is
		// still appended; locating merges the two.
		if (!case_sensitive && lower(line) == lower(folder))
			skyvane_log_write(LOG_DEBUG, "INS",
				"Requested registration of Skyvane path with different capitalization (new: %s, old: %s)",
				folder.c_str(), line.c_str());
	}

	// Appended, never rewritten: another installer may append its own folder meanwhile.
	FILE* f = std::fopen(registry.c_str(), "a");
	if (!f)
	{
		write_failed(registry);
		return;
	}
	// A last line without its line end would otherwise run into the new entry and spoil both.
	std::string text = !bytes.empty() && bytes.back() != '\n' ? "\n" : "";
	text += folder;
	text += '\n';
	const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
	// fclose comes first in the test so that the file is closed even after a short write. It also
	// flushes, so a full disk may show up only here.
	if (std::fclose(f) != 0 || !written)
		write_failed(registry);
}

void UTL_locate_all_sky_vanes_in(const std::string& registry, std::vector<std::string>& out, bool case_sensitive)
{
	out.clear();
	std::vector<unsigned char> bytes;
	if (!FILE_disk_to_buffer_uncached(registry, bytes, nullptr, nullptr).ok())
		return;

	std::map<std::string, std::string> by_key;
	for (const std::string& line : split_lines(bytes))
	{
		if (line.empty() || !dir_exists(line))
			continue;
		const std::string key = case_sensitive ? line : lower(line);
		auto [it, added] = by_key.emplace(key, line);
		// The spelling that sorts first by bytes wins, whatever the file order: "/Apps" replaces
		// "/apps". Exact repeats fail the comparison and are dropped silently.
		if (!added && line < it->second)
		{
			skyvane_log_write(LOG_WARN, "INS", "Found duplicated paths in the installer registry: %s, %s",
				line.c_str(), it->second.c_str());
			it->second = line;
		}
	}
	for (auto& [key, folder] : by_key)
		out.push_back(std::move(folder));
}

void UTL_register_skyvane(const std::string& folder)
{
	if (cmdline.has_option("--no_known_installs"))
		return;
	const std::string registry = registry_path();
	if (registry.empty())
	{
		xer_locked() << "WARNING: The installer was unable to register this copy of Skyvane; the Skyvane updater "
						"may not be able to find and update Skyvane! (The installer could not locate the user's "
						"preferences folder.)\n";
		return;
	}
	UTL_register_skyvane_in(registry, folder, system_info->case_sensitive);
}

void UTL_locate_all_sky_vanes(std::vector<std::string>& out)
{
	out.clear();
	if (cmdline.has_option("--no_known_installs"))
		return;
	const std::string registry = registry_path();
	if (!registry.empty())
		UTL_locate_all_sky_vanes_in(registry, out, system_info->case_sensitive);
}
