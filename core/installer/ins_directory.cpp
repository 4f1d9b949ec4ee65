// The manifest "directory.txt": a text header, then DIR, DISK and FILE lines.
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "core/files/ymap.h"
#include "core/installer/ins_read_errors.h"
#include "core/installer/ins_text_scan.h"
#include "core/installer/sim_info.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/alert.h"
#include "core/types/log.h"

namespace {

constexpr const char* k_support_url = "https://www.skyvane.example/support";
// Sizes are narrowed to single precision and multiplied by 1024 there.
constexpr double k_max_size_kb = FLT_MAX / 1024.0;
constexpr int k_tile_cols = 36;
constexpr int k_tile_rows = 18;

bool size_ok(double kb) { return std::isfinite(kb) && std::fabs(kb) <= k_max_size_kb; }

bool tile_ok(int col, int row) { return col >= 0 && col < k_tile_cols && row >= 0 && row < k_tile_rows; }

// Space taken on disk: whole 4096-byte blocks, in kilobytes.
double disk_kb(double kb)
{
	const float bytes = std::ceil((float)kb * 1024.0f);
	const float blocks = std::ceil(bytes / 4096.0f);
	return (double)blocks * 4.0;
}

enum class line_result
{
	taken,
	skipped,
	bad_path,
};

// One FILE line after its keyword: a new version, appended to the last file when the path repeats.
// Numbers are read as far as they go; only sizes and scenery tiles that the size arithmetic and
// the 36 x 18 tile grid cannot hold drop the line.
line_result read_file_line(ymap_class& m, ins_skip_log& skipped, const std::string& prefix, int disc,
	sim_info_struct& info, std::string& bad_path)
{
	const int flags = m.TXT_int_scan();
	const int build = m.TXT_int_scan();
	const int c0 = m.TXT_int_scan();
	const int r0 = m.TXT_int_scan();
	const int c1 = m.TXT_int_scan();
	const int r1 = m.TXT_int_scan();
	const double download = m.TXT_dob_scan();
	const double disk = m.TXT_dob_scan();
	const char* why = nullptr;
	if (!size_ok(download) || !size_ok(disk))
		why = "a size is out of range";
	else if (((flags >> 3) & 1) && !(tile_ok(c0, r0) && tile_ok(c1, r1)))
		why = "the tile range lies outside the grid";
	if (why)
	{
		skipped.line(m, why);
		ins_skip_line(m);
		return line_result::skipped;
	}

	file_version_struct v;
	v.os = flags & 3;
	v.scenery_kind = flags & 0x30;
	v.packaging = flags & 0xC0;
	v.is_scenery = (flags >> 3) & 1;
	v.build = build;
	v.tile_min_col = c0;
	v.tile_min_row = r0;
	v.tile_max_col = c1;
	v.tile_max_row = r1;
	v.download_size = (double)(float)download;
	v.disk_size = disk_kb(disk);
	m.TXT_str_scan_space(&v.sig_want);
	std::string rel;
	m.TXT_str_scan_eoln(&rel);
	v.path = prefix + rel;
	v.disc = disc;

	if (!v.path.empty() && v.path.back() == '/')
		MACIBM_alert("While reading the directory text file, Skyvane found a path that has no file.",
			"This cannot be used in the installer.",
			std::string("Please report this to Skyvane customer support at ") + k_support_url +
				" and include the path shown below.",
			v.path, 4);
	if (!UTL_manifest_path_ok(v.path))
	{
		bad_path = v.path;
		return line_result::bad_path;
	}

	if (build > info.newest_build)
		info.newest_build = build;
	if (info.file_list.empty() || info.file_list.back().versions.back().path != v.path)
		info.file_list.emplace_back();
	info.file_list.back().versions.push_back(std::move(v));
	return line_result::taken;
}

// A path that would leave the installation folder fails the read instead of being installed.
void log_bad_path(const std::string& path)
{
	skyvane_log_write(LOG_ERROR, "INS", "%s",
		"While reading the directory text file, Skyvane found a path that leaves the installation folder or is not a plain relative path.");
	skyvane_log_write(LOG_ERROR, "INS", "This cannot be used in the installer.");
	skyvane_log_write(LOG_ERROR, "INS",
		"Please report this to Skyvane customer support at %s and include the path shown below.", k_support_url);
	skyvane_log_write(LOG_ERROR, "INS", "%s", path.c_str());
}

// Base-10 value of an option; 0 when it is not a number.
int option_int(const std::string& text)
{
	const long v = std::strtol(text.c_str(), nullptr, 10);
	if (v > INT_MAX)
		return INT_MAX;
	if (v < INT_MIN)
		return INT_MIN;
	return (int)v;
}

} // namespace

bool UTL_manifest_path_ok(const std::string& path)
{
	if (path.empty() || path.front() == '/')
		return false;
	size_t start = 0;
	while (true)
	{
		const size_t slash = path.find('/', start);
		const std::string_view part =
			std::string_view(path).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
		if (part.empty() || part == "." || part == "..")
			return false;
		for (char c : part)
			if (c == '\\' || c == '\0')
				return false;
		if (slash == std::string::npos)
			return true;
		start = slash + 1;
	}
}

int UTL_read_directory(const std::string& path, sim_info_struct& info, ins_data_src source, err_code_t* why)
{
	info.version = 0;
	info.file_list.clear();
	info.source = source;
	info.newest_build = 0;
	info.selected_build = -1;
	if (why)
		*why = err_code_ok;

	ymap_class m(path, 0, 0);
	if (!m.exists() || m.begin == m.end)
	{
		if (why)
			*why = UTL_directory_error(directory_unreadable, path);
		return directory_unreadable;
	}
	static const int versions[] = {1100, 0};
	info.version = m.check_file(ymap_header_text, versions, "INSTALLER", nullptr);
	if (info.version == 0)
		return directory_too_new;

	ins_skip_log skipped("Manifest", path);
	std::string prefix;
	int disc = source == ins_src_dvd ? 0 : -1;
	while (true)
	{
		m.skip_white();
		if (!m.in_file())
			break;
		if (m.TXT_str_scan_match("DIR", 0, 0))
			m.TXT_str_scan_eoln(&prefix);
		else if (m.TXT_str_scan_match("DISK", 0, 0))
		{
			if (source == ins_src_dvd)
				disc = m.TXT_int_scan();
			ins_skip_line(m);
		}
		else if (m.TXT_str_scan_match("FILE", 0, 0))
		{
			std::string bad;
			if (read_file_line(m, skipped, prefix, disc, info, bad) == line_result::bad_path)
			{
				// Installing it would write outside the installation folder: the read fails with an
				// error the step shows, and no path of this manifest is kept.
				log_bad_path(bad);
				info.file_list.clear();
				info.version = 0;
				info.newest_build = 0;
				if (why)
					*why = UTL_directory_error(directory_bad_path, bad);
				return directory_bad_path;
			}
		}
		else
			ins_skip_line(m);
	}

	info.selected_build = info.newest_build;
	if (cmdline.has_option("--install_numeric"))
	{
		info.selected_build = option_int(cmdline.get_option("--install_numeric"));
		skyvane_log_write(LOG_DEBUG, "INS", "Build number selected to %d by command line.\n", info.selected_build);
	}
	return directory_read_ok;
}
