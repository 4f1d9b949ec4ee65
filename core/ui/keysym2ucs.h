#pragma once
// Keysym to Unicode code point.
#include <cstdint>

struct keysym_ucs_pair
{
	uint16_t keysym;
	uint16_t ucs;
};

extern const keysym_ucs_pair keysymtab[];
extern const unsigned keysymtab_count;

// The code point a keysym types, or -1 when it types none.
long keysym2ucs(unsigned long keysym);
