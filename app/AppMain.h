#pragma once

namespace ORV {

// The program from its start to the end of its event loop, with whatever
// FTDI driver is installed; main only chooses the driver.
int AppMain(int argc, char* argv[]);

} // namespace ORV
