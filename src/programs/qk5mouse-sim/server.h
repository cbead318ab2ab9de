#pragma once

#include <string>
#include <vector>

namespace qk5::sim {

// Serves the simulated mouse on socketPath until `quit` or SIGINT/SIGTERM.
// Returns the process exit code.
int runServer(const std::string& socketPath, const std::string& logPath);

// Sends one control command to a running simulator, prints its answer on
// stdout and returns its exit code (2 when the simulator cannot be reached).
int runControl(const std::string& socketPath, const std::vector<std::string>& words);

}  // namespace qk5::sim
