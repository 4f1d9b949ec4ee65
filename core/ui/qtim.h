#pragma once
// Screenshot and movie capture of the program's windows. Until the window layer
// records frames, a recording is only a state that starts and stops on request.
#include <string>

class qtim_class
{
public:
	bool is_recording_movie() const { return m_recording; }
	// Starts unless a recording runs; an empty name gives the default name.
	bool try_start_record_movie(const std::string& name);
	// Asks the running recording to stop; is_recording_movie() stays true until it has.
	void try_stop_record_movie();

	const std::string& movie_name() const { return m_name; }

	// Frame size of the next recording.
	int movie_width = 0;
	int movie_height = 0;

	static constexpr const char* k_default_movie_name = "Skyvane Movie";

private:
	bool m_recording = false;
	std::string m_name;
};

extern qtim_class qtim;
