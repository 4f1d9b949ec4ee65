#pragma once
// The label style of the builders' dropdowns; the house style's dropdown recipes are members of
// v11_ui_builder, defined in gui_dropdown_builder.cpp.
#include "core/GUI/gui_fonts.h"

// The dropdown label style of the builders: font type 5, colours 24 and 22, underlay colours 24
// and 51 without an underlay font.
gui_font_style_info gui_dropdown_label_style();
