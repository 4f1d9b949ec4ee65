/*
 * Checks the failure records of tman and the memory state once a frame and turns new failures into
 * messages. The state word is tested only on entry, so several messages can follow one another in
 * a single call.
 */
#include "core/ui/alrt.h"

#include <string>

#include "core/TEX/tman.h"
#include "core/files/translate.h"
#include "core/types/reserve.h"
#include "core/ui/alert.h"
#include "core/ui/wins.h"

alrt_class alrt;

namespace {

int were_we_dead = 0;

void texture_alert(const std::string& first, const std::string& second)
{
	MACIBM_alert(first, second,
		UTL_translate_string("Please see the Log.txt file for a detailed list of missing files."), "", 3);
}

}  // namespace

void alrt_class::alrt_per_frame()
{
	if (wins.state != wins_state_normal)
		return;
	if (tman.has_scene_load_fail())
	{
		texture_alert(UTL_translate_string("Some scenery textures could not be loaded."),
			UTL_translate_string(
				"This may be an installation problem or you may have a damaged add-on scenery package."));
		// Without muting, this per-frame check would raise the alert again on later frames.
		tman.mute_scene_load_fail();
	}
	if (tman.has_plane_load_fail())
	{
		texture_alert(UTL_translate_string("Some textures for the aircraft you selected could not be loaded."),
			UTL_translate_string(
				"This may be an installation problem or you may have a damaged add-on aircraft package."));
		tman.mute_plane_load_fail();
	}
	if (tman.has_instl_load_fail())
	{
		texture_alert(UTL_translate_string("Some textures could not be loaded."),
			UTL_translate_string("This may be an installation problem.") + " " +
				UTL_translate_string("Run the installer/updater again to get these missing textures."));
		tman.mute_instl_load_fail();
	}
	// Only a change is reported: readings of 0, 1, 1 call the message function once, at the first
	// 1.
	const int dead = UTL_are_we_mem_panicked();
	if (dead != were_we_dead)
	{
		UTL_partial_mem_fail_msg();
		were_we_dead = dead;
	}
}
