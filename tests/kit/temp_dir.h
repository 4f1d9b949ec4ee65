#pragma once
// A temporary folder that is removed with everything in it when the object dies.
#include <string>

namespace skv_test {

class temp_dir
{
public:
	temp_dir();
	~temp_dir();
	temp_dir(const temp_dir&) = delete;
	temp_dir& operator=(const temp_dir&) = delete;

	// Full path, no trailing slash.
	const std::string& path() const { return m_path; }
	std::string operator/(const std::string& name) const { return m_path + "/" + name; }

	// Writes a file (creating parent folders); reads one back whole ("" when missing).
	void write(const std::string& relative, const std::string& bytes) const;
	std::string read(const std::string& relative) const;

private:
	std::string m_path;
};

} // namespace skv_test
