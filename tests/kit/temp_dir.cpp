/*
 * Creates a uniquely named folder on construction, reads and writes files below it, and deletes
 * the whole tree on destruction.
 */
#include "kit/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace skv_test {

temp_dir::temp_dir()
{
	std::string tmpl = (std::filesystem::temp_directory_path() / "skv_test_XXXXXX").string();
	// mkdtemp replaces the six X characters in place, so it needs a writable buffer, and the path
	// is known only afterwards.
	if (!mkdtemp(tmpl.data()))
		throw std::runtime_error("mkdtemp failed");
	m_path = tmpl;
}

temp_dir::~temp_dir()
{
	// With an error code remove_all reports failures there instead of throwing out of the
	// destructor.
	std::error_code ec;
	std::filesystem::remove_all(m_path, ec);
}

void temp_dir::write(const std::string& relative, const std::string& bytes) const
{
	std::filesystem::path p = std::filesystem::path(m_path) / relative;
	std::filesystem::create_directories(p.parent_path());
	std::ofstream f(p, std::ios::binary | std::ios::trunc);
	f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
	if (!f)
		throw std::runtime_error("cannot write " + p.string());
}

std::string temp_dir::read(const std::string& relative) const
{
	std::ifstream f(std::filesystem::path(m_path) / relative, std::ios::binary);
	std::ostringstream s;
	s << f.rdbuf();
	return s.str();
}

} // namespace skv_test
