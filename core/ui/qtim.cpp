#include "core/ui/qtim.h"

qtim_class qtim;

bool qtim_class::try_start_record_movie(const std::string& name)
{
	if (m_recording)
		return false;
	m_name = name.empty() ? std::string(k_default_movie_name) : name;
	m_recording = true;
	return true;
}

// Nothing is encoding frames yet, so the recording ends at once.
void qtim_class::try_stop_record_movie() { m_recording = false; }
