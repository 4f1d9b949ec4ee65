#pragma once
// The process's command line, parsed once at start-up and read-only afterwards:
// every argument is stored under the text before its first "=" with the text after
// it (or nothing) as its value. Informational options print and end the process.
#include <map>
#include <string>
#include <string_view>
#include <vector>

class UTL_cmdline
{
public:
	// 2 start-up progress screen, 9 alerts of modes 2 and 3, 10 other alerts,
	// 11 the question when closing during an install; 3 and 8 have rules of their own.
	typedef int alert_category;

	// Parses argv[1..argc-1], then handles the informational options.
	void init_unix(int argc, const char* const* argv);
	// The same for one command-line string with double-quoted values.
	void init_win(const char* command_line);
	// Prints and ends the process (status 0) for an informational option; returns otherwise.
	void init_common();

	bool has_option(const char* name) const;
	std::string get_option(const char* name) const;
	void get_options(std::map<std::string, std::string>& out) const;

	// Whether alerts of the category are suppressed in scripted and test runs.
	bool no_alerts(alert_category category) const;
	// Whether preference files must be neither read nor written.
	bool no_prefs() const;

	// Shell-style word splitting with backslash escapes and both kinds of quotes.
	static std::vector<std::string> parse_shell_command(const std::string_view& text);

	// The usage text of "--help".
	static const char* usage_text();

private:
	void store(const std::string& name, std::string value);
	// Text that an informational option prints, or false when none applies.
	bool informational_text(std::string& out) const;

	std::map<std::string, std::string> m_options;
};

extern UTL_cmdline cmdline;

// Writes what "--cmnds=<value>" prints: every command with its description for "all", else the
// sorted commands under the path. The command registry installs it; without one the option
// prints nothing. Returns the lister it replaces.
typedef void (*UTL_cmnds_lister_fn)(const std::string& value, std::string& out);
UTL_cmnds_lister_fn UTL_set_cmnds_lister(UTL_cmnds_lister_fn fn);
