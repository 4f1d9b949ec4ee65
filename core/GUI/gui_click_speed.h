#pragma once
// A press held longer than this on a popup opened by that same press counts as a drag: its release
// picks what lies under it. Menus and the table's choice popups share the value.
inline constexpr float gui_click_speed_to_consider_a_drag = 0.4f;
