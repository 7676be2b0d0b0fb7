// Times, at three folder sizes, the first scan, a rescan with nothing
// changed and the import of one package, and counts the files each opens
// in the package folder through inotify. The cost per package shows a step
// that grows faster than the folder. Then scans folders of a hundred hostile
// packages of one kind each, a few kilobytes that expand when read. Every
// folder is scanned by a process of its own, so that the resident peak
// printed is that scan's alone.
#include "ResidentPeak.h"

#include <FwManifest.h>
#include <FwPackageStore.h>
#include <QSListModel.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>
#include <string>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

const int PackageCounts[] = {100, 1000, 10000};
const int HostileCount = 100;
const int MiB = 1024 * 1024;

// A kind of make_hostile_packages.py and the manifest size it fills.
const struct
{
    const char* szKind;
    int nManifestBytes;
} HostileKinds[] = {
    {"objects", MiB},
    {"zeros", MiB},
    {"objects", ORV::FwPackageStore::MaxManifestSize},
    {"zeros", ORV::FwPackageStore::MaxManifestSize},
    {"files-at-bound", ORV::FwPackageStore::MaxManifestSize},
    {"info-keys", ORV::FwPackageStore::MaxManifestSize},
    {"values-at-bound", ORV::FwPackageStore::MaxManifestSize},
    {"long-texts", ORV::FwPackageStore::MaxManifestSize},
    {"deep-nesting", ORV::FwPackageStore::MaxManifestSize},
    {"ignored-key", ORV::FwPackageStore::MaxManifestSize},
};

const char* const RunOption = "--run";
const char* const ScanOnceOption = "--scan-once";

// Adopts the folder, which scans it as the start does: its time and the
// resident peak it reached; false when the peak cannot be measured.
bool TimeFirstScan(ORV::FwPackageStore& store, const QString& szFolder, double& ms, double& peakMiB)
{
    ResidentPeak peak;
    if (!peak.Start()) {
        std::fprintf(stderr, "the resident peak cannot be reset\n");
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    store.SetDirectory(QDir(szFolder));
    ms = timer.nsecsElapsed() / 1e6;
    peakMiB = peak.AboveStartMiB();
    return true;
}

// Counts the opens of files inside one folder.
class OpenCounter
{
public:
    explicit OpenCounter(const QString& szFolder)
        : m_fd(inotify_init1(IN_NONBLOCK))
    {
        if (m_fd >= 0 && inotify_add_watch(m_fd, szFolder.toLocal8Bit().constData(), IN_OPEN) < 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~OpenCounter()
    {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;

    bool IsValid() const { return m_fd >= 0; }

    // Opens of files (not of the folder itself) since the last call; -1 when
    // the kernel's event queue overflowed and the count is unknown.
    int Take()
    {
        int opens = 0;
        bool fOverflow = false;
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t length = read(m_fd, buffer, sizeof(buffer));
            if (length <= 0) {
                return fOverflow ? -1 : opens;
            }
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                fOverflow = fOverflow || (event->mask & IN_Q_OVERFLOW);
                if ((event->mask & IN_OPEN) && !(event->mask & IN_ISDIR) && event->len > 0) {
                    ++opens;
                }
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_fd;
};

bool MakePackages(const QString& szFolder, int nCount, const QString& szPrefix)
{
    return QProcess::execute(ORV_PYTHON, {ORV_BENCH_SCRIPT, szFolder, QString::number(nCount), szPrefix}) == 0;
}

void PrintStep(const char* szStep, double ms, int nPackages, int nOpens)
{
    std::printf("  %-24s %10.1f ms %9.1f us/package %8d files opened\n", szStep, ms, ms * 1000.0 / nPackages, nOpens);
}

// False when the store lists the wrong number of packages or the rescan
// opened a file.
bool Run(int nCount)
{
    QTemporaryDir folder;
    QTemporaryDir sources;
    if (!folder.isValid() || !sources.isValid() || !MakePackages(folder.path(), nCount, "package")
        || !MakePackages(sources.path(), 1, "imported")) {
        std::fprintf(stderr, "writing the packages failed\n");
        return false;
    }
    const QString imported = QUrl::fromLocalFile(QDir(sources.path()).filePath("imported-00000.fpk")).toString();

    ORV::FwPackageStore store;
    QSListModel* model = store.GetManifestModel("VESK Gateway");
    OpenCounter opens(folder.path());
    if (!opens.IsValid()) {
        std::fprintf(stderr, "inotify is not available\n");
        return false;
    }

    double firstMs = 0;
    double firstPeakMiB = 0;
    if (!TimeFirstScan(store, folder.path(), firstMs, firstPeakMiB)) {
        return false;
    }
    const int firstOpens = opens.Take();
    const int firstListed = model->count();

    QElapsedTimer timer;
    timer.start();
    store.ScanDirectory();
    const double rescanMs = timer.nsecsElapsed() / 1e6;
    const int rescanOpens = opens.Take();

    timer.restart();
    store.ImportPackets({imported});
    const double importMs = timer.nsecsElapsed() / 1e6;
    const int importOpens = opens.Take();

    std::printf("%d packages (%d listed, %d after the import)\n", nCount, firstListed, model->count());
    PrintStep("first scan", firstMs, nCount, firstOpens);
    std::printf("  resident peak of the first scan: +%.1f MiB\n", firstPeakMiB);
    PrintStep("rescan, nothing changed", rescanMs, nCount, rescanOpens);
    PrintStep("import of one package", importMs, nCount + 1, importOpens);
    std::printf("  rescan / first scan: %.3f\n", rescanMs / firstMs);
    return firstListed == nCount && model->count() == nCount + 1 && rescanOpens == 0;
}

void Silence(QtMsgType, const QMessageLogContext&, const QString&)
{
}

// Scans the folder as the start does and prints what it listed, its time and
// its resident peak. The packages' warnings are not printed.
bool ScanOnce(const QString& szFolder)
{
    qInstallMessageHandler(Silence);
    ORV::FwPackageStore store;
    QSListModel* model = store.GetManifestModel("VESK Gateway");
    double ms = 0;
    double peakMiB = 0;
    if (!TimeFirstScan(store, szFolder, ms, peakMiB)) {
        return false;
    }
    std::printf("%3d listed %9.1f ms   resident peak +%6.1f MiB\n", model->count(), ms, peakMiB);
    return true;
}

// Runs this program again with the arguments, its output going to ours.
bool RunChild(const QStringList& arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    std::fflush(stdout);
    return child.waitForFinished(-1) && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

bool RunHostile(const char* szKind, int nManifestBytes)
{
    QTemporaryDir folder;
    if (!folder.isValid()
        || QProcess::execute(ORV_PYTHON, {ORV_HOSTILE_SCRIPT, folder.path(), szKind, QString::number(HostileCount),
                                          QString::number(nManifestBytes), QString::number(ORV::FwManifest::MaxFiles),
                                          QString::number(ORV::FwManifest::MaxValues)}) != 0) {
        std::fprintf(stderr, "writing the packages failed\n");
        return false;
    }
    std::printf("  %-16s %5d KiB manifests: ", szKind, nManifestBytes / 1024);
    std::fflush(stdout);
    return RunChild({ScanOnceOption, folder.path()});
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::string(argv[1]) == RunOption) {
        return Run(std::stoi(argv[2])) ? 0 : 1;
    }
    if (argc == 3 && std::string(argv[1]) == ScanOnceOption) {
        return ScanOnce(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    }
    bool fOk = true;
    for (const int nCount : PackageCounts) {
        fOk = RunChild({RunOption, QString::number(nCount)}) && fOk;
    }
    std::printf("%d hostile packages of one kind\n", HostileCount);
    for (const auto& kind : HostileKinds) {
        fOk = RunHostile(kind.szKind, kind.nManifestBytes) && fOk;
    }
    return fOk ? 0 : 1;
}
