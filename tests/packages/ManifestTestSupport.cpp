/*
 * Builds manifest texts for tests, loads them, strips or gathers the uuids of a row, and captures
 * Qt warnings. The builders nest: ManifestOfValues fills ManifestWithInfo, which wraps one file
 * element in ManifestWithFiles. WarningCollector and CollectWarning share the file-level warnings
 * list and the saved previous handler; the constructor clears the list and installs the handler,
 * and the destructor restores the old one.
 */
#include "ManifestTestSupport.h"

#include <QBuffer>
#include <QtGlobal>

namespace {

QStringList warnings;
QtMessageHandler previousHandler = nullptr;

// Only QtWarningMsg is kept; other messages are not passed on to the previous handler, so they are
// dropped while a collector lives.
void CollectWarning(QtMsgType type, const QMessageLogContext&, const QString& szMessage)
{
    if (type == QtWarningMsg)
        warnings.append(szMessage);
}

} // namespace

bool LoadManifest(ORV::FwManifest& manifest, const QByteArray& bytes)
{
    // QBuffer takes a non-const array, hence the copy; the buffer is left unopened for Load.
    QByteArray data = bytes;
    QBuffer buffer(&data);
    return manifest.Load(&buffer);
}

QVariantMap WithoutUuids(const QVariantMap& row)
{
    QVariantMap result = row;
    result.remove("uuid");
    // A row without "version" or "files" gets an empty map or list here, and every row is treated
    // alike, so stripped rows still compare equal.
    QVariantMap version = result.value("version").toMap();
    version.remove("uuid");
    result["version"] = version;
    QVariantList aFiles;
    for (const QVariant& file : result.value("files").toList()) {
        QVariantMap fileMap = file.toMap();
        fileMap.remove("uuid");
        aFiles.append(fileMap);
    }
    result["files"] = aFiles;
    return result;
}

QStringList UuidsOf(const QVariantMap& row)
{
    // Missing uuids come back as empty strings, so the list always has at least two entries.
    QStringList aUuids { row.value("uuid").toString(), row.value("version").toMap().value("uuid").toString() };
    for (const QVariant& file : row.value("files").toList())
        aUuids.append(file.toMap().value("uuid").toString());
    return aUuids;
}

QByteArray Repeated(const QByteArray& item, int count)
{
    QByteArray text;
    // One extra byte per item covers the commas; a count of zero yields an empty text.
    text.reserve(count * (item.size() + 1));
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += ',';
        text += item;
    }
    return text;
}

QByteArray ManifestWithFiles(const QByteArray& elements)
{
    return R"({"type": 1, "family": "VESK Gateway", "files": [)" + elements + "]}";
}

QByteArray ManifestWithInfo(const QByteArray& extra)
{
    return ManifestWithFiles(R"({"type": "application", "name": "fw.srec", "info": {"target": "main", )" + extra + "}}");
}

QByteArray ManifestOfValues(int nValues)
{
    // The list holds nValues minus the fixed nine values, for example nValues 12 gives "0,0,0".
    return ManifestWithInfo(R"("list": [)" + Repeated("0", nValues - ManifestWithInfoValues) + "]");
}

QByteArray MebibyteOfFiles(const QByteArray& element)
{
    // Each element takes its size plus a comma, and the 50-byte wrapper fits in the 64 bytes held
    // back, so the text stays just under a mebibyte.
    return ManifestWithFiles(Repeated(element, (1024 * 1024 - 64) / (element.size() + 1)));
}

WarningCollector::WarningCollector()
{
    warnings.clear();
    previousHandler = qInstallMessageHandler(CollectWarning);
}

WarningCollector::~WarningCollector()
{
    qInstallMessageHandler(previousHandler);
}

QStringList WarningCollector::Warnings() const
{
    return warnings;
}
