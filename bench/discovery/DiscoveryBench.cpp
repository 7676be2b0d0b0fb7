// Attaches 1, 4, 16, 64 and 256 emulated gateways at once, with the wire-time model
// on, and times one discovery run until all of them are in the registry, as
// a ratio to one gateway measured in the same run.

#include <EmulatedFtdiDriver.h>
#include <GatewayEmulator.h>
#include <UsbGatewayController.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace ORV;

namespace {
// Rounds run in this order, and 1 must come first: oneMs is taken from it, and every ratio divides
// by it.
const int GatewayCounts[] = {1, 4, 16, 64, 256};
} // namespace

int main()
{
    auto driver = std::make_shared<EmulatedFtdiDriver>();
    SetFtdiDriver(driver);
    UsbGatewayController controller;
    // Every emulated gateway reports the same four register pairs.
    const GatewayRegisters registers = {{5, 3}, {14, 2}, {15, 0}, {16, 1}};
    double oneMs = 0;
    for (const int count : GatewayCounts) {
        std::vector<std::shared_ptr<GatewayEmulator>> attached;
        for (int i = 0; i < count; ++i) {
            // Serials differ across rounds as well as within one: count 4 gives 400 to 403, and
            // count 256 gives 25600 to 25855, which still fits in 16 bits.
            const auto serial = static_cast<uint16_t>(100 * count + i);
            auto gateway = std::make_shared<GatewayEmulator>("FTD" + std::to_string(serial), "VESK Gateway",
                                                             GatewayMode::Application, GatewayFirmware{1, 10, serial},
                                                             registers, "Bench");
            gateway->SetWireTimeModel(true);
            driver->Attach(gateway);
            attached.push_back(gateway);
        }
        std::vector<std::string> added;
        std::vector<std::string> removed;
        std::vector<std::string> refreshed;
        const auto start = std::chrono::steady_clock::now();
        // Only this one Scan is timed; the added, removed and refreshed lists are filled but never
        // read.
        controller.Scan(added, removed, refreshed);
        const double elapsedMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // A registry that holds more or fewer gateways than were attached ends the bench with
        // status 1.
        if (controller.GetDeviceUids().size() != static_cast<size_t>(count)) {
            std::fprintf(stderr, "%zu of %d gateways were registered\n", controller.GetDeviceUids().size(), count);
            return 1;
        }
        if (count == 1) {
            oneMs = elapsedMs;
        }
        std::printf("gateways: %3d  time: %5.0f ms  ratio to one: %.3f\n", count, elapsedMs, elapsedMs / oneMs);
        std::fflush(stdout);

        // Detaching and scanning again empties the registry, so the next round's count check sees
        // only its own gateways.
        for (const auto& gateway : attached) {
            driver->Detach(gateway);
        }
        controller.Scan(added, removed, refreshed);
    }
    SetFtdiDriver(nullptr);
    return 0;
}
