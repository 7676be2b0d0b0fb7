import QtQuick 2.15
import QtTest 1.15

TestCase {
    id: testCase
    name: "HelpPage"
    when: windowShown

    property var root: null
    property var window: null

    SignalSpy {
        id: storeSpy
        target: AppStores
        signalName: "dispatched"
    }

    // Every action the creator raised since the last clear, in order, so a
    // test sees all that a gesture sends.
    readonly property var actionNames: ["RefreshDevices", "StartUpload", "StartApp", "SelectForUpload",
        "SelectAllForUpload", "ImportFirwarePackets", "DeleteFirmwarePacket", "SyncRequest", "CheckForAppUpdate",
        "StartAppUpdate", "NotifyAppUpdateAvailable"]
    property var sentActions: []

    function initTestCase() {
        actionNames.forEach(function(name) {
            compare(ActionTypes[name], name)
            AppActions[name].connect(function() { sentActions.push(name) })
        })
    }

    function init() {
        AppStores.isAppUpdateAvailble = false
        var component = Qt.createComponent("qrc:/Application/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        root = createTemporaryObject(component, testCase)
        window = root.mainWindow
        storeSpy.clear()
    }

    function cleanup() {
        window.visible = false
    }

    function openHelp() {
        mouseClick(findChild(window.header, "helpButton"))
        var stack = findChild(window.contentItem, "stackView")
        tryCompare(stack, "busy", false)
        compare(stack.depth, 2)
        return stack.currentItem
    }

    function test_aboutShowsVersionBuildDateAndCopyright() {
        var page = openHelp()
        var about = findChild(page, "aboutPanel")
        compare(about.title, "About")
        compare(about.body, "Version: 0.1.1.0\nBuild Date: December 1 2021\n\nCopyright (c) 2021 Test Maker")
        // The line feeds show as line breaks.
        tryCompare(findChild(about, "panelBody"), "lineCount", 4)
    }

    function test_supportLinksTheSupportPage() {
        var support = findChild(openHelp(), "supportPanel")
        compare(support.title, "Support")
        verify(support.body.indexOf("Please visit <a href='https://") === 0, support.body)
        verify(support.body.indexOf("'>ORV support</a> for the latest firmware updates and user manuals, or to contact technical support.") > 0,
               support.body)
    }

    function test_updateButtonFollowsTheAvailableUpdate() {
        var button = findChild(openHelp(), "updateButton")
        verify(!button.enabled)
        sentActions = []
        mouseClick(button)
        compare(sentActions, [])
        compare(findChild(window.contentItem, "confirmationPopup"), null)

        AppStores.isAppUpdateAvailble = true
        verify(button.enabled)
    }

    function test_updateSendsStartAppUpdateToTheSystemMiddleware() {
        var button = findChild(openHelp(), "updateButton")
        AppStores.isAppUpdateAvailble = true
        // The offer made by the change itself is declined first.
        var offer = findChild(window.contentItem, "confirmationPopup")
        tryCompare(offer, "opened", true)
        mouseClick(findChild(offer.contentItem, "rejectButton"))
        tryVerify(function() { return findChild(window.contentItem, "confirmationPopup") === null })

        sentActions = []
        mouseClick(button)
        compare(sentActions, ["StartAppUpdate"])
        var popup = findChild(window.contentItem, "confirmationPopup")
        verify(popup !== null)
        compare(popup.message, "Updating the application will close the application. Are you sure you want to continue?")
        compare(storeSpy.count, 0)
    }
}
