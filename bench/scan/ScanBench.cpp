// Times the first scan of a folder of 1000 packages and a rescan with
// nothing changed, counting the files each scan opens through inotify.
#include <FwPackageStore.h>
#include <QSListModel.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

const int PackageCount = 1000;

// Counts the opens of files inside one folder.
class OpenCounter
{
public:
    explicit OpenCounter(const QString& szFolder)
        : m_fd(inotify_init1(IN_NONBLOCK))
    {
        if (m_fd >= 0) {
            inotify_add_watch(m_fd, szFolder.toLocal8Bit().constData(), IN_OPEN);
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

    // Opens of files (not of the folder itself) since the last call.
    int Take()
    {
        int opens = 0;
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t length = read(m_fd, buffer, sizeof(buffer));
            if (length <= 0) {
                return opens;
            }
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const int made = QProcess::execute(ORV_PYTHON, {ORV_BENCH_SCRIPT, folder.path(), QString::number(PackageCount)});
    if (made != 0) {
        std::fprintf(stderr, "writing the packages failed\n");
        return 1;
    }

    ORV::FwPackageStore store;
    QSListModel* model = store.GetManifestModel("VESK Gateway");
    OpenCounter opens(folder.path());
    if (!opens.IsValid()) {
        std::fprintf(stderr, "inotify is not available\n");
        return 1;
    }

    QElapsedTimer timer;
    timer.start();
    store.SetDirectory(QDir(folder.path()));
    const double firstMs = timer.nsecsElapsed() / 1e6;
    const int firstOpens = opens.Take();

    timer.restart();
    store.ScanDirectory();
    const double rescanMs = timer.nsecsElapsed() / 1e6;
    const int rescanOpens = opens.Take();

    std::printf("packages listed:        %d of %d\n", model->count(), PackageCount);
    std::printf("first scan:             %.1f ms, %d files opened\n", firstMs, firstOpens);
    std::printf("rescan, nothing changed: %.1f ms, %d files opened\n", rescanMs, rescanOpens);
    return model->count() == PackageCount && rescanOpens == 0 ? 0 : 1;
}
