// Input: the one file of a package folder. The store scans the folder as at
// start-up and reads the update files of every gateway package it lists, as
// "Update Selected" does.
#include <FwPackageStore.h>
#include <QSListModel.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

const QString& FolderPath()
{
    static const QString path = [] {
        QByteArray folder = QDir::tempPath().toLocal8Bit() + "/orv-fuzz-store-XXXXXX";
        if (!mkdtemp(folder.data()))
            std::abort();
        return QString::fromLocal8Bit(folder);
    }();
    return path;
}

void Silence(QtMsgType, const QMessageLogContext&, const QString&)
{
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* pArgc, char*** pArgv)
{
    qInstallMessageHandler(Silence);
    static QCoreApplication app(*pArgc, *pArgv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    QFile package(QDir(FolderPath()).filePath("package.fpk"));
    if (!package.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || package.write(reinterpret_cast<const char*>(pData), static_cast<qint64>(nSize)) != static_cast<qint64>(nSize))
        std::abort();
    package.close();

    ORV::FwPackageStore store;
    QSListModel* model = store.GetManifestModel("VESK Gateway");
    store.SetDirectory(QDir(FolderPath()));
    if (model->count() > 1)
        std::abort();
    for (int i = 0; i < model->count(); ++i) {
        const QString uuid = model->get(i).value("uuid").toString();
        if (store.GetPackageFamily(uuid) != "VESK Gateway")
            std::abort();
        // Targets naming one entry share its bytes; all of them together stay within the total.
        QSet<const char*> copies;
        qint64 total = 0;
        for (const QByteArray& content : store.ReadUpdateFiles(uuid)) {
            if (content.size() > ORV::FwPackageStore::MaxEntrySize)
                std::abort();
            if (!copies.contains(content.constData())) {
                copies.insert(content.constData());
                total += content.size();
            }
        }
        if (total > ORV::FwPackageStore::MaxUpdateFilesSize)
            std::abort();
    }
    return 0;
}
