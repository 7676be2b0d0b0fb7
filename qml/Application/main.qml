import QtQuick 2.15
import QtQuick.Controls 2.15
import QuickFlux 1.1
import "./Middleware"
import "."

Item {
    property alias mainWindow: mainWindow

    MiddlewareList {
        applyTarget: AppActions

        SystemMiddleware {
            mainWindow: mainWindow
        }

        DeviceMiddleware {
        }

        FirmwarePacketMiddleware {
            mainWindow: mainWindow
        }
    }

    MainWindow {
        id: mainWindow
    }
}
