import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15

// What the page's selection rules read of the device model: a sync that
// changes N rows makes them read a few times N rows, not N passes over all.
TestCase {
    id: testCase
    name: "DeviceListRowReads"
    when: windowShown

    readonly property int rows: 64
    // At most this many reads per row of the model.
    readonly property int readsPerRow: 2

    property var page: null
    property var model: AppStores.devices.veskGateways.model

    SignalSpy {
        id: storeSpy
        target: AppStores
        signalName: "dispatched"
    }

    function device(index, firmware, updateable, select, progress) {
        var serial = String(3000 + index)
        return { uuid: "d" + index, uid: serial, select: select, updateable: updateable,
                 properties: { serial_number: serial, firmware_version: firmware, uid: serial },
                 status: { update_progress: progress, current_activity: "idle" },
                 config: { name: "Gateway " + serial } }
    }

    // Rows 0 to rows - 1, the even ones selected.
    function fleet(change) {
        var result = []
        for (var i = 0; i < rows; ++i) {
            var row = device(i, "1.0", change !== "notUpdateable", i % 2 === 0, change === "progress" ? 50 : 0)
            if (change === "selectedRemoved" && row.select || change === "unselectedRemoved" && !row.select)
                continue
            result.push(row)
            if (change === "inserted")
                result.push(device(rows + i, "1.0", true, false, 0))
        }
        return change === "reversed" ? result.reverse() : result
    }

    function init() {
        AppStores.devices.veskGateways.SetRows([])
        AppStores.fwPackages.SetManifests("VESK Gateway", [])
        var component = Qt.createComponent("qrc:/Application/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        var root = createTemporaryObject(component, testCase)
        page = findChild(root.mainWindow.contentItem, "deviceListPage")
        verify(page)
    }

    function cleanup() {
        AppStores.devices.veskGateways.SetRows([])
    }

    function deselected() {
        var result = []
        for (var i = 0; i < storeSpy.count; ++i) {
            var message = storeSpy.signalArguments[i][1]
            verify(storeSpy.signalArguments[i][0] === "SelectForUpload" && message.select === false)
            result.push(message.serialNum)
        }
        return result.sort()
    }

    // Each change reaches the rules as one model signal per row it touches.
    function test_oneSyncReadsEachRowItTouchesAFewTimes_data() {
        var all = []
        for (var i = 0; i < rows; ++i)
            all.push(String(3000 + i))
        return [
            { tag: "every row's progress", change: "progress", count: rows, deselected: [], header: Qt.PartiallyChecked },
            { tag: "every row turns not updateable", change: "notUpdateable", count: rows, deselected: all,
              header: Qt.PartiallyChecked },
            { tag: "a new row after each row", change: "inserted", count: 2 * rows, deselected: [],
              header: Qt.PartiallyChecked },
            { tag: "the rows in reverse order", change: "reversed", count: rows, deselected: [],
              header: Qt.PartiallyChecked },
            { tag: "every selected row removed", change: "selectedRemoved", count: rows / 2, deselected: [],
              header: Qt.Unchecked },
            { tag: "every unselected row removed", change: "unselectedRemoved", count: rows / 2, deselected: [],
              header: Qt.Checked }
        ]
    }

    function test_oneSyncReadsEachRowItTouchesAFewTimes(data) {
        AppStores.devices.veskGateways.SetRows(fleet(""))
        var selectAll = findChild(page, "selectAllBox")
        compare(selectAll.checkState, Qt.PartiallyChecked)
        storeSpy.clear()
        model.reads = 0
        AppStores.devices.veskGateways.SetRows(fleet(data.change))
        compare(model.count, data.count)
        verify(model.reads <= readsPerRow * rows, model.reads + " rows read")
        compare(deselected(), data.deselected)
        compare(selectAll.checkState, data.header)
    }

    // Rows the store patches at once for each selection it is sent.
    property var storeRows: null

    Connections {
        target: AppStores
        enabled: testCase.storeRows !== null
        function onDispatched(type, message) {
            if (type !== "SelectForUpload")
                return
            for (var i = 0; i < testCase.storeRows.length; ++i) {
                if (testCase.storeRows[i].uid === message.serialNum)
                    testCase.storeRows[i].select = message.select
            }
            AppStores.devices.veskGateways.SetRows(testCase.storeRows)
        }
    }

    // A gesture over every row, with a store that patches each selection
    // into the rows before the next one is sent.
    function test_aGestureReadsEachRowAFewTimes_data() {
        return [
            { tag: "select all", firmware: "1.0", selected: false, gesture: "selectAll", sent: true, header: Qt.Checked },
            { tag: "clear all", firmware: "1.0", selected: true, gesture: "selectAll", sent: false, header: Qt.Unchecked },
            { tag: "a version choice that disables every row", firmware: "1.0.0", selected: true, gesture: "version",
              sent: false, header: Qt.Unchecked }
        ]
    }

    function test_aGestureReadsEachRowAFewTimes(data) {
        var before = fleet("")
        for (var i = 0; i < before.length; ++i) {
            before[i].properties.firmware_version = data.firmware
            before[i].select = data.selected && i % 2 === 0
        }
        AppStores.devices.veskGateways.SetRows(before)
        var selectAll = findChild(page, "selectAllBox")
        storeSpy.clear()
        model.reads = 0
        storeRows = before
        if (data.gesture === "selectAll")
            mouseClick(selectAll)
        else
            page.selectedVersion = "1.0.0"
        storeRows = null
        verify(model.reads <= readsPerRow * rows, model.reads + " rows read")
        compare(storeSpy.count, rows)
        for (var j = 0; j < storeSpy.count; ++j)
            compare(storeSpy.signalArguments[j][1].select, data.sent)
        compare(selectAll.checkState, data.header)
    }
}
