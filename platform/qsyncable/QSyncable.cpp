/*
 * Exposes QSListModel to QML as a creatable type named after its class.
 */
#include "QSyncable.h"

#include "QSListModel.h"

#include <QtQml>

void registerQSyncableQmlTypes()
{
    qmlRegisterType<QSListModel>("QSyncable", 1, 0, "QSListModel");
}
