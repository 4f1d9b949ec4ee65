#pragma once
// One environment variable changed for a while. The buffer handed to putenv belongs to the
// guard, so an applied guard must outlive the change.
#include <string>

class UTL_environment_guard
{
public:
	// A null value leaves the value empty; an empty value is never applied.
	UTL_environment_guard(const char* name, const char* value, bool apply_now);
	~UTL_environment_guard();
	UTL_environment_guard(const UTL_environment_guard&) = delete;
	UTL_environment_guard& operator=(const UTL_environment_guard&) = delete;

	void apply();
	void unapply();

	const std::string& get_value() const { return m_value; }
	void set_value(const std::string& value) { m_value = value; }
	bool is_applied() const { return m_applied; }

private:
	std::string m_name;
	std::string m_value;
	std::string m_old_value;
	bool m_had_old_value = false;
	bool m_applied = false;
	char* m_buffer = nullptr;
};
