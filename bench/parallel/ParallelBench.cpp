// Flashes 1, 2, 4, 8, 16, 64 and 256 emulated gateways at once through the program's
// own path (actions, device store root, device store, update job) with the
// wire-time model on, and prints each batch's time as a ratio to one gateway
// measured in the same run. An optional second argument sets the global
// pool's size, as a machine with that many cores would have it.

#include "PackageWriter.h"
#include "WaitFor.h"

#include <AppActionCreator.h>
#include <AppDispatcher.h>
#include <AppStore.h>
#include <DeviceStore.h>
#include <EmulatedFtdiDriver.h>
#include <GatewayEmulator.h>
#include <QSListModel.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJSEngine>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace ORV;

namespace {

// Each count is one batch. Serials are 100 times the count plus the index, so the batch of 4 uses
// 400 to 403 and the batch of 256 uses 25600 to 25855, with no clash between batches.
const int GatewayCounts[] = {1, 2, 4, 8, 16, 64, 256};
constexpr int DataBytesPerRecord = 32;

// S1 data records over consecutive addresses, then the S9 termination record.
QString MakeImage(int lines)
{
    QString image;
    for (int i = 0; i < lines - 1; ++i) {
        // The S1 address field is 16 bits wide, so record 3 starts at 0x0060 and addresses wrap
        // past 0xFFFF.
        const unsigned address = static_cast<unsigned>(i * DataBytesPerRecord) & 0xFFFF;
        // Byte count of an S1 record: 2 address bytes, 32 data bytes and 1 checksum byte, which is
        // 35 (0x23).
        const unsigned count = 2 + DataBytesPerRecord + 1;
        unsigned sum = count + (address >> 8) + (address & 0xFF);
        QString record = QString::asprintf("S1%02X%04X", count, address);
        for (int b = 0; b < DataBytesPerRecord; ++b) {
            // Each data byte is the low byte of its own address.
            const unsigned byte = (address + static_cast<unsigned>(b)) & 0xFF;
            sum += byte;
            record += QString::asprintf("%02X", byte);
        }
        // Checksum: the one's complement of the low byte of the sum of the count, address and data
        // bytes.
        image += record + QString::asprintf("%02X\n", ~sum & 0xFF);
    }
    return image + QStringLiteral("S9030000FC\n");
}

// Asks for discovery runs until the device list has the given number of rows.
bool RefreshUntilRows(AppActionCreator* actions, QSListModel* rows, int count)
{
    return WaitFor(
        [&] {
            // Each poll asks for a new discovery and stops only when the exact count is listed,
            // waiting up to 120 s.
            emit actions->RefreshDevices();
            return rows->count() == count;
        },
        120000);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // At least 2 lines, one data record and the S9 record; a non-numeric argument parses as 0 and
    // so gives 2.
    const int lines = argc > 1 ? std::max(2, std::atoi(argv[1])) : 100;
    if (argc > 2) {
        QThreadPool::globalInstance()->setMaxThreadCount(std::max(1, std::atoi(argv[2])));
    }

    QTemporaryDir folder;
    if (!folder.isValid()
        || !WritePackage(folder.filePath("gateway-2.0.0.fpk"),
                         {{"Manifest.json", GatewayManifest("VESK Gateway", 2, 0, 0)}, {"fw.srec", MakeImage(lines)}})) {
        std::fprintf(stderr, "writing the package failed\n");
        return 1;
    }

    // The emulated driver is installed before the store exists, so discovery finds only the
    // emulated gateways attached below.
    auto driver = std::make_shared<EmulatedFtdiDriver>();
    SetFtdiDriver(driver);
    QJSEngine engine;
    AppActionCreator* actions = AppActionCreator::Instance();
    actions->setDispatcher(AppDispatcher::instance(&engine));
    double oneMs = 0;
    {
        AppStore store;
        store.fwPackages()->SetDirectory(QDir(folder.path()));
        store.bind(actions);
        const QString manifest =
            store.fwPackages()->GetManifestModel("VESK Gateway")->get(0).value("uuid").toString();
        DeviceStore* gateways = store.devices()->veskGateways();
        QSListModel* rows = gateways->GetModel();
        int updatingChanges = 0;
        // A batch counts as ended once this signal has fired twice since the counter was reset
        // just before the upload.
        QObject::connect(gateways, &DeviceStore::updatingChanged, [&] { ++updatingChanges; });

        std::printf("lines: %d, global pool: %d threads\n", lines, QThreadPool::globalInstance()->maxThreadCount());
        const GatewayRegisters registers = {{5, 3}, {14, 2}, {15, 0}, {16, 1}};
        for (const int count : GatewayCounts) {
            std::vector<std::shared_ptr<GatewayEmulator>> attached;
            for (int i = 0; i < count; ++i) {
                const auto serial = static_cast<uint16_t>(100 * count + i);
                auto gateway = std::make_shared<GatewayEmulator>(QString("FTP%1").arg(serial).toStdString(),
                                                                 "VESK Gateway", GatewayMode::Application,
                                                                 GatewayFirmware{1, 10, serial}, registers, "Bench");
                // After flashing, a gateway reports 2.0.0 with its own serial; the check after the
                // batch relies on the major version 2.
                gateway->SetFirmwareAfterFlash({2, 0, serial});
                gateway->SetWireTimeModel(true);
                driver->Attach(gateway);
                attached.push_back(gateway);
            }
            if (!RefreshUntilRows(actions, rows, count)) {
                std::fprintf(stderr, "%d gateways were not listed\n", count);
                return 1;
            }
            emit actions->SelectAllForUpload(true);

            updatingChanges = 0;
            QElapsedTimer timer;
            timer.start();
            emit actions->StartUpload(manifest);
            if (!WaitFor([&] { return updatingChanges == 2; }, 600000)) {
                std::fprintf(stderr, "the batch of %d did not end\n", count);
                return 1;
            }
            const double elapsedMs = static_cast<double>(timer.elapsed());
            for (const auto& gateway : attached) {
                // Each gateway must have received exactly the written number of image lines and
                // must now report major version 2.
                if (gateway->ImageLines().size() != static_cast<size_t>(lines) || gateway->Firmware().major != 2) {
                    std::fprintf(stderr, "gateway %s was not flashed\n", gateway->SerialNumber().c_str());
                    return 1;
                }
            }
            // Count 1 comes first in the list, so the base time is set before any ratio is printed
            // and the first ratio is 1.000.
            if (count == 1) {
                oneMs = elapsedMs;
            }
            std::printf("gateways: %3d  time: %6.0f ms  ratio to one: %.3f\n", count, elapsedMs, elapsedMs / oneMs);
            std::fflush(stdout);

            // Detaching and waiting for an empty list makes each batch start from zero rows, so
            // the next count is listed by itself.
            for (const auto& gateway : attached) {
                driver->Detach(gateway);
            }
            if (!RefreshUntilRows(actions, rows, 0)) {
                std::fprintf(stderr, "the gateways did not leave the list\n");
                return 1;
            }
        }
    }
    SetFtdiDriver(nullptr);
    return 0;
}
