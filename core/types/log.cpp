/*
 * Writes log entries to named files and keeps their latest text in memory so that it can be read
 * back line by line. skyvane_log_start opens the files and hands each log its chunks; entries then
 * pass through append_NO_LOCK into the chunks, and from there to the stream on a flush or when a
 * full ring reuses its oldest chunk. Text written before the start or after the stop is dropped.
 * One lock guards the tables, chunks and streams, and the helpers ending in NO_LOCK expect the
 * caller to hold it.
 */
#include "core/types/log.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <list>
#include <map>
#include <mutex>
#include <set>

#include "core/types/program_info.h"
#include "core/types/md5_utils.h"
#include "core/types/UTL_thread.h"
#include "core/types/UTL_stat.h"
#include "core/types/hl_string.h"
#include "core/types/reserve.h"
#include "core/types/sysinfo.h"
#include "core/types/ytim_state.h"

std::ofstream xer;
const char* const skyvane_log_priority_text[4] = {"D/", "I/", "W/", "E/"};

namespace {

// stream is null while the log is stopped. For the main log it points at the global xer; for any
// other it is a heap object that stop_NO_LOCK deletes.
struct path_stream
{
	std::string path;
	std::ostream* stream = nullptr;
};

// Bytes up to written have been handed to the stream and those up to used are filled, so written
// <= used <= k_log_chunk_bytes. Chunks come from malloc_retry and go to free, so no constructor or
// destructor runs.
struct log_chunk
{
	std::ostream* stream;
	char data[k_log_chunk_bytes];
	int32_t used;
	int32_t written;
};

// The log lock is never destroyed: a thread that writes late (after the stop) must still find
// a valid lock, and the writes are then simply dropped.
UTL_critical_section gDebugLogLock = PTHREAD_MUTEX_INITIALIZER;

// Log name -> file. "" is the main log, whose stream is xer. Built on first use so that
// static initialisers of other units may write (and be dropped) before this unit is ready.
std::map<std::string, path_stream>& kUniqueLogFiles()
{
	static auto* table = new std::map<std::string, path_stream>{{"", path_stream{}}};
	return *table;
}

// Log name -> its chunks, oldest first.
std::map<std::string, std::list<log_chunk*>>& gDebugLogs()
{
	static auto* chunks = new std::map<std::string, std::list<log_chunk*>>();
	return *chunks;
}

// Shared by all threads that write entries, so it may be touched only under the log lock.
char s_line[k_log_entry_max];

UTL_stat s_log_2_printf("debug/log_2_printf", UTL_stat_tunable, 0.0f);

// Serves as the test for a running log: chunks exist from the start until the stop.
bool any_chunks_NO_LOCK()
{
	for (auto& [name, list] : gDebugLogs())
		if (!list.empty())
			return true;
	return false;
}

// A null or unknown category falls back to the main log. The returned reference is a map key or a
// static, so it outlives the call.
const std::string& target_name_NO_LOCK(const char* category)
{
	static const std::string k_main;
	if (category)
	{
		auto it = kUniqueLogFiles().find(category);
		if (it != kUniqueLogFiles().end())
			return it->first;
	}
	return k_main;
}

void hand_to_stream(log_chunk* c)
{
	if (c->used > c->written && c->stream)
		c->stream->write(c->data + c->written, c->used - c->written);
	c->written = c->used;
}

void append_NO_LOCK(const char* category, const char* begin, const char* end)
{
	if (begin >= end || !any_chunks_NO_LOCK())
		return;
	const std::string& name = target_name_NO_LOCK(category);
	std::list<log_chunk*>& chunks = gDebugLogs()[name];
	std::ostream* stream = kUniqueLogFiles()[name].stream;
	// A log that got no chunks while another did writes straight to its file.
	if (chunks.empty())
	{
		if (stream)
			stream->write(begin, end - begin);
	}
	else
	{
		// Fills free space from the oldest chunk on. Full chunks give n = 0 and are passed over,
		// so the text stays in order across the list.
		for (log_chunk* c : chunks)
		{
			if (begin == end)
				break;
			int n = (int)std::min<ptrdiff_t>(k_log_chunk_bytes - c->used, end - begin);
			memcpy(c->data + c->used, begin, n);
			c->used += n;
			begin += n;
		}
		// Ring full: the oldest chunk goes to the file, then is reused at the end.
		while (begin < end)
		{
			log_chunk* c = chunks.front();
			hand_to_stream(c);
			c->used = c->written = 0;
			chunks.splice(chunks.end(), chunks, chunks.begin());
			int n = (int)std::min<ptrdiff_t>(k_log_chunk_bytes, end - begin);
			memcpy(c->data, begin, n);
			c->used = n;
			begin += n;
		}
	}
	// Pushes out what the stream has already been given; text still waiting in the chunks stays
	// there until flush_NO_LOCK.
	if (stream)
		stream->flush();
}

void flush_NO_LOCK()
{
	for (auto& [name, ps] : kUniqueLogFiles())
	{
		if (!ps.stream)
			continue;
		for (log_chunk* c : gDebugLogs()[name])
			hand_to_stream(c);
		ps.stream->flush();
	}
}

int format_prefix(skyvane_log_priority priority, const char* category, char* buf, int size)
{
	float hours, minutes, secs;
	ytim_state::ytim_hrs_min_sec((float)ytim_clock().real_time, &hours, &minutes, &secs);
	// A priority outside the table is shown as an error, which keeps the index valid.
	int p = priority < LOG_DEBUG || priority > LOG_ERROR ? LOG_ERROR : priority;
	// Hours 1, minutes 2, seconds 5.5, priority index 2 and category "net" give "1:02:05.500
	// W/net: ".
	int n = snprintf(buf, size, "%d:%02d:%06.3f %s%s: ", (int)hours, (int)minutes, (double)secs,
		skyvane_log_priority_text[p], category ? category : "");
	if (n < 0)
		return 0;
	// snprintf returns the length it wanted, not what it stored, so a cut prefix is reported as
	// size - 1.
	return n >= size ? size - 1 : n;
}

void stop_NO_LOCK()
{
	// Pending text has to reach the files before the chunks are freed, and the chunks go before
	// the streams they point to.
	flush_NO_LOCK();
	for (auto& [name, list] : gDebugLogs())
		for (log_chunk* c : list)
			free(c);
	gDebugLogs().clear();
	for (auto& [name, ps] : kUniqueLogFiles())
	{
		if (!ps.stream)
			continue;
		if (ps.stream == &xer)
			xer.close();
		else
			delete ps.stream;
		ps.stream = nullptr;
	}
}

// First line of a file, at most limit bytes; false when it cannot be opened.
bool read_first_line(const char* path, int limit, std::string& out, int& err)
{
	FILE* f = fopen(path, "r");
	if (!f)
	{
		err = errno;
		return false;
	}
	std::vector<char> buf(limit);
	out = fgets(buf.data(), limit, f) ? buf.data() : "";
	fclose(f);
	return true;
}

std::string header_text(bool main_log)
{
	std::string h;
	h += "Installer log.txt for " + UTL_program_info::version_string_reported(0) + "\n";
	h += "Compiled on " __DATE__ " " __TIME__ "\n";
	time_t now = time(nullptr);
	h += "Installer ";
	h += "Started on ";
	h += asctime(localtime(&now));
	h += "\n";
	h += "This log file is generated automatically by Orrinth applications and contains diagnostics about your "
		 "graphics hardware, installation, and any error conditions.\n";
	h += "If you need to contact tech support or file a bug, please send us this file.";
	if (main_log)
		h += " NOTE: this file is rewritten every time you start ANY of your Skyvane System applications.";
	h += "\n\n";

	std::string line;
	int err = 0;
	if (read_first_line("/proc/version", 1024, line, err))
	{
		if (!line.empty())
			h += "Linux kernel version: " + line;
	}
	else
		h += std::string("Unable to read /proc/version: ") + strerror(err) + "\n";

	FILE* rel = nullptr;
	for (const char* p : {"/etc/os-release", "/usr/lib/os-release", "/etc/initrd-release"})
		if ((rel = fopen(p, "r")))
			break;
	if (rel)
	{
		h += "Linux release info:\n";
		char buf[1024];
		while (fgets(buf, sizeof(buf), rel))
			for (const char* key : {"PRETTY_NAME", "NAME", "VERSION"})
			{
				size_t n = strlen(key);
				// The test for '=' right after the key keeps "VERSION_ID=" from being taken for
				// VERSION.
				if (strncmp(buf, key, n) == 0 && buf[n] == '=')
				{
					h += std::string("  ") + key + ": " + (buf + n + 1);
					break;
				}
			}
		fclose(rel);
	}
	else
		h += "Unknown Linux release, unable to read os-release\n";

	if (const char* session = getenv("XDG_SESSION_TYPE"))
		h += std::string("Desktop session type: ") + session + "\n";

	h += std::string("CPU type: ") + system_info->machine_desc + "\n";

	if (FILE* mem = fopen("/proc/meminfo", "r"))
	{
		char buf[512];
		while (fgets(buf, sizeof(buf), mem))
			if (strncmp(buf, "MemTotal", 8) == 0)
				h += buf;
		fclose(mem);
	}
	else
		h += "Unable to read mem information.\n";

	h += "\nSkyvane System folder:'" + std::string(UTL_program_info::system_folder) + "', case sensitive=" +
		 (system_info->case_sensitive ? "1" : "0") + "\n\n";
	return h;
}

// Walks the held text of a log line by line as the line count does; calls on_byte(c) for
// bytes inside a line and on_new_line(n) when line n starts.
template <class OnByte, class OnNewLine>
void walk_lines_NO_LOCK(const char* log_name, int width, OnByte on_byte, OnNewLine on_new_line)
{
	auto it = gDebugLogs().find(log_name ? log_name : "");
	if (it == gDebugLogs().end())
		return;
	int line = 0, column = 0;
	for (log_chunk* c : it->second)
		for (int i = 0; i < c->used; ++i)
		{
			char ch = c->data[i];
			if (ch == '\r' || ch == '\n')
			{
				column = 0;
				on_new_line(++line);
			}
			else
			{
				on_byte(ch, line);
				++column;
			}
			if (column >= width)
			{
				column = 0;
				on_new_line(++line);
			}
		}
}

} // namespace

void skyvane_log_start(const std::string& folder, int mode)
{
	// Chunks are allocated before the lock is taken: a failing allocation writes a log entry.
	std::list<log_chunk*> fresh;
	if (mode == 0)
		for (size_t i = 0; i < k_log_chunk_count * kUniqueLogFiles().size(); ++i)
			if (auto* c = static_cast<log_chunk*>(malloc_retry(sizeof(log_chunk))))
				fresh.push_back(c);

	StLocker g(&gDebugLogLock);
	stop_NO_LOCK(); // a second start begins afresh
	if (mode != 0)
		return;
	for (auto& [name, ps] : kUniqueLogFiles())
	{
		std::ofstream* os = name.empty() ? &xer : new std::ofstream();
		ps.path = folder;
		if (ps.path.empty() || ps.path.back() != '/')
			ps.path += "/";
		// With folder "/tmp" the main log becomes "/tmp/Skyvane Installer Log.txt", and a log
		// named "net" would become "/tmp/Log_net.txt".
		if (name.empty())
			ps.path += "Skyvane Installer ";
		ps.path += "Log";
		if (!name.empty())
			ps.path += "_" + name;
		ps.path += ".txt";
		// xer is reused by a later start, so error bits left from before are cleared.
		os->clear();
		os->open(ps.path, std::ios::out | std::ios::trunc);
		ps.stream = os;
		// Short of memory a log keeps less text in memory; the file still gets everything.
		std::list<log_chunk*>& chunks = gDebugLogs()[name];
		// The empty name sorts first in the map, so the main log is served first when chunks are
		// scarce.
		for (int i = 0; i < k_log_chunk_count && !fresh.empty(); ++i)
		{
			log_chunk* c = fresh.front();
			fresh.pop_front();
			c->stream = os;
			c->used = c->written = 0;
			chunks.push_back(c);
		}
	}
}

void skyvane_log_header()
{
	g_system_info.is_64_bit = true;
	snprintf(g_system_info.platform, sizeof(g_system_info.platform), "LIN_%dbit", (int)(sizeof(void*) * 8));

	StLocker g(&gDebugLogLock);
	// Entries still in the chunks go out before the header. The header itself goes straight to the
	// stream, so the line functions do not see it.
	flush_NO_LOCK();
	for (auto& [name, ps] : kUniqueLogFiles())
	{
		if (!ps.stream)
			continue;
		*ps.stream << header_text(name.empty());
		ps.stream->flush();
	}
}

void skyvane_log_write_va(skyvane_log_priority priority, const char* category, const char* format, va_list args)
{
	StLocker g(&gDebugLogLock);
	int prefix = format_prefix(priority, category, s_line, k_log_entry_max);
	// At least 1, because format_prefix returns no more than size - 1.
	int room = k_log_entry_max - prefix;
	va_list copy;
	va_copy(copy, args);
	int n = vsnprintf(s_line + prefix, room, format ? format : "", copy);
	va_end(copy);
	if (n < 0)
		n = 0;
	int len;
	// With room 100, n = 99 still fits, as a line feed can take the place of the terminator; n =
	// 100 means vsnprintf cut the text.
	if (n >= room)
	{
		// Cut: the terminator in the last byte becomes the line feed.
		len = k_log_entry_max;
		s_line[len - 1] = '\n';
	}
	else
	{
		len = prefix + n;
		if (len > 0 && s_line[len - 1] != '\n')
			s_line[len++] = '\n';
	}
	// A NaN counts as on.
	// Flushed at once: the entries right before an abort matter most.
	if (!(s_log_2_printf.m_value == 0.0f))
	{
		// Written by length, because the added line feed may have replaced the terminator.
		fwrite(s_line, 1, len, stdout);
		fflush(stdout);
	}
	append_NO_LOCK(category, s_line, s_line + len);
	flush_NO_LOCK();
}

void skyvane_log_write(skyvane_log_priority priority, const char* category, const char* format, ...)
{
	va_list args;
	va_start(args, format);
	skyvane_log_write_va(priority, category, format, args);
	va_end(args);
}

void skyvane_log_write_raw(const char* category, const char* begin, const char* end)
{
	StLocker g(&gDebugLogLock);
	// No prefix, line feed or chunk flush is added, so the text may wait in memory until the next
	// flush.
	append_NO_LOCK(category, begin, end);
}

void skyvane_log_flush()
{
	StLocker g(&gDebugLogLock);
	flush_NO_LOCK();
}

void skyvane_dump_log_to_disk() { skyvane_log_flush(); }

void skyvane_log_stop()
{
	StLocker g(&gDebugLogLock);
	stop_NO_LOCK();
}

void skyvane_log_once(skyvane_log_priority priority, const char* category, const char* format, ...)
{
	va_list args;
	va_start(args, format);
	std::string message = stl_vprintf(format, args);
	va_end(args);

	// Keyed by the category's address, not its text. Guarded so that any thread may call it.
	static std::mutex s_lock;
	static auto* s_seen = new std::map<const char*, std::set<md5_digest>>();
	md5_digest digest = md5sum(reinterpret_cast<const unsigned char*>(message.data()), message.size());
	{
		std::lock_guard<std::mutex> g(s_lock);
		// insert reports false for a digest already seen under this category. s_lock is released
		// before the write, so it is not held together with the log lock.
		if (!(*s_seen)[category].insert(digest).second)
			return;
	}
	// Passed through "%s" so that percent signs in the finished message are not read as formats.
	skyvane_log_write(priority, category, "%s", message.c_str());
}

int skyvane_log_get_line_count(const char* log_name, int width)
{
	StLocker g(&gDebugLogLock);
	int lines = 0;
	walk_lines_NO_LOCK(log_name, width, [](char, int) {}, [&](int) { ++lines; });
	return lines;
}

void skyvane_log_get_line_range(const char* log_name, int first, int count, int width, std::vector<std::string>& out)
{
	out.clear();
	StLocker g(&gDebugLogLock);
	auto in_range = [&](int n) { return first <= n && n < first + count; };
	if (first < 1)
		out.emplace_back();
	walk_lines_NO_LOCK(
		log_name, width,
		[&](char c, int line) {
			if (in_range(line) && !out.empty())
				out.back() += c;
		},
		[&](int line) {
			if (in_range(line))
				out.emplace_back();
		});
}

std::string skyvane_log_path()
{
	StLocker g(&gDebugLogLock);
	const path_stream& ps = kUniqueLogFiles()[""];
	return ps.stream ? ps.path : std::string();
}

void skyvane_log_xer(const char* format, ...)
{
	va_list args;
	va_start(args, format);
	std::string text = stl_vprintf(format, args);
	va_end(args);
	xer_locked() << text;
}

bool skyvane_xer_begin()
{
	// The lock stays held on return, even when the result is false, so each call needs a matching
	// skyvane_xer_end. The lock is not recursive: logging from the same thread in between would
	// block.
	UTL_critical_section_lock(&gDebugLogLock);
	// Entry text still in the chunks goes first, so the file keeps the order of the calls.
	flush_NO_LOCK();
	return kUniqueLogFiles()[""].stream != nullptr;
}

void skyvane_xer_end()
{
	if (kUniqueLogFiles()[""].stream)
		xer.flush();
	UTL_critical_section_unlock(&gDebugLogLock);
}

skyvane_log_block::skyvane_log_block(skyvane_log_priority priority, const char* category)
	: priority(priority), category(category)
{
}

void skyvane_log_block::printf(const char* format, ...)
{
	va_list args;
	va_start(args, format);
	text += stl_vprintf(format, args);
	va_end(args);
}

skyvane_log_block::~skyvane_log_block()
{
	if (text.empty())
		return;
	if (text.back() != '\n')
		text += '\n';
	// Held across the loop, so lines from other threads cannot come between those of the block.
	// The prefix is built once, giving each line the same time.
	StLocker g(&gDebugLogLock);
	char prefix[k_log_entry_max];
	int plen = format_prefix(priority, category, prefix, sizeof(prefix));
	size_t start = 0;
	while (start < text.size())
	{
		size_t end = text.find('\n', start) + 1; // the text ends with a line feed
		append_NO_LOCK(category, prefix, prefix + plen);
		append_NO_LOCK(category, text.data() + start, text.data() + end);
		start = end;
	}
}
