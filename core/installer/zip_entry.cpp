/*
 * Reduces an archive to one file: the name is checked first, then mem_to_file asks the lambda
 * which entries to write, and a flag set there records whether a match turned up.
 */
#include "core/installer/zip_entry.h"

#include "core/files/FILE_compress.h"
#include "core/types/log.h"

err_code_t zip_unpack_one_entry(const void* data, size_t size, const std::string& folder, const std::string& expected_name,
	std::string* entry_out)
{
	const err_code_t cannot_open(err_domain_own, 20001);
	if (expected_name.empty() || expected_name.find('/') != std::string::npos || expected_name == "." ||
		expected_name == "..")
		return cannot_open;

	bool found = false;
	err_code_t e = mem_to_file(data, (unsigned long)size, folder, false, [&](zip_entry_type type, const char* name) {
		// Exact, case-sensitive match; every other entry is skipped unwritten.
		bool want = type == zip_entry_file && expected_name == name;
		found |= want;
		return want;
	});
	if (e.code != err_code_ok.code)
		return e;
	// Skipping every entry need not be an error to mem_to_file, so the flag decides; entry_out
	// stays untouched on failure.
	if (!found)
	{
		skyvane_log_write(LOG_ERROR, "ZIP", "The zip archive holds no %s", expected_name.c_str());
		return cannot_open;
	}
	if (entry_out)
		*entry_out = expected_name;
	return e;
}
