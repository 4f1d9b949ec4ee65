/*
 * Writes a widget tree as text, depth first: a widget's own line, its decorators, then its
 * children one level deeper, all appended to one string passed down the recursion. Class names
 * come from run-time type information, so a line shows an object's real class and not the type of
 * the pointer to it.
 */
#include "kit/gui_tree_dump.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <typeinfo>
#include <variant>

#include "core/GUI/gui_basic_button.h"
#include "core/GUI/gui_decorator.h"
#include "core/GUI/gui_placard.h"
#include "core/GUI/gui_widget.h"

namespace skv_test {

namespace {

std::string tree_dump_value(const gui_property_value& v)
{
	if (const float* f = std::get_if<float>(&v))
	{
		// %g keeps six significant digits and drops trailing zeros: 12.0f prints as 12 and 0.1f as
		// 0.1.
		char buf[32];
		std::snprintf(buf, sizeof(buf), "%g", *f);
		return buf;
	}
	if (const gui_enum_t* e = std::get_if<gui_enum_t>(&v))
		return gui_enum_name(*e);
	// Neither float nor enum, so it must hold a string; std::get throws on anything else.
	return "\"" + std::get<std::string>(v) + "\"";
}

// The images a widget names (a button's skin and icon, any focus image; an image widget names
// its own) and a placard's text.
std::string tree_dump_images(gui_widget* w)
{
	std::string out;
	auto add = [&out](const char* what, const std::string& name) {
		// The first name opens the brace and later ones follow a space: skin a and icon b give "
		// {skin=a icon=b".
		if (!name.empty())
			out += std::string(out.empty() ? " {" : " ") + what + "=" + name;
	};
	if (auto* b = dynamic_cast<gui_basic_button*>(w))
	{
		add("skin", b->get_resource());
		add("icon", b->get_icon());
	}
	if (auto* p = dynamic_cast<gui_placard*>(w))
		add("text", p->get_text());
	add("focus", w->get_focus_res());
	return out.empty() ? out : out + "}";
}

void tree_dump_recursive(gui_widget* w, int depth, std::string& out)
{
	const std::string indent(2 * depth, ' ');
	char head[96];
	const int id = w->get_id();
	// -1 still prints in decimal, while -2 comes out as 0xFFFFFFFE.
	if (id < -1)
		std::snprintf(head, sizeof(head), " id=0x%08X flags=0x%X", (unsigned)id, (unsigned)w->get_flags());
	else
		std::snprintf(head, sizeof(head), " id=%d flags=0x%X", id, (unsigned)w->get_flags());
	// The default name carries the widget's address: left out, it keeps dumps comparable.
	std::string name = w->debug_name();
	if (name.rfind("Widget class ", 0) == 0)
		name.clear();
	out += indent + gui_class_name(w, typeid(*w)) + " \"" + name + "\"" + head;
	if (!w->empty())
	{
		out += " [";
		for (int i = 0; i < w->size(); ++i)
		{
			const auto& [key, value] = w->get_nth_property(i);
			out += std::string(i ? " " : "") + gui_property_name(key) + "=" + tree_dump_value(value);
		}
		out += "]";
	}
	out += tree_dump_images(w) + "\n";
	for (gui_decorator* d : w->get_decorators())
		out += indent + "  + decorator " + gui_class_name(d, typeid(*d)) + "\n";
	for (int i = 0; i < w->count_children(); ++i)
		tree_dump_recursive(w->get_nth_child(i), depth + 1, out);
}

} // namespace

std::string gui_class_name(const void*, const std::type_info& type)
{
	int status = 0;
	// Given no buffer, __cxa_demangle allocates the name with malloc, so it is copied and then
	// freed. On failure the mangled name is used, and free accepts the null.
	char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
	std::string out = status == 0 && name ? name : type.name();
	std::free(name);
	return out;
}

std::string gui_tree_dump(gui_widget* root)
{
	std::string out;
	if (root)
		tree_dump_recursive(root, 0, out);
	return out;
}

} // namespace skv_test
