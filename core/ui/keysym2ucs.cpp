#include "core/ui/keysym2ucs.h"

long keysym2ucs(unsigned long keysym)
{
	// Latin-1 keysyms are their own code points.
	if ((keysym >= 0x0020 && keysym <= 0x007e) || (keysym >= 0x00a0 && keysym <= 0x00ff))
		return (long)keysym;
	// Direct Unicode keysyms carry the code point in their low 24 bits.
	if ((keysym & 0xff000000) == 0x01000000)
		return (long)(keysym & 0x00ffffff);
	unsigned lo = 0, hi = keysymtab_count;
	while (lo < hi) {
		unsigned mid = (lo + hi) / 2;
		if (keysymtab[mid].keysym < keysym)
			lo = mid + 1;
		else if (keysymtab[mid].keysym > keysym)
			hi = mid;
		else
			return keysymtab[mid].ucs;
	}
	return -1;
}
