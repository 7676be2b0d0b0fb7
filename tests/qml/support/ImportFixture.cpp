/*
 * Makes two small package files in a temporary folder that lives as long as the fixture, and gives
 * QML their URLs together with the folder's and the home folder's. It also lets tests wipe the
 * application's settings and read single values back.
 */
#include "ImportFixture.h"

#include <QDir>
#include <QFile>
#include <QSettings>

namespace ORV::Test {

ImportFixture::ImportFixture(QObject* parent)
    : QObject(parent)
{
    for (const char* szName : {"first.fpk", "second.fpk"}) {
        const QString path = m_folder.filePath(QString::fromLatin1(szName));
        QFile file(path);
        // Each file holds just the two bytes "PK"; the URL is listed even when the open fails.
        if (file.open(QIODevice::WriteOnly))
            file.write("PK");
        m_fileUrls.append(QUrl::fromLocalFile(path).toString());
    }
}

QUrl ImportFixture::folderUrl() const
{
    return QUrl::fromLocalFile(m_folder.path());
}

QStringList ImportFixture::fileUrls() const
{
    return m_fileUrls;
}

QUrl ImportFixture::homeUrl() const
{
    return QUrl::fromLocalFile(QDir::homePath());
}

void ImportFixture::ClearSettings()
{
    QSettings settings;
    // Syncing right after clearing writes the empty store out before any QML code reads it.
    settings.clear();
    settings.sync();
}

QVariant ImportFixture::StoredSetting(const QString& key) const
{
    // A fresh QSettings sees the current values; an absent key gives an invalid QVariant.
    return QSettings().value(key);
}

} // namespace ORV::Test
