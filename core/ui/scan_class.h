#pragma once
// scan_class: one pass over a preference file, reading or writing. A preference file
// starts with the program's own text header (version 10) and holds one key and its value
// per line. The same sequence of io calls restores a set in read mode and saves it in
// write mode: reads look keys up (a "--pref:<key>=<value>" option wins over the file),
// writes append lines.
//
// A write goes to a temporary file beside the target, which replaces the target only when
// every write and the close succeeded: a full disk or a crash never leaves a cut file.
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

enum IO_mode : int
{
	IO_read = 0,
	IO_write = 1,
};

struct enum_pair_t
{
	const char* name;
	int value;
};

class scan_class : public std::ofstream
{
public:
	// Read mode: a missing file or one whose header does not check leaves no keys; a key found
	// twice is alerted. Write mode: creates the file; unsafe writes the line "UNSAFE" after the
	// header.
	scan_class(const std::string& path, int mode, bool unsafe = false);
	~scan_class() override;
	scan_class(const scan_class&) = delete;
	scan_class& operator=(const scan_class&) = delete;

	// Read mode: true with the value stored when the key was found, else false with the
	// variable unchanged. Write mode: appends the line and returns false.
	bool bol_io(bool* value, const std::string& key);
	bool int_io(int* value, const std::string& key);
	bool dob_io(double* value, const std::string& key);
	bool flt_io(float* value, const std::string& key);
	// An empty string writes no line.
	bool stl_io(std::string* value, const std::string& key);
	// Reads at most size - 1 characters; an empty buffer writes "key ".
	bool str_io(char* buffer, int size, const std::string& key);
	bool x64_io(uint64_t* value, const std::string& key);
	// By name through the table; write mode writes nothing for a value the table lacks.
	bool enum_io(int* value, const enum_pair_t* pairs, int count, const std::string& key);

	// Elements keyed "key/0", "key/1", ...; vectors keep their size.
	void array_io(int* values, int count, const std::string& key);
	void array_io(float* values, int count, const std::string& key);
	void vector_io(std::vector<int>* values, const std::string& key);
	void vector_io(std::vector<float>* values, const std::string& key);

	// Every key gets the current prefix; each push appends "text/".
	void push_prefix(const std::string& text);
	void push_prefix(int index);
	void pop_prefix();

	// The primitive under the typed operations. Read: out_text from "--pref:<key>" or from
	// the file (prefix + key); true when found. Write: appends "prefix key value_text".
	bool fetch_or_get(const std::string& value_text, std::string& out_text, const std::string& key);

	bool is_unsafe() const { return false; }
	bool has_key(const std::string& key) const { return m_values.count(key) != 0; }

private:
	void read_file(const std::string& path);
	void write_line(const std::string& key, const std::string& value);

	int m_mode;
	std::map<std::string, std::string> m_values;
	std::vector<std::string> m_prefix_stack;
	std::string m_prefix;
	std::string m_target; // write mode: the file the temporary one replaces
	std::string m_temp;
	bool m_opened = false;
};
