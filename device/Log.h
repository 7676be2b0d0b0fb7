#pragma once

#include <memory>
#include <ostream>
#include <string>

namespace ORV {

// The per-run log file, or standard output when the file cannot be opened.
// It is opened before main and outlives every other process-wide object of
// the device layer, which touch it in their constructors to keep that order.
std::ostream& LogStream();
std::unique_ptr<std::ostream> OpenLogStream();

void LogDebug(const std::string& message);
void LogInfo(const std::string& message);
void LogWarning(const std::string& message);
void LogError(const std::string& message);

} // namespace ORV
