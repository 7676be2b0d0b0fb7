import QtQuick 2.15
import QtTest 1.15

TestCase {
    id: testCase
    name: "FirmwarePacketMiddleware"
    when: windowShown

    property var root: null
    property var window: null
    property var middleware: null
    readonly property string storedFolderKey: "FirmwarePacketMiddleware/importFolder"

    SignalSpy {
        id: storeSpy
        target: AppStores
        signalName: "dispatched"
    }

    function load() {
        var component = Qt.createComponent("qrc:/Application/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        root = createTemporaryObject(component, testCase)
        window = root.mainWindow
        middleware = findChild(root, "firmwarePacketMiddleware")
        verify(middleware !== null)
    }

    // A new run: the old one goes first, writing its settings as it ends.
    function restart() {
        var previous = root
        previous.destroy()
        tryVerify(function() { return findChild(testCase, "firmwarePacketMiddleware") === null })
        load()
    }

    function initTestCase() {
        AppStores.fwPackages.SetManifests("VESK Gateway", [
            { uuid: "m1", type: 0, family: "VESK Gateway", version: { uuid: "v1", maj: 1, min: 2, rev: 3 }, files: [] },
            { uuid: "m2", type: 0, family: "VESK Gateway", version: { uuid: "v2", maj: 2, min: 0, rev: 10 }, files: [] }
        ])
    }

    function init() {
        importFixture.ClearSettings()
        load()
        storeSpy.clear()
    }

    function cleanup() {
        var dialog = findChild(root, "importDialog")
        if (dialog.visible)
            dialog.close()
        window.visible = false
    }

    function openPopup() {
        var popup = findChild(window.contentItem, "confirmationPopup")
        verify(popup !== null, "no confirmation popup")
        tryCompare(popup, "opened", true)
        return popup
    }

    function noPopup() {
        return findChild(window.contentItem, "confirmationPopup") === null
    }

    function acceptDialog(folderUrl, fileUrls) {
        var dialog = findChild(root, "importDialog")
        dialog.folder = folderUrl
        dialog.clearSelection()
        for (var i = 0; i < fileUrls.length; ++i)
            verify(dialog.addSelection(fileUrls[i]), fileUrls[i])
        dialog.accept()
    }

    function test_importOpensTheDialogAndStops() {
        var dialog = findChild(root, "importDialog")
        compare(dialog.title, "Select Packages")
        compare(dialog.nameFilters, ["Firmware Package files (*.fpk)"])
        verify(dialog.selectMultiple)
        AppActions.ImportFirwarePackets([])
        verify(dialog.visible)
        compare(storeSpy.count, 0)
    }

    function test_firstStartOpensInTheHomeFolder() {
        compare(findChild(root, "importDialog").folder, importFixture.homeUrl)
    }

    function test_acceptedDialogPassesTheChosenFilesOn() {
        AppActions.ImportFirwarePackets([])
        acceptDialog(importFixture.folderUrl, importFixture.fileUrls)
        compare(storeSpy.count, 1)
        compare(storeSpy.signalArguments[0][0], "ImportFirwarePackets")
        var urls = storeSpy.signalArguments[0][1].fileUrlStrings
        compare(urls.length, 2)
        compare(urls[0], importFixture.fileUrls[0])
        compare(urls[1], importFixture.fileUrls[1])
        compare(middleware.importFolder, importFixture.folderUrl.toString())
        compare(importFixture.StoredSetting(storedFolderKey), importFixture.folderUrl.toString())
    }

    function test_nextRunStartsInTheFolderOfTheLastAccept() {
        AppActions.ImportFirwarePackets([])
        acceptDialog(importFixture.folderUrl, [importFixture.fileUrls[1]])
        restart()
        compare(findChild(root, "importDialog").folder, importFixture.folderUrl)
    }

    function test_cancelledDialogIssuesNothing() {
        var dialog = findChild(root, "importDialog")
        AppActions.ImportFirwarePackets([])
        dialog.folder = importFixture.folderUrl
        dialog.reject()
        compare(storeSpy.count, 0)
        compare(middleware.importFolder, importFixture.homeUrl.toString())
        restart()
        compare(importFixture.StoredSetting(storedFolderKey), undefined)
    }

    function test_aRunWithoutAnAcceptStoresNoFolder() {
        restart()
        compare(importFixture.StoredSetting(storedFolderKey), undefined)
        compare(findChild(root, "importDialog").folder, importFixture.homeUrl)
    }

    function test_dialogAfterACancelledBrowseStartsInTheImportFolder() {
        var dialog = findChild(root, "importDialog")
        AppActions.ImportFirwarePackets([])
        acceptDialog(importFixture.folderUrl, [importFixture.fileUrls[0]])
        AppActions.ImportFirwarePackets([])
        dialog.folder = importFixture.homeUrl
        dialog.reject()
        AppActions.ImportFirwarePackets([])
        compare(dialog.folder, importFixture.folderUrl)
        compare(importFixture.StoredSetting(storedFolderKey), importFixture.folderUrl.toString())
    }

    function test_deleteAsksWithTheVersionInBold() {
        AppActions.DeleteFirmwarePacket("m2")
        var popup = openPopup()
        compare(popup.message, "Remove firmware packet <b>2.0.10</b>?")
        compare(popup.width, 450)
        compare(popup.askAgain, false)
        verify(popup.showAskAgain)
        compare(popup.acceptButtonText, "Remove")
        compare(popup.rejectButtonText, "Keep")
        compare(storeSpy.count, 0)
        compare(middleware.deleteManifestUuid, "m2")
    }

    function test_deleteOfAnUnknownPackageShowsAnEmptyVersion() {
        AppActions.DeleteFirmwarePacket("gone")
        compare(openPopup().message, "Remove firmware packet <b></b>?")
    }

    function test_acceptedDeleteIsPassedOnAndTheNextOneAsksAgain() {
        AppActions.DeleteFirmwarePacket("m1")
        mouseClick(findChild(openPopup().contentItem, "acceptButton"))
        compare(storeSpy.count, 1)
        compare(storeSpy.signalArguments[0][0], "DeleteFirmwarePacket")
        compare(storeSpy.signalArguments[0][1].manifestUuid, "m1")
        tryVerify(noPopup)

        AppActions.DeleteFirmwarePacket("m2")
        openPopup()
        compare(storeSpy.count, 1)
    }

    function test_doNotAskAgainDeletesAtOnceForTheRestOfTheRun() {
        AppActions.DeleteFirmwarePacket("m1")
        var popup = openPopup()
        mouseClick(findChild(popup.contentItem, "askAgainBox"))
        verify(popup.askAgain)
        mouseClick(findChild(popup.contentItem, "acceptButton"))
        tryVerify(noPopup)
        compare(storeSpy.count, 1)

        AppActions.DeleteFirmwarePacket("m2")
        compare(storeSpy.count, 2)
        compare(storeSpy.signalArguments[1][1].manifestUuid, "m2")
        wait(50)
        verify(noPopup())

        // A new run asks again.
        restart()
        AppActions.DeleteFirmwarePacket("m2")
        openPopup()
        compare(storeSpy.count, 2)
    }

    function test_keptPackageIssuesNothingAndForgetsTheBox() {
        AppActions.DeleteFirmwarePacket("m1")
        var popup = openPopup()
        mouseClick(findChild(popup.contentItem, "askAgainBox"))
        mouseClick(findChild(popup.contentItem, "rejectButton"))
        tryVerify(noPopup)
        compare(storeSpy.count, 0)
        verify(!middleware.deleteManifestAlwaysAccept)

        AppActions.DeleteFirmwarePacket("m1")
        openPopup()
        compare(storeSpy.count, 0)
    }
}
