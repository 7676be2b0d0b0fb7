import QtQuick 2.15
import QtQuick.Dialogs 1.3
import QuickFlux 1.1

Middleware {
    id: systemMiddleware
    objectName: "systemMiddleware"

    property var mainWindow: null

    // The store signals only a change, so the user is asked at most once per run.
    readonly property Connections appStoreConnections: Connections {
        target: AppStores

        function onIsAppUpdateAvailableChanged() {
            console.log("update available change = " + AppStores.isAppUpdateAvailble)
            if (AppStores.isAppUpdateAvailble)
                AppActions.NotifyAppUpdateAvailable()
        }
    }

    function onUpdateRequestAccepted() {
        if (AppStores.StartAppUpdate())
            mainWindow.close()
    }

    function askForAppUpdate(message) {
        var popup = mainWindow.createConfirmationPopup()
        popup.width = 450
        popup.showAskAgain = false
        popup.message = message
        popup.acceptButtonText = qsTr("Yes")
        popup.rejectButtonText = qsTr("No")
        popup.accepted.connect(onUpdateRequestAccepted)
        popup.open()
    }

    function dispatch(type, message) {
        if (type === ActionTypes.StartApp) {
            mainWindow.visible = true
            return
        }
        if (type === ActionTypes.StartAppUpdate) {
            askForAppUpdate(qsTr("Updating the application will close the application. Are you sure you want to continue?"))
            return
        }
        if (type === ActionTypes.NotifyAppUpdateAvailable) {
            askForAppUpdate(qsTr("A WZ Update Utility update is available.Would you like to download and install the update now?"))
            return
        }
        next(type, message)
    }
}
