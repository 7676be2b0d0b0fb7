/*
 * Gives the QML one manifest model per family, made on first use and kept. Tests fill them with
 * SetManifests, or with RescanStalePackage, which wraps the patch in the two rescan signals. Each
 * family asked for through GetManifestModel is recorded, in order.
 */
#include "FakePackageStore.h"

#include <QSDiffRunner.h>
#include <QSListModel.h>

#include <QQmlEngine>

namespace ORV::Test {

FakePackageStore::FakePackageStore(QObject* parent)
    : QObject(parent)
{
}

QSListModel* FakePackageStore::GetManifestModel(QString szFamily)
{
    // Every call is recorded, repeats included, so a test can tell which families were asked for
    // and how often.
    m_requestedFamilies.append(szFamily);
    return Model(szFamily);
}

QString FakePackageStore::GetVersion(QString szManifestUuid)
{
    // Models are searched in family-name order, and the first row with a matching uuid wins. For
    // example, a version of {maj: 1, min: 2, rev: 3} gives "1.2.3", and a missing field reads as
    // 0.
    for (QSListModel* pModel : qAsConst(m_models)) {
        for (const QVariant& row : pModel->storage()) {
            const QVariantMap manifest = row.toMap();
            if (manifest.value(QStringLiteral("uuid")).toString() != szManifestUuid)
                continue;
            const QVariantMap version = manifest.value(QStringLiteral("version")).toMap();
            return QStringLiteral("%1.%2.%3")
                .arg(version.value(QStringLiteral("maj")).toUInt())
                .arg(version.value(QStringLiteral("min")).toUInt())
                .arg(version.value(QStringLiteral("rev")).toUInt());
        }
    }
    // Reached when no family's model holds that uuid.
    return QString();
}

void FakePackageStore::SetManifests(const QString& szFamily, const QVariantList& aRows)
{
    QSListModel* pModel = Model(szFamily);
    QSDiffRunner runner;
    runner.setKeyField(QStringLiteral("uuid"));
    runner.patch(pModel, runner.compare(pModel->storage(), aRows));
}

void FakePackageStore::RescanStalePackage(const QString& szFamily, const QVariantList& aRows,
                                          const QString& szChangedUuid, const QString& szManifestUuid, bool fRemoval)
{
    // Listeners see the first signal before the rows change and the second only after the patch.
    emit stalePackageAboutToBeRescanned(szChangedUuid);
    SetManifests(szFamily, aRows);
    emit stalePackageRescanned(szManifestUuid, fRemoval);
}

QStringList FakePackageStore::requestedFamilies() const
{
    return m_requestedFamilies;
}

QSListModel* FakePackageStore::Model(const QString& szFamily)
{
    // The reference points into the map: a new family's null entry is inserted here, so the model
    // assigned below is kept. SetManifests before any request thus fills the same model that
    // GetManifestModel later returns.
    QSListModel*& pModel = m_models[szFamily];
    if (!pModel) {
        pModel = new QSListModel(this);
        QQmlEngine::setObjectOwnership(pModel, QQmlEngine::CppOwnership);
    }
    return pModel;
}

} // namespace ORV::Test
