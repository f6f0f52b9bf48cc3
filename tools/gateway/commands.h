#pragma once
// The gateway's command line: one table of commands, each with its
// summary line and its exit code (the sysexits conventions).

#include <string>
#include <vector>

namespace tarnwick::gateway {

// Runs the command line (without the program name); returns the exit code.
int RunGateway(const std::vector<std::string>& args);

}  // namespace tarnwick::gateway
