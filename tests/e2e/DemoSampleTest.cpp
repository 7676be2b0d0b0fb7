/*
 * Imports the demo build's sample package into an empty temporary folder through the same import
 * action the user raises, then checks how the store lists the sample and that flashing it reaches
 * every demo gateway. SetUp points the shared action creator at a dispatcher, binds a fresh
 * AppStore to it and raises the import, so each test starts with the "VESK Gateway" manifest model
 * already filled. The tests drive the store only by emitting actions and read results back from
 * its list models.
 */
#include <AppActionCreator.h>
#include <AppDispatcher.h>
#include <AppStore.h>
#include <DeviceStore.h>
#include <FtdiDriverFactory.h>
#include <QSListModel.h>

#include "ProcessUntil.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFileInfo>
#include <QJSEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

#include <gtest/gtest.h>

using namespace ORV;
using ORV::TestSupport::ProcessUntil;

namespace {

// The version the README gives for the sample package the build writes.
const QString SampleVersion = "1.11.0";

// The demo build's start with an empty package folder, into which the sample
// is imported the way "Import New Version" does.
class DemoSample : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetFtdiDriver(MakeFtdiDriver());
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_TRUE(QFileInfo(ORV_DEMO_SAMPLE).isFile()) << ORV_DEMO_SAMPLE;
        // Static so the engine, which the dispatcher is obtained from, lives for the whole run and
        // outlives every fixture's store.
        static QJSEngine engine;
        m_actions->setDispatcher(AppDispatcher::instance(&engine));
        m_store = std::make_unique<AppStore>();
        // The folder must be set before the import below, so the sample is written into the
        // temporary folder and nowhere else.
        m_store->fwPackages()->SetDirectory(QDir(m_folder.path()));
        m_store->bind(m_actions);
        // Raised only after bind, or the store would not receive it; the model is read right after
        // with no waiting, so the import has to be finished when emit returns.
        emit m_actions->ImportFirwarePackets({QUrl::fromLocalFile(ORV_DEMO_SAMPLE).toString()});
        m_packages = m_store->fwPackages()->GetManifestModel("VESK Gateway");
    }

    // Once the tests' count check passes, row 0 is the sample, and its uuid is the key the store's
    // other lookups take.
    QString SampleUuid() const { return m_packages->get(0).value("uuid").toString(); }

    QTemporaryDir m_folder;
    // A process-wide instance, so every fixture reuses it and points it at the dispatcher again.
    AppActionCreator* m_actions = AppActionCreator::Instance();
    std::unique_ptr<AppStore> m_store;
    QSListModel* m_packages = nullptr;
};

TEST_F(DemoSample, IsListedForTheGatewaysWithItsVersion)
{
    ASSERT_EQ(m_packages->count(), 1);
    const QVariantMap version = m_packages->get(0).value("version").toMap();
    // The version map is formatted as maj.min.rev, so maj 1, min 11, rev 0 gives "1.11.0" to
    // compare with SampleVersion.
    EXPECT_EQ(QString("%1.%2.%3").arg(version.value("maj").toUInt()).arg(version.value("min").toUInt())
                  .arg(version.value("rev").toUInt()),
              SampleVersion);
    EXPECT_EQ(m_store->fwPackages()->GetVersion(SampleUuid()), SampleVersion);
    EXPECT_EQ(m_store->fwPackages()->GetPackageFamily(SampleUuid()), "VESK Gateway");
    // The sample must carry exactly one update file, under the key "main".
    EXPECT_EQ(m_store->fwPackages()->ReadUpdateFiles(SampleUuid()).keys(), QStringList{"main"});
}

// Every demo gateway, the one found in its bootloader included, ends on the
// sample's version.
TEST_F(DemoSample, FlashesEveryDemoGatewayToItsVersion)
{
    ASSERT_EQ(m_packages->count(), 1);
    DeviceStore* gateways = m_store->devices()->veskGateways();
    QSListModel* rows = gateways->GetModel();
    emit m_actions->RefreshDevices();
    // Up to 30 s for the refresh to find all three demo gateways.
    ASSERT_TRUE(ProcessUntil([&] { return rows->count() == 3; }, 30000));
    QStringList before;
    for (int i = 0; i < rows->count(); ++i) {
        before << rows->get(i).value("properties").toMap().value("firmware_version").toString();
        emit m_actions->SelectForUpload(rows->get(i).value("uid").toString(), true);
    }
    // Exactly two of the three start on 1.10.3, so the final checks prove each row changed; the
    // joined list is printed when this fails.
    ASSERT_EQ(before.count("1.10.3"), 2) << before.join(", ").toStdString();

    // Attached before StartUpload so neither change is missed; the wait takes the second change as
    // the end of the run.
    QSignalSpy updating(gateways, &DeviceStore::updatingChanged);
    emit m_actions->StartUpload(SampleUuid());
    ASSERT_TRUE(ProcessUntil([&] { return updating.count() == 2; }, 60000));

    // The flash must leave all three rows in place, so the loop still checks every gateway.
    ASSERT_EQ(rows->count(), 3);
    for (int i = 0; i < rows->count(); ++i) {
        const QVariantMap row = rows->get(i);
        EXPECT_EQ(row.value("properties").toMap().value("firmware_version").toString(), SampleVersion)
            << row.value("uid").toString().toStdString();
        EXPECT_EQ(row.value("status").toMap().value("operation_mode").toString(), "application_mode")
            << row.value("uid").toString().toStdString();
    }
}

} // namespace
