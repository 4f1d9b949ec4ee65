/*
 * Finds an installation disc among the mounted devices and loads its manifest. The version file at
 * the disc's root marks the disc and names the folder of the build; the zipped manifest in that
 * folder is unpacked to a local folder and passed to UTL_read_directory. The disc path and build
 * folder are kept in the caller's sim_info_struct, so a later call with both set reads nothing.
 */
#include "core/installer/dvd_scan.h"

#include <cstdio>
#include <mntent.h>

#include "core/installer/ins_paths.h"
#include "core/files/FILE_compress.h"
#include "core/files/UTL_lang.h"
#include "core/files/translate.h"
#include "core/files/ymap.h"
#include "core/types/alert.h"

dvd_search_places dvd_places;

namespace {

constexpr const char* k_version_file = "dvd_version.txt";
constexpr const char* k_support_url = "https://www.skyvane.example/support";

// The file whose presence marks a disc; set before each search.
std::string s_marker_name;

// The folder the disc's manifest is unpacked into; never the shared one, where another user's
// file could stand in for it.
err_code_t unpack_folder(std::string& out)
{
	if (dvd_places.unpack_folder.empty())
		return ins_temp_folder(out);
	out = dvd_places.unpack_folder;
	return err_code_ok;
}

} // namespace

// The marker name is appended directly, so the folder must end in a slash and s_marker_name must
// be set first.
int dvd_has_file(const std::string& folder)
{
	ymap_class m(folder + s_marker_name, 0, 0);
	return m.exists() && m.begin != m.end ? 1 : 0;
}

std::string UTL_locate_dvd(const std::function<int(const std::string&)>& is_disc)
{
	if (FILE* table = setmntent(dvd_places.mount_table.c_str(), "r"))
	{
		std::string found;
		while (const mntent* e = getmntent(table))
		{
			// Skips entries without a device node, such as proc or tmpfs; "/dev/sr0" passes. A
			// name shorter than five characters is compared whole.
			if (std::string_view(e->mnt_fsname).substr(0, 5) != "/dev/")
				continue;
			// getmntent reuses its buffer on the next call, so the path is copied; the slash lets
			// file names be appended.
			const std::string folder = std::string(e->mnt_dir) + "/";
			if (is_disc(folder))
			{
				// Leaving the loop instead of returning lets endmntent close the table.
				found = folder;
				break;
			}
		}
		endmntent(table);
		if (!found.empty())
			return found;
	}
	else
	{
		// Comes first because the calls below could change errno.
		std::perror("fopen");
		const std::string& mtab = dvd_places.mount_table;
		MACIBM_alert(UTL_string_sub(UTL_translate_string("I could not open %1:mount table%!"), mtab),
			UTL_string_sub(UTL_translate_string("I cannot scan for CDs without knowing about %1:mount table%! I will "
											   "try some predefined places, but I will not guarantee that I can find "
											   "your DVD!"),
				mtab),
			UTL_string_sub(UTL_translate_string("Make sure I can read %1:mount table% next time!"), mtab),
			UTL_string_sub(
				UTL_translate_string("If you have further questions, please contact Skyvane technical support at %1:url%."),
				k_support_url),
			1);
	}

	for (const std::string& folder : dvd_places.mount_folders)
		if (is_disc(folder))
			return folder;
	return std::string();
}

int UTL_read_dvd_directory(sim_info_struct& info)
{
	if (info.dvd_path.empty())
	{
		s_marker_name = k_version_file;
		info.dvd_path = UTL_locate_dvd(dvd_has_file);
		if (info.dvd_path.empty())
			return dvd_not_found;
	}
	if (!info.base_path.empty())
		return dvd_nothing_read;

	const std::string version_path = info.dvd_path + k_version_file;
	{
		ymap_class m(version_path, 0, 0);
		static const int versions[] = {1000, 1100, 1200, 0};
		// Both a missing file and a 0 from check_file end in dvd_bad_version_file.
		const int version = m.exists() ? m.check_file(ymap_header_text, versions, "DVD", nullptr) : 0;
		if (version == 0)
			return dvd_bad_version_file;
		// 1000 and 1100 are listed above just so that an old disc gets its own result instead of a
		// bad version file.
		if (version != 1200)
			return dvd_old_format;

		while (true)
		{
			m.skip_white();
			if (!m.in_file())
				break;
			if (m.TXT_str_scan_match("VERSION", 1, 0))
				m.TXT_str_scan_eoln(&info.base_path);
			else
			{
				std::string line;
				m.TXT_str_scan_eoln(&line);
				info.dvd_lines.push_back(std::move(line));
			}
		}
	}
	UTL_limit_lang(version_path);
	if (info.base_path.empty())
		return dvd_nothing_read;

	// As found by UTL_locate_dvd, dvd_path ends in a slash: "/mnt/cdrom/" and "build1" give
	// "/mnt/cdrom/build1/directory.txt.zip".
	const std::string archive = info.dvd_path + info.base_path + "/directory.txt.zip";
	std::string folder;
	err_code_t unpacked = unpack_folder(folder);
	if (unpacked.ok())
		unpacked = zip_to_file(archive, folder, nullptr, 0);
	if (!unpacked.ok())
		MACIBM_alert(UTL_string_sub(UTL_translate_string("Error during DVD scan: The installer cannot extract a file. "
														 "Please report this to Skyvane technical support at %1:url% "
														 "with the information below."),
						 k_support_url),
			UTL_string_sub(UTL_translate_string("Error: %1:message%.", 0, std::string()), error_str(unpacked)),
			UTL_string_sub(UTL_translate_string("Compressed File: %1:file%.", 0, std::string()), archive),
			UTL_string_sub(UTL_translate_string("Destination Path: %1:file%.", 0, std::string()),
				folder.empty() ? unpacked.detail : folder),
			4);
	if (folder.empty())
		return directory_unreadable;
	return UTL_read_directory(folder + "directory.txt", info, ins_src_dvd);
}
