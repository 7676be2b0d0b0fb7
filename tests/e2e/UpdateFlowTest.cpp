#include "PackageWriter.h"

#include <AppActionCreator.h>
#include <AppDispatcher.h>
#include <AppStore.h>
#include <DeviceStore.h>
#include <EmulatedFtdiDriver.h>
#include <FwPackageStore.h>
#include <GatewayEmulator.h>
#include <QSListModel.h>
#include <UsbGatewayDevice.h>

#include "ProcessUntil.h"
#include "QtPrinters.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJSEngine>
#include <QMutex>
#include <QMutexLocker>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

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

// Drives the program through actions only, the way the user interface does,
// against one emulated gateway in application mode.
class UpdateFlow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetFtdiDriver(m_driver);
        m_gateway->SetFirmwareAfterFlash({2, 0, 1021});
        m_driver->Attach(m_gateway);
        ASSERT_TRUE(m_folder.isValid());
    }

    void TearDown() override
    {
        // The registry is the process's: leave it without this gateway.
        m_driver->Detach(m_gateway);
        emit m_actions->RefreshDevices();
        EXPECT_TRUE(ProcessUntil([&] { return m_store->devices()->veskGateways()->GetModel()->count() == 0; }, 15000));
    }

    // Adopts the package folder and waits until the gateway is listed.
    bool FindTheGateway()
    {
        m_store->fwPackages()->SetDirectory(QDir(m_folder.path()));
        m_store->bind(m_actions);
        emit m_actions->RefreshDevices();
        return ProcessUntil([&] { return m_store->devices()->veskGateways()->GetModel()->count() == 1; }, 15000);
    }

    // Selects the gateway and updates it with the only package; its manifest
    // uuid, or nothing when the update did not run to its end.
    QString UpdateWithTheOnlyPackage()
    {
        emit m_actions->SelectForUpload("1021", true);
        QSListModel* packages = m_store->fwPackages()->GetManifestModel("VESK Gateway");
        if (packages->count() != 1) {
            return QString();
        }
        const QString manifest = packages->get(0).value("uuid").toString();
        return RunTheUpdate(manifest) ? manifest : QString();
    }

    // Starts the update of the selected gateways; whether the batch ran to its end.
    bool RunTheUpdate(const QString& manifest)
    {
        QSignalSpy updating(m_store->devices()->veskGateways(), &DeviceStore::updatingChanged);
        emit m_actions->StartUpload(manifest);
        return ProcessUntil([&] { return updating.count() == 2; }, 60000);
    }

    // Runs discovery until the given number of runs have ended.
    bool RunDiscovery(int runs)
    {
        // A run lists the bridges first, and the next one starts only once its result is in.
        const int until = m_driver->CallCount(FtOperation::CountDevices) + runs + 1;
        return ProcessUntil(
            [&] {
                emit m_actions->RefreshDevices();
                return m_driver->CallCount(FtOperation::CountDevices) >= until;
            },
            30000);
    }

    QVariantMap Row() const { return m_store->devices()->veskGateways()->GetModel()->get(0); }

    // The row after three discovery runs, checked to be the gateway's own
    // from before, still selected and updateable.
    QVariantMap RowKeptThroughThreeRuns(const QString& uuidBefore)
    {
        EXPECT_TRUE(RunDiscovery(3));
        EXPECT_EQ(m_store->devices()->veskGateways()->GetModel()->count(), 1);
        const QVariantMap listed = Row();
        EXPECT_EQ(listed.value("uuid").toString(), uuidBefore);
        EXPECT_TRUE(listed.value("select").toBool());
        EXPECT_TRUE(listed.value("updateable").toBool());
        return listed;
    }

    // Writes the package of version 2.0.3 whose image is these lines.
    bool WriteThePackage(const std::vector<std::string>& image) const
    {
        QString firmware;
        for (const auto& line : image) {
            firmware += QString::fromStdString(line);
        }
        return WritePackage(QDir(m_folder.path()).filePath("gateway-2.0.3.fpk"),
                            {{"Manifest.json", GatewayManifest("VESK Gateway", 2, 0, 3)}, {"fw.srec", firmware}});
    }

    std::shared_ptr<EmulatedFtdiDriver> m_driver = std::make_shared<EmulatedFtdiDriver>();
    std::shared_ptr<GatewayEmulator> m_gateway = std::make_shared<GatewayEmulator>(
        "FT77", "VESK Gateway", GatewayMode::Application, GatewayFirmware{1, 10, 1021},
        GatewayRegisters{{5, 3}, {14, 1}, {15, 0}, {16, 2}}, "Field unit");
    QTemporaryDir m_folder;
    AppActionCreator* m_actions = BoundActions();
    std::unique_ptr<AppStore> m_store = std::make_unique<AppStore>();
};

// Warnings from any thread while it lives.
class ThreadWarnings
{
public:
    ThreadWarnings() { m_previous = qInstallMessageHandler(&ThreadWarnings::Collect); }
    ~ThreadWarnings() { qInstallMessageHandler(m_previous); }
    ThreadWarnings(const ThreadWarnings&) = delete;
    ThreadWarnings& operator=(const ThreadWarnings&) = delete;

    static QStringList Taken()
    {
        const QMutexLocker lock(&s_mutex);
        return s_warnings;
    }

private:
    static void Collect(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type == QtWarningMsg) {
            const QMutexLocker lock(&s_mutex);
            s_warnings.append(text);
        }
    }

    static QMutex s_mutex;
    static QStringList s_warnings;
    QtMessageHandler m_previous = nullptr;
};

QMutex ThreadWarnings::s_mutex;
QStringList ThreadWarnings::s_warnings;

TEST_F(UpdateFlow, ASelectedGatewayIsFlashedFromAPackage)
{
    const std::vector<std::string> image = {"S1060000010203F3\n", "S1060004040506E6\n", "S9030000FC\n"};
    ASSERT_TRUE(WriteThePackage(image));
    ASSERT_TRUE(FindTheGateway());
    const QVariantMap before = Row();
    EXPECT_EQ(before.value("properties").toMap().value("firmware_version").toString(), "1.10.3");
    EXPECT_TRUE(before.value("updateable").toBool());
    const QString manifest = UpdateWithTheOnlyPackage();
    ASSERT_FALSE(manifest.isEmpty());

    EXPECT_EQ(m_gateway->ImageLines(), image);
    const QVariantMap after = Row();
    EXPECT_EQ(after.value("uuid"), before.value("uuid"));
    EXPECT_TRUE(after.value("select").toBool());
    EXPECT_EQ(after.value("properties").toMap().value("firmware_version").toString(), "2.0.3");
    const QVariantMap status = after.value("status").toMap();
    EXPECT_EQ(status.value("current_activity").toString(), "idle");
    EXPECT_EQ(status.value("operation_mode").toString(), "application_mode");
    EXPECT_EQ(status.value("update_progress"), QVariant(0));
    EXPECT_EQ(m_store->fwPackages()->GetVersion(manifest), "2.0.3");
}

// A cable knocked loose during the update: the update fails on the old
// attachment, and once the batch is over the gateway is listed afresh, with
// the values it has now, and takes the next update.
TEST_F(UpdateFlow, AGatewayRepluggedDuringItsUpdateIsListedAfreshAndTakesTheNext)
{
    const std::vector<std::string> image = {"S1060000010203F3\n", "S1060004040506E6\n", "S9030000FC\n"};
    ASSERT_TRUE(WriteThePackage(image));
    ASSERT_TRUE(FindTheGateway());
    const QString uuidBefore = Row().value("uuid").toString();

    m_gateway->SetUnplugAfterLines(1, m_driver);
    const auto replugged = std::make_shared<GatewayEmulator>(
        m_gateway->SerialNumber(), m_gateway->Description(), GatewayMode::Application, GatewayFirmware{1, 10, 1021},
        GatewayRegisters{{5, 3}, {14, 1}, {15, 0}, {16, 2}}, "Field unit");
    replugged->SetFirmwareAfterFlash({2, 0, 1021});
    std::thread plugBack([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (m_gateway->IsAttached() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        m_driver->Attach(replugged);
    });
    const bool fBatchEnded = !UpdateWithTheOnlyPackage().isEmpty();
    plugBack.join();
    ASSERT_TRUE(fBatchEnded);
    EXPECT_EQ(m_gateway->ImageLines().size(), 1u);

    const auto status = [this] { return Row().value("status").toMap(); };
    const bool fListedAfresh = ProcessUntil(
        [&] {
            emit m_actions->RefreshDevices();
            return m_store->devices()->veskGateways()->GetModel()->count() == 1
                && status().value("operation_mode").toString() == "application_mode";
        },
        15000);
    EXPECT_TRUE(fListedAfresh) << "the row still shows the unplugged attachment: "
                               << status().value("operation_mode").toString().toStdString() << ", "
                               << status().value("current_activity").toString().toStdString();
    const QVariantMap listed = Row();
    EXPECT_NE(listed.value("uuid").toString(), uuidBefore);
    EXPECT_FALSE(listed.value("select").toBool());
    EXPECT_TRUE(listed.value("updateable").toBool());
    EXPECT_EQ(listed.value("properties").toMap().value("firmware_version").toString(), "1.10.3");
    EXPECT_EQ(listed.value("config").toMap().value("name").toString(), "Field unit");
    EXPECT_EQ(status().value("current_activity").toString(), "idle");

    ASSERT_FALSE(UpdateWithTheOnlyPackage().isEmpty());
    EXPECT_EQ(replugged->ImageLines(), image);
    EXPECT_EQ(Row().value("properties").toMap().value("firmware_version").toString(), "2.0.3");
    m_driver->Detach(replugged);
}

// One transfer fails during the update while the cable stays in: the row
// keeps its uuid and its selection through the runs after the batch, shows
// the gateway waiting in its bootloader, and the retry flashes it at once.
TEST_F(UpdateFlow, AGatewayWhoseTransferFailedKeepsItsRowAndSelectionAndTakesTheRetry)
{
    const std::vector<std::string> image = {"S1060000010203F3\n", "S1060004040506E6\n", "S9030000FC\n"};
    ASSERT_TRUE(WriteThePackage(image));
    ASSERT_TRUE(FindTheGateway());
    const QString uuidBefore = Row().value("uuid").toString();

    m_gateway->FailAfterAnswering("\x02" + image[1], FtOperation::Read, FtIoError);
    const QString manifest = UpdateWithTheOnlyPackage();
    ASSERT_FALSE(manifest.isEmpty());
    EXPECT_EQ(m_gateway->ImageLines().size(), 2u);
    EXPECT_EQ(m_gateway->Mode(), GatewayMode::Bootloader);

    const QVariantMap listed = RowKeptThroughThreeRuns(uuidBefore);
    EXPECT_EQ(listed.value("properties").toMap().value("uid").toString(), "1021");
    EXPECT_EQ(listed.value("config").toMap().value("name").toString(), "Field unit");
    EXPECT_EQ(listed.value("status").toMap().value("operation_mode").toString(), "bootloader_mode");

    ASSERT_TRUE(RunTheUpdate(manifest));
    const auto lines = m_gateway->ImageLines();
    ASSERT_EQ(lines.size(), 2 + image.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), image);
    const QVariantMap after = Row();
    EXPECT_EQ(after.value("uuid").toString(), uuidBefore);
    EXPECT_EQ(after.value("properties").toMap().value("firmware_version").toString(), "2.0.3");
    EXPECT_EQ(after.value("status").toMap().value("operation_mode").toString(), "application_mode");
}

// One transfer fails while the gateway is first probed: it is not taken for
// a plain cable, and a later run lists it, ready for an update.
TEST_F(UpdateFlow, AGatewayWhoseFirstProbeMetAFailedTransferIsListedByALaterRun)
{
    const std::vector<std::string> image = {"S1060000010203F3\n", "S1060004040506E6\n", "S9030000FC\n"};
    ASSERT_TRUE(WriteThePackage(image));
    m_gateway->Faults().Fail(FtOperation::Read, FtIoError, 1);
    m_store->fwPackages()->SetDirectory(QDir(m_folder.path()));
    m_store->bind(m_actions);
    ASSERT_TRUE(RunDiscovery(3));
    ASSERT_EQ(m_store->devices()->veskGateways()->GetModel()->count(), 1);
    const QVariantMap listed = Row();
    EXPECT_EQ(listed.value("uid").toString(), "1021");
    EXPECT_TRUE(listed.value("updateable").toBool());
    EXPECT_FALSE(listed.value("select").toBool());
    EXPECT_EQ(listed.value("properties").toMap().value("firmware_version").toString(), "1.10.3");
    EXPECT_EQ(listed.value("status").toMap().value("operation_mode").toString(), "application_mode");

    ASSERT_FALSE(UpdateWithTheOnlyPackage().isEmpty());
    EXPECT_EQ(m_gateway->ImageLines(), image);
    EXPECT_EQ(Row().value("properties").toMap().value("firmware_version").toString(), "2.0.3");
}

// The check after the image fails: one transfer fails right after the
// gateway confirmed the last line, or its new application starts only after
// the check, with no transfer failing. The image is in, but the update could
// not see the gateway start it. The row stops saying "updating" when the
// batch ends, shows within three runs what the gateway runs now, keeps its
// selection, and the retry flashes it again.
class UpdateFlowEndCheck : public UpdateFlow, public ::testing::WithParamInterface<bool>
{
};

TEST_P(UpdateFlowEndCheck, TheGatewayIsShownAsItIsAndTakesTheRetry)
{
    const bool fSilent = GetParam();
    const std::vector<std::string> image = {"S1060000010203F3\n", "S1060004040506E6\n", "S9030000FC\n"};
    ASSERT_TRUE(WriteThePackage(image));
    ASSERT_TRUE(FindTheGateway());
    const QString uuidBefore = Row().value("uuid").toString();

    if (fSilent) {
        m_gateway->SetSilentAfterImage(true);
    } else {
        m_gateway->FailAfterAnswering("\x02" + image.back(), FtOperation::Write, FtIoError);
    }
    const QString manifest = UpdateWithTheOnlyPackage();
    ASSERT_FALSE(manifest.isEmpty());
    ASSERT_EQ(m_gateway->ImageLines(), image);
    EXPECT_NE(Row().value("status").toMap().value("current_activity").toString(), "updating");
    m_gateway->SetSilentAfterImage(false);

    const QVariantMap listed = RowKeptThroughThreeRuns(uuidBefore);
    EXPECT_EQ(listed.value("uid").toString(), "1021");
    EXPECT_EQ(listed.value("properties").toMap().value("firmware_version").toString(), "2.0.3");
    EXPECT_EQ(listed.value("config").toMap().value("name").toString(), "Field unit");
    const QVariantMap status = listed.value("status").toMap();
    EXPECT_EQ(status.value("operation_mode").toString(), "application_mode");
    EXPECT_EQ(status.value("current_activity").toString(), "idle");

    ASSERT_TRUE(RunTheUpdate(manifest));
    const auto lines = m_gateway->ImageLines();
    ASSERT_EQ(lines.size(), 2 * image.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(image.size()), lines.end()),
              image);
    const QVariantMap after = Row();
    EXPECT_EQ(after.value("uuid").toString(), uuidBefore);
    EXPECT_EQ(after.value("status").toMap().value("operation_mode").toString(), "application_mode");
    EXPECT_EQ(after.value("status").toMap().value("current_activity").toString(), "idle");
}

INSTANTIATE_TEST_SUITE_P(CheckAfterTheImage, UpdateFlowEndCheck, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "SilentThroughIt" : "AFailedWrite");
                         });

// Every read of the gateway after its update meets one failed transfer in
// its bootloader registers: the refresh that ends the update and each of the
// three reads again. The row shows the firmware these reads did get, keeps
// the bootloader version it showed, and stays updateable and selected
// through every run, so the page never deselects it; the retry, whose reads
// go through, leaves nothing to read again.
TEST_F(UpdateFlow, AGatewayWhoseReadsFailAfterItsUpdateKeepsItsRowUpdateableAndSelected)
{
    const std::vector<std::string> image = {"S1060000010203F3\n", "S1060004040506E6\n", "S9030000FC\n"};
    ASSERT_TRUE(WriteThePackage(image));
    ASSERT_TRUE(FindTheGateway());
    const QString uuidBefore = Row().value("uuid").toString();

    // The read of bootloader register 14 is answered; the write of the next read fails.
    const int reads = 1 + UsbGatewayDevice::MaxStateReads;
    m_gateway->FailAfterAnswering("$RR 14\r", FtOperation::Write, FtIoError, reads);
    const QString manifest = UpdateWithTheOnlyPackage();
    ASSERT_FALSE(manifest.isEmpty());
    ASSERT_EQ(m_gateway->ImageLines(), image);
    for (int run = 0; run <= reads; ++run) {
        const QVariantMap listed = Row();
        const QVariantMap properties = listed.value("properties").toMap();
        EXPECT_EQ(listed.value("uuid").toString(), uuidBefore) << "run " << run;
        EXPECT_TRUE(listed.value("select").toBool()) << "run " << run;
        EXPECT_TRUE(listed.value("updateable").toBool()) << "run " << run;
        EXPECT_EQ(properties.value("serial_number").toString(), "1021") << "run " << run;
        EXPECT_EQ(properties.value("firmware_version").toString(), "2.0.3") << "run " << run;
        EXPECT_EQ(properties.value("bootloader_version").toString(), "1.0.2") << "run " << run;
        ASSERT_TRUE(RunDiscovery(1));
    }

    ASSERT_TRUE(RunTheUpdate(manifest));
    EXPECT_EQ(m_gateway->ImageLines().size(), 2 * image.size());
    const QVariantMap after = Row();
    EXPECT_EQ(after.value("uuid").toString(), uuidBefore);
    EXPECT_TRUE(after.value("updateable").toBool());
    EXPECT_EQ(after.value("properties").toMap().value("firmware_version").toString(), "2.0.3");
    EXPECT_EQ(after.value("properties").toMap().value("bootloader_version").toString(), "1.0.2");
    const int listings = m_driver->CallCount(FtOperation::CountDevices);
    const int transfers = m_driver->CallCount(FtOperation::Read);
    ASSERT_TRUE(RunDiscovery(2));
    EXPECT_GT(m_driver->CallCount(FtOperation::CountDevices), listings);
    EXPECT_EQ(m_driver->CallCount(FtOperation::Read), transfers) << "read again after an update that read it whole";
}

// A firmware file above the read bound is left out of the update files, so
// the gateway fails its update for the missing target.
TEST_F(UpdateFlow, AFirmwareFileAboveTheBoundFailsForItsMissingTarget)
{
    PackageLayout layout;
    layout.padded.insert("main.srec", FwPackageStore::MaxEntrySize + 1);
    ASSERT_TRUE(WritePackage(QDir(m_folder.path()).filePath("huge.fpk"),
                             {{"Manifest.json", R"({"type": 1, "family": "VESK Gateway", "files": [
                                  {"type": "application", "name": "main.srec", "info": {"target": "main"}},
                                  {"type": "application", "name": "aux.srec", "info": {"target": "aux"}}]})"},
                              {"main.srec", "S9030000FC\n"},
                              {"aux.srec", "S9030000FC\n"}},
                             layout));
    ASSERT_TRUE(FindTheGateway());
    const ThreadWarnings warnings;
    ASSERT_FALSE(UpdateWithTheOnlyPackage().isEmpty());

    EXPECT_TRUE(m_gateway->ImageLines().empty());
    EXPECT_TRUE(ThreadWarnings::Taken().contains("Failed to get update data target main"))
        << ThreadWarnings::Taken().join("\n").toStdString();
    EXPECT_EQ(Row().value("properties").toMap().value("firmware_version").toString(), "1.10.3");
}

// A gateway found in its bootloader is listed under its bridge's serial; the
// flash gives it its own serial number, and the row must still be addressable.
TEST(UpdateFlowFromBootloader, AGatewayFlashedFromItsBootloaderCanBeDeselected)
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
                              {"fw.srec", "S1060000010203F3\nS9030000FC\n"}}));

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
    QCoreApplication::sendPostedEvents();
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
    QCoreApplication::sendPostedEvents();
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
