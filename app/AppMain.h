#pragma once

class AppVersion;
class QQmlApplicationEngine;

namespace ORV {

class AppActionTypes;
class AppStore;

// The program from its start to the end of its event loop, with whatever
// FTDI driver is installed; main only chooses the driver.
int AppMain(int argc, char* argv[]);

// Puts the stores and actions before the window and loads it, then lets the
// stores take the actions; the tests of the whole page start the same way.
void LoadMainWindow(QQmlApplicationEngine& engine, AppStore& appStore, AppActionTypes& actionTypes,
                    AppVersion& version);

} // namespace ORV
