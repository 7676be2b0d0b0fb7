import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15

TestCase {
    id: testCase
    name: "DeviceList"
    when: windowShown

    property var root: null
    property var window: null
    property var page: null
    property var selector: null
    property var list: null

    TextMetrics {
        id: shownMetrics
    }

    SignalSpy {
        id: storeSpy
        target: AppStores
        signalName: "dispatched"
    }

    function device(uuid, serial, firmware, updateable, select) {
        return { uuid: uuid, uid: serial, select: select, updateable: updateable,
                 properties: { serial_number: serial, firmware_version: firmware, uid: serial },
                 status: { update_progress: 0, current_activity: "idle" },
                 config: { name: "Gateway " + serial } }
    }

    function manifest(uuid, maj, min, rev) {
        return { uuid: uuid, type: 0, family: "VESK Gateway",
                 version: { uuid: "v-" + uuid, maj: maj, min: min, rev: rev }, files: [] }
    }

    function init() {
        AppStores.devices.veskGateways.SetRows([])
        AppStores.devices.veskGateways.updating = false
        AppStores.fwPackages.SetManifests("VESK Gateway", [manifest("m1", 1, 2, 3), manifest("m2", 2, 0, 0)])
        var component = Qt.createComponent("qrc:/Application/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        root = createTemporaryObject(component, testCase)
        window = root.mainWindow
        page = findChild(window.contentItem, "deviceListPage")
        selector = findChild(page, "versionSelector")
        list = findChild(page, "deviceListView")
        verify(page && selector && list)
        storeSpy.clear()
    }

    function cleanup() {
        window.visible = false
    }

    function setRows(rows) {
        AppStores.devices.veskGateways.SetRows(rows)
        // The view takes the new rows when it next lays itself out.
        tryVerify(function() {
            return list.count === rows.length && (rows.length === 0 || list.itemAtIndex(0) !== null)
        })
    }

    function row(index) {
        tryVerify(function() { return list.itemAtIndex(index) !== null })
        return list.itemAtIndex(index)
    }

    function child(index, name) {
        return findChild(row(index), name)
    }

    // The actions that reached the stores, as "type:key=value,..." texts.
    function delivered() {
        var result = []
        for (var i = 0; i < storeSpy.count; ++i) {
            var message = storeSpy.signalArguments[i][1]
            var keys = Object.keys(message).sort()
            result.push(storeSpy.signalArguments[i][0] + ":" + keys.map(function(key) { return key + "=" + message[key] }).join(","))
        }
        return result
    }

    function openSelector() {
        selector.popup.open()
        tryCompare(selector.popup, "opened", true)
        var entries = findChild(selector.popup.contentItem, "versionEntries")
        tryVerify(function() { return entries.count === selector.count })
        return entries
    }

    function pickVersion(index) {
        var entries = openSelector()
        var entry = entries.itemAtIndex(index)
        mouseClick(entry, 20, entry.height / 2)
        tryCompare(selector.popup, "visible", false)
    }

    function test_emptyListShowsTheHintAndSelectAllSendsNothing() {
        verify(findChild(page, "emptyHint").visible)
        mouseClick(findChild(page, "selectAllBox"))
        compare(delivered(), [])
        setRows([device("d1", "101", "1.2", true, false)])
        tryVerify(function() { return !findChild(page, "emptyHint").visible })
    }

    function test_rowShowsFirmwareAndProgress() {
        var rows = [device("d1", "101", "1.2", true, false), device("d2", "102", "UNAVAILABLE", true, false)]
        rows[0].status.update_progress = 40
        setRows(rows)
        compare(child(0, "rowCheckBox").text, "101")
        compare(child(0, "firmwareText").text, "1.2")
        compare(child(0, "progressBar").value, 40)
        compare(child(1, "firmwareText").text, "-")
    }

    // Characters that would style the text or break its line show as they
    // are or escaped; the click still names the serial as the row holds it.
    function test_outsideTextStaysOnTheRowsLine_data() {
        return [
            { tag: "markup", serial: "<h1>BIG</h1>", serialShown: "<h1>BIG</h1>",
              firmware: "<h1>1</h1>.<i>2</i>", firmwareShown: "<h1>1</h1>.<i>2</i>" },
            { tag: "controls", serial: "A\r\tB\u0001\u007f\\", serialShown: "A\\r\\tB\\x01\\x7F\\\\",
              firmware: "1.2\n3", firmwareShown: "1.2\\n3" },
            { tag: "separators", serial: "A\u2028B\u2029C\u0085D", serialShown: "A\\u2028B\\u2029C\\u0085D",
              firmware: "1\u20282", firmwareShown: "1\\u20282" },
            { tag: "loopbackImage", serial: "<img src=\"http://127.0.0.1:9/p.png\" width=300 height=30>",
              serialShown: "<img src=\"http://127.0.0.1:9/p.png\" width=300 height=30>",
              firmware: "<font size=7>1</font>", firmwareShown: "<font size=7>1</font>" },
            { tag: "utf8", serial: "gr\u00fc\u00df", serialShown: "gr\u00fc\u00df",
              firmware: "1.2", firmwareShown: "1.2" }
        ]
    }

    function test_outsideTextStaysOnTheRowsLine(data) {
        setRows([device("d1", data.serial, data.firmware, true, false)])
        var shownRow = row(0)
        var box = child(0, "rowCheckBox")
        var firmware = child(0, "firmwareText")
        compare(box.contentItem.text, data.serialShown)
        compare(firmware.text, data.firmwareShown)
        var texts = [box.contentItem, firmware]
        for (var i = 0; i < texts.length; ++i) {
            compare(texts[i].lineCount, 1)
            // As wide as its characters (give or take a glyph's overhang), so
            // nothing styled or replaced them.
            shownMetrics.font = texts[i].font
            shownMetrics.text = texts[i].text
            verify(Math.abs(texts[i].contentWidth - shownMetrics.advanceWidth) < 2,
                   texts[i].contentWidth + " wide for characters " + shownMetrics.advanceWidth + " wide")
            var top = texts[i].mapToItem(shownRow, 0, (texts[i].height - texts[i].contentHeight) / 2).y
            verify(top >= 0 && top + texts[i].contentHeight <= shownRow.height,
                   "drawn from " + top + " to " + (top + texts[i].contentHeight) + " in a row of " + shownRow.height)
        }
        storeSpy.clear()
        mouseClick(box)
        compare(storeSpy.count, 1)
        compare(storeSpy.signalArguments[0][1].serialNum, data.serial)
    }

    function test_rowClickAsksTheStoreForTheOppositeState() {
        setRows([device("d1", "101", "1.2", true, false)])
        var box = child(0, "rowCheckBox")
        storeSpy.clear()
        mouseClick(box)
        compare(delivered(), ["SelectForUpload:select=true,serialNum=101"])
        // The box follows the store, not the click.
        compare(box.checkState, Qt.Unchecked)

        setRows([device("d1", "101", "1.2", true, true)])
        compare(box.checkState, Qt.Checked)
        mouseClick(box)
        compare(delivered(), ["SelectForUpload:select=true,serialNum=101", "SelectForUpload:select=false,serialNum=101"])
    }

    function test_rowClickNamesTheUidTheRowIsListedUnder() {
        // A gateway found in bootloader mode keeps the bridge's serial as its
        // uid after a flash gave it its own serial number.
        var flashed = device("d1", "1022", "2.0", true, false)
        flashed.uid = "FT88"
        setRows([flashed])
        var box = child(0, "rowCheckBox")
        compare(box.text, "1022")
        storeSpy.clear()
        mouseClick(box)
        compare(delivered(), ["SelectForUpload:select=true,serialNum=FT88"])
    }

    function test_selectorStartsWithoutAVersion() {
        verify(AppStores.fwPackages.requestedFamilies.indexOf("VESK Gateway") >= 0)
        compare(selector.currentIndex, -1)
        compare(selector.displayText, "SELECT VERSION")
        AppStores.fwPackages.SetManifests("VESK Gateway", [manifest("m1", 1, 2, 3), manifest("m2", 2, 0, 0), manifest("m3", 3, 1, 4)])
        compare(selector.count, 3)
        compare(selector.currentIndex, -1)
        compare(page.selectedVersion, "")
    }

    function test_pickedVersionIsShownAndFollowsImportsAndDeletes() {
        pickVersion(0)
        compare(selector.currentIndex, 0)
        compare(selector.displayText, "1.2.3")
        AppStores.fwPackages.SetManifests("VESK Gateway", [manifest("m1", 1, 2, 3), manifest("m2", 2, 0, 0), manifest("m3", 3, 1, 4)])
        compare(selector.currentIndex, 2)
        compare(selector.displayText, "3.1.4")
        AppStores.fwPackages.SetManifests("VESK Gateway", [manifest("m1", 1, 2, 3)])
        compare(selector.displayText, "1.2.3")
        AppStores.fwPackages.SetManifests("VESK Gateway", [])
        compare(selector.currentIndex, -1)
        compare(selector.displayText, "SELECT VERSION")
        compare(page.selectedVersion, "")
    }

    // The store found a package's file changed on disk, for an update of the
    // chosen version or a removal of any, and listed the folder again: the
    // choice stays on its own row, or with the changed file's name when it was
    // on that package, whatever the count passed through; so a selected row
    // stays selected, and the user is told what did not happen.
    function test_choiceStaysWhereTheUserLeftItWhenAPackagesFileChanged_data() {
        return [
            { tag: "update, replaced by another version", picked: 0, changed: "m1", listed: "m4", index: 0, shown: "1.5.0",
              rows: [manifest("m4", 1, 5, 0), manifest("m2", 2, 0, 0), manifest("m3", 3, 1, 4)], removal: false },
            { tag: "update, gone", picked: 0, changed: "m1", listed: "", index: -1, shown: "SELECT VERSION",
              rows: [manifest("m2", 2, 0, 0), manifest("m3", 3, 1, 4)], removal: false },
            { tag: "update, listed as it was", picked: 0, changed: "m1", listed: "m1", index: 0, shown: "1.2.3",
              rows: [manifest("m1", 1, 2, 3), manifest("m2", 2, 0, 0), manifest("m3", 3, 1, 4)], removal: false },
            { tag: "removal of the chosen version, replaced", picked: 0, changed: "m1", listed: "m4", index: 0, shown: "1.5.0",
              rows: [manifest("m4", 1, 5, 0), manifest("m2", 2, 0, 0), manifest("m3", 3, 1, 4)], removal: true },
            { tag: "removal of the chosen version, gone", picked: 0, changed: "m1", listed: "", index: -1, shown: "SELECT VERSION",
              rows: [manifest("m2", 2, 0, 0), manifest("m3", 3, 1, 4)], removal: true },
            { tag: "removal of another version, replaced", picked: 0, changed: "m2", listed: "m6", index: 0, shown: "1.2.3",
              rows: [manifest("m1", 1, 2, 3), manifest("m6", 2, 5, 0), manifest("m3", 3, 1, 4)], removal: true },
            { tag: "removal of another version, gone", picked: 0, changed: "m2", listed: "", index: 0, shown: "1.2.3",
              rows: [manifest("m1", 1, 2, 3), manifest("m3", 3, 1, 4)], removal: true },
            { tag: "removal of a version before the chosen one, gone", picked: 2, changed: "m1", listed: "", index: 1,
              shown: "3.1.4", rows: [manifest("m2", 2, 0, 0), manifest("m3", 3, 1, 4)], removal: true },
            // Its own row went with a change of its own file: no row is known to be it.
            { tag: "removal of another version, the chosen one's file changed too", picked: 0, changed: "m2", listed: "m6",
              index: -1, shown: "SELECT VERSION",
              rows: [manifest("m7", 1, 7, 0), manifest("m6", 2, 5, 0), manifest("m3", 3, 1, 4)], removal: true }
        ]
    }

    function test_choiceStaysWhereTheUserLeftItWhenAPackagesFileChanged(data) {
        AppStores.fwPackages.SetManifests("VESK Gateway", [manifest("m1", 1, 2, 3), manifest("m2", 2, 0, 0), manifest("m3", 3, 1, 4)])
        setRows([device("d1", "101", "3.1.4", true, true)])
        pickVersion(data.picked)
        storeSpy.clear()
        AppStores.fwPackages.RescanStalePackage("VESK Gateway", data.rows, data.changed, data.listed, data.removal)
        var popup = findChild(window.contentItem, "messagePopup")
        verify(popup !== null)
        tryCompare(popup, "opened", true)
        var message = popup.message
        var acceptText = popup.acceptButtonText
        // Closed first: left open, it would take the next test's input.
        popup.accept()
        compare(message, "The package file changed on disk since it was listed, so "
                + (data.removal ? "it was not removed" : "no update was started")
                + ". The list now shows the package folder as it is.")
        compare(acceptText, "OK")
        compare(selector.currentIndex, data.index)
        compare(selector.displayText, data.shown)
        compare(page.selectedVersion, data.index < 0 ? "" : data.shown)
        compare(delivered(), [])

        // An import still moves the choice to the last entry.
        AppStores.fwPackages.SetManifests("VESK Gateway", data.rows.concat([manifest("m5", 4, 0, 0)]))
        compare(selector.displayText, "4.0.0")
    }

    function test_rowOnTheChosenVersionIsDisabledAndDeselected() {
        setRows([device("d1", "101", "1.2.3", true, true), device("d2", "102", "2.0.0", true, false)])
        storeSpy.clear()
        pickVersion(0)
        verify(!child(0, "rowCheckBox").enabled)
        verify(child(0, "matchIcon").visible)
        verify(child(1, "rowCheckBox").enabled)
        verify(!child(1, "matchIcon").visible)
        compare(delivered(), ["SelectForUpload:select=false,serialNum=101"])

        // Another version: the row turns enabled again and is deselected once more.
        storeSpy.clear()
        pickVersion(1)
        verify(child(0, "rowCheckBox").enabled)
        verify(!child(1, "rowCheckBox").enabled)
        compare(delivered().sort(), ["SelectForUpload:select=false,serialNum=101", "SelectForUpload:select=false,serialNum=102"])
    }

    function test_clickOnADisabledRowPulsesItsIconAndSelectsNothing() {
        setRows([device("d1", "101", "1.2.3", true, false)])
        pickVersion(0)
        storeSpy.clear()
        var icon = child(0, "matchIcon")
        mouseClick(child(0, "disabledRowArea"), 20, 20)
        tryVerify(function() { return icon.font.pixelSize > 20 })
        tryCompare(icon.font, "pixelSize", 20)
        compare(delivered(), [])
    }

    function test_notUpdateableRowOffersTheSupportMessage() {
        setRows([device("d1", "101", "1.2", false, false)])
        verify(!child(0, "rowCheckBox").enabled)
        var icon = child(0, "notUpdateableIcon")
        verify(icon.visible)
        compare(icon.color, "#ff0000")
        storeSpy.clear()
        mouseClick(child(0, "notUpdateableArea"))
        var popup = findChild(window.contentItem, "messagePopup")
        verify(popup !== null)
        tryCompare(popup, "opened", true)
        compare(popup.width, 450)
        compare(popup.acceptButtonText, "OK")
        verify(popup.message.indexOf("This device can not be updated with the update utility. Please visit <a href='https://") === 0,
               popup.message)
        verify(popup.message.indexOf("'>ORV support</a> for more information or to contact support.") > 0, popup.message)
        compare(delivered(), [])
        popup.accept()
    }

    function test_selectAllSelectsEnabledRowsAndDeselectsEveryRow() {
        setRows([device("d1", "101", "1.2", true, false), device("d2", "102", "1.2", false, false)])
        var selectAll = findChild(page, "selectAllBox")
        storeSpy.clear()
        mouseClick(selectAll)
        compare(delivered(), ["SelectForUpload:select=true,serialNum=101"])
        // The box shows what the store reports, not the click.
        compare(selectAll.checkState, Qt.Unchecked)

        setRows([device("d1", "101", "1.2", true, true), device("d2", "102", "1.2", false, false)])
        compare(selectAll.checkState, Qt.PartiallyChecked)
        storeSpy.clear()
        mouseClick(selectAll)
        compare(delivered().sort(), ["SelectForUpload:select=false,serialNum=101", "SelectForUpload:select=false,serialNum=102"])
        compare(delivered().indexOf("SelectAllForUpload"), -1)
    }

    function test_selectAllThatSelectsNothingStaysUnchecked_data() {
        return [
            { tag: "no device", rows: [], version: -1 },
            { tag: "no updateable device",
              rows: [device("d1", "101", "1.2", false, false), device("d2", "102", "1.2", false, false)], version: -1 },
            { tag: "every device on the chosen version", rows: [device("d1", "101", "1.2.3", true, false)], version: 0 }
        ]
    }

    function test_selectAllThatSelectsNothingStaysUnchecked(data) {
        setRows(data.rows)
        if (data.version >= 0)
            pickVersion(data.version)
        var selectAll = findChild(page, "selectAllBox")
        storeSpy.clear()
        mouseClick(selectAll)
        compare(delivered(), [])
        compare(selectAll.checkState, Qt.Unchecked)
        // Still a select-all, not a deselect of every row.
        mouseClick(selectAll)
        compare(delivered(), [])
        compare(selectAll.checkState, Qt.Unchecked)
    }

    function test_updateSelectedSendsTheChosenManifest() {
        var button = findChild(page, "updateSelectedButton")
        pickVersion(1)
        storeSpy.clear()
        mouseClick(button)
        compare(delivered(), ["StartUpload:szManifestUuid=m2"])
    }

    function test_updateSelectedWithoutAVersionNamesNoPackage() {
        mouseClick(findChild(page, "updateSelectedButton"))
        compare(delivered(), ["StartUpload:szManifestUuid="])
    }

    function test_updateSelectedSendsNothingWhileAnUpdateRuns() {
        var button = findChild(page, "updateSelectedButton")
        pickVersion(0)
        AppStores.devices.veskGateways.updating = true
        verify(!button.active)
        verify(button.enabled)
        storeSpy.clear()
        mouseClick(button)
        compare(delivered(), [])
        AppStores.devices.veskGateways.updating = false
        verify(button.active)
    }

    function test_trashIconAsksToDeleteWithoutChoosingTheEntry() {
        var entries = openSelector()
        var trash = findChild(entries.itemAtIndex(1), "trashIcon")
        mouseClick(trash)
        var popup = findChild(window.contentItem, "confirmationPopup")
        verify(popup !== null)
        compare(popup.message, "Remove firmware packet <b>2.0.0</b>?")
        compare(selector.currentIndex, -1)
        compare(delivered(), [])
        popup.reject()
    }

    function test_importButtonOpensTheFileDialogAndClosesThePopup() {
        openSelector()
        var importButton = findChild(selector.popup.contentItem, "importButton")
        compare(importButton.text, "Import New Version")
        mouseClick(importButton)
        var dialog = findChild(root, "importDialog")
        verify(dialog.visible)
        verify(!selector.popup.opened)
        tryCompare(selector.popup, "visible", false)
        compare(delivered(), [])

        dialog.folder = importFixture.folderUrl
        verify(dialog.addSelection(importFixture.fileUrls[0]))
        dialog.accept()
        compare(delivered(), ["ImportFirwarePackets:fileUrlStrings=" + importFixture.fileUrls[0]])
        verify(!selector.popup.visible)
    }

    function test_importButtonKeepsTheListMargins() {
        openSelector()
        var popup = selector.popup
        var importButton = findChild(popup.contentItem, "importButton")
        var left = importButton.mapToItem(popup.background, 0, 0).x
        var right = popup.width - left - importButton.width
        // Padding 1, the selector's own padding (5) as the column's margins, then 10 on each side.
        compare(left, 16)
        compare(right, 16)
    }

    function test_versionPopupScrollsWhenEntriesExceedItsHeight() {
        var manifests = []
        for (var i = 0; i < 8; ++i)
            manifests.push(manifest("s" + i, 1, 0, i))
        AppStores.fwPackages.SetManifests("VESK Gateway", manifests)
        var entries = openSelector()
        verify(entries.height < entries.contentHeight)
        var scrollBar = findChild(selector.popup.contentItem, "versionScrollBar")
        verify(scrollBar !== null)
        verify(scrollBar.visible)
        compare(scrollBar.policy, ScrollBar.AlwaysOn)
        verify(scrollBar.size < 1)

        for (var step = 0; step < 20 && !entries.atYEnd; ++step)
            mouseWheel(entries, entries.width / 2, entries.height / 2, 0, -120)
        // A burst of wheel steps flicks past the end and bounces back; judge the view at rest.
        tryVerify(function() { return !entries.moving && entries.atYEnd }, 10000)
        var last = entries.itemAtIndex(manifests.length - 1)
        verify(last !== null)
        verify(last.y + last.height <= entries.contentY + entries.height + 1)
        verify(last.y >= entries.contentY)
    }

    // Rows 0 to 29 on 1.0; the list rests at its end, so the first rows have
    // no delegate but the current row's, the first. Each case changes rows
    // out of view and names what the page must send for them and show in the
    // header.
    function test_selectionRulesReachRowsOutOfView_data() {
        return [
            { tag: "select all sends for every enabled row", change: "selectAll", disabled: [0, 1],
              sent: "true", header: Qt.Unchecked },
            { tag: "clear all sends for every row", change: "clearAll", selected: [0, 1, 2, 29], disabled: [3],
              sent: "false", header: Qt.PartiallyChecked },
            { tag: "every row selected checks the header", change: "none", selected: "all",
              sent: "", header: Qt.Checked },
            { tag: "a row out of view refreshed into not updateable", change: "notUpdateable", selected: [1, 29],
              sent: "false:201", header: Qt.PartiallyChecked },
            { tag: "a new row on the chosen version that shows as selected", change: "newOnTheChosenVersion",
              sent: "false:230", header: Qt.PartiallyChecked },
            { tag: "choosing the version rows out of view run", change: "chooseTheirVersion", selected: [1, 2, 29],
              sent: "false:201,false:202", header: Qt.PartiallyChecked }
        ]
    }

    function test_selectionRulesReachRowsOutOfView(data) {
        var rows = []
        for (var i = 0; i < 30; ++i) {
            var selected = data.selected === "all" || (data.selected !== undefined && data.selected.indexOf(i) >= 0)
            var firmware = data.change === "chooseTheirVersion" && (i === 1 || i === 2) ? "1.2.3" : "1.0"
            var updateable = data.disabled === undefined || data.disabled.indexOf(i) < 0
            rows.push(device("d" + i, String(200 + i), firmware, updateable, selected))
        }
        if (data.change === "newOnTheChosenVersion") {
            rows.pop()
            pickVersion(0)
        }
        setRows(rows)
        tryVerify(function() { return list.contentY + list.height >= list.contentHeight - 1 }, 2000)
        verify(list.itemAtIndex(1) === null, "the second row is drawn")
        var selectAll = findChild(page, "selectAllBox")
        storeSpy.clear()

        if (data.change === "selectAll" || data.change === "clearAll") {
            mouseClick(selectAll)
        } else if (data.change === "notUpdateable") {
            rows[1].updateable = false
            AppStores.devices.veskGateways.SetRows(rows)
        } else if (data.change === "newOnTheChosenVersion") {
            rows.push(device("d30", "230", "1.2.3", true, true))
            AppStores.devices.veskGateways.SetRows(rows)
        } else if (data.change === "chooseTheirVersion") {
            pickVersion(0)
        }

        var expected = []
        if (data.sent === "true" || (data.sent === "false" && data.change === "clearAll")) {
            for (var r = 0; r < rows.length; ++r) {
                if (data.sent === "false" || rows[r].updateable)
                    expected.push("SelectForUpload:select=" + data.sent + ",serialNum=" + rows[r].uid)
            }
        } else if (data.sent !== "") {
            data.sent.split(",").forEach(function(sent) {
                var parts = sent.split(":")
                expected.push("SelectForUpload:select=" + parts[0] + ",serialNum=" + parts[1])
            })
        }
        compare(delivered().sort(), expected.sort())
        compare(selectAll.checkState, data.header)
    }

    function test_newRowAtTheEndIsScrolledIntoView() {
        var rows = []
        for (var i = 0; i < 20; ++i)
            rows.push(device("d" + i, String(200 + i), "1.0", true, false))
        setRows(rows)
        tryVerify(function() { return list.contentY + list.height >= list.contentHeight - 1 }, 2000)
        list.positionViewAtBeginning()
        rows.push(device("d20", "220", "1.0", true, false))
        setRows(rows)
        tryVerify(function() { return list.contentY + list.height >= list.contentHeight - 1 }, 2000)
    }
}
