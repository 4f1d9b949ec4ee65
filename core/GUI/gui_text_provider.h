#pragma once
// Texts by control id: what labels and fields show, and who hears when a text changes.
#include <string>
#include <vector>

class UTL_listener;

class gui_text_provider
{
public:
	virtual ~gui_text_provider() = default;
	virtual void get_text(int id, std::string& out) = 0;
	virtual bool set_text(int id, const std::string& text) = 0;
	virtual bool can_edit(int id) = 0;
	// The listener receives (msg, param) whenever the text of that id changes.
	virtual void text_subscribe(int id, UTL_listener* listener, long msg, long param) = 0;
};

// A text field that also offers values for what was typed so far.
class gui_combo_box_provider : public gui_text_provider
{
public:
	// Appends the values to offer for the text.
	virtual void get_filter_matches(int id, const std::string& text, std::vector<std::string>& matches) = 0;
};
