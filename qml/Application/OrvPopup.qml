import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

Popup {
    id: popup

    default property alias footer: footerRow.data
    property string message: "Message"
    property bool selfDestroy: true

    signal messageLinkActivated(var link)

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    x: parent ? parent.width / 2 - width / 2 : 0
    y: parent ? parent.height / 2 - height / 2 : 0
    padding: Style.marginsLarge

    onClosed: {
        if (selfDestroy)
            popup.destroy()
    }

    background: Rectangle {
        color: Style.panelBackgroundColor
        radius: Style.panelRadius
        border.width: Style.borderVisible
        border.color: Style.refBorderColor
    }

    contentItem: ColumnLayout {
        spacing: 30

        Text {
            id: messageText
            objectName: "popupMessage"
            Layout.fillWidth: true
            text: popup.message
            font.family: Style.paragraphFont
            font.pointSize: Style.paragraphFontSize
            font.bold: false
            color: Style.paragraphColor
            linkColor: Style.headingColor
            wrapMode: Text.WordWrap
            onLinkActivated: popup.messageLinkActivated(link)

            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.NoButton
                cursorShape: messageText.hoveredLink ? Qt.PointingHandCursor : Qt.ArrowCursor
            }
        }

        Item {
            id: footerRow
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            Layout.maximumHeight: 40

            Rectangle {
                anchors.fill: parent
                color: "transparent"
                border.width: Style.borderVisible
                border.color: Style.refBorderColor
                visible: Style.borderVisible !== 0
            }
        }
    }
}
