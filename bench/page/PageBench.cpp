// Drives the program's main window over its own stores with 1, 16, 64 and
// 256 emulated gateways on the wire-time model, by clicks as the user makes
// them, and prints for each step the longest time the window's thread stayed
// busy, the figures at 256 as ratios to those at 16, the update's wall time
// as a ratio to one gateway, and the peak resident memory of the round of 256.

#include "BusyMeter.h"
#include "PackageWriter.h"
#include "PageGestures.h"
#include "ResidentPeak.h"
#include "WaitFor.h"

#include <AppActionCreator.h>
#include <AppActionTypes.h>
#include <AppMain.h>
#include <AppStore.h>
#include <AppVersion.h>
#include <DeviceStore.h>
#include <EmulatedFtdiDriver.h>
#include <GatewayEmulator.h>
#include <QSListModel.h>
#include <QSyncable.h>
#include <QuickFlux.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace ORV;

namespace {

// Given as arguments, other counts replace these; the update's ratio is
// to the first.
const std::vector<int> GatewayCounts = {1, 16, 64, 256};
// The round with this count is the denominator of the final per-step ratios.
constexpr int FirstRatioCount = 16;
// Only the round with this count measures resident memory, and it is the numerator of the per-step
// ratios.
constexpr int LastRatioCount = 256;
// Long enough that the update spans two of the store's 3000 ms syncs.
constexpr int ImageDataLines = 120;
// What follows a step's visible end (a timer of the page, the last queued
// actions) still belongs to it.
constexpr int SettleMs = 400;
// Every other wait for a step's visible end gives up after two minutes and fails the round.
constexpr int StepTimeoutMs = 120000;
// An update of 256 rows takes minutes where each row's deselect rebuilds every row.
constexpr int UpdateTimeoutMs = 600000;
// Indices into Round::longestMs, in the order RunRound reports its steps; StepCount must equal
// their number.
const char* const StepNames[] = {"listing", "select-all", "clear-all", "version", "update"};
constexpr int StepCount = 5;

// Installed before the application is made, so it sees every message; warnings and worse still
// reach stderr, one per line.
void QuietHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Each action's info line would time the terminal, not the program.
    if (type != QtDebugMsg && type != QtInfoMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
    }
}

// Two upper-case hex digits of the low byte. For example, ~3 is -4, whose low byte gives FC; this
// is how the checksums below are written.
QString Hex(int byte)
{
    return QStringLiteral("%1").arg(byte & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

// A header record naming the version the gateway then runs, data records,
// and the termination record.
QString MakeImage(const QString& szVersion)
{
    // The header's count is the text length plus 3, for the two address bytes and the checksum.
    // The sum starts from that count because the address bytes are zero; "2.0.0" gives count 08.
    const QByteArray text = szVersion.toLatin1();
    int sum = text.size() + 3;
    for (const char c : text) {
        sum += static_cast<unsigned char>(c);
    }
    // The record is S0, the count, address 0000, the text in hex, then the complement of the low
    // byte of the sum.
    QString image = "S0" + Hex(text.size() + 3) + "0000" + QString::fromLatin1(text.toHex().toUpper()) + Hex(~sum)
                    + "\n";
    for (int line = 0; line < ImageDataLines; ++line) {
        const int address = line * 16;
        // Count, address and the data bytes 0..15, which sum to 120.
        image += "S113" + QStringLiteral("%1").arg(address, 4, 16, QLatin1Char('0')).toUpper()
                 + "000102030405060708090A0B0C0D0E0F" + Hex(~(0x13 + (address >> 8) + address + 120)) + "\n";
    }
    // The closing S9 record, with count 03, address 0000 and checksum FC, which is ~3.
    return image + "S9030000FC\n";
}

// Spins a nested event loop instead of sleeping, so the late work really runs while the busy meter
// watches.
void Settle()
{
    QEventLoop loop;
    QTimer::singleShot(SettleMs, &loop, &QEventLoop::quit);
    loop.exec();
}

// Figures for one gateway count. updateMs runs from the update click to the end of updating, and
// peakMiB is set only for the LastRatioCount round.
struct Round
{
    int count = 0;
    double longestMs[StepCount] = {};
    double updateMs = 0;
    double peakMiB = 0;
};

// Each gateway runs 1.10.3 and takes the version its image names.
std::vector<std::shared_ptr<GatewayEmulator>> MakeGateways(int count, int& nextSerial)
{
    const GatewayRegisters registers = {{5, 3}, {14, 2}, {15, 0}, {16, 1}};
    std::vector<std::shared_ptr<GatewayEmulator>> gateways;
    for (int i = 0; i < count; ++i) {
        // nextSerial carries on across rounds, so no name such as FTP1000 is used twice while
        // earlier gateways may still be leaving.
        const auto serial = static_cast<uint16_t>(nextSerial++);
        auto gateway = std::make_shared<GatewayEmulator>(QStringLiteral("FTP%1").arg(serial).toStdString(),
                                                         "VESK Gateway", GatewayMode::Application,
                                                         GatewayFirmware{1, 10, serial}, registers, "Bench");
        // The flash check later reads the major version, so the gateway must take it from the
        // image's S0 text.
        gateway->SetVersionFromImageHeader(true);
        gateway->SetWireTimeModel(true);
        gateways.push_back(gateway);
    }
    return gateways;
}

// Prints the failure after the step figures already on the line, then returns false for RunRound
// to pass on.
bool Fail(const char* szWhat, int count)
{
    std::fprintf(stderr, "\n%d gateways: %s\n", count, szWhat);
    return false;
}

// Prints each figure at once, so a later failure still leaves the earlier steps on screen.
void Report(Round& round, int step, double longestMs)
{
    round.longestMs[step] = longestMs;
    std::printf("  %s %.1f", StepNames[step], longestMs);
    std::fflush(stdout);
}

// Runs the five steps for round.count new gateways, then detaches them. It returns false at the
// first step that does not end within its time-out; the gateways then stay attached and main
// stops.
bool RunRound(const PageGestures& page, EmulatedFtdiDriver& driver, DeviceStore& store, Round& round, int& nextSerial,
              ResidentPeak* pPeak)
{
    const int count = round.count;
    const QSListModel& rows = *store.GetModel();
    // Each step resets the meter just before its trigger, so only that step's gaps count.
    BusyMeter meter;
    const auto gateways = MakeGateways(count, nextSerial);
    std::printf("%4d gateways, longest busy (ms):", count);
    // Started before any gateway is attached, so the peak covers listing, selection and the
    // update.
    if (pPeak && !pPeak->Start()) {
        return Fail("the resident peak cannot be reset", count);
    }

    // Listed by the program's own discovery timer.
    for (const auto& gateway : gateways) {
        // Nothing here scans: the store's 2000 ms discovery timer must find the gateways, so
        // listing time includes up to one timer interval.
        driver.Attach(gateway);
    }
    meter.Reset();
    if (!WaitFor([&] { return rows.count() == count; }, StepTimeoutMs)) {
        return Fail("were not listed", count);
    }
    Settle();
    Report(round, 0, meter.LongestMs());

    // Choosing the version happens before the meter reset and lies outside every measured step.
    if (!page.Choose("2.0.0")) {
        return Fail("2.0.0 could not be chosen", count);
    }

    meter.Reset();
    page.ClickCentre("selectAllBox");
    if (!WaitFor([&] { return page.SelectedRows() == count && page.HeaderState() == Qt::Checked; }, StepTimeoutMs)) {
        return Fail("select-all did not select every row", count);
    }
    Settle();
    Report(round, 1, meter.LongestMs());

    meter.Reset();
    page.ClickCentre("selectAllBox");
    if (!WaitFor([&] { return page.SelectedRows() == 0 && page.HeaderState() == Qt::Unchecked; }, StepTimeoutMs)) {
        return Fail("clear-all left rows selected", count);
    }
    Settle();
    Report(round, 2, meter.LongestMs());

    // Every row runs the version chosen now: each is disabled and deselected.
    page.ClickCentre("selectAllBox");
    if (!WaitFor([&] { return page.SelectedRows() == count; }, StepTimeoutMs)) {
        return Fail("select-all did not select every row", count);
    }
    // The selector is opened and settled before the reset, so only the pick itself is measured.
    QQuickItem* entry = page.OpenEntry("1.10.3");
    if (!entry) {
        return Fail("the selector did not open", count);
    }
    Settle();
    meter.Reset();
    page.PickEntry(entry);
    // The step ends only when the selector has closed and no row is still selected.
    if (!page.WaitForClosedSelector() || !WaitFor([&] { return page.SelectedRows() == 0; }, StepTimeoutMs)) {
        return Fail("choosing their own version left rows selected", count);
    }
    Settle();
    Report(round, 3, meter.LongestMs());

    if (!page.Choose("2.0.0")) {
        return Fail("2.0.0 could not be chosen again", count);
    }
    page.ClickCentre("selectAllBox");
    if (!WaitFor([&] { return page.SelectedRows() == count; }, StepTimeoutMs)) {
        return Fail("select-all did not select every row", count);
    }
    Settle();

    // Through the progress syncs to the end, where every row runs the chosen
    // version and is deselected.
    QElapsedTimer clock;
    qint64 endedMs = -1;
    // Each change to not updating records the time, so a later change overwrites an earlier one.
    const auto ended = QObject::connect(&store, &DeviceStore::updatingChanged, [&] {
        if (!store.IsUpdating()) {
            endedMs = clock.elapsed();
        }
    });
    meter.Reset();
    // The clock starts just before the click, so updateMs spans the click to the end of updating,
    // not to deselection.
    clock.start();
    page.ClickCentre("updateSelectedButton");
    // Deselection can trail the end of updating, so both conditions must hold.
    const bool fEnded = WaitFor([&] { return endedMs >= 0 && page.SelectedRows() == 0; }, UpdateTimeoutMs);
    QObject::disconnect(ended);
    if (!fEnded) {
        return Fail("the update did not end with every row deselected", count);
    }
    Settle();
    Report(round, 4, meter.LongestMs());
    round.updateMs = static_cast<double>(endedMs);
    for (const auto& gateway : gateways) {
        // ImageDataLines + 2 counts the S0 header and the S9 record, and major version 2 shows the
        // 2.0.0 image was taken.
        if (gateway->ImageLines().size() != static_cast<size_t>(ImageDataLines + 2) || gateway->Firmware().major != 2) {
            return Fail("a gateway was not flashed", count);
        }
    }
    if (pPeak) {
        round.peakMiB = pPeak->AboveStartMiB();
    }

    for (const auto& gateway : gateways) {
        driver.Detach(gateway);
    }
    // The round is finished only when the list is empty, so the next round starts from no rows;
    // this wait is not measured.
    if (!WaitFor([&] { return rows.count() == 0; }, StepTimeoutMs)) {
        return Fail("did not leave the list", count);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Offscreen and software rendering are used unless the caller set otherwise, so the bench runs
    // without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) {
        qputenv("QT_QUICK_BACKEND", "software");
    }
    // Always set, so every run compiles its QML afresh instead of loading a cached build.
    qputenv("QML_DISABLE_DISK_CACHE", "true");
    qInstallMessageHandler(QuietHandler);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QGuiApplication app(argc, argv);

    QTemporaryDir folder;
    // Two packages are written: the target 2.0.0 and the gateways' own 1.10.3, each a manifest
    // plus an image that names its version.
    if (!folder.isValid()
        || !WritePackage(folder.filePath("2.0.0.fpk"), {{"Manifest.json", GatewayManifest("VESK Gateway", 2, 0, 0)},
                                                         {"fw.srec", MakeImage("2.0.0")}})
        || !WritePackage(folder.filePath("1.10.3.fpk"), {{"Manifest.json", GatewayManifest("VESK Gateway", 1, 10, 3)},
                                                          {"fw.srec", MakeImage("1.10.3")}})) {
        std::fprintf(stderr, "writing the packages failed\n");
        return 1;
    }

    auto driver = std::make_shared<EmulatedFtdiDriver>();
    // The driver is set before the stores and window exist, and cleared only after the block below
    // has destroyed them.
    SetFtdiDriver(driver);
    std::vector<Round> rounds;
    bool fPassed = true;
    {
        AppVersion version;
        QCoreApplication::setOrganizationName(version.OrganizationName());
        AppActionTypes actionTypes;
        AppStore appStore;
        appStore.fwPackages()->SetDirectory(QDir(folder.path()));
        registerQuickFluxQmlTypes();
        registerQSyncableQmlTypes();
        QQmlApplicationEngine engine;
        LoadMainWindow(engine, appStore, actionTypes, version);
        emit AppActionCreator::Instance()->StartApp();
        // A first refresh goes out at once instead of waiting for the first timer tick.
        emit AppActionCreator::Instance()->RefreshDevices();

        DeviceStore* store = appStore.devices()->veskGateways();
        QObject* root = engine.rootObjects().value(0);
        auto* window = root ? root->property("mainWindow").value<QQuickWindow*>() : nullptr;
        QSListModel* versions = appStore.fwPackages()->GetManifestModel("VESK Gateway");
        // Both packages must be in the manifest model, or no version could be chosen.
        if (!window || !QTest::qWaitForWindowExposed(window) || versions->count() != 2) {
            std::fprintf(stderr, "the window did not show the two versions\n");
            SetFtdiDriver(nullptr);
            return 1;
        }

        // Arguments replace the default counts. Each is at least 1, so a non-number, which atoi
        // reads as 0, becomes 1.
        std::vector<int> counts = GatewayCounts;
        if (argc > 1) {
            counts.clear();
            for (int i = 1; i < argc; ++i) {
                counts.push_back(std::max(1, std::atoi(argv[i])));
            }
        }
        const PageGestures page(window, store->GetModel(), versions);
        int nextSerial = 1000;
        for (const int count : counts) {
            Round round;
            round.count = count;
            ResidentPeak peak;
            // A ResidentPeak is made for every round, but it is passed only when the count is 256.
            if (!RunRound(page, *driver, *store, round, nextSerial, count == LastRatioCount ? &peak : nullptr)) {
                fPassed = false;
                // The first failing round stops the bench, and the driver is still cleared below.
                break;
            }
            rounds.push_back(round);
            // The ratio is to the first round run: 1 gateway by default, or the first argument's
            // count when counts are given.
            std::printf("  | update %.0f ms, ratio to %d: %.3f\n", round.updateMs, rounds.front().count,
                        round.updateMs / rounds.front().updateMs);
            std::fflush(stdout);
        }
    }
    SetFtdiDriver(nullptr);
    if (!fPassed) {
        return 1;
    }

    const Round* first = nullptr;
    const Round* last = nullptr;
    for (const Round& round : rounds) {
        // If counts repeat, the last round with each count is used.
        first = round.count == FirstRatioCount ? &round : first;
        last = round.count == LastRatioCount ? &round : last;
    }
    // Without both a 16 and a 256 round, for example when the arguments give only 64, the bench
    // passes with no ratio line.
    if (!first || !last) {
        return 0;
    }
    std::printf("ratio of %d to %d gateways:", LastRatioCount, FirstRatioCount);
    for (int step = 0; step < StepCount; ++step) {
        std::printf("  %s %.1f", StepNames[step], last->longestMs[step] / first->longestMs[step]);
    }
    std::printf("\npeak resident memory of the round of %d: %.1f MiB above its start\n", LastRatioCount, last->peakMiB);
    return 0;
}
