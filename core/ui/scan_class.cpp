#include "core/ui/scan_class.h"

#include <cstdlib>

#include "core/files/ymap.h"
#include "core/types/UTL_cmdline.h"

scan_class::scan_class(const std::string& path, int mode) : m_mode(mode)
{
	if (mode != 0)
		return;
	ymap_class f(path, 0, 0);
	if (!f.exists())
		return;
	const int versions[] = {10, 0};
	if (f.check_file(ymap_header_text, versions, nullptr, nullptr) != 10)
		return;
	while (f.in_file())
	{
		std::string key;
		std::string value;
		f.TXT_str_scan_space(&key);
		f.TXT_str_scan_eoln(&value);
		if (!key.empty())
			m_values[key] = value;
	}
}

bool scan_class::int_io(int* value, const std::string& key)
{
	if (m_mode != 0)
		return false;
	const std::string option = "--pref:" + key;
	const char* text = nullptr;
	std::string from_cmdline;
	if (cmdline.has_option(option.c_str()))
	{
		from_cmdline = cmdline.get_option(option.c_str());
		text = from_cmdline.c_str();
	}
	else
	{
		auto it = m_values.find(key);
		if (it == m_values.end())
			return false;
		text = it->second.c_str();
	}
	*value = (int)std::strtol(text, nullptr, 10);
	return true;
}
