#pragma once
// Last stage of the install pipeline: writes each checked file below the install folder as a
// regular file or a symbolic link, with its permission bits and modification time, and marks
// its manifest version as matching. Nothing is ever written, linked, chmod-ed or touched
// outside the install folder.
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/installer/ins_items.h"

class ins_hd_writer : public UTL_fifo_processor<ins_decoded_file*, ins_file_result*>
{
public:
	ins_hd_writer(ins_decoded_fifo* in, ins_result_fifo* out);
	~ins_hd_writer();

	float process(ins_decoded_file* const& item, ins_file_result*& result) override;

	// Temporary files that an interrupted write left in each folder written to, listed on the
	// first write there: a file's leftovers go before it is written.
	struct leftovers
	{
		std::unordered_map<std::string, std::vector<std::string>> by_folder;
		// Manifest paths that have the form of a leftover themselves, which are never removed;
		// gathered the first time a leftover is found.
		std::unordered_set<std::string> lookalikes;
		bool lookalikes_known = false;
	};

private:
	leftovers m_leftovers;
};

// Whether a link in `folder` with this target resolves inside `root` (both real paths,
// `folder` inside `root`), following the links already on disk that the target passes
// through. Absolute targets are refused.
bool ins_link_target_inside(const std::string& root, const std::string& folder, const std::string& target);
