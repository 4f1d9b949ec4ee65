#include "core/gfx/Vulkan/UTL_environment_guard.h"

#include <cstdio>
#include <cstdlib>

UTL_environment_guard::UTL_environment_guard(const char* name, const char* value, bool apply_now) : m_name(name)
{
	if (value)
		m_value = value;
	if (const char* old = std::getenv(name))
	{
		m_old_value = old;
		m_had_old_value = true;
	}
	if (apply_now)
		apply();
}

UTL_environment_guard::~UTL_environment_guard() { unapply(); }

void UTL_environment_guard::apply()
{
	if (m_applied || m_value.empty())
		return;
	const size_t size = m_name.size() + m_value.size() + 2;
	char* buffer = static_cast<char*>(std::malloc(size));
	std::snprintf(buffer, size, "%s=%s", m_name.c_str(), m_value.c_str());
	putenv(buffer);
	m_buffer = buffer;
	m_applied = true;
}

void UTL_environment_guard::unapply()
{
	if (!m_applied)
		return;
	// The old value written back into the buffer and handed to putenv again would leave the
	// environment pointing into memory that is freed here or by the destructor: setenv copies it,
	// so the buffer can go.
	if (m_had_old_value)
		setenv(m_name.c_str(), m_old_value.c_str(), 1);
	else
		unsetenv(m_name.c_str());
	std::free(m_buffer);
	m_buffer = nullptr;
	m_applied = false;
}
