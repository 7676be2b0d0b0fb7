/*
 * Installs this executable's driver first, then runs the application.
 */
#include "AppMain.h"
#include "FtdiDriverFactory.h"

int main(int argc, char* argv[])
{
    ORV::SetFtdiDriver(ORV::MakeFtdiDriver());
    return ORV::AppMain(argc, argv);
}
