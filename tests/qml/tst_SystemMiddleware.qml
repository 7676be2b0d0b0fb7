import QtQuick 2.15
import QtTest 1.15

TestCase {
    id: testCase
    name: "SystemMiddleware"
    when: windowShown

    property var root: null
    property var window: null

    SignalSpy {
        id: storeSpy
        target: AppStores
        signalName: "dispatched"
    }

    function init() {
        var component = Qt.createComponent("qrc:/Application/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        root = createTemporaryObject(component, testCase)
        window = root.mainWindow
        AppStores.startAppUpdateCalls = 0
        AppStores.startAppUpdateResult = false
        storeSpy.clear()
    }

    function cleanup() {
        AppStores.isAppUpdateAvailble = false
        window.visible = false
    }

    function openPopup() {
        var popup = findChild(window.contentItem, "confirmationPopup")
        verify(popup !== null, "no confirmation popup")
        tryCompare(popup, "opened", true)
        return popup
    }

    function test_startAppShowsTheWindowAndStops() {
        window.visible = false
        AppActions.StartApp()
        verify(window.visible)
        compare(storeSpy.count, 0)
    }

    function test_otherActionsPassThroughEveryMiddleware() {
        AppActions.RefreshDevices()
        AppActions.SelectForUpload("101", true)
        compare(storeSpy.count, 2)
        compare(storeSpy.signalArguments[0][0], "RefreshDevices")
        compare(storeSpy.signalArguments[1][0], "SelectForUpload")
        compare(storeSpy.signalArguments[1][1].serialNum, "101")
        compare(storeSpy.signalArguments[1][1].select, true)
    }

    function test_appUpdatePrompts_data() {
        return [
            { tag: "StartAppUpdate", send: function() { AppActions.StartAppUpdate() },
              message: "Updating the application will close the application. Are you sure you want to continue?" },
            { tag: "NotifyAppUpdateAvailable", send: function() { AppActions.NotifyAppUpdateAvailable() },
              message: "A WZ Update Utility update is available.Would you like to download and install the update now?" }
        ]
    }

    function test_appUpdatePrompts(data) {
        data.send()
        var popup = openPopup()
        compare(popup.message, data.message)
        compare(popup.width, 450)
        compare(popup.showAskAgain, false)
        compare(popup.acceptButtonText, "Yes")
        compare(popup.rejectButtonText, "No")
        compare(storeSpy.count, 0)
    }

    function test_acceptedUpdateClosesTheWindowWhenTheUpdaterStarts() {
        AppStores.startAppUpdateResult = true
        AppActions.StartAppUpdate()
        var popup = openPopup()
        mouseClick(findChild(popup.contentItem, "acceptButton"))
        compare(AppStores.startAppUpdateCalls, 1)
        compare(window.visible, false)
        compare(storeSpy.count, 0)
    }

    function test_acceptedUpdateKeepsTheWindowWhenTheUpdaterFails() {
        AppActions.StartAppUpdate()
        var popup = openPopup()
        mouseClick(findChild(popup.contentItem, "acceptButton"))
        compare(AppStores.startAppUpdateCalls, 1)
        verify(window.visible)
    }

    function test_declinedUpdateStartsNothing() {
        AppStores.startAppUpdateResult = true
        AppActions.StartAppUpdate()
        var popup = openPopup()
        mouseClick(findChild(popup.contentItem, "rejectButton"))
        tryVerify(function() { return findChild(window.contentItem, "confirmationPopup") === null })
        compare(AppStores.startAppUpdateCalls, 0)
        verify(window.visible)
    }

    function test_availableUpdateIsOfferedOnceItTurnsTrue() {
        AppStores.isAppUpdateAvailble = true
        var popup = openPopup()
        compare(popup.message, "A WZ Update Utility update is available.Would you like to download and install the update now?")
        // The notification is the middleware's own: no store sees it.
        compare(storeSpy.count, 0)
        mouseClick(findChild(popup.contentItem, "rejectButton"))
        tryVerify(function() { return findChild(window.contentItem, "confirmationPopup") === null })

        AppStores.isAppUpdateAvailble = false
        wait(50)
        compare(findChild(window.contentItem, "confirmationPopup"), null)
    }
}
