#include "core/gfx/Vulkan/UTL_environment_guard.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
	// Large enough for the old value too, so unapply can reuse the buffer putenv holds.
	const size_t size = m_name.size() + std::max(m_value.size(), m_old_value.size()) + 2;
	char* buffer = static_cast<char*>(std::malloc(size));
	std::snprintf(buffer, size, "%s=%s", m_name.c_str(), m_value.c_str());
	putenv(buffer);
	// An earlier buffer left in the environment by unapply has just been replaced there.
	std::free(m_buffer);
	m_buffer = buffer;
	m_applied = true;
}

void UTL_environment_guard::unapply()
{
	if (!m_applied)
		return;
	if (m_had_old_value)
	{
		std::strcpy(m_buffer + m_name.size() + 1, m_old_value.c_str());
		putenv(m_buffer);
		// The environment still points into the buffer: it stays allocated.
	}
	else
	{
		unsetenv(m_name.c_str());
		std::free(m_buffer);
		m_buffer = nullptr;
	}
	m_applied = false;
}
