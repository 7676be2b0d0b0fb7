import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15

TestCase {
    id: testCase
    name: "MainWindow"
    when: windowShown

    property var root: null
    property var window: null
    property var stack: null

    function init() {
        var component = Qt.createComponent("qrc:/Application/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        root = createTemporaryObject(component, testCase)
        window = root.mainWindow
        stack = findChild(window.contentItem, "stackView")
        tryCompare(stack, "busy", false)
        window.requestActivate()
        tryCompare(window, "active", true)
    }

    function cleanup() {
        window.visible = false
    }

    function click(name) {
        mouseClick(findChild(window.header, name))
        tryCompare(stack, "busy", false)
    }

    function test_windowFrame() {
        compare(window.title, "ORV Update Utility")
        compare(window.width, 800)
        compare(window.height, 700)
        compare(window.minimumWidth, 800)
        compare(window.minimumHeight, 700)
        compare(findChild(window.header, "logo").source, "qrc:/Images/Logo.png")
        compare(findChild(window.header, "logo").status, Image.Ready)
    }

    function test_navigationKeepsAtMostTwoPages() {
        compare(window.currentStackId, 1)
        compare(stack.currentItem.objectName, "deviceListPage")
        var deviceList = stack.currentItem
        click("homeButton")
        compare(stack.depth, 1)

        click("helpButton")
        click("helpButton")
        compare(window.currentStackId, 2)
        compare(stack.depth, 2)
        compare(stack.currentItem.objectName, "helpPage")

        click("homeButton")
        compare(window.currentStackId, 1)
        compare(stack.depth, 1)
        // The device list lives on under the help page.
        compare(stack.currentItem, deviceList)
    }

    function createConfirmation() {
        var popup = window.createConfirmationPopup()
        verify(popup !== null)
        verify(popup.selfDestroy)
        verify(!popup.visible)
        return popup
    }

    SignalSpy { id: acceptedSpy; signalName: "accepted" }
    SignalSpy { id: rejectedSpy; signalName: "rejected" }

    function watch(popup) {
        acceptedSpy.clear()
        rejectedSpy.clear()
        acceptedSpy.target = popup
        rejectedSpy.target = popup
        popup.open()
        tryCompare(popup, "opened", true)
    }

    function gone(objectName) {
        return function() { return findChild(window.contentItem, objectName) === null }
    }

    function test_confirmationEscapeRejects() {
        var popup = createConfirmation()
        watch(popup)
        keyClick(Qt.Key_Escape)
        compare(rejectedSpy.count, 1)
        compare(acceptedSpy.count, 0)
        tryVerify(gone("confirmationPopup"))
    }

    function test_confirmationReturnRightAfterOpeningRejects() {
        var popup = createConfirmation()
        watch(popup)
        keyClick(Qt.Key_Return)
        compare(rejectedSpy.count, 1)
        compare(acceptedSpy.count, 0)
        tryVerify(gone("confirmationPopup"))
    }

    function test_confirmationOutsideClickDoesNothing() {
        var popup = createConfirmation()
        watch(popup)
        mouseClick(window.contentItem, 5, 5)
        // A closing popup stays visible through its exit transition.
        verify(popup.opened)
        compare(rejectedSpy.count, 0)
        popup.reject()
    }

    function test_hiddenAskAgainBoxStillReportsItsState() {
        var popup = createConfirmation()
        popup.showAskAgain = false
        watch(popup)
        verify(!findChild(popup.contentItem, "askAgainBox").visible)
        mouseClick(findChild(popup.contentItem, "acceptButton"))
        compare(acceptedSpy.count, 1)
        compare(acceptedSpy.signalArguments[0][0], true)
    }

    function test_messagePopupReturnAcceptsAndEscapeRejects() {
        var popup = window.createMessagePopup()
        watch(popup)
        keyClick(Qt.Key_Return)
        compare(acceptedSpy.count, 1)
        tryVerify(gone("messagePopup"))

        popup = window.createMessagePopup()
        watch(popup)
        keyClick(Qt.Key_Escape)
        compare(rejectedSpy.count, 1)
        compare(acceptedSpy.count, 0)
        tryVerify(gone("messagePopup"))
    }

    Component {
        id: buttonComponent
        Item {
            property alias button: loader.item
            width: 200
            height: 60
            Loader {
                id: loader
                source: "qrc:/Application/OrvButton.qml"
            }
        }
    }

    SignalSpy { id: clickSpy; signalName: "clicked" }

    function test_inactiveButtonStillClicksWhileDisabledDoesNot() {
        var holder = createTemporaryObject(buttonComponent, window.contentItem)
        var button = holder.button
        compare(button.text, "Button")
        clickSpy.target = button
        clickSpy.clear()

        button.active = false
        compare(button.contentItem.opacity, 0.3)
        compare(button.background.opacity, 0.3)
        mouseClick(button)
        button.forceActiveFocus()
        keyClick(Qt.Key_Return)
        keyClick(Qt.Key_Enter)
        compare(clickSpy.count, 3)

        button.active = true
        compare(button.contentItem.opacity, 1.0)
        button.enabled = false
        compare(button.contentItem.opacity, 0.3)
        mouseClick(button)
        keyClick(Qt.Key_Return)
        compare(clickSpy.count, 3)
    }
}
