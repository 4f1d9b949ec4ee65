#pragma once
// A widget tree as text, one widget a line, children indented by two spaces:
//   class "debug name" id=N flags=0xF [props] {image ...}
//   then "+ decorator class" lines and the children.
// The default debug name (it holds an address) shows as "". Ids from -2 down (placeholder ids) print as hex. Tests compare whole trees with it.
#include <string>
#include <typeinfo>

class gui_widget;

namespace skv_test {

// The class name of a widget or decorator without namespace noise.
std::string gui_class_name(const void* object, const std::type_info& type);
std::string gui_tree_dump(gui_widget* root);

} // namespace skv_test
