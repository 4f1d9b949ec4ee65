#include "core/TEX/tman.h"

#include "core/OGL/reno.h"
#include "core/TEX/TEX_obj.h"

tman_class tman;
bool tman_is_dead = false;

tman_class::~tman_class() { tman_is_dead = true; }

float tman_class::scale_rat()
{
	switch (reno.tex_res)
	{
	case 0: return 0.03125f;
	case 1: return 0.0625f;
	case 2: return 0.125f;
	case 3: return 0.25f;
	case 4: return 0.5f;
	default: return 1.0f;
	}
}

void tman_class::unregister_one_texture_if_needed(TEX_obj* tex, atomic_reference_counter& count)
{
	if (tman_is_dead)
		return;
	int32_t seen = count.get();
	for (;;)
	{
		if (seen == 1)
		{
			std::unique_lock<std::mutex> lock(m_lock);
			if (count.change(seen, 0))
				break;
			continue;
		}
		if (count.change(seen, seen - 1))
			return;
	}
	// The last reference went under the lock: nobody can look the object up and revive it now.
	delete tex;
}
