#pragma once
// Alerts shown on the main thread go to standard error as one line, so death tests can match
// them: "alert <mode>;<text1>;<text2>;<text3>;<text4>;<file>:<line>".
namespace skv_test {
void alerts_to_stderr();
}
