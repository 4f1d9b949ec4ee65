#pragma once
// Makes the run's temporary folder for the scope, never in the system's "/tmp/": a folder asked
// for there is made in a stand-in folder of the test's instead or, without one, fails with EACCES.
// Every pattern asked for is kept; the first `fail_first` tries fail wherever they are, and
// `after_made` sees each folder made (to spoil it, say).
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/files/FILE_paths.h"

namespace skv_test {

class temp_folder_maker
{
public:
	explicit temp_folder_maker(std::string stand_in = {}) : m_stand_in(std::move(stand_in))
	{
		s_current = this;
		FILE_set_temp_folder_maker(&make);
	}
	~temp_folder_maker()
	{
		FILE_set_temp_folder_maker(nullptr);
		s_current = nullptr;
	}
	temp_folder_maker(const temp_folder_maker&) = delete;
	temp_folder_maker& operator=(const temp_folder_maker&) = delete;

	std::vector<std::string> asked;
	int fail_first = 0;
	std::function<void(const std::string& made)> after_made;

private:
	static bool make(std::string& pattern)
	{
		temp_folder_maker& self = *s_current;
		self.asked.push_back(pattern);
		if (self.fail_first > 0)
		{
			--self.fail_first;
			errno = EACCES;
			return false;
		}
		// Directly in "/tmp/" only: the test's own TMPDIR may well be a folder inside it.
		const std::string shared = "/tmp/";
		if (pattern.starts_with(shared) && pattern.find('/', shared.size()) == std::string::npos)
		{
			if (self.m_stand_in.empty())
			{
				errno = EACCES;
				return false;
			}
			pattern = self.m_stand_in + pattern.substr(shared.size());
		}
		if (!mkdtemp(pattern.data()))
			return false;
		if (self.after_made)
			self.after_made(pattern);
		return true;
	}

	std::string m_stand_in; // ends in '/'
	inline static temp_folder_maker* s_current = nullptr;
};

} // namespace skv_test
