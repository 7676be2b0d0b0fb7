/*
 * Builds an emulated driver with three gateways. Two are in application mode and one is in
 * bootloader mode, each with its own serial, firmware build and label, and all share one register
 * set. Before each gateway is attached, the wire-time model is turned on and its version is set to
 * come from the image header. The driver is returned as a shared pointer to its base type.
 */
#include "FtdiDriverFactory.h"

#include <EmulatedFtdiDriver.h>
#include <GatewayEmulator.h>

namespace ORV {

// Emulated gateways for trying the program without hardware.
std::shared_ptr<FtdiDriver> MakeFtdiDriver()
{
    auto driver = std::make_shared<EmulatedFtdiDriver>();
    const GatewayRegisters registers = {{5, 3}, {14, 2}, {15, 0}, {16, 1}};
    auto current = std::make_shared<GatewayEmulator>("FT4TZ1A", "VESK Gateway", GatewayMode::Application,
                                                     GatewayFirmware{1, 10, 1021}, registers, "Demo gateway");
    auto older = std::make_shared<GatewayEmulator>("FT4TZ2B", "VESK Gateway", GatewayMode::Application,
                                                   GatewayFirmware{1, 10, 1022}, registers, "Second gateway");
    auto recovering = std::make_shared<GatewayEmulator>("FT4TZ3C", "VESK Gateway", GatewayMode::Bootloader,
                                                        GatewayFirmware{1, 10, 1023}, registers, "Recovering gateway");
    // The settings are applied to each gateway before Attach hands it to the driver.
    for (const auto& gateway : {current, older, recovering}) {
        gateway->SetWireTimeModel(true);
        gateway->SetVersionFromImageHeader(true);
        driver->Attach(gateway);
    }
    return driver;
}

} // namespace ORV
