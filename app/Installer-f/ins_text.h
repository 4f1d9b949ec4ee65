#pragma once
// Texts shared by the progress, disk-space and question texts of the installer.
#include <string>

// A duration in one unit, translated: whole seconds below 120 s, whole minutes below 7200 s,
// else whole hours. A duration that is not a number or negative reads as 0 seconds; one too
// large for a count (an unmeasured rate gives infinity) reads as the largest count of hours.
std::string get_time_str_one_unit(float seconds);
// A transfer rate in whole kilobytes per second, translated.
std::string rate_str(float kilobytes_per_second);
