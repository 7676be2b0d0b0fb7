#pragma once

#include <QMap>
#include <QString>

// How a package is to be written beyond its entries' texts.
struct PackageLayout
{
    // "stored", "deflate", "bzip2" or "lzma".
    QString method = "deflate";
    // Entry name to the size its content is filled up to with spaces.
    QMap<QString, int> padded;
    // Entry name to the uncompressed size its central-directory record states.
    QMap<QString, qint64> stated;
    // A further entry name to the entry whose data it names too.
    QMap<QString, QString> aliases;
};

// Writes a package archive through Python's zipfile, an independent writer.
// Entries are written in the order of their names.
bool WritePackage(const QString& szPath, const QMap<QString, QString>& entries,
                  const PackageLayout& layout = PackageLayout());

// A manifest of the given family and version with one application file
// for target "main" in the entry "fw.srec".
QString GatewayManifest(const QString& szFamily, int major, int minor, int rev);
