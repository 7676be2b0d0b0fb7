#pragma once

#include <QMap>
#include <QObject>
#include <QStringList>
#include <QVariantList>

class QSListModel;

namespace ORV::Test {

// The package store as the QML sees it: one manifest model per family.
class FakePackageStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList requestedFamilies READ requestedFamilies)

public:
    explicit FakePackageStore(QObject* parent = nullptr);

    Q_INVOKABLE QSListModel* GetManifestModel(QString szFamily);
    // The version text "maj.min.rev" of that manifest; empty when unknown.
    Q_INVOKABLE QString GetVersion(QString szManifestUuid);

    // Patches the family's model to these manifest rows, matched by "uuid".
    Q_INVOKABLE void SetManifests(const QString& szFamily, const QVariantList& aRows);
    // As the store does when an update or a removal finds the file of the
    // package listed as `szChangedUuid` changed: the rows patched between the
    // two signals, and `szManifestUuid` listed under its name afterwards.
    Q_INVOKABLE void RescanStalePackage(const QString& szFamily, const QVariantList& aRows,
                                        const QString& szChangedUuid, const QString& szManifestUuid, bool fRemoval);

    QStringList requestedFamilies() const;

signals:
    void stalePackageAboutToBeRescanned(QString szManifestUuid);
    void stalePackageRescanned(QString szManifestUuid, bool fRemoval);

private:
    QSListModel* Model(const QString& szFamily);

    QMap<QString, QSListModel*> m_models;
    QStringList m_requestedFamilies;
};

} // namespace ORV::Test
