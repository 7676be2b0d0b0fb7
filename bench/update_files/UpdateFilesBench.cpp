// Times what "Update Selected" blocks the window for: the read of a
// package's update files, against the read of its "main" entry alone, for
// packages whose targets name one entry many times, lay names over one
// entry's bytes, sit in a large central directory or name a damaged entry.
// Also prints the bytes the map holds and the resident peak of the read.
#include "ResidentPeak.h"

#include <FwManifest.h>
#include <FwPackageStore.h>
#include <QSListModel.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

const int Rounds = 7;
const char* const Cases[] = {"main-only",       "one-entry",    "one-entry-1000", "laid-over",
                             "large-directory", "broken-entry", "main-and-aux",   "main-and-aux-bzip2"};

void Silence(QtMsgType, const QMessageLogContext&, const QString&)
{
}

// Milliseconds the call took.
template <typename Fn>
double TimeMs(Fn&& fn)
{
    QElapsedTimer timer;
    timer.start();
    fn();
    return timer.nsecsElapsed() / 1e6;
}

bool Run(const QString& szFolder, const char* szCase)
{
    const QString folder = QDir(szFolder).filePath(szCase);
    ORV::FwPackageStore store;
    QSListModel* model = store.GetManifestModel("VESK Gateway");
    store.SetDirectory(QDir(folder));
    if (model->count() == 0) {
        std::printf("  %-18s not listed: its manifest is past the bounds\n", szCase);
        return true;
    }
    const QString uuid = model->get(0).value("uuid").toString();
    const QString package = QDir(folder).filePath("package.fpk");

    // The two reads take turns, so that a change in the machine's load meets both.
    double mainMs = std::numeric_limits<double>::max();
    double updateMs = mainMs;
    for (int i = 0; i < Rounds; ++i) {
        QByteArray main;
        mainMs = std::min(mainMs, TimeMs([&] { ORV::FwPackageStore::ReadZipEntry(package, "main.srec", main); }));
        main.clear();
        updateMs = std::min(updateMs, TimeMs([&] { store.ReadUpdateFiles(uuid); }));
    }
    ResidentPeak peak;
    if (!peak.Start()) {
        std::fprintf(stderr, "the resident peak cannot be reset\n");
        return false;
    }
    const ORV::UpdateFileMap files = store.ReadUpdateFiles(uuid);
    const double peakMiB = peak.AboveStartMiB();

    QSet<const char*> copies;
    qint64 held = 0;
    for (const QByteArray& content : files) {
        if (!copies.contains(content.constData())) {
            copies.insert(content.constData());
            held += content.size();
        }
    }
    std::printf("  %-18s %4d targets read, %6.1f MiB held   block %7.1f ms, \"main\" alone %7.1f ms, beyond it "
                "%7.1f ms   resident peak +%6.1f MiB\n",
                szCase, files.size(), held / 1048576.0, updateMs, mainMs, updateMs - mainMs, peakMiB);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(Silence);
    QTemporaryDir folder;
    if (!folder.isValid()
        || QProcess::execute(ORV_PYTHON, {ORV_BENCH_SCRIPT, folder.path(), QString::number(ORV::FwManifest::MaxFiles),
                                          QString::number(ORV::FwPackageStore::MaxOtherTargetsSize)})
               != 0) {
        std::fprintf(stderr, "writing the packages failed\n");
        return 1;
    }
    std::printf("Update files of one package, best of %d reads\n", Rounds);
    bool fOk = true;
    for (const char* szCase : Cases) {
        fOk = Run(folder.path(), szCase) && fOk;
    }
    return fOk ? 0 : 1;
}
