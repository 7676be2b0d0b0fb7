#include "PackageWriter.h"

#include <AppActionCreator.h>
#include <AppMain.h>
#include <AppActionTypes.h>
#include <AppStore.h>
#include <AppVersion.h>
#include <DeviceStore.h>
#include <EmulatedFtdiDriver.h>
#include <GatewayEmulator.h>
#include <QSListModel.h>
#include <QSyncable.h>
#include <QuickFlux.h>

#include <QDir>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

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
// Searches the visual tree, as pages and delegates are not QObject children of the window.
QQuickItem* FindItem(QQuickItem* root, const QString& name)
{
    if (!root) {
        return nullptr;
    }
    if (root->objectName() == name) {
        return root;
    }
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = FindItem(child, name)) {
            return found;
        }
    }
    return nullptr;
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
        QString firmware;
        for (const std::string& line : image) {
            firmware += QString::fromStdString(line);
        }
        QVERIFY(WritePackage(folder.filePath("gateway-2.0.3.fpk"),
                             {{"Manifest.json", GatewayManifest("VESK Gateway", 2, 0, 3)}, {"fw.srec", firmware}}));

        AppVersion version;
        QCoreApplication::setOrganizationName(version.OrganizationName());
        ORV::AppActionTypes actionTypes;
        ORV::AppStore appStore;
        appStore.fwPackages()->SetDirectory(QDir(folder.path()));
        QQmlApplicationEngine engine;
        ORV::LoadMainWindow(engine, appStore, actionTypes, version);
        ORV::AppActionCreator* actions = ORV::AppActionCreator::Instance();
        emit actions->StartApp();
        emit actions->RefreshDevices();

        QCOMPARE(engine.rootObjects().size(), 1);
        window = engine.rootObjects().first()->property("mainWindow").value<QQuickWindow*>();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        list = FindItem(window->contentItem(), QStringLiteral("deviceListView"));
        QVERIFY(list);

        QTRY_VERIFY_WITH_TIMEOUT(Row("1071") && Row("1072"), 30000);
        QCOMPARE(Text(Row("1071"), "firmwareText"), QString("1.10.3"));

        // Select both, then deselect the other one again.
        Click(Box("1071"));
        QTRY_COMPARE_WITH_TIMEOUT(Checked("1071"), true, 10000);
        Click(Box("1072"));
        QTRY_COMPARE_WITH_TIMEOUT(Checked("1072"), true, 10000);
        Click(Box("1072"));
        QTRY_COMPARE_WITH_TIMEOUT(Checked("1072"), false, 10000);

        PickFirstVersion();
        auto* selector = FindItem(window->contentItem(), QStringLiteral("versionSelector"));
        QCOMPARE(selector->property("displayText").toString(), QString("2.0.3"));

        ORV::DeviceStore* gateways = appStore.devices()->veskGateways();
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

        // The registry is the process's: leave it without these gateways.
        driver->Detach(chosen);
        driver->Detach(other);
        emit actions->RefreshDevices();
        QTRY_COMPARE_WITH_TIMEOUT(gateways->GetModel()->count(), 0, 30000);
        window = nullptr;
        list = nullptr;
    }

private:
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

    void PickFirstVersion() const
    {
        auto* selector = FindItem(window->contentItem(), QStringLiteral("versionSelector"));
        QVERIFY(selector);
        QTRY_COMPARE_WITH_TIMEOUT(selector->property("count").toInt(), 1, 10000);
        Click(selector);
        QObject* popup = selector->property("popup").value<QObject*>();
        QVERIFY(popup);
        QTRY_VERIFY_WITH_TIMEOUT(popup->property("opened").toBool(), 10000);
        QQuickItem* entries =
            FindItem(popup->property("contentItem").value<QQuickItem*>(), QStringLiteral("versionEntries"));
        QVERIFY(entries);
        QQuickItem* entry = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            QMetaObject::invokeMethod(entries, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, 0)) && entry,
            10000);
        // Left of the trash icon, which deletes instead of choosing.
        const QPointF point = entry->mapToScene(QPointF(20, entry->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, point.toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(!popup->property("visible").toBool(), 10000);
    }

    QQuickWindow* window = nullptr;
    QQuickItem* list = nullptr;
};

QTEST_MAIN(UpdatePageTest)
#include "UpdatePageTest.moc"
