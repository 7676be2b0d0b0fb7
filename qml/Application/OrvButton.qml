import QtQuick 2.15
import QtQuick.Controls 2.15
import QtGraphicalEffects 1.12

Button {
    id: control

    property bool raised: false
    // Only the look: an inactive button still reports clicks, so callers test it.
    property bool active: true

    readonly property real contentOpacity: control.enabled && control.active ? 1.0 : 0.3

    text: "Button"
    hoverEnabled: true
    padding: 0
    topInset: 0
    bottomInset: 0
    leftInset: 0
    rightInset: 0
    implicitWidth: contentItem.implicitWidth + 20
    implicitHeight: contentItem.implicitHeight + 10

    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    contentItem: Text {
        text: control.text
        font.family: Style.buttonFont
        font.pointSize: Style.buttonTextSize
        font.bold: true
        color: Style.buttonTextColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        opacity: control.contentOpacity
    }

    // The shadow is drawn beside the face, so the face shows where effects cannot be drawn.
    background: Item {
        opacity: control.contentOpacity

        DropShadow {
            anchors.fill: face
            source: face
            visible: control.raised
            horizontalOffset: 2
            verticalOffset: 4
            color: Style.shadowColor
            transparentBorder: true
        }

        Rectangle {
            id: face
            anchors.fill: parent
            color: control.pressed ? Style.buttonClickedBackgroundColor : Style.buttonBackgroundColor
            border.width: Style.buttonBorderWidth
            border.color: control.hovered || control.visualFocus ? Style.buttonBorderColorHover : Style.buttonBorderColor
            radius: Style.buttonRadius
        }
    }
}
