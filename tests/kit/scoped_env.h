#pragma once
// An environment variable set (or, with nullopt, unset) for a scope, and restored afterwards.
#include <cstdlib>
#include <optional>
#include <string>

namespace skv_test {

struct scoped_env
{
	std::string name;
	std::optional<std::string> old;

	scoped_env(const char* n, std::optional<std::string> value) : name(n)
	{
		if (const char* v = std::getenv(n))
			old = v;
		if (value)
			setenv(n, value->c_str(), 1);
		else
			unsetenv(n);
	}
	scoped_env(const scoped_env&) = delete;
	scoped_env& operator=(const scoped_env&) = delete;
	~scoped_env()
	{
		if (old)
			setenv(name.c_str(), old->c_str(), 1);
		else
			unsetenv(name.c_str());
	}
};

} // namespace skv_test
