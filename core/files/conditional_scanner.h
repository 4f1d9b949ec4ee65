#pragma once
// Reads text files with conditional blocks: lines "IF [NOT] NAME", "ELSE",
// "ELSE IF [NOT] NAME" and "ENDIF" bracket blocks that are read only when the
// caller's variables say so. The scanner moves the view's cursor over directive
// lines and inactive blocks and stops on the next line the caller should read.
#include <cstdint>
#include <vector>

class ymap_class;

// One variable; a table of them ends with an entry whose name is null.
struct conditional_type
{
	const char* name;	// upper-case word
	int value;			// 0 false, 1 true
};

class conditional_scanner
{
public:
	conditional_scanner(ymap_class* view, const conditional_type* table);

	// Moves the cursor to the next line to read (or to the end of the data).
	void scan_more();
	// Reads one variable name at the cursor; its value, negated when asked.
	int get_conditional(bool negate);

	// Block states: 1 active, -1 inactive (a later branch may activate it), 0 dead,
	// 2 active after its ELSE, -2 inactive after its ELSE.
	const std::vector<int>& get_states() const { return states; }
	uint32_t get_used() const { return used; }

private:
	ymap_class* view;
	const conditional_type* table;
	std::vector<int> states;
	uint32_t used = 0;

	bool match_blank(const char* word);
	bool match_whole(const char* word);
	bool read_not();
};
