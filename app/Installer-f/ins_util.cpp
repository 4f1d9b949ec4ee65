/*
 * Gathers the installer's checks on folders, discs, disk space and download size, along with the
 * texts and questions built from them. The disc functions keep the globals sim_info and
 * current_disk in step with the disc found, and hand the wanted file to the search callback
 * through key_file. The size functions work on the totals in stg, which recalc_disk_sizes
 * refreshes when they are out of date. Sizes are counted in kilobytes of 1000 bytes, so byte
 * counts are divided by 1000 before they are compared with stg.
 */
#include "app/Installer-f/ins_util.h"

#include <cfloat>
#include <cmath>

#include "app/Installer-f/ins_choose.h"
#include "app/Installer-f/ins_globals.h"
#include "app/Installer-f/ins_prompts.h"
#include "app/Installer-f/ins_scenery.h"
#include "app/Installer-f/ins_text.h"
#include "core/files/FILE_listing.h"
#include "core/files/FILE_ops.h"
#include "core/files/translate.h"
#include "core/files/ymap.h"
#include "core/installer/dvd_scan.h"
#include "core/installer/install_driver.h"
#include "core/types/hl_string.h"
#include "core/types/log.h"
#include "core/ui/mnw.h"
#include "core/ui/ytim.h"

namespace {

// The file a disc must hold to pass dvd_has_key_file.
std::string key_file;

// Result of the last UTIL_scan_dvd; -1 before the first.
int s_last_scan = -1;

// Downloads this large (kilobytes) are questioned: 30 GiB.
constexpr double k_huge_download_kb = 31457280.0;

// Searching backwards from position 0 can match only at the start, so the rest of the string is
// not scanned.
bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Seconds to download the selection at the measured content-delivery rate; infinite while the
// rate is unmeasured, and kept within float so that the narrowing is defined.
float download_seconds()
{
	// The total is in kilobytes and the rate in bytes per second, hence the factor 1000: 2,000,000
	// KB at 10,000,000 bytes per second takes 200 seconds.
	const double s = stg.download_total * 1000.0 / (double)s_cdn_rate_bytes_sec;
	return s > (double)FLT_MAX ? INFINITY : (float)s;
}

} // namespace

// The folder passes when it has subfolders for all four names. Files with such names do not count,
// a name may carry extra text around the word, and an empty listing gives false.
bool path_is_to_a_sim()
{
	std::vector<std::string> names;
	std::vector<file_type_t> kinds;
	opensave_getitems(dest_dir_path, file_type_visible, names, kinds);
	bool airfoils = false, instructions = false, output = false, resources = false;
	for (size_t i = 0; i < names.size(); ++i)
	{
		if (kinds[i] != file_type_folder)
			continue;
		const std::string& n = names[i];
		airfoils |= n.find("Airfoils") != std::string::npos;
		instructions |= n.find("Instructions") != std::string::npos;
		output |= n.find("Output") != std::string::npos;
		resources |= n.find("Resources") != std::string::npos;
	}
	return airfoils && instructions && output && resources;
}

int dvd_has_key_file(const std::string& mount)
{
	// The mount and the file name are joined without a separator, so one of them has to supply it.
	// An empty file does not count as found.
	ymap_class m(mount + key_file, 0, 0);
	return m.exists() && m.begin != m.end ? 1 : 0;
}

std::string UTIL_locate_dvd_by_root_file(const std::string& root_file)
{
	// The search callback receives nothing but the mount, so the file name must be in place before
	// UTL_locate_dvd runs.
	key_file = root_file;
	return UTL_locate_dvd(dvd_has_key_file);
}

void UTIL_scan_dvd_when_needed()
{
	// A disc change throws the old data away and scans at once. Without a change, the scan is
	// repeated on each call while no source is known, and stops once there is one.
	if (mnw.disc_changed)
	{
		mnw.disc_changed = 0;
		sim_info.clear();
		UTIL_scan_dvd();
	}
	else if (sim_info.source == ins_src_none)
		UTIL_scan_dvd();
}

void UTIL_scan_dvd()
{
	// UTL_read_dvd_directory overwrites sim_info in place, so the old values are copied first.
	// They are needed because the scan can run again and again, and the log should get a line only
	// when something changed.
	const ins_data_src source = sim_info.source;
	const std::string folder = sim_info.dvd_path;
	const std::string text = sim_info.base_path;
	const int version = sim_info.version;

	const int r = UTL_read_dvd_directory(sim_info);
	const bool source_changed = sim_info.source != source;
	const bool folder_changed = sim_info.dvd_path != folder;
	const bool version_changed = sim_info.version != version;
	switch (r)
	{
	case directory_read_ok:
		// A good read starts again at the first disc and rebuilds the directory even if the same
		// disc was found.
		current_disk = 0;
		init_directory();
		if (source_changed || folder_changed || sim_info.base_path != text || version_changed)
			skyvane_log_write(LOG_INFO, "DVD", "Found Skyvane DVD at path %s: %s, version %d", sim_info.dvd_path.c_str(),
				sim_info.base_path.c_str(), sim_info.version);
		break;
	case directory_too_new:
	case dvd_old_format:
	case dvd_bad_version_file:
		if (source_changed || folder_changed || version_changed)
			skyvane_log_write(LOG_INFO, "DVD", "Found a non-Skyvane DVD at path %s", sim_info.dvd_path.c_str());
		break;
	case dvd_not_found:
		// A failed search leaves the data source as it was, so the change is judged against
		// the previous scan: the line appears once when the disc goes away.
		if (source_changed || s_last_scan != dvd_not_found)
			skyvane_log_write(LOG_INFO, "DVD", "No Skyvane DVD found");
		break;
	default:
		break;
	}
	// This is stored after the switch because the dvd_not_found case still needs the previous
	// result.
	s_last_scan = r;
}

// After this, the next failed search writes its log line again, as if no scan had been made.
void UTIL_scan_dvd_reset() { s_last_scan = -1; }

bool UTIL_verify_disk()
{
	// The negative case is tested first, because the cast to size_t would turn it into a huge
	// index.
	if (want_file_disk < 0 || (size_t)want_file_disk >= sim_info.file_list.size())
		return false;
	const file_version_struct& v = sim_info.nth_file_selected(want_file_disk);
	// A file with disc -1 is accepted without any search, and current_disk takes the same -1.
	if (v.disc == -1)
	{
		current_disk = -1;
		return true;
	}
	// The wanted file itself serves as the mark of the right disc: the disc is accepted if it
	// holds that file.
	key_file = sim_info.base_path + "/" + suffix_for_file(v.path, want_file_disk);
	const std::string found = UTL_locate_dvd(dvd_has_key_file);
	// Without a disc the path below would be relative to the program's folder.
	if (found.empty() || !file_exists(found + key_file))
		return false;
	// Both globals change only after the checks have passed, so a wrong or missing disc leaves
	// them alone. The path is stored too because the disc may turn up at another mount.
	current_disk = v.disc;
	sim_info.dvd_path = found;
	return true;
}

bool UTIL_has_enough_disk_space()
{
	if (ytim.act_flag_1)
		recalc_disk_sizes();
	unsigned long long total = 0, available = 0;
	// When the free space cannot be read, the answer is yes, so a failed query does not hold up
	// the installation.
	if (!get_free_space(dest_dir_path, &total, &available).ok())
		return true;
	return (double)(available / 1000) > stg.disk_total;
}

namespace {

enum size_unit
{
	unit_gb,
	unit_mb,
	unit_kb
};

// The number in the loaded language's unit and decimal mark: gigabytes with one decimal, the
// smaller units whole.
std::string format_size(double value, size_unit unit)
{
	// The number is printed with a point, which is then exchanged for the language's mark: 12.34
	// becomes "12.3", and "12,3" where that mark is a comma. Whole numbers have no point and stay
	// as they are.
	std::string number = stl_printf(unit == unit_gb ? "%.1f" : "%.0f", value);
	const size_t point = number.find('.');
	if (point != std::string::npos)
		number.replace(point, 1, UTL_translate_string(".", 0, "decimal mark"));
	switch (unit)
	{
	case unit_gb:
		return UTL_string_sub(UTL_translate_string("%1:size% GB"), number);
	case unit_mb:
		return UTL_string_sub(UTL_translate_string("%1:size% MB"), number);
	default:
		return UTL_string_sub(UTL_translate_string("%1:size% KB"), number);
	}
}

} // namespace

std::string UTIL_format_volume_bytes(unsigned long long bytes)
{
	// The integer division drops the odd bytes before the unit is chosen. 1,000,001,000 bytes read
	// "1.0 GB" and one byte less "1000 MB"; 1,000,999 bytes read "1 MB" and one byte less "1000
	// KB".
	const double kb = (double)(bytes / 1000);
	if (bytes >= 1000001000ull)
		return format_size(kb / 1000000.0, unit_gb);
	if (bytes >= 1000999ull)
		return format_size(kb / 1000.0, unit_mb);
	return format_size(kb, unit_kb);
}

std::string UTIL_format_kilobytes(double kb)
{
	// The limits themselves belong to the smaller unit: 1,000,000 KB read "1000 MB", while
	// 1,500,000 KB read "1.5 GB".
	if (kb > 1000000.0)
		return format_size(kb / 1000000.0, unit_gb);
	if (kb > 1000.0)
		return format_size(kb / 1000.0, unit_mb);
	return format_size(kb, unit_kb);
}

std::string UTIL_disk_space(const std::string& folder, const std::string& enough_text,
	const std::string& too_little_text)
{
	// This runs every frame for the disk-space line, so the totals are worked out again only when
	// flagged or still zero.
	if (ytim.act_flag_1 || stg.disk_total == 0.0)
		recalc_disk_sizes();
	unsigned long long total = 0, available = 0;
	if (!get_free_space(folder, &total, &available).ok())
		return std::string();

	const std::string total_s = UTIL_format_volume_bytes(total);
	const std::string free_s = UTIL_format_volume_bytes(available);
	const std::string needed_s = UTIL_format_kilobytes(stg.disk_total);
	const std::string status = stg.disk_total > (double)(available / 1000) ? too_little_text : enough_text;
	// The download line appears only once a rate has been measured. The placeholders are numbered
	// by argument, so the status is the sixth in this text but the fourth in the shorter one.
	if (s_cdn_rate_bytes_sec > 0.0f)
		return UTL_string_sub(UTL_translate_string("Disk size: %1:total disk space%\nFree disk space: %2:free disk space%\n"
												   "Disk space needed to install: %3:required disk space%\n"
												   "Download size: %4:download size% (%5:download time%)\n\n"
												   "%6:status message%"),
			total_s, free_s, needed_s, UTIL_format_kilobytes(stg.download_total),
			get_time_str_one_unit(download_seconds()), status);
	return UTL_string_sub(UTL_translate_string("Disk size: %1:total disk space%\nFree disk space: %2:free disk space%\n"
											   "Disk space needed to install: %3:required disk space%\n\n"
											   "%4:status message%"),
		total_s, free_s, needed_s, status);
}

std::string UTIL_cancel_install_text(const err_details_t& error, const std::string& general_error,
	const std::string& options)
{
	// The "Path:" line makes sense only for a file, so it is left out when the subject is empty or
	// a web address. Both prefixes are needed, since "https:" does not begin with "http:".
	if (error.subject.empty() || starts_with(error.subject, "http:") || starts_with(error.subject, "https:"))
		return UTL_string_sub("%1:general error%\n\n%2:specific error%.\n\n%3:options%", general_error, error.message,
			options);
	return UTL_string_sub(UTL_translate_string("%1:general error%\n\nPath: %2:path%\n\nThe technical problem was: "
											   "%3:specific error%.\n\n%4:options%"),
		general_error, error.subject, error.message, options);
}

bool UTIL_cancel_install(const std::string& general_error, const std::string& options, const std::string& cancel_label,
	const std::string& cancel_text, const std::string& continue_label, const std::string& continue_text)
{
	const std::string text = UTIL_cancel_install_text(install_files_get_error(false), general_error, options);
	return abort_alert(UTL_translate_string("CANCEL INSTALLATION IN PROGRESS?"), text, cancel_label, cancel_text,
		continue_label, continue_text);
}

bool UTIL_question_huge_dls()
{
	// Only downloads from the content-delivery network are questioned; other sources and smaller
	// selections go on without an alert.
	if (sim_info.source != ins_src_cdn || stg.download_total < k_huge_download_kb)
		return true;
	// The rate is 0 until the manifest download measured it: the time then reads as the
	// largest count of hours, and the question is still asked.
	const std::string time = get_time_str_one_unit(download_seconds());
	// The limit looks at the download size, but the text speaks of space on the drive, so the
	// installed size is shown.
	const std::string size = UTIL_format_kilobytes(stg.disk_total);
	const std::string text =
		UTL_translate_string("You have selected a very large amount of scenery to install.") + "\n\n" +
		UTL_string_sub(UTL_translate_string("This will take approximately %1:time% to complete, and it will consume "
											"%2:disk space% on your hard drive."),
			time, size);
	const bool change = abort_alert(UTL_translate_string("LONG INSTALLATION TIME EXPECTED"), text,
		UTL_translate_string("Change Scenery"), UTL_translate_string("To select less scenery for a faster installation."),
		UTL_translate_string("Continue Install"),
		UTL_translate_string("To keep your current scenery selection (and corresponding long installation time)."));
	// The alert's first choice is "Change Scenery", so its answer is turned round: true means go
	// on with the installation.
	return !change;
}
