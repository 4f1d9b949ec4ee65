/*
 * Moves a text view past IF, ELSE and ENDIF directives and past the lines of inactive blocks, so
 * the caller reads just the lines that apply. A stack holds one state per open IF above a base
 * entry of 1 that is never popped. scan_more updates the stack from the directives and returns
 * when the top state is positive or the data ends. The constructor runs the first scan, so the
 * view is already placed when it returns.
 */
#include "core/files/conditional_scanner.h"

#include "core/files/ymap.h"
#include "core/types/log.h"

conditional_scanner::conditional_scanner(ymap_class* v, const conditional_type* t) : view(v), table(t), states{1}
{
	scan_more();
}

// The word at the cursor (after blanks), followed by a blank; the cursor moves past it on a match.
bool conditional_scanner::match_blank(const char* word) { return view->TXT_str_scan_match(word, 0, 0); }

// The word at the cursor (after blanks), followed by white space or the end of the data.
bool conditional_scanner::match_whole(const char* word) { return view->TXT_str_scan_match(word, 1, 0); }

bool conditional_scanner::read_not()
{
	view->skip_blanks();
	return match_blank("NOT");
}

void conditional_scanner::scan_more()
{
	while (view->in_file())
	{
		view->skip_blanks();
		if (match_blank("IF"))
		{
			bool negate = read_not();
			int cond = get_conditional(negate);
			// An IF nested in a block that is not being read gets 0, and no ELSE of its own can
			// make that positive. The condition is evaluated first even then, because that is what
			// moves the cursor past the name.
			states.push_back(states.back() > 0 ? (cond ? 1 : -1) : 0);
			continue;
		}
		if (match_whole("ELSE"))
		{
			int& state = states.back();
			if (states.size() == 1)
			{
				xer_locked() << "WARNING: ELSE statement is not inside an IF statement.\n";
				view->TXT_xer_line();
			}
			else if (state == 2 || state == -2)
			{
				xer_locked() << "WARNING: more than one ELSE statement for an IF statement.\n";
				view->TXT_xer_line();
			}
			else if (view->skip_blanks(), match_blank("IF"))
			{
				bool negate = read_not();
				int cond = get_conditional(negate);
				if (state != 0)
					state = cond ? 1 : -1;
			}
			else
				state = (state == -1) ? 2 : -2;
			continue;
		}
		if (match_whole("ENDIF"))
		{
			if (states.size() > 1)
			{
				states.pop_back();
				view->skip_to_line_end();
				view->skip_white();
			}
			else
			{
				xer_locked() << "WARNING: ENDIF in file is not matched by an IF statement.\n";
				view->TXT_xer_line();
			}
			continue;
		}
		if (states.back() > 0)
			return;
		view->skip_to_line_end();
		view->skip_white();
	}
}

int conditional_scanner::get_conditional(bool negate)
{
	view->skip_blanks();
	if (table)
		for (int i = 0; table[i].name; ++i)
		{
			bool ascii = true;
			for (const char* c = table[i].name; *c; ++c)
				if ((unsigned char)*c >= 0x80)
					ascii = false;
			if (ascii && match_whole(table[i].name))
			{
				// Records which variables the data asked about. The bit number wraps, so entries 0
				// and 32 share bit 0.
				used |= 1u << (i % 32);
				return negate ? 1 - table[i].value : table[i].value;
			}
		}
	if (match_whole("VERSION"))
		return negate ? 1 : 0;
	// An unknown name counts as true, so its block is read, and NOT makes it false.
	xer_locked() << "ERROR: unknown variable for IF statement.\n";
	view->TXT_xer_line();
	return negate ? 0 : 1;
}
