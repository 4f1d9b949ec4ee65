#pragma once
// File names of screenshots and movies.
#include <ctime>
#include <string>

// Where automatically named screenshots and movies go, relative to the working folder.
extern const char* const k_capture_folder;

// A new name "<folder><prefix> - YYYY-MM-DD <time><extension>", the time as the locale writes it
// with its colons turned into dots (HH.MM.SS in the C locale), with " 1", " 2", ... before
// the extension when that name is taken. A name is taken when its file exists or another
// capture reserved it; the name returned is reserved until release_image_movie_path.
std::string build_image_movie_path(const std::string& prefix, const std::string& extension);
std::string build_image_movie_path(const std::string& prefix, const std::string& extension, time_t when);
void release_image_movie_path(const std::string& path);

// The extension appended unless the path ends with it; a missing folder (one level) is made.
std::string clean_image_movie_path(const std::string& path, const std::string& extension);
