#pragma once
// A tunable set to a value for the scope, then put back. A name that no tunable has fails the test.
#include <gtest/gtest.h>

#include "core/types/UTL_stat.h"

namespace skv_test {

class scoped_tunable
{
public:
	scoped_tunable(const char* name, float value) : m_stat(UTL_stat::find(name))
	{
		if (!m_stat)
		{
			ADD_FAILURE() << "no tunable " << name;
			return;
		}
		m_old = m_stat->m_value;
		m_stat->m_value = value;
	}
	~scoped_tunable()
	{
		if (m_stat)
			m_stat->m_value = m_old;
	}
	scoped_tunable(const scoped_tunable&) = delete;
	scoped_tunable& operator=(const scoped_tunable&) = delete;

private:
	UTL_stat* m_stat;
	float m_old = 0.0f;
};

} // namespace skv_test
