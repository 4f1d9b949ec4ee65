// Conditional blocks in text files.
#include <gtest/gtest.h>

#include <vector>

#include "core/files/conditional_scanner.h"
#include "core/files/ymap.h"
#include "core/types/log.h"
#include "files_test_util.h"

namespace {

// Runs the log in a folder of its own for the scope and hands back what it wrote.
struct xer_capture
{
	// Destroyed only after the destructor body has run, so the log is stopped while its folder
	// object still exists.
	temp_dir dir;
	xer_capture() { skyvane_log_start(dir.path, 0); }
	std::string text()
	{
		// Flushed first so that messages logged so far can be read from the file.
		skyvane_log_flush();
		return read_text(dir / "Skyvane Installer Log.txt");
	}
	~xer_capture() { skyvane_log_stop(); }
};

// The non-empty lines the caller is given, reading each and asking for the next.
std::vector<std::string> read_lines(const std::string& text, const conditional_type* table,
	std::vector<int>* states = nullptr)
{
	std::vector<unsigned char> bytes(text.begin(), text.end());
	ymap_class view(bytes.empty() ? nullptr : bytes.data(), bytes.size());
	view.path = "cond.txt";
	conditional_scanner scanner(&view, table);
	std::vector<std::string> lines;
	// The scanner's constructor has already handled any directives at the start, so the first line
	// read here is one to hand out.
	while (view.in_file())
	{
		std::string line;
		view.TXT_str_scan_eoln(&line);
		if (!line.empty())
			lines.push_back(line);
		// Takes in the directives that follow the line just read and passes over inactive text;
		// without it an ENDIF would come back as an ordinary line.
		scanner.scan_more();
	}
	if (states)
		*states = scanner.get_states();
	return lines;
}

using lines_t = std::vector<std::string>;

} // namespace

TEST(ConditionalScanner, BlocksTable)
{
	const conditional_type a_true[] = {{"A", 1}, {"B", 1}, {nullptr, 0}};
	const conditional_type a_false[] = {{"A", 0}, {"B", 1}, {nullptr, 0}};
	const conditional_type b_false[] = {{"A", 1}, {"B", 0}, {nullptr, 0}};
	// An ELSE IF is judged by its own condition even after a true IF: with A and B both 1 the rows
	// give x and y, and with B 0 the last ELSE gives w after x. VERSION is in none of the tables
	// yet counts as false, while the unknown NOPE counts as true, so its NOT block is skipped.
	struct row
	{
		const char* label;
		const char* text;
		const conditional_type* table;
		lines_t want;
	} rows[] = {
		{"if true", "IF A\nx\nELSE\ny\nENDIF\nz\n", a_true, {"x", "z"}},
		{"if false", "IF A\nx\nELSE\ny\nENDIF\nz\n", a_false, {"y", "z"}},
		{"if not", "IF NOT A\nx\nENDIF\nz", a_true, {"z"}},
		{"nested in inactive", "IF A\nIF B\nx\nELSE\ny\nENDIF\nENDIF\nz", a_false, {"z"}},
		{"else if true after true", "IF A\nx\nELSE IF B\ny\nELSE\nw\nENDIF", a_true, {"x", "y"}},
		{"else if false then else", "IF A\nx\nELSE IF B\ny\nELSE\nw\nENDIF", b_false, {"x", "w"}},
		{"blanks and crlf", "  IF\tA \r\n x\r\n ENDIF \r\nz\r\n", a_false, {"z"}},
		{"ordinary words", "IFX\nELSEWHERE\nENDIFS\nIF\n", a_false, {"IFX", "ELSEWHERE", "ENDIFS", "IF"}},
		{"version", "IF VERSION\nx\nENDIF\nIF NOT VERSION\ny\nENDIF", a_true, {"y"}},
		// An unknown name stays at the cursor, so the rest of its IF line is read as text.
		{"unknown is true", "IF NOPE\nx\nENDIF\nIF NOT NOPE\ny\nENDIF", a_true, {"NOPE", "x"}},
		{"name starting NOT", "IF NOTE\nx\nENDIF", nullptr, {"NOTE", "x"}},
		{"rest of if line", "IF A trailing\nx\nENDIF", a_true, {"trailing", "x"}},
		{"open block at end", "IF A\nx", a_false, {}},
	};
	for (const row& r : rows)
	{
		SCOPED_TRACE(r.label);
		EXPECT_EQ(read_lines(r.text, r.table), r.want);
	}
}

TEST(ConditionalScanner, UsedMaskAndNameRules)
{
	const conditional_type table[] = {{"A", 1}, {"B", 0}, {"C\xC3\x89", 1}, {nullptr, 0}};
	std::vector<unsigned char> bytes;
	std::string text = "IF B\nx\nENDIF\nIF C\xC3\x89\ny\nENDIF\n";
	bytes.assign(text.begin(), text.end());
	ymap_class view(bytes.data(), bytes.size());
	xer_capture cap;
	// Construction alone gets as far as the second IF, because B is 0 and its block is skipped. B
	// has index 1 and sets bit 1 of the used mask, giving 2; A is never named, so bit 0 stays
	// clear.
	conditional_scanner scanner(&view, table);
	// Names with bytes of 0x80 and above never match: the second IF names an unknown variable.
	EXPECT_EQ(scanner.get_used(), 2u);
	EXPECT_NE(cap.text().find("ERROR: unknown variable for IF statement."), std::string::npos);
}

TEST(ConditionalScanner, MisplacedDirectivesWarnAndGoOn)
{
	const conditional_type table[] = {{"A", 1}, {nullptr, 0}};
	xer_capture cap;
	std::vector<int> states;
	// The stray ENDIF and ELSE do not turn off the text after them. The second ELSE does not
	// switch the block back on, so w is dropped like y, and after the last ENDIF a single state of
	// 1 remains.
	EXPECT_EQ(read_lines("ENDIF\nELSE\nIF A\nx\nELSE\ny\nELSE\nw\nENDIF\nz", table, &states), (lines_t{"x", "z"}));
	EXPECT_EQ(states, std::vector<int>{1});
	std::string log = cap.text();
	EXPECT_NE(log.find("WARNING: ENDIF in file is not matched by an IF statement.\ncond.txt:1\nENDIF\n"),
		std::string::npos);
	EXPECT_NE(log.find("WARNING: ELSE statement is not inside an IF statement.\ncond.txt:2\n"), std::string::npos);
	EXPECT_NE(log.find("WARNING: more than one ELSE statement for an IF statement.\ncond.txt:7\n"), std::string::npos);
}
