#pragma once

#include <QMap>
#include <QString>

// Writes a package archive through Python's zipfile, an independent writer.
// Entries are written in the order of their names.
bool WritePackage(const QString& szPath, const QMap<QString, QString>& entries);

// A manifest of the given family and version with one application file
// for target "main" in the entry "fw.srec".
QString GatewayManifest(const QString& szFamily, int major, int minor, int rev);
