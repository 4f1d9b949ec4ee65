#pragma once
// The table of every command the program can execute. A command is an index with a
// '/'-separated name such as "sim/operation/quit" and an English description.
#include <string>
#include <vector>

typedef int cmnd_t;

class cmnd_class
{
public:
	// Creates the built-in commands; command 0 is "sim/none/none".
	cmnd_class();

	// Appends a command made at run time and returns its id; duplicate names are allowed.
	cmnd_t add_cmd(const std::string& name, const std::string& description);

	int count() const { return static_cast<int>(m_names.size()); }
	// "" for an id outside the table.
	const std::string& get_cmnd_name(cmnd_t id) const;
	// The description translated to the current language; "" outside the table.
	std::string get_cmnd_desc_tran(cmnd_t id) const;
	// Replaces out with the distinct next path components (each up to and including
	// the next "/") of the names under prefix, in order of first appearance.
	void get_cmds_in_path(const std::string& prefix, std::vector<std::string>& out) const;

private:
	std::vector<std::string> m_enum_names;
	std::vector<std::string> m_names;
	std::vector<std::string> m_descriptions;
};

extern cmnd_class cmnd;
