// Input: one byte n, n bytes of entry name, then the archive file. The entry
// is read whole, as the package store reads manifests and firmware files.
#include <FwPackageStore.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

// The reader opens by path, so the archive goes to a file of its own.
const QString& ArchivePath()
{
    static const QString path = [] {
        QByteArray folder = QDir::tempPath().toLocal8Bit() + "/orv-fuzz-zip-XXXXXX";
        if (!mkdtemp(folder.data()))
            std::abort();
        return QString::fromLocal8Bit(folder) + "/archive.zip";
    }();
    return path;
}

void Silence(QtMsgType, const QMessageLogContext&, const QString&)
{
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(Silence);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    if (nSize < 1)
        return 0;
    const std::size_t nNameLength = std::min<std::size_t>(pData[0], nSize - 1);
    const QString name = QString::fromUtf8(reinterpret_cast<const char*>(pData + 1), static_cast<int>(nNameLength));
    const char* pArchive = reinterpret_cast<const char*>(pData + 1 + nNameLength);
    const qint64 nArchiveSize = static_cast<qint64>(nSize - 1 - nNameLength);

    QFile archive(ArchivePath());
    if (!archive.open(QIODevice::WriteOnly | QIODevice::Truncate) || archive.write(pArchive, nArchiveSize) != nArchiveSize)
        std::abort();
    archive.close();

    QByteArray out("left over");
    const bool fRead = ORV::FwPackageStore::ReadZipEntry(ArchivePath(), name, out);
    if ((!fRead && !out.isEmpty()) || out.size() > ORV::FwPackageStore::MaxEntrySize)
        std::abort();
    return 0;
}
