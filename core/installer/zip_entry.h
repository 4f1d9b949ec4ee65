#pragma once
// Unpacks one expected file from a zip held in memory. Only the entry whose name equals
// `expected_name` (a plain file name, no folders) is written, to folder + expected_name;
// every other entry is ignored, so no entry name can place a file anywhere else.
#include <cstddef>
#include <string>

#include "core/files/err_code.h"

// `entry_out` (may be null) receives the name written. A zip that cannot be read, or that
// lacks the entry, gives 20001; a short entry 20002; minizip failures their zip-domain code;
// the write's own failure its errno-domain code.
err_code_t zip_unpack_one_entry(const void* data, size_t size, const std::string& folder, const std::string& expected_name,
	std::string* entry_out);
