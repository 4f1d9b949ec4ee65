// Writes the program's own file header at the start of a new output file.
#include <cctype>

#include "core/files/FILE_ops.h"
#include "core/files/FILE_paths.h"
#include "core/files/translate.h"
#include "core/files/ymap.h"
#include "core/types/alert.h"

bool ouf_open(std::ofstream* out, const std::string& caller_path, int type, int version, const std::string& notice,
	bool update)
{
	if (type != ymap_header_binary && type != ymap_header_text)
		MACIBM_alert("Bad ouf_open type!", caller_path, "", "", 5);

	std::string full = caller_path;
	set_path_to_full(full);
	// Lowers the last three bytes of the full path, so a name ending in .TXT is created as .txt.
	if (full.size() >= 4)
		for (size_t i = full.size() - 3; i < full.size(); ++i)
			full[i] = (char)std::tolower((unsigned char)full[i]);

	for (int attempt = 0; attempt < 2; ++attempt)
	{
		// Opening a stream that is already open fails, so it is closed first. close() can itself
		// set the fail bit, hence the second clear(); without it a good open could still be
		// reported as a failure.
		out->clear();
		if (out->is_open())
			out->close();
		out->clear();

		if (type == ymap_header_binary)
		{
			std::ios::openmode mode = std::ios::out | std::ios::binary;
			// Adding in keeps the existing contents: the five header bytes overwrite the start and
			// the rest stays. It also requires the file to exist, whereas out alone creates or
			// empties it.
			if (update)
				mode |= std::ios::in;
			out->open(full, mode);
			if (out->is_open())
			{
				out->put('i');
				int32_t v = version;
				out->write((const char*)&v, 4);
			}
		}
		else
		{
			out->open(full, std::ios::out | std::ios::binary | std::ios::trunc);
			if (out->is_open())
			{
				out->setf(std::ios::fixed, std::ios::floatfield);
				*out << "I\n" << version << " Version";
				if (notice != "no-copyright-string")
					*out << notice;
				*out << "\n";
			}
		}
		// A failed open sets the fail bit, so this one test covers it. On success the stream stays
		// open, placed just after the header for the caller to continue.
		if (out->good())
			return true;

		if (attempt == 0)
		{
			std::string folder;
			get_path_with_path(folder, caller_path);
			if (!folder.empty())
				make_folder(folder);	// one level only; an existing folder is fine
		}
	}

	ouf_alert_not_saved(full);
	return false;
}

void ouf_alert_not_saved(const std::string& path)
{
	MACIBM_alert(UTL_translate_string("The file could not be saved. Check that the directory still exists and is not "
									  "flagged read-only."),
		path, UTL_translate_string("The file may be flagged as read-only."),
		UTL_translate_string("Change the permission on the file so it's not read-only, or create the folder listed in "
							 "the file path."),
		1);
}
