/*
 * Tests how the store tree routes StartUpload. A manifest uuid is looked up in the
 * firmware-package store, and only a package of the gateways' family with an "fw.srec" image
 * starts a batch on the selected gateways. SetUp writes three packages into a temporary folder,
 * plugs one fake gateway, refreshes until its row shows and selects it. Further cases replace
 * "gateway.fpk" after it was listed, by rename or by rewrite, and a DeviceStoreRoot without a
 * package store is shown to ignore StartUpload.
 */
#include "FakeController.h"
#include "FakeDevice.h"
#include "PackageWriter.h"

#include <AppActionCreator.h>
#include <AppActionTypes.h>
#include <AppDispatcher.h>
#include <AppStore.h>
#include <DeviceStore.h>
#include <QSListModel.h>

#include "ProcessUntil.h"
#include "QtPrinters.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJSEngine>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

using namespace ORV;
using ORV::TestSupport::FakeController;
using ORV::TestSupport::FakeDevice;
using ORV::TestSupport::ProcessUntil;

namespace {

const QString Gateways = QStringLiteral("VESK Gateway");
const QString Others = QStringLiteral("Other Family");

// The real store tree with a selected fake gateway and packages of both
// families, one of them without a readable image.
class DeviceStoreRootTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // One engine for all tests, kept alive as long as the dispatcher made from it.
        static QJSEngine engine;
        m_actions->setDispatcher(AppDispatcher::instance(&engine));
        m_store.bind(m_actions);
        m_controller->Plug("1", m_device);
        m_store.devices()->SetController(Gateways, m_controller);

        ASSERT_TRUE(m_folder.isValid());
        // Version 2.0.3 of the gateway family, with an image under "fw.srec".
        ASSERT_TRUE(WritePackage(m_folder.filePath("gateway.fpk"),
                                 {{"Manifest.json", GatewayManifest(Gateways, 2, 0, 3)}, {"fw.srec", "S9030000FC\n"}}));
        ASSERT_TRUE(WritePackage(m_folder.filePath("other.fpk"),
                                 {{"Manifest.json", GatewayManifest(Others, 2, 0, 3)}, {"fw.srec", "S9030000FC\n"}}));
        // Version 9.9.9 is listed but has no "fw.srec", so it has no image to flash.
        ASSERT_TRUE(WritePackage(m_folder.filePath("no-image.fpk"),
                                 {{"Manifest.json", GatewayManifest(Gateways, 9, 9, 9)}, {"other.srec", "S9\n"}}));
        m_store.fwPackages()->SetDirectory(QDir(m_folder.path()));

        QSListModel* rows = m_store.devices()->veskGateways()->GetModel();
        // The refresh is sent again on each poll, because a request made while a run is still
        // going starts nothing.
        ASSERT_TRUE(ProcessUntil([&] {
            emit m_actions->RefreshDevices();
            return rows->count() == 1;
        }));
        emit m_actions->SelectForUpload("1", true);
        // The selection's row rebuild is posted, so it is delivered here before the row is read.
        QCoreApplication::sendPostedEvents();
        ASSERT_TRUE(rows->get(0).value("select").toBool());
    }

    // Waits for any running batch to end before the store and the device go.
    void TearDown() override { ProcessUntil([&] { return !m_store.devices()->veskGateways()->IsUpdating(); }); }

    // Gives the uuid of the first manifest of the family with this major version, or an empty
    // string when there is none.
    QString ManifestUuid(const QString& family, uint major) const
    {
        QSListModel* manifests = m_store.fwPackages()->GetManifestModel(family);
        for (int i = 0; i < manifests->count(); ++i) {
            const QVariantMap row = manifests->get(i);
            if (row.value("version").toMap().value("maj").toUInt() == major) {
                return row.value("uuid").toString();
            }
        }
        return QString();
    }

    AppActionCreator* m_actions = AppActionCreator::Instance();
    AppStore m_store;
    QSharedPointer<FakeController> m_controller{new FakeController};
    std::shared_ptr<FakeDevice> m_device = std::make_shared<FakeDevice>("1");
    QTemporaryDir m_folder;
};

TEST_F(DeviceStoreRootTest, StartUploadUpdatesTheSelectedDevicesOfThePackagesFamily)
{
    const QString uuid = ManifestUuid(Gateways, 2);
    ASSERT_FALSE(uuid.isEmpty());
    QSignalSpy updating(m_store.devices()->veskGateways(), &DeviceStore::updatingChanged);
    emit m_actions->StartUpload(uuid);
    // A batch toggles updatingChanged twice, once at its start and once at its end.
    ASSERT_TRUE(ProcessUntil([&] { return updating.count() == 2; }));
    EXPECT_EQ(m_device->Updates(), 1);
    // The device gets the package's image under the key "main".
    EXPECT_EQ(m_device->Received(), (std::map<std::string, std::string>{{"main", "S9030000FC\n"}}));
}

TEST_F(DeviceStoreRootTest, StartUploadWithoutAnUpdateOfTheGatewaysStartsNoBatch)
{
    const QString other = ManifestUuid(Others, 2);
    const QString noImage = ManifestUuid(Gateways, 9);
    ASSERT_FALSE(other.isEmpty());
    ASSERT_FALSE(noImage.isEmpty());
    QSignalSpy updating(m_store.devices()->veskGateways(), &DeviceStore::updatingChanged);
    // A package of another family, a gateway package without an image, and an unknown uuid: none
    // of them starts updating, and no updatingChanged arrives even after the events are run.
    for (const QString& uuid : {other, noImage, QStringLiteral("no-such-package")}) {
        SCOPED_TRACE(uuid.toStdString());
        emit m_actions->StartUpload(uuid);
        EXPECT_FALSE(m_store.devices()->veskGateways()->IsUpdating());
        QCoreApplication::processEvents();
        EXPECT_EQ(updating.count(), 0);
    }
    EXPECT_EQ(m_device->Updates(), 0);
}

struct ReplacedCase
{
    const char* szLabel;
    QString szFamily; // of the package put in its place
    bool fInPlace;    // written over rather than renamed onto the name
};

void PrintTo(const ReplacedCase& replacedCase, std::ostream* pStream)
{
    *pStream << replacedCase.szLabel;
}

class DeviceStoreRootReplacedTest : public DeviceStoreRootTest, public ::testing::WithParamInterface<ReplacedCase>
{
protected:
    // Another package under the name "gateway.fpk", with a later time.
    void Replace()
    {
        const QString name = m_folder.filePath("gateway.fpk");
        // In place: the new package is written at the name itself. Otherwise it is written to
        // "gateway.part" and renamed onto the name.
        const QString other = GetParam().fInPlace ? name : m_folder.filePath("gateway.part");
        // The new file gets a modification time 10 s later than the listed one's.
        const QDateTime time = QFileInfo(name).lastModified().addSecs(10);
        ASSERT_TRUE(WritePackage(other, {{"Manifest.json", GatewayManifest(GetParam().szFamily, 3, 0, 0)},
                                         {"fw.srec", "S9 another image\n"}}));
        QFile file(other);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
        file.close();
        if (!GetParam().fInPlace) {
            // The rename replaces the listed file in one step.
            ASSERT_EQ(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(name).constData()), 0);
        }
    }
};

// The list showed 2.0.3 from "gateway.fpk"; what the name holds now is
// never flashed under it, and the list shows it instead.
TEST_P(DeviceStoreRootReplacedTest, StartUploadOfAReplacedPackageStartsNothingAndListsWhatIsThere)
{
    const QString uuid = ManifestUuid(Gateways, 2);
    ASSERT_FALSE(uuid.isEmpty());
    Replace();
    QSignalSpy updating(m_store.devices()->veskGateways(), &DeviceStore::updatingChanged);
    emit m_actions->StartUpload(uuid);
    QCoreApplication::processEvents();
    EXPECT_EQ(updating.count(), 0);
    EXPECT_EQ(m_device->Updates(), 0);
    // Once the attempt is made, the old 2.0.3 listing is gone.
    EXPECT_TRUE(ManifestUuid(Gateways, 2).isEmpty());

    const QString now = ManifestUuid(GetParam().szFamily, 3);
    ASSERT_FALSE(now.isEmpty());
    // A package of another family cannot go to the gateways, so this case ends here.
    if (GetParam().szFamily != Gateways) {
        return;
    }
    emit m_actions->StartUpload(now);
    ASSERT_TRUE(ProcessUntil([&] { return updating.count() == 2; }));
    EXPECT_EQ(m_device->Received(), (std::map<std::string, std::string>{{"main", "S9 another image\n"}}));
}

INSTANTIATE_TEST_SUITE_P(Replacements, DeviceStoreRootReplacedTest,
                         ::testing::Values(ReplacedCase{"RenamedOver", Gateways, false},
                                           ReplacedCase{"RenamedOverByAnotherFamily", Others, false},
                                           ReplacedCase{"WrittenOver", Gateways, true}),
                         [](const ::testing::TestParamInfo<ReplacedCase>& info) { return info.param.szLabel; });

TEST(DeviceStoreRootAlone, StartUploadWithoutAPackageStoreDoesNothing)
{
    // A root alone has no package store to resolve the uuid against, so no batch starts.
    DeviceStoreRoot root;
    static QJSEngine engine;
    QJSValue message = engine.newObject();
    message.setProperty("szManifestUuid", "any");
    root.dispatch(ActionType::StartUpload, message);
    QCoreApplication::processEvents();
    EXPECT_FALSE(root.veskGateways()->IsUpdating());
}

} // namespace
