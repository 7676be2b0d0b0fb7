#pragma once

#include <QObject>
#include <QVariantList>

class QSListModel;

namespace ORV::Test {

// The device store as the QML sees it; tests set its rows and its updating
// flag, and count the rows read from its model.
class FakeDeviceStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QSListModel* model READ model CONSTANT)
    Q_PROPERTY(bool updating READ updating WRITE SetUpdating NOTIFY updatingChanged)

public:
    explicit FakeDeviceStore(QObject* parent = nullptr);

    QSListModel* model() const;
    bool updating() const;
    void SetUpdating(bool fUpdating);

    // Patches the model to these rows, matched by "uuid", as the real store does.
    Q_INVOKABLE void SetRows(const QVariantList& aRows);

signals:
    void updatingChanged();

private:
    QSListModel* m_pModel;
    bool m_fUpdating = false;
};

// The device store root: the family text and the gateways' store.
class FakeDeviceStoreRoot : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString szVeskGatewayFamily READ szVeskGatewayFamily CONSTANT)
    Q_PROPERTY(ORV::Test::FakeDeviceStore* veskGateways READ veskGateways CONSTANT)

public:
    explicit FakeDeviceStoreRoot(QObject* parent = nullptr);

    QString szVeskGatewayFamily() const;
    FakeDeviceStore* veskGateways() const;

private:
    FakeDeviceStore* m_pGateways;
};

} // namespace ORV::Test
