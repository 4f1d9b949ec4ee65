/*
 * Saves and restores preferences through one set of typed calls. In read mode the constructor
 * loads the whole file into a map, and each typed call is then a lookup by key. In write mode the
 * object is itself the output stream: each call appends a line to the temporary file, and the
 * destructor renames that file over the target. The prefix goes before keys in both modes, so
 * pushes and pops must match between the saving and the restoring code.
 */
#include "core/ui/scan_class.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "core/files/FILE_paths.h"
#include "core/files/translate.h"
#include "core/files/ymap.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/hl_string.h"
#include "core/ui/alert.h"

namespace {
// Goes into the header on writing and is the one version read_file accepts, so raising it makes
// files saved earlier read as empty.
constexpr int k_pref_version = 10;

// Where ouf_open puts a file: the full path with the extension in lower case.
std::string ouf_full_path(const std::string& path)
{
	std::string full = path;
	set_path_to_full(full);
	// The last three characters are lowered whether or not a dot precedes them: "Prefs.TXT"
	// becomes "Prefs.txt". Names shorter than four characters stay as they are.
	if (full.size() >= 4)
		for (size_t i = full.size() - 3; i < full.size(); ++i)
			full[i] = (char)std::tolower((unsigned char)full[i]);
	return full;
}
} // namespace

scan_class::scan_class(const std::string& path, int mode, bool unsafe) : m_mode(mode)
{
	// Reading leaves m_opened false, which makes the destructor return at once without touching a
	// file.
	if (mode == IO_read)
	{
		read_file(path);
		return;
	}
	// Written beside the file and renamed over it when complete: an interrupted save never
	// leaves half a preference file behind.
	m_target = ouf_full_path(path);
	// The suffix is already in lower case, so lowering the extension in ouf_open leaves this name
	// alone, and the unlink, open and rename here all mean the same file.
	m_temp = m_target + ".tmp";
	// A preference file may hold a proxy's user and password: only the user may read it. The
	// temporary file is made afresh with that mode, and the stream then writes into it.
	::unlink(m_temp.c_str());
	// O_EXCL refuses a name that exists again after the unlink, so a valid descriptor means that
	// this call created the file.
	const int fd = ::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
	if (fd >= 0)
	{
		::fchmod(fd, 0600); // whatever the umask took away
		::close(fd);
	}
	m_opened = ouf_open(this, m_temp, ymap_header_text, k_pref_version, "no-copyright-string", false);
	// Made by the stream after all (its folder was missing): private all the same.
	if (m_opened && fd < 0)
		::chmod(m_temp.c_str(), 0600);
	if (m_opened && unsafe)
		*this << "UNSAFE\n";
}

scan_class::~scan_class()
{
	if (!m_opened)
		return;
	// The stream buffers its output, so a full disk may show only at the flush or the close.
	// fail() therefore has to be asked after both; on a failure the rename is skipped and the
	// target keeps its earlier contents.
	flush();
	close();
	if (fail() || std::rename(m_temp.c_str(), m_target.c_str()) != 0)
		std::remove(m_temp.c_str());
}

void scan_class::read_file(const std::string& path)
{
	ymap_class f(path, 0, 0);
	if (!f.exists())
		return;
	const int versions[] = {k_pref_version, 0};
	if (f.check_file(ymap_header_text, versions, nullptr, nullptr) != k_pref_version)
		return;
	while (f.in_file())
	{
		std::string key;
		f.TXT_str_scan_space(&key);
		if (key.empty())
		{
			f.skip_white();
			continue;
		}
		// These lines are no preferences and stay out of the map, so has_key is false for both
		// words.
		if (key == "UNSAFE" || key == "AUTO_UPDATE")
		{
			f.skip_blanks();
			f.skip_to_line_end();
			f.skip_white();
			continue;
		}
		std::string value;
		f.TXT_str_scan_eoln(&value);
		// emplace keeps the entry already there, so the later value is stored by hand below: with
		// "a 1" and then "a 2" the value read is 2.
		auto [it, inserted] = m_values.emplace(key, value);
		if (!inserted)
		{
			it->second = value;
			MACIBM_alert(UTL_translate_string("ERROR: A prefs tag is being read twice!"), key, value, value, 1);
		}
	}
}

// With prefix "window/", key "x" and value "3" the line is "window/x 3". Nothing is written when
// the file could not be opened.
void scan_class::write_line(const std::string& key, const std::string& value)
{
	if (m_opened)
		*this << m_prefix << key << ' ' << value << '\n';
}

bool scan_class::fetch_or_get(const std::string& value_text, std::string& out_text, const std::string& key)
{
	if (m_mode != IO_read)
	{
		write_line(key, value_text);
		return false;
	}
	// The option takes the key without its prefix, while the file lookup adds it: under prefix
	// "window/", key "width" is matched by "--pref:width" or by the file's "window/width".
	const std::string option = "--pref:" + key;
	if (cmdline.has_option(option.c_str()))
	{
		out_text = cmdline.get_option(option.c_str());
		return true;
	}
	auto it = m_values.find(m_prefix + key);
	if (it == m_values.end())
		return false;
	out_text = it->second;
	return true;
}

// Any number but zero reads as true; text that does not start with a number counts as zero and so
// as false.
bool scan_class::bol_io(bool* value, const std::string& key)
{
	std::string text;
	if (!fetch_or_get(stl_printf("%d", *value ? 1 : 0), text, key))
		return false;
	*value = std::strtol(text.c_str(), nullptr, 10) != 0;
	return true;
}

bool scan_class::int_io(int* value, const std::string& key)
{
	std::string text;
	// The variable is formatted only when writing, so a caller may read into one it has not set. A
	// key that is found counts as success whatever its text: "12px" stores 12, and "abc" stores 0
	// and returns true.
	if (!fetch_or_get(m_mode == IO_read ? std::string() : stl_printf("%d", *value), text, key))
		return false;
	*value = (int)std::strtol(text.c_str(), nullptr, 10);
	return true;
}

bool scan_class::dob_io(double* value, const std::string& key)
{
	std::string text;
	// Six decimals are kept: 0.1234567 is saved as 0.123457.
	if (!fetch_or_get(m_mode == IO_read ? std::string() : stl_printf("%lf", *value), text, key))
		return false;
	*value = std::strtod(text.c_str(), nullptr);
	return true;
}

bool scan_class::flt_io(float* value, const std::string& key)
{
	std::string text;
	if (!fetch_or_get(m_mode == IO_read ? std::string() : stl_printf("%f", (double)*value), text, key))
		return false;
	*value = (float)std::strtod(text.c_str(), nullptr);
	return true;
}

bool scan_class::stl_io(std::string* value, const std::string& key)
{
	if (m_mode != IO_read)
	{
		if (!value->empty())
			write_line(key, *value);
		return false;
	}
	// The caller's string serves directly as the output, which works because fetch_or_get assigns
	// it only when the key is found.
	return fetch_or_get(std::string(), *value, key);
}

bool scan_class::str_io(char* buffer, int size, const std::string& key)
{
	if (m_mode != IO_read)
	{
		write_line(key, buffer);
		return false;
	}
	std::string text;
	// Testing the size first keeps size - 1 below from going negative. With size 5, "abcdef" is
	// stored as "abcd" and the closing 0, which copy does not add itself.
	if (size <= 0 || !fetch_or_get(std::string(), text, key))
		return false;
	if (text.size() > (size_t)(size - 1))
		text.resize((size_t)(size - 1));
	text.copy(buffer, text.size());
	buffer[text.size()] = 0;
	return true;
}

// Read back place by place from the last character: a digit counts its value times the
// power of ten of its place, anything else counts 0 but still takes a place.
bool scan_class::x64_io(uint64_t* value, const std::string& key)
{
	std::string text;
	if (!fetch_or_get(m_mode == IO_read ? std::string() : stl_printf("%llu", (unsigned long long)*value), text, key))
		return false;
	uint64_t result = 0, place = 1;
	// "120" gives 0 + 20 + 100, and "1,5" gives 105 because the comma takes the tens place. The
	// largest 64-bit value has 20 digits, and the place of its first digit, 10^19, still fits.
	for (size_t i = text.size(); i-- > 0; place *= 10)
		if (text[i] >= '0' && text[i] <= '9')
			result += (uint64_t)(text[i] - '0') * place;
	*value = result;
	return true;
}

bool scan_class::enum_io(int* value, const enum_pair_t* pairs, int count, const std::string& key)
{
	if (m_mode != IO_read)
	{
		// The first pair with the value decides: if its name is null or empty nothing is written,
		// even if a later pair has the same value.
		for (int i = 0; pairs && i < count; ++i)
			if (pairs[i].value == *value)
			{
				if (pairs[i].name && pairs[i].name[0])
					write_line(key, pairs[i].name);
				return false;
			}
		return false;
	}
	std::string text;
	if (!pairs || !fetch_or_get(std::string(), text, key))
		return false;
	// Names must match exactly, including case; an unknown name returns false and leaves the value
	// alone.
	for (int i = 0; i < count; ++i)
		if (pairs[i].name && text == pairs[i].name)
		{
			*value = pairs[i].value;
			return true;
		}
	return false;
}

void scan_class::array_io(int* values, int count, const std::string& key)
{
	push_prefix(key);
	// The result of each read is ignored, so an element without a line keeps the value it had.
	// Under prefix "a/" and key "size" the first element is "a/size/0".
	for (int i = 0; i < count; ++i)
		int_io(&values[i], stl_printf("%d", i));
	pop_prefix();
}

void scan_class::array_io(float* values, int count, const std::string& key)
{
	push_prefix(key);
	for (int i = 0; i < count; ++i)
		flt_io(&values[i], stl_printf("%d", i));
	pop_prefix();
}

void scan_class::vector_io(std::vector<int>* values, const std::string& key)
{
	// The length is not saved, so the caller sizes the vector before reading: with four saved
	// elements and a vector of two, the last two are not read.
	array_io(values->data(), (int)values->size(), key);
}

void scan_class::vector_io(std::vector<float>* values, const std::string& key)
{
	array_io(values->data(), (int)values->size(), key);
}

void scan_class::push_prefix(const std::string& text)
{
	// The whole earlier prefix is kept, so a pop need not search for a "/" that may be part of the
	// pushed text. Pushing "a" and then 3 gives "a/3/".
	m_prefix_stack.push_back(m_prefix);
	m_prefix += text + "/";
}

void scan_class::push_prefix(int index) { push_prefix(std::to_string(index)); }

void scan_class::pop_prefix()
{
	if (m_prefix_stack.empty())
		return;
	m_prefix = m_prefix_stack.back();
	m_prefix_stack.pop_back();
}
