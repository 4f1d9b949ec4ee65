/*
 * Keeps the registry of commands and passes their presses, holds and releases on, first to all
 * observers and then to the command's one handler, if set. A command is a number that indexes
 * several parallel vectors; built-in ones are entered on construction and add_cmd appends more.
 * Press counts and start times link the three kinds of event, so that a hold knows how long it has
 * lasted. Names lead back to numbers through the aliases first and the registry second.
 */
#include "core/ui/cmnd.h"

#include <algorithm>
#include <sstream>

#include "core/ui/gui_hacked_mode.h"
#include "core/files/translate.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/hl_string.h"
#include "core/ui/ytim.h"

cmnd_class cmnd;

// What "--cmnds" prints, answered from the registry.
void list_cmnds(const std::string& value, std::string& out)
{
	if (value == "all")
	{
		for (cmnd_t id = 0; id < cmnd.count(); ++id)
			out += stl_printf("%-50s %s\n", cmnd.get_cmnd_name(id).c_str(), cmnd.get_cmnd_desc_tran(id).c_str());
	}
	else
	{
		std::vector<std::string> parts;
		cmnd.get_cmds_in_path(value, parts);
		std::sort(parts.begin(), parts.end());
		for (const std::string& p : parts)
			out += p + "\n";
	}
}
solo_flag_helper<cmnd_t> s_solo_flag_helper;

namespace {
constexpr cmnd_use_t k_use_builtin = 3;
constexpr cmnd_use_t k_use_dynamic = 1;
const char* const k_dynamic = "DYNAMIC";

// A row's position is its command's number: cmnd_nothing is 0, cmnd_quit is 1. Inserting a row
// shifts all the numbers after it.
const struct
{
	const char* enum_name;
	const char* name;
	const char* description;
} k_builtin[] = {
	{"cmnd_nothing", "sim/none/none", "Do nothing."},
	{"cmnd_quit", "sim/operation/quit", "Quit Skyvane."},
	{"cmnd_scrshot", "sim/operation/screenshot", "Take a screenshot."},
	{"cmnd_menu", "sim/operation/show_menu", "Show the in-sim menu."},
	{"cmnd_make_icons", "sim/operation/make_current_aircraft_icons", "(Re)generate all icons for the current aircraft."},
	{"cmnd_make_single_icon", "sim/operation/make_single_icon", "(Re)generate the icon for the current aircraft & livery."},
	{"cmnd_make_all_missing_icons", "sim/operation/make_missing_icons", "Generate all missing aircraft & livery icons."},
};

const std::string k_empty;
} // namespace

cmnd_class::cmnd_class()
{
	for (const auto& b : k_builtin)
	{
		// Every vector must grow by one entry each time, here and in add_cmd, as valid numbers
		// index them all.
		m_enum_names.emplace_back(b.enum_name);
		m_names.emplace_back(b.name);
		m_descriptions.emplace_back(b.description);
		m_uses.push_back(k_use_builtin);
		m_handlers.push_back(nullptr);
		m_press_counts.push_back(0);
		m_press_times.push_back(0.0f);
	}
}

// Observers may add or remove observers while being notified: walk a copy, and skip any
// that left the live set meanwhile.
template <typename F> void cmnd_class::notify_observers(F&& call)
{
	const std::set<cmnd_observer*> snapshot = m_observers;
	for (cmnd_observer* o : snapshot)
		if (m_observers.count(o))
			call(o);
}

void cmnd_class::send_press(cmnd_t c, solo_id)
{
	if (running_gui_in_hacked_mode || !valid(c))
		return;
	// Several sources may press one command at once; only the first starts the clock. Pressed at
	// 10.0 and again at 10.5, it has count 2, and a hold at 11.0 reports 1.0 seconds.
	if (m_press_counts[c] == 0)
		m_press_times[c] = (float)ytim.real_time;
	// Raised before anyone is told, so a callback that asks for the count sees this press
	// included.
	++m_press_counts[c];
	notify_observers([c](cmnd_observer* o) { o->cmnd_press(c); });
	// Read after the observers have run, so a handler they just set or removed is respected.
	if (cmnd_handler* h = m_handlers[c])
		h->handle_press(c);
}

void cmnd_class::send_hold(cmnd_t c, solo_id solo)
{
	if (running_gui_in_hacked_mode || !valid(c))
		return;
	// A hold without a press makes one first, so that receivers see a press before any hold.
	if (m_press_counts[c] == 0)
		send_press(c, solo);
	const float held = (float)ytim.real_time - m_press_times[c];
	const float period = ytim.prd_clamped;
	notify_observers([=](cmnd_observer* o) { o->cmnd_hold(c, held, period); });
	if (cmnd_handler* h = m_handlers[c])
		h->handle_hold(c, held, period);
}

// Runs in every mode, so that a command pressed before a modal frame can still come up.
void cmnd_class::send_release(cmnd_t c, solo_id)
{
	if (!valid(c))
		return;
	// A surplus release does not take the count below zero, yet is still passed on. Receivers hear
	// of every release, not just the one that brings the count to zero.
	if (m_press_counts[c] > 0)
		--m_press_counts[c];
	notify_observers([c](cmnd_observer* o) { o->cmnd_release(c); });
	if (cmnd_handler* h = m_handlers[c])
		h->handle_release(c);
}

void cmnd_class::single_press(cmnd_t c, solo_id solo)
{
	send_press(c, solo);
	send_hold(c, solo);
	send_release(c, solo);
}

// Replaces the former handler. The pointer is used by later sends, so remove it before the handler
// is destroyed.
void cmnd_class::set_cmnd_handler(cmnd_t c, cmnd_handler* handler)
{
	if (valid(c))
		m_handlers[c] = handler;
}

void cmnd_class::remove_cmnd_handler(cmnd_t c) { set_cmnd_handler(c, nullptr); }

void cmnd_class::add_cmnd_observer(cmnd_observer* observer) { m_observers.insert(observer); }

void cmnd_class::remove_cmnd_observer(cmnd_observer* observer) { m_observers.erase(observer); }

int cmnd_class::get_press_count(cmnd_t c) const { return valid(c) ? m_press_counts[c] : 0; }

float cmnd_class::get_press_time(cmnd_t c) const { return valid(c) ? m_press_times[c] : 0.0f; }

cmnd_t cmnd_class::get_cmnd_by_name(const std::string& name, cmnd_t fallback) const
{
	// An alias wins over a registered command of the same name. Among equal registered names the
	// lowest number wins.
	auto alias = m_aliases.find(name);
	if (alias != m_aliases.end())
		return alias->second;
	for (cmnd_t id = 0; id < count(); ++id)
		if (m_names[id] == name)
			return id;
	return fallback;
}

void cmnd_class::alias_cmd(const std::string& name, cmnd_t c) { m_aliases[name] = c; }

// Does not look for an existing command of that name: a second one gets its own number, but a
// lookup by name still finds the first.
cmnd_t cmnd_class::add_cmd(const std::string& name, const std::string& description)
{
	m_enum_names.emplace_back(k_dynamic);
	m_names.push_back(name);
	m_descriptions.push_back(description);
	m_uses.push_back(k_use_dynamic);
	m_handlers.push_back(nullptr);
	m_press_counts.push_back(0);
	m_press_times.push_back(0.0f);
	return count() - 1;
}

void cmnd_class::set_cmd_description(const std::string& name, const std::string& description)
{
	// Unknown names fall back to 0, the do-nothing command, which is why 0 is refused below and
	// keeps its description.
	cmnd_t c = get_cmnd_by_name(name, 0);
	if (c > 0 && valid(c))
		m_descriptions[c] = description;
}

std::vector<cmnd_t> cmnd_class::get_dynamically_created_commands() const
{
	std::vector<cmnd_t> out;
	for (cmnd_t id = std::size(k_builtin); id < count(); ++id)
		if (m_enum_names[id] == k_dynamic)
			out.push_back(id);
	return out;
}

bool cmnd_class::cmd_is_dynamically_created(cmnd_t c) const { return valid(c) && m_enum_names[c] == k_dynamic; }

const std::string& cmnd_class::get_cmnd_name(cmnd_t id) const { return valid(id) ? m_names[id] : k_empty; }

cmnd_use_t cmnd_class::get_cmnd_use(cmnd_t id) const { return valid(id) ? m_uses[id] : 0; }

std::string cmnd_class::get_cmnd_desc_tran(cmnd_t id) const
{
	if (!valid(id))
		return std::string();
	const std::string& desc = m_descriptions[static_cast<size_t>(id)];
	if (desc.empty())
		return std::string();
	if (desc.find('#') != std::string::npos)
	{
		// "Engine #12": one translated template serves every number.
		for (int n = 50; n >= 0; --n)
		{
			// Counting down matters, because "#12" also contains "#1". "Engine #12" becomes the
			// template "Engine #%1:index%", and 12 is put back after translation.
			std::string mark = stl_printf("#%d", n);
			if (desc.find(mark) == std::string::npos)
				continue;
			std::string templ = desc;
			str_replace_all(templ, mark, "#%1:index%");
			return UTL_string_sub(UTL_translate_string(templ, 0, std::string()), std::to_string(n));
		}
	}
	return UTL_translate_string(desc, 0, std::string());
}

void cmnd_class::try_all_desc_translations() const
{
	for (cmnd_t id = 0; id < count(); ++id)
		(void)get_cmnd_desc_tran(id);
}

// Lists the next path level below a prefix, each part once, keeping the slash on parts that lead
// deeper. Among the built-in names, "sim/" gives "none/" and "operation/", while "sim/operation/"
// gives "quit", "screenshot" and so on. A name equal to the prefix is left out.
void cmnd_class::get_cmds_in_path(const std::string& prefix, std::vector<std::string>& out) const
{
	out.clear();
	for (const std::string& name : m_names)
	{
		if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
			continue;
		size_t slash = name.find('/', prefix.size());
		std::string part = name.substr(prefix.size(), slash == std::string::npos ? std::string::npos : slash + 1 - prefix.size());
		if (std::find(out.begin(), out.end(), part) == out.end())
			out.push_back(part);
	}
}

void cmnd_class::get_cmnds_by_filter(const std::string& filter, std::vector<std::string>& out) const
{
	out.clear();
	std::vector<std::string> words;
	std::istringstream in(filter);
	for (std::string w; in >> w;)
		words.push_back(w);
	for (const std::string& name : m_names)
	{
		// Every word must be found, in any order. A filter without words lets all names through.
		bool all = true;
		for (const std::string& w : words)
			if (!lo_case_find_str(w.c_str(), name.c_str()))
			{
				all = false;
				break;
			}
		if (all)
			out.push_back(name);
	}
}

bool cmnd_class::tab_complete_cmnd(std::string& text) const
{
	bool found = false;
	std::string common;
	for (const std::string& name : m_names)
	{
		if (!str_has_prefix(name, text))
			continue;
		// Starts from the first match and is narrowed by each later one, so the text grows only as
		// far as the matches agree. Without a match the text stays as it was.
		if (!found)
			common = name;
		else
			cut_to_match(common, name);
		found = true;
	}
	if (found)
		text = common;
	return found;
}

// The solo state sits in one file-wide helper, not in the object, so all instances of this class
// would share it.
void cmnd_class::solo_all_cmnds(solo_id id) { s_solo_flag_helper.solo_all(id); }
void cmnd_class::unsolo_all_cmnds(solo_id id) { s_solo_flag_helper.unsolo_all(id); }
void cmnd_class::solo_one_cmnd(cmnd_t c, solo_id id) { s_solo_flag_helper.solo_one(c, id); }
void cmnd_class::unsolo_one_cmnd(cmnd_t c, solo_id id) { s_solo_flag_helper.unsolo_one(c, id); }
int cmnd_class::get_solo_mask(cmnd_t c) const { return s_solo_flag_helper.get(c); }
