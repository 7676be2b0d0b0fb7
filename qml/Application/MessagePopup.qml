import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

OrvPopup {
    id: popup
    objectName: "messagePopup"

    property string acceptButtonText: qsTr("Accept")
    property int buttonWidth: 100

    signal accepted()
    signal rejected()

    function accept() {
        accepted()
        close()
    }

    function reject() {
        rejected()
        close()
    }

    closePolicy: Popup.NoAutoClose

    onAboutToShow: acceptButton.forceActiveFocus(Qt.TabFocusReason)

    Shortcut {
        sequence: "Escape"
        enabled: popup.visible
        onActivated: popup.reject()
    }

    RowLayout {
        anchors.fill: parent
        spacing: 10

        Item {
            Layout.fillWidth: true
        }

        OrvButton {
            id: acceptButton
            objectName: "acceptButton"
            raised: true
            text: popup.acceptButtonText
            Layout.preferredWidth: popup.buttonWidth
            Layout.fillHeight: true
            Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
            onClicked: popup.accept()
        }
    }
}
