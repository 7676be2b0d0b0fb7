import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

OrvPopup {
    id: popup
    objectName: "confirmationPopup"

    property string acceptButtonText: qsTr("Accept")
    property string rejectButtonText: qsTr("Reject")
    property alias askAgain: askAgainBox.checked
    property bool showAskAgain: true
    property int buttonWidth: 100

    signal accepted(bool remember)
    signal rejected()

    function accept() {
        accepted(askAgain)
        close()
    }

    function reject() {
        rejected()
        close()
    }

    closePolicy: Popup.NoAutoClose

    // Return then rejects: declining is the safe default.
    onAboutToShow: rejectButton.forceActiveFocus(Qt.TabFocusReason)

    Shortcut {
        sequence: "Escape"
        enabled: popup.visible
        onActivated: popup.reject()
    }

    RowLayout {
        anchors.fill: parent
        spacing: 10

        CheckBox {
            id: askAgainBox
            objectName: "askAgainBox"
            text: qsTr("Do not ask again")
            checked: true
            visible: popup.showAskAgain
            Layout.fillHeight: true
            Layout.alignment: Qt.AlignLeft

            contentItem: Text {
                text: askAgainBox.text
                font: askAgainBox.font
                color: "#0069B1"
                verticalAlignment: Text.AlignVCenter
                leftPadding: askAgainBox.indicator.width + askAgainBox.spacing
            }
        }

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

        OrvButton {
            id: rejectButton
            objectName: "rejectButton"
            raised: true
            text: popup.rejectButtonText
            Layout.preferredWidth: popup.buttonWidth
            Layout.fillHeight: true
            Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
            onClicked: popup.reject()
        }
    }
}
