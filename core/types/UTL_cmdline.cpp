/*
 * Turns the process's arguments into a map of option names and values, which the query methods
 * look up by exact name. The two parsing entry points differ only in how they split their input:
 * both fill the map through store and then end in init_common, which prints a text and ends the
 * process when informational_text finds an option asking for one. The alert and preference rules
 * are worked out from the map on each call, so they mean something only after parsing. The
 * shell-style word splitter shares no state with the rest.
 */
#include "core/types/UTL_cmdline.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <utility>

#include "core/types/program_info.h"
#include "core/types/hl_string.h"

UTL_cmdline cmdline;

namespace {

bool is_ws(char c)
{
	// The cast is needed because std::isspace has undefined behaviour for negative values, which
	// bytes above 127 are where char is signed.
	return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Where the fps-test entry of the usage text sends people for replay files.
constexpr const char* k_kb_fps_test_url = "https://www.skyvane.example/kb/framerate-test";

// The text is built on the first call and then kept, so the pointer that usage_text returns stays
// valid until static destructors run.
const std::string& usage()
{
	static const std::string text = std::string(
		"Usage: Skyvane [options...]\n"
		"\n"
		"Skyvane can take a number of command-line flags, in the form of --flag or\n"
		"--flag=value.  OpenGL options are available for all Skyvane-related\n"
		"applications; the frame-rate test is only for Skyvane itself.  Here is a list of current flags:\n"
		"\n"
		"--help\n"
		"\tPrints this message listing all command-line options, then quits.\n"
		"\n"
		"-h\n"
		"\tPrints this message listing all command-line options, then quits.\n"
		"\n"
		"--no_sound\n"
		"\tStarts without initializing the sound system. Use this when the audio\n"
		"\tdriver hangs or crashes at start-up.\n"
		"\n"
		"--no_joysticks\n"
		"\tDoes not look for joysticks, yokes, pedals or other USB input devices.\n"
		"\tUse this when a misbehaving device stops the program from starting.\n"
		"\n"
		"--missing_strings\n"
		"\tWrites every user-visible text that has no translation in the current\n"
		"\tlanguage to a file, so translators can see what is left to do.\n"
		"\n"
		"--lang=<lang code>\n"
		"\tRuns in the given language, whatever the preferences or the system\n"
		"\tsettings say. The code is a two-letter language code such as en, de, fr,\n"
		"\tes, it, pt, ru, uk, ja, ko or zh.\n"
		"\n"
		"--disable_networking\n"
		"\tDoes not open any network connection.\n"
		"\n"
		"--allow_rosetta\n"
		"\tAllows running under a binary translation layer on machines with a\n"
		"\tdifferent processor architecture. This is slow and not supported.\n"
		"\n"
		"OPTIONS TO AUTO-CONFIGURE SKYVANE\n"
		"\n"
		"--pref:<key>=<value>\n"
		"\tOverrides one stored preference for this run. The key is the name the\n"
		"\tpreference has in the preference file, without its leading underscore\n"
		"\tor with it; the value is used as if it had been read from the file.\n"
		"\n"
		"--dvar:<ref>=<value>\n"
		"\tSets one named data value at start-up, as if a plugin had written it.\n"
		"\tUse this to start in a known state for testing.\n"
		"\n"
		"OPTIONS TO DISABLE HARDWARE ACCELERATION\n"
		"\n"
		"--no_vbos\n"
		"\tDoes not use vertex buffer objects; geometry is sent every frame.\n"
		"\n"
		"--no_fbos\n"
		"\tDoes not use framebuffer objects for off-screen rendering.\n"
		"\n"
		"--no_pbos\n"
		"\tDoes not use pixel buffer objects for asynchronous texture transfers.\n"
		"\n"
		"--no_sprites\n"
		"\tDoes not use point sprites; lights are drawn as small quads instead.\n"
		"\n"
		"--no_pixel_counters\n"
		"\tDoes not use occlusion queries to count visible pixels.\n"
		"\n"
		"--no_aniso_filtering\n"
		"\tDoes not use anisotropic texture filtering.\n"
		"\n"
		"--no_hw_mipmap\n"
		"\tBuilds texture mipmaps on the processor instead of the graphics card.\n"
		"\n"
		"--no_fshaders\n"
		"\tDoes not use fragment shaders.\n"
		"\n"
		"--no_vshaders\n"
		"\tDoes not use vertex shaders.\n"
		"\n"
		"--no_glsl\n"
		"\tDoes not use any shading-language programs.\n"
		"\n"
		"--limited_glsl\n"
		"\tUses only the simplest shading-language programs, for drivers that\n"
		"\tfail to compile the full set.\n"
		"\n"
		"--unlimited_glsl\n"
		"\tUses every shading-language program, even where the driver is known\n"
		"\tto have trouble with them.\n"
		"\n"
		"--no_threaded_ogl\n"
		"\tDoes not prepare graphics resources on worker threads.\n"
		"\n"
		"OPTIONS TO ENABLE INCOMPATIBLE HARDWARE ACCELERATION\n"
		"\n"
		"--use_vbos\n"
		"\tUses vertex buffer objects even where the driver is known to have\n"
		"\tproblems with them.\n"
		"\n"
		"--use_sprites\n"
		"\tUses point sprites even where the driver is known to have problems\n"
		"\twith them.\n"
		"\n"
		"--use_fshaders\n"
		"\tUses fragment shaders even where the driver is known to have problems\n"
		"\twith them.\n"
		"\n"
		"--use_vshaders\n"
		"\tUses vertex shaders even where the driver is known to have problems\n"
		"\twith them.\n"
		"\n"
		"--use_glsl\n"
		"\tUses shading-language programs even where the driver is known to have\n"
		"\tproblems with them.\n"
		"\n"
		"--use_fbos\n"
		"\tUses framebuffer objects even where the driver is known to have\n"
		"\tproblems with them.\n"
		"\n"
		"--force_run\n"
		"\tStarts even when the graphics card or its driver does not meet the\n"
		"\tminimum requirements. Expect missing pictures, wrong colours or a crash;\n"
		"\tthis is not supported.\n"
		"\n"
		"--fake_vr\n"
		"\tPretends that a virtual-reality headset is attached, drawing both eye\n"
		"\tviews into the normal window. For developers only.\n"
		"\n"
		"WINDOWING OPTIONS\n"
		"\n"
		"--full=<width>x<height>\n"
		"\tRuns full-screen at the given resolution, for example --full=1920x1080.\n"
		"\n"
		"--window=<width>x<height>\n"
		"\tRuns in a window of the given size, for example --window=1280x720.\n"
		"\n"
		"OPTIONS FOR IMPROVING REPRODUCIBILITY\n"
		"\n"
		"--weather_seed=<number>\n"
		"\tSeeds the random numbers of the weather with the given number, so the\n"
		"\tsame clouds and turbulence come back on every run.\n"
		"\n"
		"--time_seed=<number>\n"
		"\tSeeds every other random number with the given number instead of the\n"
		"\tclock, so runs can be repeated.\n"
		"\n"
		"--safe_mode=[GFX|PLG|SCN|ART|UI]\n"
		"\tStarts with parts of the program turned off to find the cause of a\n"
		"\tproblem: GFX uses the simplest graphics settings, PLG loads no plugins,\n"
		"\tSCN loads no custom scenery, ART loads no add-on art and UI resets the\n"
		"\twindow layout. Several may be given, separated by '|'.\n"
		"\n"
		"FRAMERATE TEST\n"
		"\n"
		"--fps_test=n\n"
		"\tRuns the frame-rate test at level n on a replay given with\n"
		"\t--load_smo=<file>, prints the measured frame rate and quits. The level\n"
		"\tpicks the rendering settings, from the lowest to the highest.\n"
		"\tFor how to record a suitable replay and read the results, see\n"
		"\t") + k_kb_fps_test_url + "\n"
		"\n"
		"--verbose\n"
		"\tWrites the frame-rate test's detailed timings to the log.\n"
		"\n"
		"--require_fps=n\n"
		"\tAfter a frame-rate test, ends with an error status when the measured\n"
		"\tframe rate is below n, for use in automated testing.\n"
		"\n"
		"--qa_script=<file>\n"
		"\tRuns the given test script after start-up without asking anything,\n"
		"\tsuppressing alerts and leaving the preferences untouched.\n";
	return text;
}

} // namespace

const char* UTL_cmdline::usage_text()
{
	return usage().c_str();
}

// A repeated option overwrites its earlier value, so the last one wins. An argument with nothing
// before its equals sign has an empty name and is dropped.
void UTL_cmdline::store(const std::string& name, std::string value)
{
	if (!name.empty())
		m_options[name] = std::move(value);
}

void UTL_cmdline::init_unix(int argc, const char* const* argv)
{
	for (int i = 1; i < argc; ++i)
	{
		std::string_view arg = argv[i] ? argv[i] : "";
		// Only the first equals sign splits: --pref:a=b=c gives the name --pref:a and the value
		// b=c. Without one, find returns npos and the whole argument becomes the name.
		size_t eq = arg.find('=');
		std::string name(arg.substr(0, eq));
		std::string value = eq == std::string_view::npos ? std::string() : std::string(arg.substr(eq + 1));
		// Strips one surrounding pair of quotes that is still in the value. A lone quote character
		// passes both the front and the back test, and size() - 2 would wrap around for it, so it
		// becomes empty instead.
		if (!value.empty() && value.front() == '"' && value.back() == '"')
			value = value.size() >= 2 ? value.substr(1, value.size() - 2) : std::string();
		store(name, std::move(value));
	}
	// Must wait until every argument is stored, since informational_text ranks options by its own
	// order and not by their position.
	init_common();
}

// Walks the string with one index and stores one option per round; the first word is stored like
// the others. The quotes may enclose the value, as in --load_smo="a b.rep", or the whole option,
// as in "--load_smo=a b.rep"; both store a b.rep under --load_smo.
void UTL_cmdline::init_win(const char* command_line)
{
	std::string_view s = command_line ? command_line : "";
	size_t i = 0;
	while (i < s.size())
	{
		while (i < s.size() && is_ws(s[i]))
			++i;
		if (i >= s.size())
			break;
		bool quoted = s[i] == '"';
		if (quoted)
			++i;
		size_t start = i;
		while (i < s.size() && !is_ws(s[i]) && s[i] != '=')
			++i;
		std::string name(s.substr(start, i - start));
		if (i < s.size() && s[i] == '=')
		{
			++i;
			if ((i < s.size() && s[i] == '"') || quoted)
			{
				if (i < s.size() && s[i] == '"')
					++i;
				size_t close = s.find('"', i);
				// Without a closing quote the rest of the string, blanks included, becomes the
				// value and parsing ends.
				if (close == std::string_view::npos)
				{
					store(name, std::string(s.substr(i)));
					break;
				}
				store(name, std::string(s.substr(i, close - i)));
				i = close + 1;
				continue;
			}
			size_t vstart = i;
			while (i < s.size() && !is_ws(s[i]))
				++i;
			store(name, std::string(s.substr(vstart, i - vstart)));
			continue;
		}
		// A quoted option without a value: drop its closing quote too.
		if (quoted && !name.empty() && name.back() == '"')
			name.pop_back();
		store(name, std::string());
	}
	init_common();
}

namespace {
UTL_cmnds_lister_fn s_cmnds_lister = nullptr;
}  // namespace

UTL_cmnds_lister_fn UTL_set_cmnds_lister(UTL_cmnds_lister_fn fn)
{
	return std::exchange(s_cmnds_lister, fn);
}

// Tests the options in a fixed order and stops at the first hit, so --version together with --help
// prints only the version. Names match whole, so --version_sha does not trigger --version.
bool UTL_cmdline::informational_text(std::string& out) const
{
	if (has_option("--cmnds"))
	{
		// Without a lister the text stays empty but the result is still true, so the process ends
		// without printing anything.
		if (s_cmnds_lister)
			s_cmnds_lister(get_option("--cmnds"), out);
		return true;
	}
	if (has_option("--version"))
	{
		out = std::string(UTL_program_info::installer_version_text) + "\n";
		return true;
	}
	if (has_option("--version_semantic"))
	{
		out = std::string(UTL_program_info::installer_version_semantic) + "\n";
		return true;
	}
	if (has_option("--version_numeric"))
	{
		out = stl_printf("%d\n", UTL_program_info::installer_version_numeric);
		return true;
	}
	if (has_option("--version_sha"))
	{
		out = UTL_program_info::build_hash() + "\n";
		return true;
	}
	if (has_option("--fps_test") && !has_option("--load_smo"))
	{
		out = "FRAMERATE TEST\n"
		      "A stationary framerate test is not meaningful. Therefore, an fps test must\n"
		      "be done while using a replay file.\n"
		      "Specify a replay the --load_smo=X option, where X is usually a file in\n"
		      "Output/replays/ or Output/movies/\n";
		return true;
	}
	if (has_option("-h") || has_option("--help"))
	{
		out = usage() + "\n";
		return true;
	}
	return false;
}

void UTL_cmdline::init_common()
{
	std::string text;
	if (!informational_text(text))
		return;
	std::fwrite(text.data(), 1, text.size(), stdout);
	// The _exit below skips exit handlers, static destructors and the stdio clean-up, so buffered
	// text would be lost without these flushes.
	std::fflush(stderr);
	std::fflush(stdout);
	_exit(0);
}

bool UTL_cmdline::has_option(const char* name) const
{
	return m_options.find(name) != m_options.end();
}

// Gives an empty string both for an absent option and for one without a value; has_option tells
// the two apart.
std::string UTL_cmdline::get_option(const char* name) const
{
	auto it = m_options.find(name);
	return it == m_options.end() ? std::string() : it->second;
}

void UTL_cmdline::get_options(std::map<std::string, std::string>& out) const
{
	if (&out != &m_options)
		out = m_options;
}

bool UTL_cmdline::no_alerts(alert_category category) const
{
	// Category 8 ignores --ui_script: that option alone does not suppress its alerts, while any of
	// the other four does.
	const bool ui_script = has_option("--ui_script");
	const bool script = has_option("--script");
	const bool scripted = has_option("--fps_test") || has_option("--qa_script") || script || has_option("--make_previews") ||
	                      (ui_script && category != 8);
	switch (category)
	{
	// An explicit --no_callout wins here. Otherwise either script option keeps this category
	// unsuppressed, even when --fps_test or --qa_script is given too.
	case 2:
		if (has_option("--no_callout"))
			return true;
		if (ui_script || script)
			return false;
		return scripted;
	case 3:
		return has_option("--gdpr_testing") ? false : scripted;
	// Here --ui_script lifts the suppression, but --script alone does not.
	case 9:
	case 11:
		return ui_script ? false : scripted;
	default:
		return scripted;
	}
}

bool UTL_cmdline::no_prefs() const
{
	const bool scripted = has_option("--fps_test") || has_option("--qa_script") || has_option("--script") ||
	                      has_option("--ui_script") || has_option("--make_previews");
	// Unlike in no_alerts, --ui_script counts without exception. Giving --prefs turns preferences
	// back on for a scripted run and changes nothing otherwise.
	return scripted && !has_option("--prefs");
}

std::vector<std::string> UTL_cmdline::parse_shell_command(const std::string_view& text)
{
	std::vector<std::string> words;
	std::string word;
	bool escape = false, in_single = false, in_double = false, begun = false;
	for (char c : text)
	{
		// Tested first, so that an escaped blank, quote or backslash is taken literally instead of
		// separating or switching.
		if (escape)
		{
			word += c;
			escape = false;
			begun = true;
		}
		else if (c == '\\')
			escape = true;
		else if (c == '\'')
			in_single = !in_single;
		else if (c == '"')
			in_double = !in_double;
		else if (in_single || in_double || !is_ws(c))
		{
			word += c;
			begun = true;
		}
		else if (begun)
		{
			words.push_back(word);
			word.clear();
			begun = false;
		}
	}
	// The last word has no blank after it to push it, so it is added here; after trailing blanks
	// begun is already false.
	if (begun)
		words.push_back(word);
	return words;
}
