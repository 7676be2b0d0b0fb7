// Times, at three folder sizes, the first scan, a rescan with nothing
// changed and the import of one package, and counts the files each opens
// in the package folder through inotify. The cost per package shows a step
// that grows faster than the folder.
#include <FwPackageStore.h>
#include <QSListModel.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

const int PackageCounts[] = {100, 1000, 10000};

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

    QElapsedTimer timer;
    timer.start();
    store.SetDirectory(QDir(folder.path()));
    const double firstMs = timer.nsecsElapsed() / 1e6;
    const int firstOpens = opens.Take();
    const int firstListed = model->count();

    timer.restart();
    store.ScanDirectory();
    const double rescanMs = timer.nsecsElapsed() / 1e6;
    const int rescanOpens = opens.Take();

    timer.restart();
    store.ImportPackets({imported});
    const double importMs = timer.nsecsElapsed() / 1e6;
    const int importOpens = opens.Take();

    std::printf("%d packages (%d listed, %d after the import)\n", nCount, firstListed, model->count());
    PrintStep("first scan", firstMs, nCount, firstOpens);
    PrintStep("rescan, nothing changed", rescanMs, nCount, rescanOpens);
    PrintStep("import of one package", importMs, nCount + 1, importOpens);
    std::printf("  rescan / first scan: %.3f\n", rescanMs / firstMs);
    return firstListed == nCount && model->count() == nCount + 1 && rescanOpens == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bool fOk = true;
    for (const int nCount : PackageCounts) {
        fOk = Run(nCount) && fOk;
    }
    return fOk ? 0 : 1;
}
