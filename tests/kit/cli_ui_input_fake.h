#pragma once
// Recording stand-ins for what the console's keyboard, screenshot and label commands use:
// installed on construction, uninstalled on destruction.
#include <functional>
#include <string>
#include <vector>

#include "core/CLI/CLI_ui_input.h"
#include "core/ui/keys.h"

namespace skv_test {

// Keys are translated by the real character table and recorded instead of handled; windows
// are a list of "normal visuals" flags; a screenshot stays pending until finish_screenshots.
class recording_ui_input : public CLI_ui_input
{
public:
	struct key_event
	{
		int character, vkey, flags;
		bool operator==(const key_event&) const = default;
	};
	struct shot
	{
		int index;
		std::string name;
		bool operator==(const shot&) const = default;
	};

	recording_ui_input() : m_saved(CLI_get_ui_input()) { CLI_set_ui_input(this); }
	~recording_ui_input() override { CLI_set_ui_input(m_saved); }

	bool ascii_to_vkey(int character, int* vkey, int* flags) override
	{
		return keys_class::ascii_to_vkey(character, vkey, flags);
	}
	void handle_key(int character, int vkey, int flags) override { keys.push_back({character, vkey, flags}); }
	int count_windows() override { return (int)normal_visuals.size(); }
	bool window_has_normal_visuals(int index) override { return normal_visuals.at(index); }
	void prime_screenshot(int index, const std::string& name) override
	{
		shots.push_back({index, name});
		++pending;
	}
	bool screenshot_is_primed() override { return pending > 0; }
	void finish_screenshots() { pending = 0; }

	std::vector<key_event> keys;
	std::vector<bool> normal_visuals{true};
	std::vector<shot> shots;
	int pending = 0;

private:
	CLI_ui_input* m_saved;
};

// Banners as a log of "show <text> <seconds>" and "remove <text>" lines.
class recording_banner_display : public CLI_banner_display
{
public:
	recording_banner_display() : m_saved(CLI_get_banner_display()) { CLI_set_banner_display(this); }
	~recording_banner_display() override { CLI_set_banner_display(m_saved); }

	std::function<void()> show_banner(const std::string& text, float seconds) override
	{
		log.push_back("show " + text + " " + std::to_string((int)seconds));
		return [this, text] { log.push_back("remove " + text); };
	}

	std::vector<std::string> log;

private:
	CLI_banner_display* m_saved;
};

} // namespace skv_test
