/*
 * Pins down how a typed line becomes a command. The first tests split lines into words and match
 * single words against slot types, mostly through tables of input and expected result. The fixture
 * then registers templates with dummy factories and looks lines up in exact mode, which needs one
 * full match, or in interactive mode, which also collects completions. A slot's handler decides
 * both which words match and which are offered, so handlers must be registered before a line that
 * uses them is looked up.
 */
#include "cli_test_util.h"

namespace {

// One line with its expected words and end flag. The flag is true when blanks follow the last
// word, as in "echo hi ", and false for a line of blanks alone, which has no word to end.
struct split_case
{
	const char* line;
	std::vector<std::string> words;
	bool at_eol;
};

TEST(CLITokenizer, SplitsQuotesEscapesAndBlanks)
{
	const split_case cases[] = {
		{"say \"hello world\"", {"say", "hello world"}, false},
		{"a\\ b", {"a b"}, false},
		{"\"x\\ty\"", {"x\\ty"}, false},          // no escapes inside quotes
		{"x\\ty", {"x\ty"}, false},
		{"a\\rb\\nc\\\\d\\\"e", {"a\rb\nc\\d\"e"}, false},
		{"ab\"cd\"e", {"abcde"}, false},           // quotes may start and stop inside a word
		{"\"\"", {""}, false},                     // empty quotes: one empty word
		{"\"open quote", {"open quote"}, false},   // unterminated quote ends at the line end
		{"echo hi ", {"echo", "hi"}, true},
		{"echo hi", {"echo", "hi"}, false},
		{"  \t echo\t\thi \n", {"echo", "hi"}, true},
		{"", {}, false},
		{"   ", {}, false},
		{"trailing\\", {"trailing"}, false},
		{"\\ lead \\tx", {" lead", "\tx"}, false},  // a backslash may start a word
	};
	for (const split_case& c : cases)
	{
		// The leftover word shows that the tokenizer empties its output first, and the flag starts
		// as the opposite of the expected value so that leaving it unset fails.
		std::vector<std::string> words{"stale"};
		bool eol = !c.at_eol;
		CLI_tokenize_line(c.line, words, &eol);
		EXPECT_EQ(words, c.words) << c.line;
		EXPECT_EQ(eol, c.at_eol) << c.line;
	}
}

TEST(CLITokenizer, StripSemanticsKeepsTheTypeKey)
{
	// The text from the colon up to the ">" is dropped, so slots with different descriptions share
	// one handler key.
	EXPECT_EQ(strip_semantics("<float:seconds>"), "<float>");
	EXPECT_EQ(strip_semantics("<string:file_path>"), "<string>");
	EXPECT_EQ(strip_semantics("<int>"), "<int>");
	EXPECT_EQ(strip_semantics("a>b:c"), "a>b:c"); // ">" before ":" leaves it alone
	EXPECT_EQ(strip_semantics("plain:word"), "plain:word");
}

// One word tried against one template word, which is either a slot in angle brackets or a literal
// that must be equal. The range test leaves the slot empty because it calls its handler directly.
struct token_case
{
	const char* slot;
	const char* text;
	bool ok;
};

TEST(CLISlots, BuiltInSlotTypesAcceptTheirValues)
{
	// Installs the built-in slot handlers; without them "<int>" would fail to match like
	// "<nokind>" does.
	CLI_parser_init();
	const token_case cases[] = {
		{"<int>", "42", true},
		{"<int>", "-0x1F", true},
		{"<int>", "017", true},
		{"<int>", "", false},
		{"<int>", "12a", false},
		{"<int>", "1.5", false},
		{"<float:seconds>", "2", true},
		{"<float>", "-1.5e3", true},
		{"<float>", "nan", true},
		{"<float>", "inf", false},
		{"<float>", "-inf", false},
		{"<float>", "abc", false},
		{"<float>", "", false},
		{"<string>", "", true},
		{"<string:file_path>", "any thing", true},
		{"<nokind>", "x", false}, // no handler registered: never matches
		{"", "", false},
		{"wait", "wait", true},
		{"wait", "wai", false},
	};
	for (const token_case& c : cases)
		EXPECT_EQ(CLI_match_token(c.slot, c.text), c.ok) << c.slot << " / " << c.text;
}

TEST(CLISlots, RangeAndWordListHandlers)
{
	CLI_integer_range_token_handler range(3, 6);
	std::vector<std::string> out{"stale"};
	// This handler replaces the old contents of the output, unlike the word list below, which
	// appends. It offers 3 to 5, while matching also accepts 6.
	range.complete_token("<r>", "", out);
	EXPECT_EQ(out, (std::vector<std::string>{"3", "4", "5"}));
	range.complete_token("<r>", "5", out);
	EXPECT_EQ(out, (std::vector<std::string>{"5"}));
	const token_case cases[] = {
		{"", "3", true}, {"", "6", true}, {"", "+4", true}, {"", "2", false}, {"", "7", false}, {"", "", false},
		{"", "0x4", false}, {"", " 4", false}, {"", "4-", false},
		{"", "4294967299", false}, // would wrap to 3 as a 32-bit value
	};
	for (const token_case& c : cases)
		EXPECT_EQ(range.matches_token("<r>", c.text), c.ok) << c.text;

	CLI_simple_string_token_handler words(std::vector<std::string>{"alpha", "beta", "alps"});
	out = {"kept"};
	words.complete_token("<w>", "al", out);
	EXPECT_EQ(out, (std::vector<std::string>{"kept", "alpha", "alps"})); // appends
	EXPECT_TRUE(words.matches_token("<w>", "beta"));
	// A prefix is enough for completion but not for a match, which needs the whole word.
	EXPECT_FALSE(words.matches_token("<w>", "bet"));
	EXPECT_FALSE(words.matches_token("<w>", ""));
	// With no words listed even the empty text is refused; it is accepted only where an empty word
	// is listed.
	CLI_simple_string_token_handler none(std::vector<std::string>{});
	EXPECT_FALSE(none.matches_token("<w>", ""));

	// Built from arrays of either kind of string; an empty listed word accepts the empty text.
	const std::string list[] = {"on", "", "off"};
	CLI_simple_string_token_handler from_strings(list, 3);
	const char* const texts[] = {"on", "off"};
	CLI_simple_string_token_handler from_texts(texts, 2);
	for (CLI_simple_string_token_handler* h : {&from_strings, &from_texts})
	{
		// Needed because the handler appends: the second pass would otherwise still hold the first
		// one's words.
		out.clear();
		h->complete_token("<w>", "o", out);
		EXPECT_EQ(out, (std::vector<std::string>{"on", "off"}));
		EXPECT_TRUE(h->matches_token("<w>", "off"));
	}
	EXPECT_TRUE(from_strings.matches_token("<w>", ""));
	EXPECT_FALSE(from_texts.matches_token("<w>", ""));
}

// Factories whose identity tells which template a line matched.
struct dummy_factory : CLI_command_factory
{
	// The matching tests only compare factory addresses, so an empty command list is enough here.
	CLI_command_list_t build(CLI_output_pipe*, const std::vector<std::string>&) override { return {}; }
};

class CLIMatcher : public cli_test::Console
{
protected:
	// Returns the new factory so that a test can compare it with the result of find.
	CLI_command_factory* add(const char* tmpl)
	{
		auto* f = new dummy_factory;
		CLI_register_command(tmpl, f, "");
		return f;
	}
	// Completions are cleared first, so they belong to the latest lookup alone.
	CLI_command_factory* find(const std::string& line, bool exact)
	{
		completions.clear();
		return CLI_find_completions(line, completions, exact);
	}
	std::vector<std::string> completions;
};

TEST_F(CLIMatcher, ExactModeNeedsEveryWordToMatch)
{
	EXPECT_EQ(find("wait 2", true), nullptr); // nothing registered
	CLI_command_factory* wait = add("wait <float:seconds>");
	CLI_command_factory* wait_sim = add("wait <float:seconds> sim_time");
	CLI_command_factory* echo = add("echo <string>");
	EXPECT_EQ(find("wait 2", true), wait);
	EXPECT_TRUE(completions.empty());
	// The word count tells the two templates apart: three words fit only the longer one.
	EXPECT_EQ(find("wait 2 sim_time", true), wait_sim);
	EXPECT_EQ(find("wait abc", true), nullptr);
	EXPECT_EQ(find("wait inf", true), nullptr);
	EXPECT_EQ(find("wait nan", true), wait);
	EXPECT_EQ(find("wait", true), nullptr);
	EXPECT_EQ(find("wait 2 sim", true), nullptr);
	EXPECT_EQ(find("echo \"two words\"", true), echo);
	EXPECT_EQ(find("", true), nullptr);

	add("echo <string>"); // a duplicate template makes the line ambiguous
	EXPECT_EQ(find("echo hi", true), nullptr);
	// The duplicate was stored as a fourth entry; it neither replaced the first one nor was
	// refused.
	EXPECT_EQ(CLI_get_registered_commands().size(), 4u);
}

TEST_F(CLIMatcher, InteractiveModeCompletesTheWordBeingTyped)
{
	CLI_command_factory* wait = add("wait <float:seconds>");
	add("wait <float:seconds> sim_time");
	add("walk <string>");
	CLI_command_factory* end = add("end");
	add("other <nokind>");

	EXPECT_EQ(find("wait 2", false), wait);
	// The first template is complete after "2" and gets no blank; the second still needs a word,
	// so its completion ends in one.
	EXPECT_EQ(completions, (std::vector<std::string>{"wait 2", "wait 2 "}));

	EXPECT_EQ(find("wa", false), nullptr);
	// Each template adds its own entry, so "wait " appears twice, and no factory comes back
	// because none is complete.
	EXPECT_EQ(completions, (std::vector<std::string>{"wait ", "wait ", "walk "}));

	EXPECT_EQ(find("end", false), end);
	EXPECT_EQ(completions, (std::vector<std::string>{"end"}));

	// After a trailing blank the next word is completed.
	EXPECT_EQ(find("wait 2 ", false), wait);
	// The typed words already complete the shorter template, which is returned, while only the
	// longer one has a next word to offer.
	EXPECT_EQ(completions, (std::vector<std::string>{"wait 2 sim_time "}));

	// A slot type without a handler offers nothing.
	EXPECT_EQ(find("other ", false), nullptr);
	EXPECT_TRUE(completions.empty());
	EXPECT_EQ(find("zzz", false), nullptr);
	EXPECT_TRUE(completions.empty());
}

TEST_F(CLIMatcher, CustomSlotTypeCompletesFromItsHandler)
{
	static const char* const k_names[] = {"sim/flight", "sim/fuel", "view/pan"};
	CLI_simple_string_token_handler handler(k_names, 3);
	CLI_register_token_handler("<name>", &handler);
	// The description after the colon is ignored, so this finds the handler registered as
	// "<name>".
	EXPECT_TRUE(CLI_is_valid_token_template("<name:what>"));
	EXPECT_FALSE(CLI_is_valid_token_template("<other>"));
	CLI_command_factory* run = add("run <name:what> now");

	EXPECT_EQ(find("run sim/f", false), nullptr);
	// Two names fit, so both are offered without a blank; below, "view" fits one name and a blank
	// follows it, ready for "now".
	EXPECT_EQ(completions, (std::vector<std::string>{"run sim/flight", "run sim/fuel"}));
	EXPECT_EQ(find("run view", false), nullptr);
	EXPECT_EQ(completions, (std::vector<std::string>{"run view/pan "}));
	EXPECT_EQ(find("run view/pan now", true), run);
	EXPECT_EQ(find("run view/pa now", true), nullptr);
}

} // namespace
