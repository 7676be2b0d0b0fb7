import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.12
import Qt.labs.platform 1.1
import QtQuick.Dialogs 1.3
import QtQuick.Layouts 1.15
import QtQuick.Controls.Styles 1.4
import QtGraphicalEffects 1.12
import Qt.labs.settings 1.0
import QuickFlux 1.1
import QSyncable 1.0
import "."
import "../"

Middleware {
    id: firmwarePacketMiddleware
    objectName: "firmwarePacketMiddleware"

    property var mainWindow: null
    property string deleteManifestUuid: ""
    property bool deleteManifestAlwaysAccept: false

    readonly property Settings settings: Settings {
        category: "FirmwarePacketMiddleware"
        property string importFolder: StandardPaths.writableLocation(StandardPaths.HomeLocation)
    }

    readonly property FileDialog importDialog: FileDialog {
        objectName: "importDialog"
        title: qsTr("Select Packages")
        nameFilters: ["Firmware Package files (*.fpk)"]
        selectMultiple: true
        folder: firmwarePacketMiddleware.settings.importFolder

        onAccepted: {
            firmwarePacketMiddleware.settings.importFolder = folder.toString()
            var fileUrlStrings = []
            for (var i = 0; i < fileUrls.length; ++i)
                fileUrlStrings.push(fileUrls[i].toString())
            firmwarePacketMiddleware.next(ActionTypes.ImportFirwarePackets, { "fileUrlStrings": fileUrlStrings })
        }
    }

    function onDeleteFirmwareAccepted(remember) {
        deleteManifestAlwaysAccept = remember
        next(ActionTypes.DeleteFirmwarePacket, { "manifestUuid": deleteManifestUuid })
    }

    function dispatch(type, message) {
        if (type === ActionTypes.ImportFirwarePackets) {
            importDialog.open()
            return
        }
        if (type === ActionTypes.DeleteFirmwarePacket) {
            deleteManifestUuid = message.manifestUuid
            if (deleteManifestAlwaysAccept) {
                next(type, message)
                return
            }
            var popup = mainWindow.createConfirmationPopup()
            popup.width = 450
            popup.askAgain = deleteManifestAlwaysAccept
            popup.message = qsTr("Remove firmware packet <b>%1</b>?")
                .arg(AppStores.fwPackages.GetVersion(deleteManifestUuid))
            popup.acceptButtonText = qsTr("Remove")
            popup.rejectButtonText = qsTr("Keep")
            popup.accepted.connect(onDeleteFirmwareAccepted)
            popup.open()
            return
        }
        next(type, message)
    }
}
