#include "core/OGL/colr.h"

colr_class colr;

void colr_class::col_assign(int entry, float r, float g, float b)
{
	if (entry < 0 || entry >= k_entries)
		return;
	m_table[entry] = rgb{r, g, b};
}

colr_class::rgb colr_class::get(int entry) const
{
	if (entry < 0 || entry >= k_entries)
		return rgb{};
	return m_table[entry];
}
