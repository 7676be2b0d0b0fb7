/*
 * Tests DeviceStore against a FakeController. Discovery runs on the global thread pool and its
 * result reaches the store through posted events, each run that changes the rows sends one
 * SyncRequest, selections patch the rows, and batches update the selected devices. The fixture
 * binds a store to the process-wide action creator and counts SyncRequest dispatches; Refresh
 * waits out any earlier run, then starts one and lets its result settle. Gesture cases count the
 * controller's listings to show that many selections rebuild the rows once. The closing cases
 * check that destroying a store waits for a batch and abandons a held discovery run.
 */
#include "FakeController.h"
#include "FakeDevice.h"
#include "MessageCollector.h"
#include "SelectedRows.h"

#include <AppActionCreator.h>
#include <AppActionTypes.h>
#include <AppDispatcher.h>
#include <DeviceStore.h>
#include <QSListModel.h>

#include "ProcessUntil.h"
#include "QtPrinters.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJSEngine>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

using namespace ORV;
using ORV::TestSupport::ProcessUntil;
using ORV::TestSupport::FakeController;
using ORV::TestSupport::FakeDevice;
using ORV::TestSupport::MessageCollector;
using ORV::TestSupport::SelectedRows;

namespace {

class DeviceStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // One engine for the process: the action creator binds to a dispatcher once.
        static QJSEngine engine;
        m_engine = &engine;
        AppDispatcher* dispatcher = AppDispatcher::instance(&engine);
        AppActionCreator::Instance()->setDispatcher(dispatcher);
        m_store.bind(AppActionCreator::Instance());
        m_store.SetController(m_controller);
        // Starts counting SyncRequest dispatches in m_syncRequests.
        connect(dispatcher);
    }

    void TearDown() override
    {
        // Disconnected first, so the counting lambda, which captures this, never runs after the
        // fixture is gone.
        QObject::disconnect(m_counting);
        // Releases a held controller, so the wait below can end.
        m_controller->Hold(false);
        ProcessUntil([&] { return !m_store.IsUpdating(); });
    }

    void connect(AppDispatcher* dispatcher)
    {
        m_counting = QObject::connect(dispatcher, &AppDispatcher::dispatched, [this](const QString& type) {
            if (type == ActionType::SyncRequest) {
                ++m_syncRequests;
            }
        });
    }

    // Starts exactly one run and lets its result be applied. A request is
    // skipped while the previous run's result has not been applied yet, so
    // that run is let end first and its result delivered.
    void Refresh()
    {
        // Any earlier run must have left the pool and its result must have been delivered;
        // otherwise the new request would be skipped.
        ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
        QCoreApplication::sendPostedEvents();
        const int scans = m_controller->Scans();
        emit AppActionCreator::Instance()->RefreshDevices();
        // One more scan proves that this request started a run.
        ASSERT_TRUE(m_controller->WaitForScans(scans + 1));
        Settle();
    }

    // Runs events for 100 ms in slices of 10 ms; it gives results time to arrive but does not
    // check that any did.
    static void Settle()
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 100) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }

    QVariantMap Row(int index) const { return m_store.GetModel()->get(index); }

    // Builds a JS object message from key and value pairs, in the shape the page dispatches.
    QJSValue Message(std::initializer_list<std::pair<const char*, QJSValue>> values)
    {
        QJSValue message = m_engine->newObject();
        for (const auto& [key, value] : values) {
            message.setProperty(key, value);
        }
        return message;
    }

    QJSEngine* m_engine = nullptr;
    QSharedPointer<FakeController> m_controller{new FakeController};
    DeviceStore m_store;
    QMetaObject::Connection m_counting;
    int m_syncRequests = 0;
};

TEST_F(DeviceStoreTest, AttachedDevicesGetAFreshRowThatGoesWithThem)
{
    auto device = std::make_shared<FakeDevice>("258");
    m_controller->Plug("258", device);
    Refresh();
    ASSERT_TRUE(ProcessUntil([&] { return m_store.GetModel()->count() == 1; }));
    const QVariantMap row = Row(0);
    const QString uuid = row.value("uuid").toString();
    // 36 characters is the length of a uuid in its textual form with hyphens.
    EXPECT_EQ(uuid.size(), 36);
    EXPECT_FALSE(row.value("select").toBool());
    EXPECT_TRUE(row.value("updateable").toBool());
    EXPECT_EQ(row.value("properties").toMap().value("serial_number").toString(), "258");
    EXPECT_EQ(row.value("config").toMap().value("name").toString(), "Gateway 258");
    const QVariantMap status = row.value("status").toMap();
    // update_progress must be an Int, and the status must hold no "unset" key.
    EXPECT_EQ(status.value("update_progress").userType(), QMetaType::Int);
    EXPECT_FALSE(status.contains("unset"));

    m_controller->Unplug("258");
    Refresh();
    ASSERT_TRUE(ProcessUntil([&] { return m_store.GetModel()->count() == 0; }));

    m_controller->Plug("258", device);
    Refresh();
    ASSERT_TRUE(ProcessUntil([&] { return m_store.GetModel()->count() == 1; }));
    // A device plugged in again gets a new uuid and no selection.
    EXPECT_NE(Row(0).value("uuid").toString(), uuid);
    EXPECT_FALSE(Row(0).value("select").toBool());
}

// Only the first run changes the rows; the later runs find the same device and must send no sync.
TEST_F(DeviceStoreTest, ARunThatChangesNothingSendsNoSyncRequest)
{
    m_controller->Plug("1", std::make_shared<FakeDevice>("1"));
    Refresh();
    ASSERT_TRUE(ProcessUntil([&] { return m_syncRequests == 1; }));
    Refresh();
    Refresh();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_syncRequests, 1);
}

// A gateway whose state a run read again keeps its record: its row shows
// the new values under the same uuid, still selected.
TEST_F(DeviceStoreTest, ARunThatReadAGatewayAgainRebuildsItsRowAndKeepsItsSelection)
{
    auto device = std::make_shared<FakeDevice>("7");
    m_controller->Plug("7", device);
    Refresh();
    ASSERT_TRUE(ProcessUntil([&] { return m_store.GetModel()->count() == 1; }));
    emit AppActionCreator::Instance()->SelectForUpload("7", true);
    const QString uuid = Row(0).value("uuid").toString();
    const int syncs = m_syncRequests;

    device->SetProgress(40);
    m_controller->Report({}, {}, {"7"});
    Refresh();
    // The re-read gives exactly one more sync.
    ASSERT_TRUE(ProcessUntil([&] { return m_syncRequests == syncs + 1; }));
    EXPECT_EQ(Row(0).value("status").toMap().value("update_progress").toUInt(), 40u);
    EXPECT_EQ(Row(0).value("uuid").toString(), uuid);
    EXPECT_TRUE(Row(0).value("select").toBool());
}

TEST_F(DeviceStoreTest, RefreshWhileARunIsInProgressStartsNoOther)
{
    // The held controller keeps the first run from ending.
    m_controller->Hold(true);
    emit AppActionCreator::Instance()->RefreshDevices();
    ASSERT_TRUE(m_controller->WaitForScans(1));
    emit AppActionCreator::Instance()->RefreshDevices();
    emit AppActionCreator::Instance()->RefreshDevices();
    Settle();
    EXPECT_EQ(m_controller->Scans(), 1);
    m_controller->Hold(false);
    Settle();
    // Even after the release there is still only one scan until a new request comes.
    EXPECT_EQ(m_controller->Scans(), 1);
    // Once the result is applied a new request runs again; requests keep
    // coming, so a loaded machine may have run more than one by the check.
    EXPECT_TRUE(ProcessUntil([&] {
        emit AppActionCreator::Instance()->RefreshDevices();
        return m_controller->Scans() >= 2;
    }));
}

// A failing listing logs one info message about the failure, adds no row and sends no sync.
TEST_F(DeviceStoreTest, AFailedRunChangesNothingAndSaysWhy)
{
    const MessageCollector info(QtInfoMsg);
    m_controller->Plug("1", std::make_shared<FakeDevice>("1"));
    m_controller->Fail(true);
    Refresh();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_syncRequests, 0);
    EXPECT_EQ(m_store.GetModel()->count(), 0);
    ASSERT_EQ(info.Taken().size(), 1);
    EXPECT_TRUE(info.Taken().first().contains("Failed to list USB devices")) << info.Taken().first().toStdString();
}

// Detached and attached again between two runs: the old record goes first,
// so the uid has a record afterwards even before a row lists it.
TEST_F(DeviceStoreTest, ARunAppliesRemovalsBeforeAdditions)
{
    m_controller->Report({"9"}, {"9"});
    Refresh();
    ASSERT_TRUE(ProcessUntil([&] { return m_syncRequests == 1; }));
    EXPECT_EQ(m_store.GetModel()->count(), 0);
    QSignalSpy updating(&m_store, &DeviceStore::updatingChanged);
    // Selecting all and starting a batch works only if uid 9 has a record, although no row lists
    // it.
    emit AppActionCreator::Instance()->SelectAllForUpload(true);
    m_store.UpdateSelectedDevices({{"main", "S0\n"}});
    // Two changes of updatingChanged mean the batch both started and ended.
    EXPECT_TRUE(ProcessUntil([&] { return updating.count() == 2; }));
}

TEST_F(DeviceStoreTest, SelectAllSelectsEveryDeviceAndDeselectsThemAgain)
{
    auto locked = std::make_shared<FakeDevice>("1");
    // Selecting all also selects a device that is not updateable.
    locked->SetUpdateable(false);
    m_controller->Plug("1", locked);
    m_controller->Plug("2", std::make_shared<FakeDevice>("2"));
    Refresh();
    ASSERT_TRUE(ProcessUntil([&] { return m_store.GetModel()->count() == 2; }));
    EXPECT_FALSE(Row(0).value("updateable").toBool());

    emit AppActionCreator::Instance()->SelectAllForUpload(true);
    // Delivers the posted row rebuild before the rows are read.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(Row(0).value("select").toBool());
    EXPECT_TRUE(Row(1).value("select").toBool());
    emit AppActionCreator::Instance()->SelectAllForUpload(false);
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(Row(0).value("select").toBool());
    EXPECT_FALSE(Row(1).value("select").toBool());
}

TEST_F(DeviceStoreTest, ASyncKeepsEachDevicesModelRow)
{
    // Fatal mode aborts on any inconsistent model signal during the syncs below.
    QAbstractItemModelTester tester(m_store.GetModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    auto device = std::make_shared<FakeDevice>("5");
    m_controller->Plug("5", device);
    Refresh();
    ASSERT_TRUE(ProcessUntil([&] { return m_store.GetModel()->count() == 1; }));
    // The persistent index follows its row: once "3" is listed before it, the row must have moved
    // to index 1 rather than been removed and inserted.
    const QPersistentModelIndex row(m_store.GetModel()->index(0));
    const QString uuid = Row(0).value("uuid").toString();

    // A device listed before it, and a changed value of its own.
    m_controller->Plug("3", std::make_shared<FakeDevice>("3"));
    device->SetProgress(30);
    Refresh();
    ASSERT_TRUE(ProcessUntil([&] { return m_store.GetModel()->count() == 2; }));
    emit AppActionCreator::Instance()->SyncRequest(&m_store);
    ASSERT_TRUE(row.isValid());
    EXPECT_EQ(row.row(), 1);
    const QVariantMap kept = Row(row.row());
    EXPECT_EQ(kept.value("uuid").toString(), uuid);
    // The progress compares equal only as an unsigned value.
    EXPECT_EQ(kept.value("status").toMap().value("update_progress"), QVariant(30u));
}

TEST_F(DeviceStoreTest, SelectionSyncsOnlyForAListedSerialNumberAndAWellFormedMessage)
{
    auto device = std::make_shared<FakeDevice>("7");
    m_controller->Plug("7", device);
    Refresh();
    ASSERT_TRUE(ProcessUntil([&] { return m_store.GetModel()->count() == 1; }));

    // A changed attribute shows only when a sync rebuilds the rows.
    device->SetProgress(40);
    auto progress = [&] { return Row(0).value("status").toMap().value("update_progress"); };
    const MessageCollector info(QtInfoMsg);
    // A well-formed select of the unknown serial "8" is logged and rebuilds nothing.
    emit AppActionCreator::Instance()->SelectForUpload("8", true);
    // A SyncRequest that names some other object as its store is ignored.
    emit AppActionCreator::Instance()->SyncRequest(new QObject(m_engine));
    // This message and the next three lack a field or have one of the wrong type; each is dropped
    // without a log.
    m_store.dispatch(ActionType::SelectForUpload, Message({{"serialNum", "7"}}));
    m_store.dispatch(ActionType::SelectForUpload, Message({{"select", true}}));
    m_store.dispatch(ActionType::SyncRequest, Message({{"pStore", "not an object"}}));
    m_store.dispatch(ActionType::SyncRequest, Message({}));
    // The row still shows the Int 0 it was built with, so none of the messages above rebuilt it.
    EXPECT_EQ(progress(), QVariant(0));
    EXPECT_FALSE(Row(0).value("select").toBool());
    // The unknown serial number is well formed, so it alone is logged.
    EXPECT_EQ(info.Taken(), QStringList{"SelectForUpload"});

    // A deselect of a listed serial rebuilds the rows even though it was not selected, so 40 now
    // shows.
    emit AppActionCreator::Instance()->SelectForUpload("7", false);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(progress(), QVariant(40u));
    device->SetProgress(60);
    emit AppActionCreator::Instance()->SelectForUpload("7", true);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(Row(0).value("select").toBool());
    EXPECT_EQ(progress(), QVariant(60u));

    device->SetProgress(70);
    // A SyncRequest for this store rebuilds the rows at once, with no posted event needed.
    emit AppActionCreator::Instance()->SyncRequest(&m_store);
    EXPECT_EQ(progress(), QVariant(70u));

    emit AppActionCreator::Instance()->SelectAllForUpload(false);
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(Row(0).value("select").toBool());
}

// One gesture of the page sends one action per row; the rows are rebuilt
// once for all of them, before the next turn of the event loop.
struct GestureCase
{
    const char* name;
    bool fSelectedBefore;
    // Every row whose index is a multiple of this gets an action.
    int every; // each row whose index is a multiple of this gets an action
    bool fSelect;
};

void PrintTo(const GestureCase& gesture, std::ostream* os)
{
    *os << gesture.name;
}

class DeviceStoreGestureTest : public DeviceStoreTest, public ::testing::WithParamInterface<GestureCase>
{
protected:
    static constexpr int Rows = 64;

    // Plugs 64 devices with uids from 1000, refreshes until all are listed, and then sets every
    // selection to fSelected.
    void PlugRows(bool fSelected)
    {
        for (int i = 0; i < Rows; ++i) {
            const std::string uid = std::to_string(1000 + i);
            m_devices.push_back(std::make_shared<FakeDevice>(uid));
            m_controller->Plug(uid, m_devices.back());
        }
        Refresh();
        ASSERT_TRUE(ProcessUntil([&] { return m_store.GetModel()->count() == Rows; }));
        emit AppActionCreator::Instance()->SelectAllForUpload(fSelected);
        QCoreApplication::sendPostedEvents();
        ASSERT_EQ(Selected(), fSelected ? Rows : 0);
    }

    int Selected() const { return SelectedRows(*m_store.GetModel()); }

    std::vector<std::shared_ptr<FakeDevice>> m_devices;
};

TEST_P(DeviceStoreGestureTest, RebuildsTheRowsOnce)
{
    const GestureCase gesture = GetParam();
    PlugRows(gesture.fSelectedBefore);
    QStringList sent;
    const auto recording = QObject::connect(AppDispatcher::instance(m_engine), &AppDispatcher::dispatched,
                                            [&](const QString& type, const QJSValue& message) {
                                                if (type == ActionType::SelectForUpload) {
                                                    sent.append(message.property("serialNum").toString());
                                                }
                                            });
    const MessageCollector info(QtInfoMsg);
    // The listings made before the gesture, so that only the gesture's own are counted.
    const int listings = m_controller->Listings();

    QStringList expected;
    int selected = gesture.fSelectedBefore ? Rows : 0;
    // With every = 3 the rows acted on are 0, 3, …, 63, which is 22 rows.
    for (int i = 0; i < Rows; i += gesture.every) {
        expected.append(QString::number(1000 + i));
        emit AppActionCreator::Instance()->SelectForUpload(expected.last(), gesture.fSelect);
        // The count moves only for rows whose flag flips: +1 for a select, -1 for a deselect, 0
        // when the flag is unchanged.
        selected += gesture.fSelect == gesture.fSelectedBefore ? 0 : gesture.fSelect ? 1 : -1;
    }
    QCoreApplication::sendPostedEvents();
    QObject::disconnect(recording);

    // One listing for all of the gesture's actions, delivered by the single sendPostedEvents
    // above.
    EXPECT_EQ(m_controller->Listings() - listings, 1);
    EXPECT_EQ(Selected(), selected);
    for (int i = 0; i < Rows; ++i) {
        const bool fActed = i % gesture.every == 0;
        EXPECT_EQ(Row(i).value("select").toBool(), fActed ? gesture.fSelect : gesture.fSelectedBefore) << i;
    }
    // Every action reached the dispatcher, in the order sent.
    EXPECT_EQ(sent, expected);
    QStringList logged;
    for (int i = 0; i < expected.size(); ++i) {
        logged.append("SelectForUpload");
    }
    // Each action logs "SelectForUpload" once, even one that changes no flag.
    EXPECT_EQ(info.Taken(), logged);
}

INSTANTIATE_TEST_SUITE_P(Gestures, DeviceStoreGestureTest,
                         ::testing::Values(GestureCase{"SelectAll", false, 1, true},
                                           GestureCase{"ClearAll", true, 1, false},
                                           GestureCase{"DeselectsOfAVersionChoice", true, 3, false},
                                           GestureCase{"UnchangedFlags", true, 1, true}),
                         [](const ::testing::TestParamInfo<GestureCase>& info) { return info.param.name; });

// A refresh whose rows make the page deselect each of them: the deselects
// arrive while the refresh's sync is handled, and are rebuilt once after it.
TEST_F(DeviceStoreGestureTest, TheDeselectsARefreshCausesRebuildTheRowsOnce)
{
    PlugRows(true);
    // Sends a deselect for each selected row inside the sync's dataChanged, as the page does.
    const auto deselecting = QObject::connect(m_store.GetModel(), &QAbstractItemModel::dataChanged,
                                              [&](const QModelIndex& first, const QModelIndex& last) {
                                                  for (int i = first.row(); i <= last.row(); ++i) {
                                                      if (Row(i).value("select").toBool()) {
                                                          emit AppActionCreator::Instance()->SelectForUpload(
                                                              Row(i).value("uid").toString(), false);
                                                      }
                                                  }
                                              });
    for (const auto& device : m_devices) {
        device->SetProgress(50);
    }
    const int listings = m_controller->Listings();
    emit AppActionCreator::Instance()->SyncRequest(&m_store);
    QCoreApplication::sendPostedEvents();
    QObject::disconnect(deselecting);

    // Two listings: the sync's own, then one for all the deselects it caused.
    EXPECT_EQ(m_controller->Listings() - listings, 2);
    EXPECT_EQ(Selected(), 0);
    // The last row shows the progress the sync read.
    EXPECT_EQ(Row(Rows - 1).value("status").toMap().value("update_progress"), QVariant(50u));
}

// A sync asked for while the store patches its rows runs after that patch,
// so the rows end as the devices are, not as the first sync read them.
TEST_F(DeviceStoreGestureTest, ASyncAskedForDuringAPatchRunsAfterIt)
{
    PlugRows(false);
    QAbstractItemModelTester tester(m_store.GetModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    bool fAsked = false;
    // On the patch's first dataChanged, changes the last device and asks for a sync while the
    // patch is still running.
    const auto asking = QObject::connect(m_store.GetModel(), &QAbstractItemModel::dataChanged, [&] {
        if (!fAsked) {
            fAsked = true;
            m_devices.back()->SetProgress(90);
            emit AppActionCreator::Instance()->SyncRequest(&m_store);
        }
    });
    for (int i = 0; i < Rows; ++i) {
        emit AppActionCreator::Instance()->SelectForUpload(QString::number(1000 + i), true);
    }
    QCoreApplication::sendPostedEvents();
    // A second round delivers anything posted while the first one ran.
    QCoreApplication::sendPostedEvents();
    QObject::disconnect(asking);

    ASSERT_TRUE(fAsked);
    EXPECT_EQ(Selected(), Rows);
    // Progress 90 shows that the asked-for sync ran after the patch and read the device again.
    EXPECT_EQ(Row(Rows - 1).value("status").toMap().value("update_progress"), QVariant(90u));
}

// The uuid given by a direct sync survives the later discovery run that adds the same device.
TEST_F(DeviceStoreTest, ARowRebuildMakesTheRecordThatALaterAddKeeps)
{
    m_controller->Plug("5", std::make_shared<FakeDevice>("5"));
    emit AppActionCreator::Instance()->SyncRequest(&m_store);
    ASSERT_EQ(m_store.GetModel()->count(), 1);
    const QString uuid = Row(0).value("uuid").toString();
    Refresh();
    // At least two: the direct SyncRequest above counts too.
    ASSERT_TRUE(ProcessUntil([&] { return m_syncRequests >= 2; }));
    EXPECT_EQ(Row(0).value("uuid").toString(), uuid);
}

// With no row selected, UpdateSelectedDevices starts no batch and emits no signal.
TEST_F(DeviceStoreTest, NothingSelectedStartsNoBatch)
{
    m_controller->Plug("1", std::make_shared<FakeDevice>("1"));
    Refresh();
    QSignalSpy updating(&m_store, &DeviceStore::updatingChanged);
    m_store.UpdateSelectedDevices({{"main", "S0\n"}});
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_store.IsUpdating());
    EXPECT_EQ(updating.count(), 0);
}

TEST_F(DeviceStoreTest, ABatchUpdatesTheSelectedDevicesAndSyncsAtItsStartAndEnd)
{
    auto chosen = std::make_shared<FakeDevice>("1");
    auto other = std::make_shared<FakeDevice>("2");
    m_controller->Plug("1", chosen);
    m_controller->Plug("2", other);
    Refresh();
    ASSERT_TRUE(ProcessUntil([&] { return m_store.GetModel()->count() == 2; }));
    emit AppActionCreator::Instance()->SelectForUpload("1", true);
    const int syncsBefore = m_syncRequests;

    // Holding the chosen device keeps the batch running, so the requests below arrive during it.
    chosen->Hold(true);
    QSignalSpy updating(&m_store, &DeviceStore::updatingChanged);
    m_store.UpdateSelectedDevices({{"main", "S0\nS9\n"}});
    ASSERT_TRUE(chosen->WaitForUpdates(1));
    ASSERT_TRUE(ProcessUntil([&] { return updating.count() == 1; }));
    EXPECT_TRUE(m_store.IsUpdating());

    // Discovery and a second batch wait for this one.
    const int scans = m_controller->Scans();
    emit AppActionCreator::Instance()->RefreshDevices();
    m_store.UpdateSelectedDevices({{"main", "other"}});
    QCoreApplication::processEvents();
    EXPECT_EQ(m_controller->Scans(), scans);

    chosen->Hold(false);
    ASSERT_TRUE(ProcessUntil([&] { return updating.count() == 2; }));
    EXPECT_FALSE(m_store.IsUpdating());
    // One sync at the batch's start and one at its end.
    EXPECT_EQ(m_syncRequests - syncsBefore, 2);
    EXPECT_EQ(chosen->Updates(), 1);
    EXPECT_EQ(other->Updates(), 0);
    EXPECT_EQ(chosen->Received(), (std::map<std::string, std::string>{{"main", "S0\nS9\n"}}));
    // The selection outlives the batch.
    EXPECT_TRUE(Row(0).value("select").toBool());
}

TEST_F(DeviceStoreTest, ARunningBatchSyncsEvery3000Ms)
{
    auto device = std::make_shared<FakeDevice>("1");
    m_controller->Plug("1", device);
    Refresh();
    ASSERT_TRUE(ProcessUntil([&] { return m_store.GetModel()->count() == 1; }));
    emit AppActionCreator::Instance()->SelectForUpload("1", true);
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(Row(0).value("select").toBool());
    QElapsedTimer clock;
    clock.start();
    QList<qint64> syncTimes;
    const auto timing = QObject::connect(AppDispatcher::instance(m_engine), &AppDispatcher::dispatched,
                                         [&](const QString& type) {
                                             if (type == ActionType::SyncRequest) {
                                                 syncTimes.append(clock.elapsed());
                                             }
                                         });
    device->Hold(true);
    m_store.UpdateSelectedDevices({{"main", "S0\n"}});
    // The start's sync, then two of the timer's.
    const bool fSynced = ProcessUntil([&] { return syncTimes.size() >= 3; }, 20000);
    QObject::disconnect(timing);
    ASSERT_TRUE(fSynced);
    // Loose bounds: a coarse timer may fire 5 % early, and a loaded machine
    // delivers one sync late and the next on time.
    EXPECT_GE(syncTimes.at(1) - syncTimes.at(0), 2500);
    EXPECT_GE(syncTimes.at(2) - syncTimes.at(1), 2500);
    device->Hold(false);
}

TEST_F(DeviceStoreTest, ClosingWaitsForARunningBatch)
{
    QSharedPointer<FakeController> controller(new FakeController);
    auto device = std::make_shared<FakeDevice>("9");
    controller->Plug("9", device);
    // A store of its own, bound to no dispatcher and driven by direct dispatch calls.
    auto store = std::make_unique<DeviceStore>();
    store->SetController(controller);
    store->dispatch(ActionType::RefreshDevices);
    ASSERT_TRUE(ProcessUntil([&] {
        // Select all is repeated on each poll, because the row may not exist yet.
        store->dispatch(ActionType::SelectAllForUpload, Message({{"select", true}}));
        return store->GetModel()->count() == 1 && store->GetModel()->get(0).value("select").toBool();
    }));

    device->Hold(true);
    store->UpdateSelectedDevices({{"main", "S0\n"}});
    ASSERT_TRUE(device->WaitForUpdates(1));

    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        device->Hold(false);
    });
    // The destructor must block until the held update ends, which the release thread brings about
    // after 200 ms.
    store.reset();
    EXPECT_EQ(device->Finished(), 1) << "the store went before the batch ended";
    // Joined only after the check, so the thread's release is what let reset return.
    release.join();
}

TEST_F(DeviceStoreTest, ClosingEndsADiscoveryRunInProgress)
{
    QSharedPointer<FakeController> controller(new FakeController);
    auto store = std::make_unique<DeviceStore>();
    store->SetController(controller);
    controller->Hold(true);
    store->dispatch(ActionType::RefreshDevices);
    ASSERT_TRUE(controller->WaitForScans(1));
    store.reset();
    // The store's destruction told the controller to abandon the held run.
    EXPECT_TRUE(controller->IsAbandoned());
    // The held run was let go by the abandonment alone.
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
}

} // namespace
