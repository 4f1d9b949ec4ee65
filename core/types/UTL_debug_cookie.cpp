/*
 * Chooses the assert message for a nonzero cookie: already destroyed, or still set.
 */
#include "core/types/UTL_debug_cookie.h"

#include "core/types/assert.h"

void UTL_debug_cookie::fail() const
{
	if (m_cookie == k_destroyed)
		__yq_assert_handler("m_cookie != 0b1010101011111110101010100000000", __FILE__, __LINE__);
	__yq_assert_handler("m_cookie == 0", __FILE__, __LINE__);
}
