#include "core/gfx/gfx_object.h"

void gfx_object::release()
{
	if (m_ref_count.fetch_sub(1, std::memory_order_seq_cst) != 1)
		return;
	// Back to 1 so that will_delete() may retain and release without starting a second deletion.
	m_ref_count.fetch_add(1, std::memory_order_seq_cst);
	if (will_delete())
		delete this;
}
