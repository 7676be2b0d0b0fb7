import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.12
import QtQuick.Layouts 1.15
import "Links.js" as Links

ApplicationWindow {
    id: mainWindow

    property int currentStackId: 1
    property Component confirmationPopup: Qt.createComponent("ConfirmationPopup.qml")
    property Component messagePopup: Qt.createComponent("MessagePopup.qml")

    function createConfirmationPopup() {
        return confirmationPopup.createObject(mainWindow.contentItem, { "selfDestroy": true })
    }

    function createMessagePopup() {
        return messagePopup.createObject(mainWindow.contentItem, { "selfDestroy": true })
    }

    function showHome() {
        if (currentStackId === 1)
            return
        currentStackId = 1
        stackView.pop(null)
    }

    function showHelp() {
        if (currentStackId === 2)
            return
        currentStackId = 2
        stackView.push(Qt.resolvedUrl("HelpWindow.qml"))
    }

    visible: true
    title: qsTr("ORV Update Utility")
    width: Style.g_MainWindowWidth
    height: Style.g_MainWindowHeight
    minimumWidth: Style.g_MainWindowWidth
    minimumHeight: Style.g_MainWindowHeight

    Material.theme: Material.Light
    Material.accent: Style.materialAccentColor
    Material.background: Style.materialBackgroundColor

    component HeaderIconButton: Button {
        id: iconButton

        property string glyph
        property string toolTipText
        property bool current: false

        hoverEnabled: true
        padding: 4
        Layout.alignment: Qt.AlignVCenter

        contentItem: Text {
            text: iconButton.glyph
            font.family: Style.iconFont
            font.pixelSize: 38
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: iconButton.current || iconButton.hovered ? "#00AFEF" : "#F9F9F9"
        }

        background: Rectangle {
            color: Style.materialBackgroundColor
        }

        ToolTip {
            visible: iconButton.hovered
            delay: Style.toolTipDelay
            x: 0
            y: iconButton.y + iconButton.height / 2 + 10
            text: iconButton.toolTipText

            contentItem: Text {
                text: iconButton.toolTipText
                color: Style.toolTipTextColor
            }

            background: Rectangle {
                color: Style.toolTipBackgroundColor
                radius: 4
            }
        }
    }

    header: ToolBar {
        height: 75

        background: Rectangle {
            color: "transparent"
        }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 15
            anchors.rightMargin: 15
            spacing: 2

            Image {
                objectName: "logo"
                Layout.preferredWidth: 100
                Layout.preferredHeight: 50
                Layout.alignment: Qt.AlignLeft | Qt.AlignVCenter
                fillMode: Image.PreserveAspectFit
                source: "qrc:/Images/Logo.png"

                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: Qt.openUrlExternally(Links.webSite)
                }
            }

            Label {
                Layout.fillWidth: true
                Layout.fillHeight: true
                text: qsTr("Update Utility")
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.family: Style.titleFont
                font.pointSize: Style.titleFontSize
                color: Style.titleFontColor
            }

            HeaderIconButton {
                objectName: "homeButton"
                glyph: "\uf015"
                toolTipText: "Home"
                current: mainWindow.currentStackId === 1
                onClicked: mainWindow.showHome()
            }

            HeaderIconButton {
                objectName: "helpButton"
                glyph: "\uf059"
                toolTipText: "Help"
                current: mainWindow.currentStackId === 2
                onClicked: mainWindow.showHelp()
            }
        }
    }

    StackView {
        id: stackView
        objectName: "stackView"
        anchors.fill: parent
        anchors.leftMargin: Style.marginsLarge
        anchors.rightMargin: Style.marginsLarge
        anchors.bottomMargin: Style.marginsLarge
        initialItem: Qt.resolvedUrl("DeviceList.qml")

        pushEnter: Transition {
            XAnimator { from: stackView.width; to: 0; duration: 300; easing.type: Easing.Linear }
        }
        pushExit: Transition {
            XAnimator { from: 0; to: -stackView.width; duration: 300; easing.type: Easing.Linear }
        }
        popEnter: Transition {
            XAnimator { from: -stackView.width; to: 0; duration: 300; easing.type: Easing.Linear }
        }
        popExit: Transition {
            XAnimator { from: 0; to: stackView.width; duration: 300; easing.type: Easing.Linear }
        }
    }
}
