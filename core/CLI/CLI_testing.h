#pragma once
// Test results of checking console commands.
#include <string>
#include <vector>

class CLI_output_pipe;

// Prints the checking command's words, then reports with the current script position.
void CLI_report_test_result(CLI_output_pipe* pipe, const std::vector<std::string>& words, const std::string& expected,
	const std::string& found, bool success, double seconds);
// Prints "Test succeeded"/"Test failed" lines and, for a failure, shows the failure alert.
void CLI_report_test_result_internal(CLI_output_pipe* pipe, const std::string& expected, const std::string& found,
	bool success, double seconds, const std::string& file, int line);
