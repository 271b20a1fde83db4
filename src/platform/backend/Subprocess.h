#pragma once
// Starting desktop helper programs (xdg-open, xdg-email, xdg-mime) with an argument vector,
// never through a shell. The program is looked up on PATH; its standard input is /dev/null and
// its output goes to /dev/null unless it is captured. No other descriptor of the app is passed
// on to it.
#include <string>
#include <vector>

namespace plat::backend {

struct ProcessResult {
    bool started = false;  // false: the program could not be run (not found, no resources)
    int exitStatus = -1;   // exit code; 128 + signal number when a signal ended it
    std::string output;    // standard output, when captured
};

// Runs the program and waits for it to end.
ProcessResult runProcess(const std::vector<std::string>& argv, bool captureOutput = false);

// Starts the program without waiting; a detached thread reaps it when it ends.
bool startProcess(const std::vector<std::string>& argv);

// Starts the program and waits at most `patience` seconds for it to end. A program still running
// then (a mail program that stays open with the new message) counts as started successfully and
// is reaped in the background; `exitStatus` is 0 in that case.
ProcessResult runProcessBriefly(const std::vector<std::string>& argv, double patience);

}  // namespace plat::backend
