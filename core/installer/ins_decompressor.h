#pragma once
// Unpacks each package in memory into the files it carries and checks every file's MD5
// against the manifest. Runs on several threads; never touches the disk.
#include <cstdint>
#include <string>
#include <vector>

#include "core/installer/ins_items.h"

class ins_decompressor : public UTL_fifo_processor<ins_encoded_file*, ins_decoded_file*>
{
public:
	ins_decompressor(ins_encoded_fifo* in, ins_decoded_fifo* out);
	~ins_decompressor();

	float process(ins_encoded_file* const& item, ins_decoded_file*& out) override;

	// The size and MD5 of a package that could not be unpacked, for the log.
	static void log_raw_zip_err(const std::string& path, const std::vector<unsigned char>& data);
};

// Most bytes an entry for manifest file `index` may unpack to: its disk size (whole blocks)
// plus one block for rounding in the manifest's figure.
uint64_t ins_entry_size_cap(int index);
