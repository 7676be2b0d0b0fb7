/*
 * Makes the action creator, middleware and middleware list creatable in QML under one module URI.
 */
#include "QuickFlux.h"

#include "Middleware.h"
#include "MiddlewareList.h"
#include "QFActionCreator.h"

#include <QtQml>

void registerQuickFluxQmlTypes()
{
    const char* uri = "QuickFlux";
    qmlRegisterType<QFActionCreator>(uri, 1, 1, "ActionCreator");
    qmlRegisterType<Middleware>(uri, 1, 1, "Middleware");
    qmlRegisterType<MiddlewareList>(uri, 1, 1, "MiddlewareList");
}
