#include "FindItem.h"
#include "PackageWriter.h"

#include <AppActionCreator.h>
#include <AppMain.h>
#include <AppActionTypes.h>
#include <AppStore.h>
#include <AppVersion.h>
#include <DeviceRegistry.h>
#include <DeviceStore.h>
#include <EmulatedFtdiDriver.h>
#include <GatewayEmulator.h>
#include <QSListModel.h>
#include <QSyncable.h>
#include <QuickFlux.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <map>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using ORV::TestSupport::FindItem;

QStringList problems;
QtMessageHandler previousHandler = nullptr;

void CollectProblems(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg) {
        problems.append(message);
    }
    previousHandler(type, context, message);
}

const ORV::GatewayRegisters Registers = {{5, 3}, {14, 1}, {15, 0}, {16, 2}};

// Long enough that the lines and the pause after them span more than one
// of the store's 3000 ms syncs, so a sync lands while the progress shows.
// A header record naming the version, then the termination record: the
// image of each package tells which one reached the gateway.
std::vector<std::string> VersionImage(const QString& szVersion)
{
    const QByteArray text = szVersion.toLatin1();
    const int count = text.size() + 3;
    int sum = count;
    for (char c : text) {
        sum += static_cast<unsigned char>(c);
    }
    const auto hex = [](int byte) { return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper(); };
    const QString header = "S0" + hex(count) + "0000" + QString::fromLatin1(text.toHex().toUpper()) + hex(~sum & 0xFF);
    return {header.toStdString() + "\n", "S9030000FC\n"};
}

QStringList Lines(const std::vector<std::string>& lines)
{
    QStringList texts;
    for (const std::string& line : lines) {
        texts.append(QString::fromStdString(line));
    }
    return texts;
}

QString Joined(const std::vector<std::string>& lines)
{
    QString text;
    for (const std::string& line : lines) {
        text += QString::fromStdString(line);
    }
    return text;
}

std::vector<std::string> Image()
{
    std::vector<std::string> lines;
    for (int address = 0; address < 60 * 16; address += 16) {
        // Count, address and the data bytes 0..15 (which sum to 120), then the checksum.
        const int checksum = ~(0x13 + (address >> 8) + (address & 0xFF) + 120) & 0xFF;
        const QString field = QStringLiteral("%1").arg(address, 4, 16, QLatin1Char('0')).toUpper();
        const QString sum = QStringLiteral("%1").arg(checksum, 2, 16, QLatin1Char('0')).toUpper();
        lines.push_back("S113" + field.toStdString() + "000102030405060708090A0B0C0D0E0F" + sum.toStdString() + "\n");
    }
    lines.push_back("S9030000FC\n");
    return lines;
}

// A gateway found in its bootloader, listed under its bridge's serial number.
std::shared_ptr<ORV::GatewayEmulator> BootloaderGateway(const std::string& bridgeSerial)
{
    auto gateway = std::make_shared<ORV::GatewayEmulator>(bridgeSerial, "VESK Gateway", ORV::GatewayMode::Bootloader,
                                                          ORV::GatewayFirmware{}, Registers, "Gateway");
    gateway->SetFirmwareAfterFlash({2, 0, 0});
    return gateway;
}

// The store tree behind main.qml as main makes it, on a package folder.
struct Program
{
    explicit Program(const QString& szFolder)
    {
        QCoreApplication::setOrganizationName(version.OrganizationName());
        appStore.fwPackages()->SetDirectory(QDir(szFolder));
        ORV::LoadMainWindow(engine, appStore, actionTypes, version);
        emit ORV::AppActionCreator::Instance()->StartApp();
        emit ORV::AppActionCreator::Instance()->RefreshDevices();
    }

    AppVersion version;
    ORV::AppActionTypes actionTypes;
    ORV::AppStore appStore;
    QQmlApplicationEngine engine;
};

} // namespace

// The user's way through an update: the real store tree behind main.qml,
// emulated gateways on the wire, and nothing but clicks on the page.
class UpdatePageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        registerQuickFluxQmlTypes();
        registerQSyncableQmlTypes();
        previousHandler = qInstallMessageHandler(CollectProblems);
    }

    void updateSelectedFlashesTheSelectedGatewayOnly()
    {
        auto driver = std::make_shared<ORV::EmulatedFtdiDriver>();
        ORV::SetFtdiDriver(driver);
        auto chosen = std::make_shared<ORV::GatewayEmulator>(
            "FT71", "VESK Gateway", ORV::GatewayMode::Application, ORV::GatewayFirmware{1, 10, 1071}, Registers,
            "Chosen");
        chosen->SetFirmwareAfterFlash({2, 0, 1071});
        chosen->SetWireTimeModel(true);
        auto other = std::make_shared<ORV::GatewayEmulator>(
            "FT72", "VESK Gateway", ORV::GatewayMode::Application, ORV::GatewayFirmware{1, 10, 1072}, Registers,
            "Other");
        other->SetFirmwareAfterFlash({2, 0, 1072});
        driver->Attach(chosen);
        driver->Attach(other);

        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const std::vector<std::string> image = Image();
        QVERIFY(WritePackage(folder.filePath("gateway-2.0.3.fpk"),
                             {{"Manifest.json", GatewayManifest("VESK Gateway", 2, 0, 3)}, {"fw.srec", Joined(image)}}));

        Program program(folder.path());
        ShowWindow(program.engine);

        QTRY_VERIFY_WITH_TIMEOUT(Row("1071") && Row("1072"), 30000);
        QCOMPARE(Text(Row("1071"), "firmwareText"), QString("1.10.3"));

        // Select both, then deselect the other one again.
        Click(Box("1071"));
        QTRY_COMPARE_WITH_TIMEOUT(Checked("1071"), true, 10000);
        Click(Box("1072"));
        QTRY_COMPARE_WITH_TIMEOUT(Checked("1072"), true, 10000);
        Click(Box("1072"));
        QTRY_COMPARE_WITH_TIMEOUT(Checked("1072"), false, 10000);

        PickVersion(0, 1);
        QCOMPARE(Selector()->property("displayText").toString(), QString("2.0.3"));

        ORV::DeviceStore* gateways = program.appStore.devices()->veskGateways();
        auto* updateButton = FindItem(window->contentItem(), QStringLiteral("updateSelectedButton"));
        QVERIFY(updateButton);
        Click(updateButton);
        QTRY_VERIFY_WITH_TIMEOUT(gateways->IsUpdating(), 30000);
        QVERIFY(!updateButton->property("active").toBool());

        // The chosen row's bar moves with the store's syncs; the other row's stays.
        double otherProgress = 0;
        auto watchOther = [&] {
            otherProgress = std::max(otherProgress, Progress("1072"));
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(watchOther() && (Progress("1071") > 0 || !gateways->IsUpdating()), 120000);
        QVERIFY2(Progress("1071") > 0, "the update ended before a sync showed its progress");
        QTRY_VERIFY_WITH_TIMEOUT(watchOther() && !gateways->IsUpdating(), 120000);
        QCOMPARE(otherProgress, 0.0);

        QTRY_COMPARE_WITH_TIMEOUT(Text(Row("1071"), "firmwareText"), QString("2.0.3"), 10000);
        QCOMPARE(Progress("1071"), 0.0);
        QVERIFY(updateButton->property("active").toBool());
        // Now on the chosen version: the match icon shows and the row is deselected.
        QVERIFY(FindItem(Row("1071"), QStringLiteral("matchIcon"))->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(Checked("1071"), false, 10000);
        QCOMPARE(chosen->ImageLines(), image);

        QCOMPARE(Text(Row("1072"), "firmwareText"), QString("1.10.3"));
        QCOMPARE(Progress("1072"), 0.0);
        QVERIFY(other->ImageLines().empty());
        QVERIFY(other->Mode() == ORV::GatewayMode::Application);

        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));

        Leave(*driver, {chosen, other}, gateways);
    }

    // Serial numbers as any EEPROM tool can write them, found by discovery:
    // each row shows its characters, escaped, on its one line.
    void outsideTextShowsAsTypedOnTheRowsLine()
    {
        auto driver = std::make_shared<ORV::EmulatedFtdiDriver>();
        ORV::SetFtdiDriver(driver);
        const std::vector<std::pair<QString, QString>> shown = {
            {"<b>SN</b>", "<b>SN</b>"},
            {"<h1>BIG</h1>", "<h1>BIG</h1>"},
            {"<img src=\"p\">", "<img src=\"p\">"},
            {"A\nB\nC\nD", "A\\nB\\nC\\nD"},
            {"FT900", "FT900"},
        };
        std::vector<std::shared_ptr<ORV::GatewayEmulator>> attached;
        for (const auto& [serial, text] : shown) {
            attached.push_back(BootloaderGateway(serial.toStdString()));
            driver->Attach(attached.back());
        }

        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        Program program(folder.path());
        ShowWindow(program.engine);

        for (const auto& [serial, text] : shown) {
            QTRY_VERIFY2_WITH_TIMEOUT(Row(serial), qPrintable(serial), 30000);
            QQuickItem* row = Row(serial);
            auto* label = Box(serial)->property("contentItem").value<QQuickItem*>();
            QVERIFY(label);
            QCOMPARE(label->property("text").toString(), text);
            QCOMPARE(label->property("lineCount").toInt(), 1);
            // As wide as its characters in the label's font, so no markup styled them.
            const QFontMetricsF metrics(label->property("font").value<QFont>());
            QVERIFY2(qAbs(label->property("contentWidth").toReal() - metrics.horizontalAdvance(text)) < 1.0,
                     qPrintable(serial));
            const qreal contentHeight = label->property("contentHeight").toReal();
            const qreal top = label->mapToItem(row, QPointF(0, (label->height() - contentHeight) / 2)).y();
            QVERIFY2(top >= 0 && top + contentHeight <= row->height(), qPrintable(serial));
            QCOMPARE(Text(row, "firmwareText"), QString("-"));
        }
        // A text loads its images past the engine's URL interceptor; one it
        // cannot open, as "p" beside the page, is reported.
        QVERIFY2(!problems.join('\n').contains("qrc:/Application/p"), "an image named by a serial number was requested");
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));

        Leave(*driver, attached, program.appStore.devices()->veskGateways());
    }

    // The serial number identifies the bridge as the bridge reports it.
    void aBridgeIsSelectedAndFlashedByItsSerialAsItReportsIt()
    {
        auto driver = std::make_shared<ORV::EmulatedFtdiDriver>();
        ORV::SetFtdiDriver(driver);
        const QString forged = "7\n[ERR] forged";
        auto chosen = BootloaderGateway(forged.toStdString());
        auto other = BootloaderGateway("<b>7</b>");
        driver->Attach(chosen);
        driver->Attach(other);

        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const std::vector<std::string> image = VersionImage("2.0.0");
        QVERIFY(WritePackage(folder.filePath("gateway-2.0.0.fpk"),
                             {{"Manifest.json", GatewayManifest("VESK Gateway", 2, 0, 0)}, {"fw.srec", Joined(image)}}));

        Program program(folder.path());
        ShowWindow(program.engine);
        ORV::DeviceStore* gateways = program.appStore.devices()->veskGateways();
        QTRY_VERIFY_WITH_TIMEOUT(Row(forged) && Row("<b>7</b>"), 30000);
        const auto registered = ORV::DeviceRegistry::Instance().Find(forged.toStdString());
        QVERIFY(registered);
        QCOMPARE(registered->GetUid(), forged.toStdString());

        Click(Box(forged));
        QTRY_COMPARE_WITH_TIMEOUT(Checked(forged), true, 10000);
        QVERIFY(!Checked("<b>7</b>"));
        PickVersion(0, 1);
        Click(FindItem(window->contentItem(), QStringLiteral("updateSelectedButton")));
        QTRY_VERIFY_WITH_TIMEOUT(gateways->IsUpdating(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!gateways->IsUpdating(), 120000);
        QCOMPARE(chosen->ImageLines(), image);
        QVERIFY(other->ImageLines().empty());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));

        Leave(*driver, {chosen, other}, gateways);
    }

    void aPackageChangedOnDiskIsNeverFlashedUnderTheChoice_data()
    {
        QTest::addColumn<int>("change");
        QTest::addColumn<QString>("firstFlash"); // the version whose image the first click flashes
        QTest::addColumn<QString>("shown");      // by the selector after that click
        QTest::addColumn<QString>("secondFlash");

        QTest::newRow("touched") << int(Change::Touched) << "1.0.0" << "1.0.0" << "1.0.0";
        QTest::newRow("replaced by another version") << int(Change::CopiedOver) << "" << "1.5.0" << "1.5.0";
        QTest::newRow("renamed onto") << int(Change::RenamedOnto) << "" << "1.5.0" << "1.5.0";
        QTest::newRow("removed") << int(Change::Removed) << "" << "SELECT VERSION" << "";
        QTest::newRow("written over with no package") << int(Change::WrittenOverWithoutAPackage) << ""
                                                      << "SELECT VERSION" << "";
    }

    // 1.0.0 is chosen from three versions, then its file changes on disk
    // before "Update Selected"; no other file may ever reach the gateway.
    void aPackageChangedOnDiskIsNeverFlashedUnderTheChoice()
    {
        QFETCH(int, change);
        QFETCH(QString, firstFlash);
        QFETCH(QString, shown);
        QFETCH(QString, secondFlash);
        problems.clear();

        auto driver = std::make_shared<ORV::EmulatedFtdiDriver>();
        ORV::SetFtdiDriver(driver);
        auto gateway = std::make_shared<ORV::GatewayEmulator>(
            "FT81", "VESK Gateway", ORV::GatewayMode::Application, ORV::GatewayFirmware{1, 10, 1081}, Registers,
            "Gateway");
        driver->Attach(gateway);

        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString chosenFile = folder.filePath("1.fpk");
        QVERIFY(WriteThreeVersions(folder));

        Program program(folder.path());
        ShowWindow(program.engine);
        ORV::DeviceStore* gateways = program.appStore.devices()->veskGateways();
        // On every way out, so that a failed row leaves no gateway to the next.
        const auto leave = qScopeGuard([&] { Leave(*driver, {gateway}, gateways); });

        SelectAndChooseTheFirstVersion("1081");
        if (QTest::currentTestFailed()) {
            return;
        }

        switch (Change(change)) {
        case Change::Touched:
            QVERIFY(SetModificationTime(chosenFile, QFileInfo(chosenFile).lastModified().addSecs(10)));
            break;
        case Change::CopiedOver: {
            const QString copy = folder.filePath("1.5.0.part");
            QVERIFY(WriteVersion(copy, 1, 5));
            QFile source(copy);
            QFile target(chosenFile);
            QVERIFY(source.open(QIODevice::ReadOnly) && target.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QVERIFY(target.write(source.readAll()) > 0);
            target.close();
            QVERIFY(SetModificationTime(chosenFile, QFileInfo(chosenFile).lastModified().addSecs(10)));
            break;
        }
        case Change::RenamedOnto: {
            const QString other = folder.filePath("1.5.0.part");
            QVERIFY(WriteVersion(other, 1, 5));
            QVERIFY(SetModificationTime(other, QFileInfo(chosenFile).lastModified().addSecs(10)));
            QCOMPARE(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(chosenFile).constData()), 0);
            break;
        }
        case Change::Removed:
            QVERIFY(QFile::remove(chosenFile));
            break;
        case Change::WrittenOverWithoutAPackage: {
            const QDateTime later = QFileInfo(chosenFile).lastModified().addSecs(10);
            QFile target(chosenFile);
            QVERIFY(target.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QVERIFY(target.write("no package") > 0);
            target.close();
            QVERIFY(SetModificationTime(chosenFile, later));
            break;
        }
        }

        auto* updateButton = FindItem(window->contentItem(), QStringLiteral("updateSelectedButton"));
        QVERIFY(updateButton);
        Click(updateButton);
        QCOMPARE(gateways->IsUpdating(), !firstFlash.isEmpty());
        // The button takes clicks again only once the store has said so.
        QTRY_VERIFY_WITH_TIMEOUT(!gateways->IsUpdating() && updateButton->property("active").toBool(), 60000);
        std::vector<std::string> flashed = firstFlash.isEmpty() ? std::vector<std::string>() : VersionImage(firstFlash);
        QCOMPARE(Lines(gateway->ImageLines()), Lines(flashed));
        QCOMPARE(Selector()->property("displayText").toString(), shown);
        QCOMPARE(Checked("1081"), true);
        if (firstFlash.isEmpty()) {
            CloseChangedPackageMessage(QStringLiteral("The package file changed on disk since it was listed, so no "
                                                      "update was started. The list now shows the package folder as "
                                                      "it is."));
            if (QTest::currentTestFailed()) {
                return;
            }
            const QString warning = QStringLiteral("Package file \"1.fpk\" changed on disk since it was listed: "
                                                   "nothing is read from it and the folder is scanned again");
            QCOMPARE(problems, QStringList{warning});
        } else {
            QVERIFY(!window->findChild<QObject*>(QStringLiteral("messagePopup")));
            QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        }

        Click(updateButton);
        QCOMPARE(gateways->IsUpdating(), !secondFlash.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!gateways->IsUpdating() && updateButton->property("active").toBool(), 60000);
        if (!secondFlash.isEmpty()) {
            const std::vector<std::string> image = VersionImage(secondFlash);
            flashed.insert(flashed.end(), image.begin(), image.end());
        }
        QVERIFY(!window->findChild<QObject*>(QStringLiteral("messagePopup")));
        QCOMPARE(Lines(gateway->ImageLines()), Lines(flashed));
    }

    void aRemovalNeverDeletesAPackageTheListDidNotShow_data()
    {
        QTest::addColumn<int>("removed");   // the entry whose trash icon is clicked
        QTest::addColumn<QString>("asked"); // the version the confirmation names
        QTest::addColumn<QString>("shown"); // by the selector afterwards

        QTest::newRow("the chosen version") << 0 << "1.0.0" << "1.5.0";
        QTest::newRow("another version") << 1 << "2.0.0" << "1.0.0";
    }

    // 1.0.0 is chosen from three versions; then the file of the version the
    // user removes is replaced on disk by a minor version later. The file
    // stays, and the selector shows what the user chose, or, where that was
    // the replaced file, what it holds now. The gateway runs 3.0.0, so a
    // choice passing through the last entry would deselect it.
    void aRemovalNeverDeletesAPackageTheListDidNotShow()
    {
        QFETCH(int, removed);
        QFETCH(QString, asked);
        QFETCH(QString, shown);
        problems.clear();

        auto driver = std::make_shared<ORV::EmulatedFtdiDriver>();
        ORV::SetFtdiDriver(driver);
        ORV::GatewayRegisters registers = Registers;
        registers[5] = 0;
        auto gateway = std::make_shared<ORV::GatewayEmulator>(
            "FT82", "VESK Gateway", ORV::GatewayMode::Application, ORV::GatewayFirmware{3, 0, 1082}, registers,
            "Gateway");
        driver->Attach(gateway);

        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(WriteThreeVersions(folder));

        Program program(folder.path());
        ShowWindow(program.engine);
        ORV::DeviceStore* gateways = program.appStore.devices()->veskGateways();
        const auto leave = qScopeGuard([&] { Leave(*driver, {gateway}, gateways); });

        SelectAndChooseTheFirstVersion("1082");
        if (QTest::currentTestFailed()) {
            return;
        }
        QCOMPARE(Text(Row("1082"), "firmwareText"), QString("3.0.0"));

        const QString file = folder.filePath(QStringLiteral("%1.fpk").arg(removed + 1));
        const QString part = folder.filePath("replacement.part");
        QVERIFY(WriteVersion(part, removed + 1, 5));
        const QByteArray replacement = Contents(part);
        QVERIFY(SetModificationTime(part, QFileInfo(file).lastModified().addSecs(10)));
        QCOMPARE(std::rename(QFile::encodeName(part).constData(), QFile::encodeName(file).constData()), 0);

        RemoveVersion(removed, 3, asked);
        CloseChangedPackageMessage(QStringLiteral("The package file changed on disk since it was listed, so it was not "
                                                  "removed. The list now shows the package folder as it is."));
        if (QTest::currentTestFailed()) {
            return;
        }
        QCOMPARE(Contents(file), replacement);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList({"1.fpk", "2.fpk", "3.fpk"}));
        QCOMPARE(Selector()->property("count").toInt(), 3);
        QCOMPARE(Selector()->property("displayText").toString(), shown);
        QCOMPARE(Checked("1082"), true);
        QCOMPARE(problems, QStringList{QStringLiteral("Package file \"%1\" changed on disk since it was listed: it is "
                                                      "not removed and the folder is scanned again")
                                           .arg(QFileInfo(file).fileName())});

        // What the selector shows is what reaches the gateway.
        auto* updateButton = FindItem(window->contentItem(), QStringLiteral("updateSelectedButton"));
        QVERIFY(updateButton);
        Click(updateButton);
        QVERIFY(gateways->IsUpdating());
        QTRY_VERIFY_WITH_TIMEOUT(!gateways->IsUpdating() && updateButton->property("active").toBool(), 60000);
        QCOMPARE(Lines(gateway->ImageLines()), Lines(VersionImage(shown)));
    }

    void everyRowObeysThePagesSelection_data()
    {
        QTest::addColumn<int>("selectBy");
        QTest::addColumn<int>("gesture");
        QTest::addColumn<int>("onTheFirstVersion");  // gateways that run 2.0.0 from the start
        QTest::addColumn<int>("onTheSecondVersion"); // gateways that run 3.0.0 from the start
        QTest::addColumn<QString>("image");          // the version the 2.0.0 package's image declares
        QTest::addColumn<int>("header");             // the select-all box after the gesture

        const int all = int(Selecting::WithTheSelectAllBox);
        const int each = int(Selecting::RowByRow);
        QTest::newRow("select all, then update")
            << all << int(Gesture::None) << 4 << 0 << "2.0.0" << int(Qt::PartiallyChecked);
        QTest::newRow("clear all after a select-all, then update")
            << all << int(Gesture::ClearAll) << 0 << 0 << "2.0.0" << int(Qt::Unchecked);
        QTest::newRow("clear all after a click on every row, then update")
            << each << int(Gesture::ClearAll) << 0 << 0 << "2.0.0" << int(Qt::Unchecked);
        QTest::newRow("choose the version most rows run, then update")
            << each << int(Gesture::ChooseTheSecondVersion) << 0 << 20 << "2.0.0" << int(Qt::PartiallyChecked);
        QTest::newRow("update into versions that cannot be updated")
            << each << int(Gesture::None) << 0 << 0 << "1.9.0" << int(Qt::Checked);
    }

    // More gateways than the window at its start size shows, most of them
    // out of view, with 2.0.0 chosen from 2.0.0 and 3.0.0; the others run
    // 1.10.3. Whatever the list has drawn, what "Update Selected" flashes is
    // exactly the rows the store shows as selected: all that can be after a
    // select-all, none after a clear-all, none on the chosen version and none
    // that can no longer be updated; scrolling changes no selection, and the
    // header counts every row.
    void everyRowObeysThePagesSelection()
    {
        QFETCH(int, selectBy);
        QFETCH(int, gesture);
        QFETCH(int, onTheFirstVersion);
        QFETCH(int, onTheSecondVersion);
        QFETCH(QString, image);
        QFETCH(int, header);
        problems.clear();

        auto driver = std::make_shared<ORV::EmulatedFtdiDriver>();
        ORV::SetFtdiDriver(driver);
        std::vector<std::shared_ptr<ORV::GatewayEmulator>> fleet;
        std::map<QString, QString> running; // by uid: what each gateway runs at the start
        for (int index = 0; index < FleetSize; ++index) {
            const bool fFirst = index < onTheFirstVersion;
            const bool fSecond = !fFirst && index < onTheFirstVersion + onTheSecondVersion;
            ORV::GatewayRegisters registers = Registers;
            registers[5] = fFirst || fSecond ? 0 : 3;
            const auto serial = static_cast<uint16_t>(3001 + index);
            const ORV::GatewayFirmware firmware{static_cast<uint8_t>(fFirst ? 2 : fSecond ? 3 : 1),
                                                static_cast<uint8_t>(fFirst || fSecond ? 0 : 10), serial};
            auto gateway = std::make_shared<ORV::GatewayEmulator>(
                QStringLiteral("FT%1").arg(index + 1, 2, 10, QLatin1Char('0')).toStdString(), "VESK Gateway",
                ORV::GatewayMode::Application, firmware, registers, "Gateway");
            // Each runs afterwards the version its image names.
            gateway->SetVersionFromImageHeader(true);
            running[QString::number(serial)] = fFirst ? "2.0.0" : fSecond ? "3.0.0" : "1.10.3";
            driver->Attach(gateway);
            fleet.push_back(gateway);
        }

        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(WritePackage(folder.filePath("2.fpk"), {{"Manifest.json", GatewayManifest("VESK Gateway", 2, 0, 0)},
                                                        {"fw.srec", Joined(VersionImage(image))}}));
        QVERIFY(WriteVersion(folder.filePath("3.fpk"), 3, 0));

        Program program(folder.path());
        ShowWindow(program.engine);
        ORV::DeviceStore* gateways = program.appStore.devices()->veskGateways();
        const auto leave = qScopeGuard([&] { Leave(*driver, fleet, gateways); });
        QTRY_COMPARE_WITH_TIMEOUT(list->property("count").toInt(), FleetSize, 30000);
        // At rest at its end, where it goes whenever the count changes.
        QTRY_VERIFY_WITH_TIMEOUT(list->property("atYEnd").toBool() && !list->property("moving").toBool(), 10000);
        QVERIFY2(Undrawn().size() > FleetSize / 2, "most rows are to be out of view");
        QCOMPARE(HeaderState(), int(Qt::Unchecked));
        auto* selectAll = FindItem(window->contentItem(), QStringLiteral("selectAllBox"));
        auto* updateButton = FindItem(window->contentItem(), QStringLiteral("updateSelectedButton"));
        QVERIFY(selectAll && updateButton);

        PickVersion(0, 2);
        QStringList expected; // the uids "Update Selected" is to flash
        for (const auto& [uid, version] : running) {
            if (version != "2.0.0") {
                expected.append(uid);
            }
        }
        if (Selecting(selectBy) == Selecting::WithTheSelectAllBox) {
            Click(selectAll);
        } else {
            ClickEveryRow();
        }
        QTRY_COMPARE_WITH_TIMEOUT(Selected(*gateways), expected, 10000);
        QCOMPARE(HeaderState(), int(expected.size() == FleetSize ? Qt::Checked : Qt::PartiallyChecked));
        ScrollThrough();
        QCOMPARE(Selected(*gateways), expected);

        QString flashedAs = image;
        switch (Gesture(gesture)) {
        case Gesture::None:
            break;
        case Gesture::ClearAll:
            Click(selectAll);
            expected.clear();
            break;
        case Gesture::ChooseTheSecondVersion: {
            const QStringList undrawn = Undrawn();
            QVERIFY2(std::any_of(undrawn.begin(), undrawn.end(),
                                 [&](const QString& uid) { return running[uid] == "3.0.0"; }),
                     "no row out of view runs the version chosen");
            PickVersion(1, 2);
            expected.clear();
            for (const auto& [uid, version] : running) {
                if (version != "3.0.0") {
                    expected.append(uid);
                }
            }
            flashedAs = "3.0.0";
            break;
        }
        }
        QTRY_COMPARE_WITH_TIMEOUT(Selected(*gateways), expected, 10000);
        QCOMPARE(HeaderState(), header);
        QCOMPARE(Shown(*gateways), Selected(*gateways));

        Click(updateButton);
        QCOMPARE(gateways->IsUpdating(), !expected.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!gateways->IsUpdating() && updateButton->property("active").toBool(), 60000);
        QCOMPARE(Flashed(fleet), expected);
        for (const auto& gateway : fleet) {
            const bool fFlashed = !gateway->ImageLines().empty();
            QCOMPARE(Lines(gateway->ImageLines()), fFlashed ? Lines(VersionImage(flashedAs)) : QStringList());
        }
        // Each flashed row now runs the chosen version or can no longer be
        // updated: none stays selected, wherever it is in the list.
        QTRY_COMPARE_WITH_TIMEOUT(Selected(*gateways), QStringList(), 10000);
        QCOMPARE(HeaderState(), int(Qt::Unchecked));
        if (flashedAs == "1.9.0") {
            for (int i = 0; i < gateways->GetModel()->count(); ++i) {
                QVERIFY(!gateways->GetModel()->get(i).value("updateable").toBool());
            }
        }

        Click(updateButton);
        QVERIFY(!gateways->IsUpdating());
        QCOMPARE(Flashed(fleet), expected);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    }

private:
    enum class Selecting
    {
        WithTheSelectAllBox,
        RowByRow,
    };

    // What the user does between selecting and "Update Selected".
    enum class Gesture
    {
        None,
        ClearAll,
        ChooseTheSecondVersion,
    };

    // More rows than the window shows at its start size, drawn or not.
    static constexpr int FleetSize = 24;
    // ListView.Contain, the least scrolling that brings a row into view.
    static constexpr int ListViewContain = 4;

    // The uids of the rows the store shows as selected, sorted.
    static QStringList Selected(ORV::DeviceStore& gateways)
    {
        QStringList uids;
        for (int i = 0; i < gateways.GetModel()->count(); ++i) {
            const QVariantMap row = gateways.GetModel()->get(i);
            if (row.value("select").toBool()) {
                uids.append(row.value("uid").toString());
            }
        }
        uids.sort();
        return uids;
    }

    // The uids of the rows that the drawn rows show as checked, and of the
    // rows not drawn that the store selected: what the user would see
    // scrolling through the list, sorted.
    QStringList Shown(ORV::DeviceStore& gateways) const
    {
        QStringList uids;
        for (int i = 0; i < gateways.GetModel()->count(); ++i) {
            const QVariantMap row = gateways.GetModel()->get(i);
            QQuickItem* item = Delegate(i);
            QQuickItem* box = item ? FindItem(item, QStringLiteral("rowCheckBox")) : nullptr;
            if (box ? box->property("checkState").toInt() == Qt::Checked : row.value("select").toBool()) {
                uids.append(row.value("uid").toString());
            }
        }
        uids.sort();
        return uids;
    }

    // The uids of the gateways that received an image, sorted.
    static QStringList Flashed(const std::vector<std::shared_ptr<ORV::GatewayEmulator>>& fleet)
    {
        QStringList uids;
        for (const auto& gateway : fleet) {
            if (!gateway->ImageLines().empty()) {
                uids.append(QString::number(gateway->Firmware().serial));
            }
        }
        uids.sort();
        return uids;
    }

    QQuickItem* Delegate(int index) const
    {
        QQuickItem* row = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, index));
        return row;
    }

    // The uids of the rows the list has no delegate for.
    QStringList Undrawn() const
    {
        QStringList uids;
        const auto* model = qobject_cast<QSListModel*>(list->property("model").value<QObject*>());
        for (int i = 0; model && i < model->count(); ++i) {
            if (!Delegate(i)) {
                uids.append(model->get(i).value("uid").toString());
            }
        }
        return uids;
    }

    // A click on every row's check box in turn, each scrolled into view.
    void ClickEveryRow() const
    {
        for (int i = 0; i < list->property("count").toInt(); ++i) {
            QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, i), Q_ARG(int, ListViewContain));
            QTRY_VERIFY_WITH_TIMEOUT(Delegate(i), 10000);
            Click(FindItem(Delegate(i), QStringLiteral("rowCheckBox")));
        }
    }

    // To the first row and back to the last, drawing every row on the way.
    void ScrollThrough() const
    {
        const int count = list->property("count").toInt();
        for (int i = count - 1; i >= 0; --i) {
            QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, i), Q_ARG(int, ListViewContain));
        }
        QTRY_VERIFY_WITH_TIMEOUT(list->property("atYBeginning").toBool(), 10000);
        for (int i = 0; i < count; ++i) {
            QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, i), Q_ARG(int, ListViewContain));
        }
        QTRY_VERIFY_WITH_TIMEOUT(list->property("atYEnd").toBool(), 10000);
    }

    int HeaderState() const
    {
        return FindItem(window->contentItem(), QStringLiteral("selectAllBox"))->property("checkState").toInt();
    }

    enum class Change
    {
        Touched,
        CopiedOver,
        RenamedOnto,
        Removed,
        WrittenOverWithoutAPackage,
    };

    static bool WriteVersion(const QString& szPath, int major, int minor)
    {
        const QString version = QStringLiteral("%1.%2.0").arg(major).arg(minor);
        return WritePackage(szPath, {{"Manifest.json", GatewayManifest("VESK Gateway", major, minor, 0)},
                                     {"fw.srec", Joined(VersionImage(version))}});
    }

    // 1.0.0, 2.0.0 and 3.0.0 in "1.fpk", "2.fpk" and "3.fpk".
    static bool WriteThreeVersions(const QTemporaryDir& folder)
    {
        for (int major : {1, 2, 3}) {
            if (!WriteVersion(folder.filePath(QStringLiteral("%1.fpk").arg(major)), major, 0)) {
                return false;
            }
        }
        return true;
    }

    static QByteArray Contents(const QString& szPath)
    {
        QFile file(szPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static bool SetModificationTime(const QString& szPath, const QDateTime& time)
    {
        QFile file(szPath);
        return file.open(QIODevice::ReadWrite) && file.setFileTime(time, QFileDevice::FileModificationTime);
    }

    // The registry is the process's: leave it without these gateways.
    void Leave(ORV::EmulatedFtdiDriver& driver, const std::vector<std::shared_ptr<ORV::GatewayEmulator>>& attached,
               ORV::DeviceStore* gateways)
    {
        for (const auto& gateway : attached) {
            driver.Detach(gateway);
        }
        emit ORV::AppActionCreator::Instance()->RefreshDevices();
        QTRY_COMPARE_WITH_TIMEOUT(gateways->GetModel()->count(), 0, 30000);
        window = nullptr;
        list = nullptr;
    }

    void ShowWindow(QQmlApplicationEngine& engine)
    {
        QCOMPARE(engine.rootObjects().size(), 1);
        window = engine.rootObjects().first()->property("mainWindow").value<QQuickWindow*>();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        list = FindItem(window->contentItem(), QStringLiteral("deviceListView"));
        QVERIFY(list);
    }

    QQuickItem* Selector() const { return FindItem(window->contentItem(), QStringLiteral("versionSelector")); }

    // The message that the package changed on disk, open and then closed.
    void CloseChangedPackageMessage(const QString& szMessage) const
    {
        QPointer<QObject> popup = window->findChild<QObject*>(QStringLiteral("messagePopup"));
        QVERIFY2(popup, "no message popup");
        QCOMPARE(popup->property("message").toString(), szMessage);
        QTRY_VERIFY_WITH_TIMEOUT(popup->property("opened").toBool(), 10000);
        Click(FindItem(popup->property("contentItem").value<QQuickItem*>(), QStringLiteral("acceptButton")));
        QTRY_VERIFY_WITH_TIMEOUT(!popup, 10000);
    }

    // The delegate of the row whose check box shows this serial number.
    QQuickItem* Row(const QString& serial) const
    {
        const int count = list->property("count").toInt();
        for (int i = 0; i < count; ++i) {
            QQuickItem* row = nullptr;
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, i));
            if (row && Text(row, "rowCheckBox") == serial) {
                return row;
            }
        }
        return nullptr;
    }

    static QString Text(QQuickItem* row, const char* name)
    {
        QQuickItem* item = FindItem(row, QString::fromLatin1(name));
        return item ? item->property("text").toString() : QString();
    }

    QQuickItem* Box(const QString& serial) const
    {
        return FindItem(Row(serial), QStringLiteral("rowCheckBox"));
    }

    bool Checked(const QString& serial) const
    {
        QQuickItem* box = Box(serial);
        return box && box->property("checkState").toInt() == Qt::Checked;
    }

    double Progress(const QString& serial) const
    {
        QQuickItem* bar = FindItem(Row(serial), QStringLiteral("progressBar"));
        return bar ? bar->property("value").toDouble() : -1.0;
    }

    void Click(QQuickItem* item) const
    {
        QVERIFY(item);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    // Selects the gateway of that serial once it is listed, and chooses 1.0.0
    // from the three versions.
    void SelectAndChooseTheFirstVersion(const QString& serial) const
    {
        QTRY_VERIFY_WITH_TIMEOUT(Row(serial), 30000);
        Click(Box(serial));
        QTRY_COMPARE_WITH_TIMEOUT(Checked(serial), true, 10000);
        PickVersion(0, 3);
        QCOMPARE(Selector()->property("displayText").toString(), QString("1.0.0"));
    }

    // Opens the selector once it lists `count` entries; `entry` is the one at `index`.
    void OpenEntry(int index, int count, QQuickItem*& entry) const
    {
        entry = nullptr;
        QQuickItem* selector = Selector();
        QVERIFY(selector);
        QTRY_COMPARE_WITH_TIMEOUT(selector->property("count").toInt(), count, 10000);
        Click(selector);
        QObject* popup = selector->property("popup").value<QObject*>();
        QVERIFY(popup);
        QTRY_VERIFY_WITH_TIMEOUT(popup->property("opened").toBool(), 10000);
        QQuickItem* entries =
            FindItem(popup->property("contentItem").value<QQuickItem*>(), QStringLiteral("versionEntries"));
        QVERIFY(entries);
        QTRY_VERIFY_WITH_TIMEOUT(
            QMetaObject::invokeMethod(entries, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, index))
                && entry,
            10000);
    }

    // Picks the entry at `index` once the selector lists `count` of them.
    void PickVersion(int index, int count) const
    {
        QQuickItem* entry = nullptr;
        OpenEntry(index, count, entry);
        QVERIFY(entry);
        // Left of the trash icon, which deletes instead of choosing.
        const QPointF point = entry->mapToScene(QPointF(20, entry->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, point.toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(!Selector()->property("popup").value<QObject*>()->property("visible").toBool(), 10000);
    }

    // Clicks the trash icon of the entry at `index` once the selector lists
    // `count` of them, and accepts the confirmation, which must name `szVersion`.
    void RemoveVersion(int index, int count, const QString& szVersion) const
    {
        QQuickItem* entry = nullptr;
        OpenEntry(index, count, entry);
        QVERIFY(entry);
        Click(FindItem(entry, QStringLiteral("trashIcon")));
        QPointer<QObject> confirmation = window->findChild<QObject*>(QStringLiteral("confirmationPopup"));
        QVERIFY2(confirmation, "no confirmation");
        QCOMPARE(confirmation->property("message").toString(),
                 QStringLiteral("Remove firmware packet <b>%1</b>?").arg(szVersion));
        QTRY_VERIFY_WITH_TIMEOUT(confirmation->property("opened").toBool(), 10000);
        Click(FindItem(confirmation->property("contentItem").value<QQuickItem*>(), QStringLiteral("acceptButton")));
        QTRY_VERIFY_WITH_TIMEOUT(!confirmation, 10000);
    }

    QQuickWindow* window = nullptr;
    QQuickItem* list = nullptr;
};

QTEST_MAIN(UpdatePageTest)
#include "UpdatePageTest.moc"
