#pragma once
// Splitting console lines into words, the typed slots of command templates ("<int>",
// "<float:seconds>", ...) and matching and completing typed lines against the registry.
#include <cstddef>
#include <string>
#include <vector>

class CLI_command_factory;

// Completes and checks the values of one slot type.
class CLI_token_handler
{
public:
	virtual ~CLI_token_handler() {}
	// Fills out with what the slot offers for the typed prefix.
	virtual void complete_token(const std::string& key, const std::string& partial, std::vector<std::string>& out) = 0;
	virtual bool matches_token(const std::string& key, const std::string& text) = 0;
};

// Offers the typed text itself when it is a valid value.
class CLI_simple_token_handler : public CLI_token_handler
{
public:
	void complete_token(const std::string& key, const std::string& partial, std::vector<std::string>& out) override;
};

// Whole text read by strtol in base 0 (decimal, 0x hex, leading-0 octal, optional sign).
class int_token_handler : public CLI_simple_token_handler
{
public:
	bool matches_token(const std::string& key, const std::string& text) override;
};

// Whole text read by strtod, not infinite (NaN is accepted).
class float_token_handler : public CLI_simple_token_handler
{
public:
	bool matches_token(const std::string& key, const std::string& text) override;
};

// Anything, the empty text included.
class string_token_handler : public CLI_simple_token_handler
{
public:
	bool matches_token(const std::string& key, const std::string& text) override;
};

// One of a fixed list of words.
class CLI_simple_string_token_handler : public CLI_token_handler
{
public:
	explicit CLI_simple_string_token_handler(std::vector<std::string> words);
	CLI_simple_string_token_handler(const std::string* words, size_t count);
	CLI_simple_string_token_handler(const char* const* words, size_t count);

	// Appends; does not empty out first.
	void complete_token(const std::string& key, const std::string& partial, std::vector<std::string>& out) override;
	bool matches_token(const std::string& key, const std::string& text) override;

private:
	std::vector<std::string> m_words;
};

// A decimal integer from min to max inclusive; completion lists min .. max - 1.
class CLI_integer_range_token_handler : public CLI_token_handler
{
public:
	CLI_integer_range_token_handler(int min, int max) : m_min(min), m_max(max) {}

	void complete_token(const std::string& key, const std::string& partial, std::vector<std::string>& out) override;
	bool matches_token(const std::string& key, const std::string& text) override;
	virtual int get_min() const { return m_min; }
	virtual int get_max() const { return m_max; }

private:
	int m_min;
	int m_max;
};

// Splits a line into words: blanks separate, double quotes group, a backslash escapes
// a blank, a quote or a backslash and turns t, r, n into control characters (not inside
// quotes). When at_eol is given it tells whether the line ended after a word's closing blank.
void CLI_tokenize_line(const std::string& line, std::vector<std::string>& words, bool* at_eol = nullptr);

// "<float:seconds>" -> "<float>": the slot's type key without its label.
std::string strip_semantics(const std::string& word);

void CLI_parser_init();
void CLI_parser_kill();
// Key with angle brackets, as "<cmnd>". The handler is not owned.
void CLI_register_token_handler(const std::string& key, CLI_token_handler* handler);
bool CLI_is_valid_token_template(const std::string& word);
bool CLI_match_token(const std::string& template_word, const std::string& text);
void CLI_complete_token(const std::string& template_word, const std::string& partial, std::vector<std::string>& out);

// Returns the factory of the one command that the line names completely, or null. In
// exact mode the line must have exactly the template's words; otherwise completions
// lists whole-line completions of the word being typed.
CLI_command_factory* CLI_find_completions(const std::string& line, std::vector<std::string>& completions, bool exact);
