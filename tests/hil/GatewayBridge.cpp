// Puts a gateway emulator behind the serial side of QEMU's emulated FT232.
//
//   orv_hil_bridge SOCKET TRACE_LOG WIRE_LOG REPORT SERIAL DESCRIPTION
//
// Listens on SOCKET for QEMU's chardev and answers byte by byte as a gateway
// does. The socket carries bytes only: the line settings the guest gives the
// chip are read from QEMU's trace log, which QEMU writes before it passes on
// the bytes that follow them. Everything the guest sends is appended to
// WIRE_LOG; every firmware line the gateway takes goes to REPORT with the
// baud rate it came at.

#include <EmulatedFtdiDriver.h>
#include <GatewayEmulator.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <regex>
#include <string>
#include <thread>

namespace {

using namespace ORV;

const GatewayFirmware FirmwareBefore = {1, 20, 4660};
const GatewayFirmware FirmwareAfter = {1, 21, 4660};
const GatewayRegisters Registers = {{5, 3}, {14, 2}, {15, 1}, {16, 0}};
const std::string GatewayName = "HIL Gateway";

// A UART takes a sender a few per cent off its own rate; the chip's divisor
// makes 115200 into 115384, which a gateway receives without fault.
uint32_t NominalBaud(uint32_t actual)
{
    static const uint32_t Standard[] = {300,   600,   1200,   2400,   4800,   9600,   19200,
                                        38400, 57600, 115200, 230400, 460800, 921600};
    for (const uint32_t rate : Standard) {
        if (std::fabs(static_cast<double>(actual) - rate) <= rate * 0.03)
            return rate;
    }
    return actual;
}

class Bridge
{
public:
    Bridge(const std::string& tracePath, const std::string& wirePath, const std::string& reportPath,
           const std::string& serial, const std::string& description)
        : m_trace(tracePath)
        , m_wire(wirePath, std::ios::binary | std::ios::app)
        , m_report(reportPath, std::ios::app)
        , m_pDriver(std::make_shared<EmulatedFtdiDriver>())
        , m_pGateway(std::make_shared<GatewayEmulator>(serial, description, GatewayMode::Application,
                                                       FirmwareBefore, Registers, GatewayName))
    {
        m_pGateway->SetFirmwareAfterFlash(FirmwareAfter);
        m_pDriver->Attach(m_pGateway);
        if (m_pDriver->FtOpenBySerial(serial.c_str(), FtOpenBySerialNumber, &m_handle) != FtOk)
            throw std::runtime_error("cannot open the emulated gateway");
        m_pDriver->FtSetTimeouts(m_handle, 25, 25);
        m_pDriver->FtSetLineFormat(m_handle, 8, 0, 0);
        m_pDriver->FtSetFlowControl(m_handle, 0, 0, 0);
        m_pDriver->FtSetBaudRate(m_handle, m_baud);
    }

    void Run(int connection)
    {
        std::thread answers([&] { ForwardAnswers(connection); });
        uint8_t buffer[4096];
        for (;;) {
            const ssize_t got = read(connection, buffer, sizeof(buffer));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            ApplyLineSettings();
            m_wire.write(reinterpret_cast<const char*>(buffer), got);
            m_wire.flush();
            size_t offset = 0;
            while (offset < static_cast<size_t>(got)) {
                uint32_t taken = 0;
                m_pDriver->FtWrite(m_handle, buffer + offset, static_cast<uint32_t>(got - offset), &taken);
                offset += taken;
            }
            ReportImageLines();
        }
        m_fStop = true;
        answers.join();
    }

private:
    void ForwardAnswers(int connection)
    {
        uint8_t buffer[4096];
        while (!m_fStop) {
            uint32_t got = 0;
            if (m_pDriver->FtRead(m_handle, buffer, sizeof(buffer), &got) != FtOk)
                return;
            for (uint32_t sent = 0; sent < got;) {
                // QEMU may be gone; that ends the bridge, not a signal.
                const ssize_t n = send(connection, buffer + sent, got - sent, MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return;
                sent += static_cast<uint32_t>(n);
            }
        }
    }

    // Takes up every setting traced since the last call.
    void ApplyLineSettings()
    {
        static const std::regex Baud(R"(usb_serial_set_baud .*baud rate (\d+))");
        static const std::regex Data(R"(usb_serial_set_data .*parity (\w), data bits (\d+), stop bits (\d+))");
        static const std::regex Flow(R"(usb_serial_set_flow_control .*flow control (\d+))");
        m_trace.clear();
        std::string line;
        while (std::getline(m_trace, line)) {
            if (m_trace.eof()) {
                // Half a line: QEMU is still writing it; read it again next time.
                m_trace.clear();
                m_trace.seekg(-static_cast<std::streamoff>(line.size()), std::ios::cur);
                return;
            }
            std::smatch match;
            if (std::regex_search(line, match, Baud)) {
                const auto actual = static_cast<uint32_t>(std::stoul(match[1]));
                m_baud = NominalBaud(actual);
                m_pDriver->FtSetBaudRate(m_handle, m_baud);
                m_report << "baud " << actual << " " << m_baud << "\n";
            } else if (std::regex_search(line, match, Data)) {
                static const std::string Parities = "NOEMS";
                const size_t parity = Parities.find(match[1].str()[0]);
                const int stopBits = std::stoi(match[3]);
                m_pDriver->FtSetLineFormat(m_handle, static_cast<uint8_t>(std::stoi(match[2])),
                                           static_cast<uint8_t>(stopBits == 2 ? 2 : 0),
                                           static_cast<uint8_t>(parity == std::string::npos ? 0xFF : parity));
                m_report << "format " << match[2] << match[1] << match[3] << "\n";
            } else if (std::regex_search(line, match, Flow)) {
                m_pDriver->FtSetFlowControl(m_handle, static_cast<uint16_t>(std::stoi(match[1]) << 8), 0x11, 0x13);
                m_report << "flow " << match[1] << "\n";
            }
        }
        m_trace.clear();
        m_report.flush();
    }

    void ReportImageLines()
    {
        const std::vector<std::string> lines = m_pGateway->ImageLines();
        for (; m_reported < lines.size(); ++m_reported) {
            std::string text = lines[m_reported];
            if (!text.empty() && text.back() == '\n')
                text.pop_back();
            m_report << "image " << m_baud << " " << text << "\n";
        }
        m_report.flush();
    }

    std::ifstream m_trace;
    std::ofstream m_wire;
    std::ofstream m_report;
    std::shared_ptr<EmulatedFtdiDriver> m_pDriver;
    std::shared_ptr<GatewayEmulator> m_pGateway;
    FtHandle m_handle = nullptr;
    uint32_t m_baud = 9600;
    size_t m_reported = 0;
    std::atomic<bool> m_fStop{false};
};

int Listen(const std::string& path)
{
    const int server = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (server < 0 || path.size() >= sizeof(address.sun_path))
        return -1;
    std::strcpy(address.sun_path, path.c_str());
    unlink(path.c_str());
    if (bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(server, 1) != 0)
        return -1;
    return server;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 7) {
        std::cerr << "usage: " << argv[0] << " SOCKET TRACE_LOG WIRE_LOG REPORT SERIAL DESCRIPTION\n";
        return 2;
    }
    try {
        Bridge bridge(argv[2], argv[3], argv[4], argv[5], argv[6]);
        const int server = Listen(argv[1]);
        if (server < 0) {
            std::perror("listen");
            return 1;
        }
        std::cout << "ready" << std::endl;
        const int connection = accept(server, nullptr, nullptr);
        if (connection < 0) {
            std::perror("accept");
            return 1;
        }
        bridge.Run(connection);
        return 0;
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
}
