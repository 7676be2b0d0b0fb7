import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "Links.js" as Links

ScrollView {
    id: helpPage
    objectName: "helpPage"

    property int buttonWidth: 175

    function openContactLink(link) {
        Qt.openUrlExternally(link)
    }

    clip: true

    background: Rectangle {
        color: "transparent"
        border.width: Style.borderVisible
        border.color: Style.refBorderColor
    }

    ColumnLayout {
        width: helpPage.availableWidth
        spacing: Style.marginsLarge * 2

        InfoPanel {
            id: aboutPanel
            objectName: "aboutPanel"
            Layout.fillWidth: true
            title: qsTr("About")

            // Assigned once, so the panel sizes itself to the final text.
            Component.onCompleted: {
                aboutPanel.body = "Version: " + AppVersion.VersionFull + "\n"
                        + "Build Date: " + AppVersion.BuildDate.toLocaleDateString(Qt.locale(), "MMMM d yyyy") + "\n\n"
                        + AppVersion.CopyrightString
            }

            OrvButton {
                objectName: "updateButton"
                text: qsTr("Update")
                raised: true
                width: helpPage.buttonWidth
                height: parent.height
                anchors.right: parent.right
                enabled: AppStores.isAppUpdateAvailble
                onClicked: AppActions.StartAppUpdate()
            }
        }

        InfoPanel {
            id: supportPanel
            objectName: "supportPanel"
            Layout.fillWidth: true
            title: qsTr("Support")
            body: qsTr("Please visit <a href='%1'>ORV support</a> for the latest firmware updates and user manuals, or to contact technical support.").arg(Links.supportPage)
            onMessageLinkActivated: helpPage.openContactLink(link)
        }
    }
}
