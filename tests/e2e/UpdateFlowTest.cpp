#include "PackageWriter.h"

#include <AppActionCreator.h>
#include <AppDispatcher.h>
#include <AppStore.h>
#include <DeviceStore.h>
#include <EmulatedFtdiDriver.h>
#include <GatewayEmulator.h>
#include <QSListModel.h>

#include "ProcessUntil.h"
#include "QtPrinters.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJSEngine>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ORV;
using ORV::TestSupport::ProcessUntil;

namespace {

// One engine for the process: the action creator binds to a dispatcher once.
AppActionCreator* BoundActions()
{
    static QJSEngine engine;
    AppActionCreator* actions = AppActionCreator::Instance();
    actions->setDispatcher(AppDispatcher::instance(&engine));
    return actions;
}

// From an attached gateway to a flashed one, through actions only, the way
// the user interface drives the program.
TEST(UpdateFlow, ASelectedGatewayIsFlashedFromAPackage)
{
    auto driver = std::make_shared<EmulatedFtdiDriver>();
    SetFtdiDriver(driver);
    const GatewayRegisters registers = {{5, 3}, {14, 1}, {15, 0}, {16, 2}};
    auto gateway = std::make_shared<GatewayEmulator>("FT77", "VESK Gateway", GatewayMode::Application,
                                                     GatewayFirmware{1, 10, 1021}, registers, "Field unit");
    gateway->SetFirmwareAfterFlash({2, 0, 1021});
    driver->Attach(gateway);

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::vector<std::string> image = {"S1070000010203F2\n", "S1070004040506E2\n", "S9030000FC\n"};
    QString firmware;
    for (const auto& line : image) {
        firmware += QString::fromStdString(line);
    }
    ASSERT_TRUE(WritePackage(folder.filePath("gateway-2.0.3.fpk"),
                             {{"Manifest.json", GatewayManifest("VESK Gateway", 2, 0, 3)}, {"fw.srec", firmware}}));

    AppActionCreator* actions = BoundActions();
    AppStore store;
    store.fwPackages()->SetDirectory(QDir(folder.path()));
    store.bind(actions);

    DeviceStore* gateways = store.devices()->veskGateways();
    QSListModel* rows = gateways->GetModel();
    emit actions->RefreshDevices();
    ASSERT_TRUE(ProcessUntil([&] { return rows->count() == 1; }, 15000));
    const QVariantMap before = rows->get(0);
    EXPECT_EQ(before.value("properties").toMap().value("firmware_version").toString(), "1.10.3");
    EXPECT_TRUE(before.value("updateable").toBool());

    emit actions->SelectForUpload("1021", true);
    const QString manifest = store.fwPackages()->GetManifestModel("VESK Gateway")->get(0).value("uuid").toString();
    ASSERT_FALSE(manifest.isEmpty());
    QSignalSpy updating(gateways, &DeviceStore::updatingChanged);
    emit actions->StartUpload(manifest);
    ASSERT_TRUE(ProcessUntil([&] { return updating.count() == 2; }, 60000));

    EXPECT_EQ(gateway->ImageLines(), image);
    const QVariantMap after = rows->get(0);
    EXPECT_EQ(after.value("uuid"), before.value("uuid"));
    EXPECT_TRUE(after.value("select").toBool());
    EXPECT_EQ(after.value("properties").toMap().value("firmware_version").toString(), "2.0.3");
    const QVariantMap status = after.value("status").toMap();
    EXPECT_EQ(status.value("current_activity").toString(), "idle");
    EXPECT_EQ(status.value("operation_mode").toString(), "application_mode");
    EXPECT_EQ(status.value("update_progress"), QVariant(0));
    EXPECT_EQ(store.fwPackages()->GetVersion(manifest), "2.0.3");

    // The registry is the process's: leave it without this gateway.
    driver->Detach(gateway);
    emit actions->RefreshDevices();
    ASSERT_TRUE(ProcessUntil([&] { return rows->count() == 0; }, 15000));
}

// A gateway found in its bootloader is listed under its bridge's serial; the
// flash gives it its own serial number, and the row must still be addressable.
TEST(UpdateFlow, AGatewayFlashedFromItsBootloaderCanBeDeselected)
{
    auto driver = std::make_shared<EmulatedFtdiDriver>();
    SetFtdiDriver(driver);
    const GatewayRegisters registers = {{5, 3}, {14, 1}, {15, 0}, {16, 2}};
    auto gateway = std::make_shared<GatewayEmulator>("FT88", "VESK Gateway", GatewayMode::Bootloader,
                                                     GatewayFirmware{1, 10, 1022}, registers, "Recovering unit");
    gateway->SetFirmwareAfterFlash({2, 0, 1022});
    driver->Attach(gateway);

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(WritePackage(folder.filePath("gateway-2.0.3.fpk"),
                             {{"Manifest.json", GatewayManifest("VESK Gateway", 2, 0, 3)},
                              {"fw.srec", "S1070000010203F2\nS9030000FC\n"}}));

    AppActionCreator* actions = BoundActions();
    AppStore store;
    store.fwPackages()->SetDirectory(QDir(folder.path()));
    store.bind(actions);

    DeviceStore* gateways = store.devices()->veskGateways();
    QSListModel* rows = gateways->GetModel();
    emit actions->RefreshDevices();
    ASSERT_TRUE(ProcessUntil([&] { return rows->count() == 1; }, 15000));
    EXPECT_EQ(rows->get(0).value("properties").toMap().value("serial_number").toString(), "FT88");
    const QString uid = rows->get(0).value("uid").toString();
    EXPECT_EQ(uid, "FT88");

    emit actions->SelectForUpload(uid, true);
    ASSERT_TRUE(rows->get(0).value("select").toBool());
    const QString manifest = store.fwPackages()->GetManifestModel("VESK Gateway")->get(0).value("uuid").toString();
    QSignalSpy updating(gateways, &DeviceStore::updatingChanged);
    emit actions->StartUpload(manifest);
    ASSERT_TRUE(ProcessUntil([&] { return updating.count() == 2; }, 60000));
    const size_t flashedLines = gateway->ImageLines().size();
    ASSERT_EQ(flashedLines, 2U);

    const QVariantMap flashed = rows->get(0);
    EXPECT_EQ(flashed.value("properties").toMap().value("serial_number").toString(), "1022");
    EXPECT_EQ(flashed.value("uid").toString(), uid);
    emit actions->SelectForUpload(flashed.value("uid").toString(), false);
    EXPECT_FALSE(rows->get(0).value("select").toBool());

    emit actions->StartUpload(manifest);
    EXPECT_FALSE(gateways->IsUpdating());
    QCoreApplication::processEvents();
    EXPECT_EQ(updating.count(), 2);
    EXPECT_EQ(gateway->ImageLines().size(), flashedLines);

    driver->Detach(gateway);
    emit actions->RefreshDevices();
    ASSERT_TRUE(ProcessUntil([&] { return rows->count() == 0; }, 15000));
}

} // namespace
