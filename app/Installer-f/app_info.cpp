/*
 * Builds the process-wide record on the first instance() call and returns that same object until
 * release_instance() deletes it.
 */
#include "app/Installer-f/app_info.h"

#include <mutex>

#include "core/types/hl_string.h"
#include "core/ui/app_shutdown.h"

namespace {
std::mutex s_lock;
app_info* s_instance = nullptr;
}

app_info::app_info()
{
	m_user_agent = UTL_program_info::http_user_agent_product_string();
}

app_info& app_info::instance()
{
	std::lock_guard<std::mutex> g(s_lock);
	if (!s_instance)
		s_instance = new app_info();
	return *s_instance;
}

// The mutex guards only the pointer: references taken from instance() earlier dangle after this.
void app_info::release_instance()
{
	std::lock_guard<std::mutex> g(s_lock);
	delete s_instance;
	s_instance = nullptr;
}

std::string app_info::version_string_reported(version_string_type type) const
{
	return UTL_program_info::version_string_reported(type);
}

const std::string& app_info::get_http_user_agent_product_string() const
{
	return m_user_agent;
}
