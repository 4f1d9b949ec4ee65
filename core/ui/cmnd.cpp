#include "core/ui/cmnd.h"

#include <algorithm>

#include "core/files/translate.h"
#include "core/types/hl_string.h"

cmnd_class cmnd;

namespace {
const struct
{
	const char* enum_name;
	const char* name;
	const char* description;
} k_builtin[] = {
	{"cmnd_nothing", "sim/none/none", "Do nothing."},
	{"cmnd_quit", "sim/operation/quit", "Quit Skyvane."},
	{"cmnd_scrshot", "sim/operation/screenshot", "Take a screenshot."},
	{"cmnd_menu", "sim/operation/show_menu", "Show the in-sim menu."},
	{"cmnd_make_icons", "sim/operation/make_current_aircraft_icons", "(Re)generate all icons for the current aircraft."},
	{"cmnd_make_single_icon", "sim/operation/make_single_icon", "(Re)generate the icon for the current aircraft & livery."},
	{"cmnd_make_all_missing_icons", "sim/operation/make_missing_icons", "Generate all missing aircraft & livery icons."},
};
}

cmnd_class::cmnd_class()
{
	for (const auto& b : k_builtin)
	{
		m_enum_names.emplace_back(b.enum_name);
		m_names.emplace_back(b.name);
		m_descriptions.emplace_back(b.description);
	}
}

cmnd_t cmnd_class::add_cmd(const std::string& name, const std::string& description)
{
	m_enum_names.emplace_back("DYNAMIC");
	m_names.push_back(name);
	m_descriptions.push_back(description);
	return count() - 1;
}

const std::string& cmnd_class::get_cmnd_name(cmnd_t id) const
{
	static const std::string none;
	return id >= 0 && id < count() ? m_names[static_cast<size_t>(id)] : none;
}

std::string cmnd_class::get_cmnd_desc_tran(cmnd_t id) const
{
	if (id < 0 || id >= count())
		return std::string();
	const std::string& desc = m_descriptions[static_cast<size_t>(id)];
	if (desc.empty())
		return std::string();
	if (desc.find('#') != std::string::npos)
	{
		// "Engine #12": translate the template once for every number.
		for (int n = 50; n >= 0; --n)
		{
			std::string mark = stl_printf("#%d", n);
			if (desc.find(mark) == std::string::npos)
				continue;
			std::string templ = desc;
			for (size_t p = 0; (p = templ.find(mark, p)) != std::string::npos;)
			{
				templ.replace(p, mark.size(), "#%1:index%");
				p += 10;
			}
			return UTL_string_sub(UTL_translate_string(templ, 0, std::string()), std::to_string(n));
		}
	}
	return UTL_translate_string(desc, 0, std::string());
}

void cmnd_class::get_cmds_in_path(const std::string& prefix, std::vector<std::string>& out) const
{
	out.clear();
	for (const std::string& name : m_names)
	{
		if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
			continue;
		size_t slash = name.find('/', prefix.size());
		std::string part = name.substr(prefix.size(), slash == std::string::npos ? std::string::npos : slash + 1 - prefix.size());
		if (std::find(out.begin(), out.end(), part) == out.end())
			out.push_back(part);
	}
}
