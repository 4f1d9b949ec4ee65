#pragma once
// scan_class: the tagged-text reader of preference files. A preference file starts
// with the program's own text header (version 10, no type word) and holds one key and
// its value per line. Only reading is here so far.
#include <map>
#include <string>

class scan_class
{
public:
	// Mode 0 reads: a missing file or one whose header does not check leaves no keys.
	scan_class(const std::string& path, int mode);

	// Sets *value from a command-line option "--pref:<key>" when given, else from the
	// stored value of the key; leaves it unchanged when neither exists. True when read.
	bool int_io(int* value, const std::string& key);

	bool has_key(const std::string& key) const { return m_values.count(key) != 0; }

private:
	int m_mode;
	std::map<std::string, std::string> m_values;
};
