import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

Pane {
    id: panel

    default property alias footer: footerRow.data
    property string title: "Title"
    property string body: "Body"

    signal messageLinkActivated(var link)

    padding: Style.marginsLarge
    contentHeight: column.implicitHeight

    background: Rectangle {
        color: Style.panelBackgroundColor
        radius: Style.panelRadius
        border.width: Style.borderVisible
        border.color: Style.refBorderColor
    }

    contentItem: ColumnLayout {
        id: column
        spacing: 10

        Text {
            objectName: "panelTitle"
            Layout.fillWidth: true
            text: panel.title
            font.family: Style.headingFont
            font.pointSize: Style.headingFontSize
            font.bold: true
            color: Style.headingColor
        }

        Text {
            id: bodyText
            objectName: "panelBody"
            Layout.fillWidth: true
            text: panel.body
            font.family: Style.paragraphFont
            font.pointSize: Style.paragraphFontSize
            font.bold: false
            color: Style.paragraphColor
            linkColor: Style.headingColor
            wrapMode: Text.WordWrap
            onLinkActivated: panel.messageLinkActivated(link)

            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.NoButton
                cursorShape: bodyText.hoveredLink ? Qt.PointingHandCursor : Qt.ArrowCursor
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
