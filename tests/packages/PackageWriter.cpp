/*
 * Writes a test package by handing a JSON request to a Python script, and builds the gateway
 * manifest text such packages carry. WritePackage turns the entries and the padded, stated and
 * aliases maps into JSON objects, pipes the request to the script's standard input and judges
 * success only by how the process ends.
 */
#include "PackageWriter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

bool WritePackage(const QString& szPath, const QMap<QString, QString>& entries, const PackageLayout& layout)
{
    QJsonObject contents;
    for (auto entry = entries.cbegin(); entry != entries.cend(); ++entry) {
        contents.insert(entry.key(), entry.value());
    }
    QJsonObject padded;
    for (auto entry = layout.padded.cbegin(); entry != layout.padded.cend(); ++entry) {
        padded.insert(entry.key(), entry.value());
    }
    QJsonObject stated;
    for (auto entry = layout.stated.cbegin(); entry != layout.stated.cend(); ++entry) {
        stated.insert(entry.key(), entry.value());
    }
    QJsonObject aliases;
    for (auto alias = layout.aliases.cbegin(); alias != layout.aliases.cend(); ++alias) {
        aliases.insert(alias.key(), alias.value());
    }
    // QJsonObject keeps its keys sorted, so the script receives entries in name order.
    const QJsonObject request{{"path", szPath},     {"method", layout.method}, {"entries", contents},
                              {"padded", padded},   {"stated", stated},        {"aliases", aliases}};
    QProcess python;
    python.start(ORV_PYTHON, {ORV_PACKAGE_WRITER});
    if (!python.waitForStarted()) {
        return false;
    }
    python.write(QJsonDocument(request).toJson());
    // Closing the channel marks the end of input, so the script can read the request whole.
    python.closeWriteChannel();
    // Success needs an exit within 30 s, a normal exit and exit code 0; a crash or a hang counts
    // as failure.
    return python.waitForFinished(30000) && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
}

QString GatewayManifest(const QString& szFamily, int major, int minor, int rev)
{
    // For example ("Gw", 1, 2, 3) gives "version": {"major": 1, "minor": 2, "rev": 3}.
    return QString(R"({"type": 1, "family": "%1", "version": {"major": %2, "minor": %3, "rev": %4},
                      "files": [{"type": "application", "name": "fw.srec", "info": {"target": "main"}}]})")
        .arg(szFamily)
        .arg(major)
        .arg(minor)
        .arg(rev);
}
