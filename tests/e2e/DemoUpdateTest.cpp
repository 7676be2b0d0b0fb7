/*
 * Writes its own 2.0.3 gateway package into a temporary folder, points a fresh store at that
 * folder and flashes the package to one demo gateway only. It checks that this gateway then
 * reports 2.0.3 in application mode while a neighbour keeps 1.10.3. Rows are looked up by uid, so
 * the test does not depend on row order.
 */
#include "PackageWriter.h"

#include <AppActionCreator.h>
#include <AppDispatcher.h>
#include <AppStore.h>
#include <DeviceStore.h>
#include <FtdiDriverFactory.h>
#include <QSListModel.h>

#include "ProcessUntil.h"
#include "QtPrinters.h"

#include <QDir>
#include <QJSEngine>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ORV;
using ORV::TestSupport::ProcessUntil;

namespace {

// Linear search by uid that returns an empty map when no row matches; reading fields of that empty
// map yields empty strings, so a missing row fails the comparisons instead of crashing.
QVariantMap RowOf(QSListModel* rows, const QString& uid)
{
    for (int i = 0; i < rows->count(); ++i) {
        if (rows->get(i).value("uid").toString() == uid) {
            return rows->get(i);
        }
    }
    return {};
}

// The demo build's gateways show the result of an update: the version of
// the image they received.
TEST(DemoUpdate, AnUpdatedDemoGatewayShowsThePackagesVersion)
{
    SetFtdiDriver(MakeFtdiDriver());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The header record's data reads "2.0.3".
    ASSERT_TRUE(WritePackage(folder.filePath("gateway-2.0.3.fpk"),
                             {{"Manifest.json", GatewayManifest("VESK Gateway", 2, 0, 3)},
                              {"fw.srec", "S0080000322E302E3306\nS1060000010203F3\nS9030000FC\n"}}));

    // Static for the same reason as in the sample fixture: the dispatcher comes from this engine,
    // which must outlive the store.
    static QJSEngine engine;
    AppActionCreator* actions = AppActionCreator::Instance();
    actions->setDispatcher(AppDispatcher::instance(&engine));
    AppStore store;
    // No import is raised here: the package is already in the folder, and the manifest lookup
    // below expects the store to list it from there.
    store.fwPackages()->SetDirectory(QDir(folder.path()));
    store.bind(actions);

    DeviceStore* gateways = store.devices()->veskGateways();
    QSListModel* rows = gateways->GetModel();
    emit actions->RefreshDevices();
    ASSERT_TRUE(ProcessUntil([&] { return rows->count() == 3; }, 30000));
    // 1021 is checked before the update so that 2.0.3 afterwards is a real change from 1.10.3.
    const QVariantMap before = RowOf(rows, "1021");
    ASSERT_FALSE(before.isEmpty());
    EXPECT_EQ(before.value("properties").toMap().value("firmware_version").toString(), "1.10.3");

    // Only 1021 is selected, which is why 1022 must still report 1.10.3 at the end.
    emit actions->SelectForUpload("1021", true);
    const QString manifest = store.fwPackages()->GetManifestModel("VESK Gateway")->get(0).value("uuid").toString();
    // The spy is created before StartUpload; two changes of updating mark the end of the run.
    QSignalSpy updating(gateways, &DeviceStore::updatingChanged);
    emit actions->StartUpload(manifest);
    ASSERT_TRUE(ProcessUntil([&] { return updating.count() == 2; }, 60000));

    const QVariantMap after = RowOf(rows, "1021");
    EXPECT_EQ(after.value("properties").toMap().value("firmware_version").toString(), "2.0.3");
    EXPECT_EQ(after.value("status").toMap().value("operation_mode").toString(), "application_mode");
    EXPECT_EQ(RowOf(rows, "1022").value("properties").toMap().value("firmware_version").toString(), "1.10.3");
}

} // namespace
