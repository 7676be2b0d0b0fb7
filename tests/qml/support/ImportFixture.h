#pragma once

#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariant>

namespace ORV::Test {

// Two package files in a folder of their own, for the file dialog to pick,
// and the persisted settings to start from nothing.
class ImportFixture : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUrl folderUrl READ folderUrl CONSTANT)
    Q_PROPERTY(QStringList fileUrls READ fileUrls CONSTANT)
    Q_PROPERTY(QUrl homeUrl READ homeUrl CONSTANT)

public:
    explicit ImportFixture(QObject* parent = nullptr);

    QUrl folderUrl() const;
    QStringList fileUrls() const;
    QUrl homeUrl() const;

    Q_INVOKABLE void ClearSettings();
    // What the settings store holds under key; undefined in QML when nothing.
    Q_INVOKABLE QVariant StoredSetting(const QString& key) const;

private:
    QTemporaryDir m_folder;
    QStringList m_fileUrls;
};

} // namespace ORV::Test
