/*
 * Rewrites colour table entries at run time: one by number, or three as products of stored
 * colours, without header tints.
 */
#include "core/OGL/colr.h"

constinit colr_class colr;

void colr_class::col_assign(colr_enum e, float r, float g, float b)
{
	if (e < 0 || e >= k_entries)
		return;
	entries[e] = rgb{r, g, b};
}

void colr_class::set_lit_arc()
{
	const rgb lit = entries[21];
	for (int i = 0; i < 3; ++i)
	{
		const rgb base = entries[5 + i];
		entries[48 + i] = rgb{base.r * lit.r, base.g * lit.g, base.b * lit.b};
	}
}
