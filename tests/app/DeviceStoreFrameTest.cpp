/*
 * A Qt Test that shows a QQuickWindow next to a DeviceStore holding 64 fake gateways, and records
 * the selected-row count at the first scene-graph synchronization after a gesture. initTestCase
 * binds the store to the action creator, plugs the devices and fills the rows once; each data row
 * then runs a select gesture and a deselect gesture. A count that is short of all or none would
 * mean a frame showed rows from before the gesture.
 */
#include "FakeController.h"
#include "FakeDevice.h"
#include "SelectedRows.h"

#include <AppActionCreator.h>
#include <AppDispatcher.h>
#include <DeviceStore.h>
#include <QSListModel.h>

#include <QJSEngine>
#include <QQuickWindow>
#include <QThread>
#include <QtTest>

using ORV::TestSupport::FakeController;
using ORV::TestSupport::FakeDevice;
using ORV::TestSupport::SelectedRows;

// The rows are rebuilt once after a gesture's many selections, yet the window
// never draws a frame in between that shows the rows as they were.
class DeviceStoreFrameTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The dispatcher is set before the store binds, so the actions emitted below reach the
        // store.
        ORV::AppActionCreator::Instance()->setDispatcher(AppDispatcher::instance(&m_engine));
        m_store.bind(ORV::AppActionCreator::Instance());
        m_store.SetController(m_controller);
        for (int i = 0; i < Rows; ++i) {
            const std::string uid = std::to_string(2000 + i);
            m_controller->Plug(uid, std::make_shared<FakeDevice>(uid));
        }
        // A direct SyncRequest fills the rows at once, without a discovery run.
        emit ORV::AppActionCreator::Instance()->SyncRequest(&m_store);
        QCOMPARE(m_store.GetModel()->count(), Rows);
        m_window.resize(200, 200);
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
    }

    void aGesturesSelectionsShowInTheNextFrame_data()
    {
        QTest::addColumn<bool>("fFrameDue");
        QTest::newRow("a frame asked for by the gesture") << false;
        QTest::newRow("a frame already due when the gesture is handled") << true;
    }

    void aGesturesSelectionsShowInTheNextFrame()
    {
        QFETCH(bool, fFrameDue);
        for (const bool fSelect : {true, false}) {
            // For the second data row, a frame is asked for and its wait is passed before the
            // gesture, so that frame is already due while the emits run.
            if (fFrameDue) {
                m_window.update();
                // Past the platform's wait before an asked-for frame.
                QThread::msleep(30);
            }
            int shown = -1;
            // Direct connection: the count is taken at the moment of synchronization itself, not
            // later through the event loop.
            const auto watching = connect(
                &m_window, &QQuickWindow::beforeSynchronizing, this,
                [&] {
                    // Only the first synchronization after the gesture counts.
                    if (shown < 0) {
                        shown = SelectedRows(*m_store.GetModel());
                    }
                },
                Qt::DirectConnection);
            for (int i = 0; i < Rows; ++i) {
                emit ORV::AppActionCreator::Instance()->SelectForUpload(QString::number(2000 + i), fSelect);
                // What a press on the page does to its items.
                m_window.update();
            }
            // Spins the event loop until a frame has synchronized, up to QTRY_VERIFY's default
            // time-out.
            QTRY_VERIFY(shown >= 0);
            disconnect(watching);
            QCOMPARE(shown, fSelect ? Rows : 0);
        }
    }

private:
    static constexpr int Rows = 64;

    QJSEngine m_engine;
    QSharedPointer<FakeController> m_controller{new FakeController};
    ORV::DeviceStore m_store;
    QQuickWindow m_window;
};

QTEST_MAIN(DeviceStoreFrameTest)

#include "DeviceStoreFrameTest.moc"
