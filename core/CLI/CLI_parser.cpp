/*
 * Splits a console line into words, tests them against command templates and finds the matching
 * factory or the possible completions. A template word starting with "<" is reduced to its type
 * and looked up in s_token_handlers, while other template words are compared literally. That map
 * is shared by all lookups, so CLI_parser_init must run before typed words can match.
 * CLI_find_completions ties these together, both for running a line and for completing one.
 */
#include "core/CLI/CLI_parser.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>

#include "core/CLI/CLI_base.h"
#include "core/types/hl_string.h"

namespace {
// Keys keep their angle brackets, as in "<int>". The map does not own the handlers, so a
// registered one must outlive its entry.
std::map<std::string, CLI_token_handler*> s_token_handlers;

int_token_handler s_int_handler;
float_token_handler s_float_handler;
string_token_handler s_string_handler;

CLI_token_handler* find_handler(const std::string& key)
{
	auto it = s_token_handlers.find(key);
	return it == s_token_handlers.end() ? nullptr : it->second;
}

bool starts_with(const std::string& text, const std::string& prefix)
{
	return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}
} // namespace

// The only completion offered is the typed text itself, once it is valid: "12" for "<int>" gives
// "12", and "12a" gives nothing.
void CLI_simple_token_handler::complete_token(const std::string& key, const std::string& partial,
	std::vector<std::string>& out)
{
	out.clear();
	if (matches_token(key, partial))
		out.push_back(partial);
}

bool int_token_handler::matches_token(const std::string&, const std::string& text)
{
	if (text.empty())
		return false;
	char* end = nullptr;
	errno = 0;
	(void)std::strtol(text.c_str(), &end, 0);
	// Anything left after the number refuses the word. Base 0 also admits "0x10" and reads "010"
	// as octal.
	return *end == '\0';
}

bool float_token_handler::matches_token(const std::string&, const std::string& text)
{
	if (text.empty())
		return false;
	char* end = nullptr;
	double v = std::strtod(text.c_str(), &end);
	// The infinity test refuses "inf" and also values too large for a double, such as "1e999".
	return *end == '\0' && !std::isinf(v);
}

bool string_token_handler::matches_token(const std::string&, const std::string&) { return true; }

CLI_simple_string_token_handler::CLI_simple_string_token_handler(std::vector<std::string> words)
	: m_words(std::move(words))
{
}

CLI_simple_string_token_handler::CLI_simple_string_token_handler(const std::string* words, size_t count)
	: m_words(words, words + count)
{
}

CLI_simple_string_token_handler::CLI_simple_string_token_handler(const char* const* words, size_t count)
{
	m_words.reserve(count);
	for (size_t i = 0; i < count; ++i)
		m_words.emplace_back(words[i]);
}

// Appends without clearing out, so the caller must pass it empty, as CLI_complete_token does.
void CLI_simple_string_token_handler::complete_token(const std::string&, const std::string& partial,
	std::vector<std::string>& out)
{
	for (const std::string& w : m_words)
		if (partial.empty() || starts_with(w, partial))
			out.push_back(w);
}

bool CLI_simple_string_token_handler::matches_token(const std::string&, const std::string& text)
{
	for (const std::string& w : m_words)
		if (w == text)
			return true;
	return false;
}

void CLI_integer_range_token_handler::complete_token(const std::string&, const std::string& partial,
	std::vector<std::string>& out)
{
	out.clear();
	int lo = get_min(), hi = get_max();
	for (long long i = lo; i < hi; ++i)
	{
		std::string s = std::to_string(i);
		// Compared as text, not by value: "1" keeps 1, 10 and 12 alike when the range holds them.
		if (partial.empty() || starts_with(s, partial))
			out.push_back(std::move(s));
	}
}

bool CLI_integer_range_token_handler::matches_token(const std::string&, const std::string& text)
{
	if (text.empty() || !str_is_int(text))
		return false;
	char c = text[0];
	// strtol would skip leading blanks, so the first character is checked here.
	if (!(std::isdigit((unsigned char)c) || c == '-' || c == '+'))
		return false;
	char* end = nullptr;
	long v = std::strtol(text.c_str(), &end, 10);
	if (*end != '\0')
		return false;
	// Compared at full width: a value past the int range must not wrap into the range.
	return v >= get_min() && v <= get_max();
}

// Quotes and backslashes can join text into one word: echo "a b"c gives the words echo and a bc.
// An unclosed quote ends with the line.
void CLI_tokenize_line(const std::string& line, std::vector<std::string>& words, bool* at_eol)
{
	enum { between, in_word, in_quotes, after_backslash } state = between;
	words.clear();
	for (char b : line)
	{
		bool blank = std::isspace((unsigned char)b) != 0;
		switch (state)
		{
		case between:
			if (blank)
				break;
			// The word is created before its first character is looked at, so a pair of quotes
			// with nothing inside still yields an empty word.
			words.emplace_back();
			if (b == '"')
				state = in_quotes;
			else if (b == '\\')
				state = after_backslash;
			else
			{
				words.back() += b;
				state = in_word;
			}
			break;
		case in_word:
			if (blank)
				state = between;
			else if (b == '"')
				state = in_quotes;
			else if (b == '\\')
				state = after_backslash;
			else
				words.back() += b;
			break;
		// A backslash has no special meaning inside quotes and is kept as typed. The closing quote
		// returns to in_word, so following text joins the same word.
		case in_quotes:
			if (b == '"')
				state = in_word;
			else
				words.back() += b;
			break;
		case after_backslash:
			switch (b)
			{
			case 't': words.back() += '\t'; break;
			case 'r': words.back() += '\r'; break;
			case 'n': words.back() += '\n'; break;
			// Other characters stand for themselves, which lets a word hold a quote or a blank
			// outside quotes.
			default: words.back() += b; break;
			}
			state = in_word;
			break;
		}
	}
	// True only when a blank ended the last word: "wait " asks for the next word, "wait" is still
	// being typed.
	if (at_eol)
		*at_eol = !words.empty() && state == between;
}

std::string strip_semantics(const std::string& word)
{
	size_t colon = word.find(':');
	size_t gt = word.find('>');
	if (colon == std::string::npos || gt == std::string::npos || gt < colon)
		return word;
	std::string out = word;
	// The closing bracket stays: in "<int:count>" the colon is at 4 and the bracket at 10, so six
	// characters go and "<int>" remains.
	out.erase(colon, gt - colon);
	return out;
}

void CLI_parser_init()
{
	s_token_handlers["<int>"] = &s_int_handler;
	s_token_handlers["<float>"] = &s_float_handler;
	s_token_handlers["<string>"] = &s_string_handler;
}

void CLI_parser_kill() { s_token_handlers.clear(); }

void CLI_register_token_handler(const std::string& key, CLI_token_handler* handler) { s_token_handlers[key] = handler; }

bool CLI_is_valid_token_template(const std::string& word) { return find_handler(strip_semantics(word)) != nullptr; }

bool CLI_match_token(const std::string& template_word, const std::string& text)
{
	if (template_word.empty())
		return false;
	if (template_word[0] == '<')
	{
		std::string key = strip_semantics(template_word);
		// An unregistered type matches nothing.
		CLI_token_handler* h = find_handler(key);
		return h && h->matches_token(key, text);
	}
	return template_word == text;
}

void CLI_complete_token(const std::string& template_word, const std::string& partial, std::vector<std::string>& out)
{
	out.clear();
	if (template_word.empty())
		return;
	if (template_word[0] == '<')
	{
		std::string key = strip_semantics(template_word);
		if (CLI_token_handler* h = find_handler(key))
			h->complete_token(key, partial, out);
		return;
	}
	if (starts_with(template_word, partial))
		out.push_back(template_word);
}

CLI_command_factory* CLI_find_completions(const std::string& line, std::vector<std::string>& completions, bool exact)
{
	completions.clear();
	std::vector<std::string> words;
	bool at_eol = false;
	CLI_tokenize_line(line, words, &at_eol);
	if (exact)
		at_eol = true;
	const std::list<command_info_t>& commands = CLI_command_list();
	if (words.empty() || commands.empty())
		return nullptr;

	const size_t n = words.size();
	// The first k words must match; word k is the one to complete. "wait 2" gives n = 2, k = 1 and
	// completes "2"; "wait " gives n = 1, k = 1 and completes an empty second word. In exact mode
	// k = n.
	const size_t k = n - 1 + (at_eol ? 1 : 0);
	CLI_command_factory* found = nullptr;
	int found_count = 0;
	std::vector<std::string> candidates;

	for (const command_info_t& cmd : commands)
	{
		const std::vector<std::string>& tw = cmd.words;
		const size_t t = tw.size();
		if (exact ? t != n : t < n)
			continue;
		bool ok = true;
		for (size_t i = 0; i < k && ok; ++i)
			ok = CLI_match_token(tw[i], words[i]);
		if (!ok)
			continue;
		// Every template word has matched and nothing is left to complete, as in exact mode or
		// when a full command ends in a blank.
		if (t <= k)
		{
			if (t == n)
			{
				found = cmd.factory;
				++found_count;
			}
			continue;
		}
		const std::string partial = k < n ? words[k] : std::string();
		CLI_complete_token(tw[k], partial, candidates);
		if (candidates.empty())
			continue;
		// A completion replaces the whole line, so the words before it are put back, joined by
		// single blanks.
		std::string prefix;
		for (size_t i = 0; i < k; ++i)
		{
			prefix += words[i];
			prefix += ' ';
		}
		for (const std::string& c : candidates)
			completions.push_back(prefix + c);
		// A single valid candidate settles this word. "wait 2" fills "wait <float:seconds>" and
		// counts as found, while "mempool " becomes "mempool state " with a blank for further
		// typing. The first word must be typed in full to count as found.
		if (candidates.size() == 1 && CLI_match_token(tw[k], candidates[0]))
		{
			if (words[0] == tw[0] && n == t)
			{
				found = cmd.factory;
				++found_count;
			}
			else
				completions.back() += ' ';
		}
	}
	// If several commands fit, the line is ambiguous and no factory is returned; the completions
	// still list the choices.
	return found_count == 1 ? found : nullptr;
}
