import QtQuick 2.15
import QuickFlux 1.1
import QtQuick.Dialogs 1.3

Middleware {
    objectName: "deviceMiddleware"

    function dispatch(type, message) {
        next(type, message)
    }
}
