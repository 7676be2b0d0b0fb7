#pragma once

#include <FtdiDriver.h>

#include <memory>

namespace ORV {

// The driver this executable talks to the bridges through; each executable
// links one definition.
std::shared_ptr<FtdiDriver> MakeFtdiDriver();

} // namespace ORV
