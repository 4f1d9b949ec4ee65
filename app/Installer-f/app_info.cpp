#include "app/Installer-f/app_info.h"

namespace {
const char* const k_installer_version = "Skyvane Installer 5.3.0-b1";
app_info* s_instance = nullptr;
} // namespace

app_info& app_info::instance()
{
	if (!s_instance)
		s_instance = new app_info();
	return *s_instance;
}

void app_info::destroy_instance()
{
	delete s_instance;
	s_instance = nullptr;
}

std::string app_info::version_string_reported(version_string_type type) const
{
	if (type == version_with_hash)
		return std::string(k_installer_version) + " (" + build_hash + ")";
	return k_installer_version;
}
