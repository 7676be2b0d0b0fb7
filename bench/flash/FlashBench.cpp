// Flashes an S-record image into one emulated gateway with the wire-time
// model on and compares the time taken with what the line protocol itself
// must spend.

#include <EmulatedFtdiDriver.h>
#include <GatewayEmulator.h>
#include <UsbGatewayDevice.h>
#include <UsbProtocol.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

using namespace ORV;

namespace {

constexpr double ReadWindowMs = 25.0;
constexpr double LatencyMs = 16.0;
constexpr double BitsPerByte = 10.0;
constexpr double CommandBaud = 115200.0;
constexpr double BootloaderBaud = 38400.0;
constexpr double SwitchPauseMs = 250.0;
constexpr double FinishPauseMs = 2000.0;
constexpr int DataBytesPerRecord = 32;

std::string Hex(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%0*X", digits, value);
    return text;
}

// One record: type, address, data, with its count and checksum.
std::string Record(char type, unsigned address, int addressBytes, int dataBytes)
{
    const unsigned count = static_cast<unsigned>(addressBytes + dataBytes + 1);
    unsigned sum = count;
    std::string body = Hex(address, addressBytes * 2);
    for (int i = 0; i < addressBytes; ++i) {
        sum += (address >> (8 * i)) & 0xFF;
    }
    for (int i = 0; i < dataBytes; ++i) {
        const unsigned byte = (address + static_cast<unsigned>(i)) & 0xFF;
        sum += byte;
        body += Hex(byte, 2);
    }
    return std::string("S") + type + Hex(count, 2) + body + Hex(~sum & 0xFF, 2) + "\n";
}

// Half S1, half S2 records, then the S8 termination record.
std::string MakeImage(int lines)
{
    std::string image;
    const int dataLines = lines - 1;
    for (int i = 0; i < dataLines; ++i) {
        const unsigned address = static_cast<unsigned>(i * DataBytesPerRecord);
        image += i < dataLines / 2 ? Record('1', address & 0xFFFF, 2, DataBytesPerRecord)
                                   : Record('2', address, 3, DataBytesPerRecord);
    }
    return image + Record('8', 0, 3, 0);
}

// One answered exchange: the read windows until the answer is complete,
// then the quiet window that ends the read.
double ExchangeMs(size_t requestBytes, size_t answerBytes, double baud)
{
    const double answeredMs =
        static_cast<double>(requestBytes + answerBytes) * BitsPerByte * 1000.0 / baud + LatencyMs;
    return std::ceil(answeredMs / ReadWindowMs) * ReadWindowMs + ReadWindowMs;
}

// A probe of a mode the gateway is not in: two attempts of a 500 ms read
// window with the 250 ms pause between them fill its 1000 ms.
constexpr double SilentProbeMs = 500.0 + 250.0 + 500.0;

} // namespace

int main(int argc, char** argv)
{
    const int lines = argc > 1 ? std::max(2, std::atoi(argv[1])) : 1000;
    auto driver = std::make_shared<EmulatedFtdiDriver>();
    SetFtdiDriver(driver);
    const GatewayRegisters registers = {{5, 3}, {14, 2}, {15, 0}, {16, 1}};
    auto gateway = std::make_shared<GatewayEmulator>("FTBENCH", "VESK Gateway", GatewayMode::Application,
                                                     GatewayFirmware{1, 10, 4711}, registers, "Bench");
    gateway->SetWireTimeModel(true);
    driver->Attach(gateway);

    std::shared_ptr<UsbGatewayDevice> device;
    for (const auto& [key, info] : UsbProtocol::ListDevices()) {
        device = std::make_shared<UsbGatewayDevice>(std::make_shared<UsbProtocol>(info));
    }
    if (!device || !device->IsUpdateable()) {
        std::fprintf(stderr, "the emulated gateway was not identified\n");
        return 1;
    }

    const std::string image = MakeImage(lines);
    double linesMs = 0;
    std::istringstream scan(image);
    for (std::string line; std::getline(scan, line);) {
        linesMs += ExchangeMs(1 + line.size() + 1, 4, BootloaderBaud);
    }
    const double switchMs = SwitchPauseMs + ExchangeMs(1 + 11, 4, BootloaderBaud);
    // The restarted gateway's application is still starting when its first
    // probe comes: that attempt's read window and pause go by unanswered.
    const double finalProbeMs = SilentProbeMs + 500.0 + 250.0 + ExchangeMs(10, 53, CommandBaud);
    const double terminalRead = ExchangeMs(7, 10, CommandBaud);
    const double identityMs = ExchangeMs(10, 20, CommandBaud)               // version query
        + SwitchPauseMs + terminalRead                                      // to terminal mode
        + 4 * terminalRead                                                  // registers 5, 14, 15, 16
        + SwitchPauseMs + ExchangeMs(10, 53, CommandBaud)                   // back to application mode
        + ExchangeMs(10, 53, CommandBaud);                                  // device name
    const double boundMs = switchMs + linesMs + FinishPauseMs + finalProbeMs + identityMs;

    const auto start = std::chrono::steady_clock::now();
    device->UpdateFirmware({{"main", std::make_shared<std::istringstream>(image)}});
    const double measuredMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

    if (gateway->ImageLines().size() != static_cast<size_t>(lines)) {
        std::fprintf(stderr, "the gateway received %zu lines of %d\n", gateway->ImageLines().size(), lines);
        return 1;
    }
    std::printf("lines: %d, image bytes: %zu\n", lines, image.size());
    std::printf("bound: %.0f ms (switch %.0f, lines %.0f, pause %.0f, final probe %.0f, identity %.0f)\n", boundMs,
                switchMs, linesMs, FinishPauseMs, finalProbeMs, identityMs);
    std::printf("measured: %.0f ms\n", measuredMs);
    std::printf("ratio: %.3f\n", measuredMs / boundMs);
    device.reset();
    SetFtdiDriver(nullptr);
    return 0;
}
