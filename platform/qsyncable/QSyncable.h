#pragma once

// Registers the QML module "QSyncable" 1.0: QSListModel.
void registerQSyncableQmlTypes();
