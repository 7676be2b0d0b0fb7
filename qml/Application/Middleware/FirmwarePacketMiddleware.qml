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

    // A settings property would be stored at start; the folder is stored only
    // when the user accepts a dialog.
    readonly property Settings settings: Settings {
        category: "FirmwarePacketMiddleware"
    }
    property string importFolder: ""

    readonly property FileDialog importDialog: FileDialog {
        objectName: "importDialog"
        title: qsTr("Select Packages")
        nameFilters: ["Firmware Package files (*.fpk)"]
        selectMultiple: true
        folder: firmwarePacketMiddleware.importFolder

        onAccepted: {
            firmwarePacketMiddleware.importFolder = folder.toString()
            firmwarePacketMiddleware.settings.setValue("importFolder", firmwarePacketMiddleware.importFolder)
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

    Component.onCompleted: {
        importFolder = settings.value("importFolder", StandardPaths.writableLocation(StandardPaths.HomeLocation))
    }

    function dispatch(type, message) {
        if (type === ActionTypes.ImportFirwarePackets) {
            // Browsing moves the dialog's folder; every dialog starts in the import folder.
            importDialog.folder = Qt.binding(function() { return firmwarePacketMiddleware.importFolder })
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
