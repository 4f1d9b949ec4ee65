#pragma once
// Virtual key codes shared by the key bindings and the platform's key translation, and the
// modifier and direction bits of a key event.

enum yqlm_vk : int
{
	YQLM_VK_BACK = 8,
	YQLM_VK_TAB = 9,
	YQLM_VK_CLEAR = 12,
	YQLM_VK_RETURN = 13,
	YQLM_VK_ESCAPE = 27,
	YQLM_VK_SPACE = 32,
	YQLM_VK_PRIOR = 33,
	YQLM_VK_NEXT = 34,
	YQLM_VK_END = 35,
	YQLM_VK_HOME = 36,
	YQLM_VK_LEFT = 37,
	YQLM_VK_UP = 38,
	YQLM_VK_RIGHT = 39,
	YQLM_VK_DOWN = 40,
	YQLM_VK_SELECT = 41,
	YQLM_VK_PRINT = 42,
	YQLM_VK_EXECUTE = 43,
	YQLM_VK_SNAPSHOT = 44,
	YQLM_VK_INSERT = 45,
	YQLM_VK_DELETE = 46,
	YQLM_VK_HELP = 47,
	YQLM_VK_0 = 48, // .. YQLM_VK_9 = 57
	YQLM_VK_A = 65, // .. YQLM_VK_Z = 90
	YQLM_VK_NUMPAD0 = 96, // .. YQLM_VK_NUMPAD9 = 105
	YQLM_VK_MULTIPLY = 106,
	YQLM_VK_ADD = 107,
	YQLM_VK_SUBTRACT = 109,
	YQLM_VK_DECIMAL = 110,
	YQLM_VK_DIVIDE = 111,
	YQLM_VK_F1 = 112, // .. YQLM_VK_F24 = 135
	YQLM_VK_F4 = 115,
	YQLM_VK_EQUAL = 176,
	YQLM_VK_MINUS = 177,
	YQLM_VK_RBRACE = 178,
	YQLM_VK_LBRACE = 179,
	YQLM_VK_QUOTE = 180,
	YQLM_VK_SEMICOLON = 181,
	YQLM_VK_BACKSLASH = 182,
	YQLM_VK_COMMA = 183,
	YQLM_VK_SLASH = 184,
	YQLM_VK_PERIOD = 185,
	YQLM_VK_BACKQUOTE = 186,
	YQLM_VK_ENTER = 187,
	YQLM_VK_NUMPAD_ENT = 188,
	YQLM_VK_NUMPAD_EQ = 189,
};

enum : int
{
	yqlm_ShiftFlag = 1,
	yqlm_OptionAltFlag = 2,
	yqlm_ControlFlag = 4,
	yqlm_DownFlag = 8,
	yqlm_UpFlag = 16,
};

// The keyboard's current modifier state.
bool WIN_has_shiftkey();
bool WIN_has_optionkey();
bool WIN_has_controlkey();
bool WIN_has_capslock();
