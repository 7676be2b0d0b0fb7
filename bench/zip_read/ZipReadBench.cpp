// Reads a 16 MiB deflate entry and a 16 MiB LZMA entry written by Python's
// zipfile the way the package store reads an update file, and sets our
// throughput against `unzip -p` and zipfile itself.
#include <FwPackageStore.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

const int Rounds = 7;
// The readers take turns, so that a change in the machine's load meets all of them.
const int Passes = 3;
const char* const EntryName = "image.s19";
const double MiB = 1024.0 * 1024.0;

// Best of the rounds, in seconds, of reads the way the package store reads an
// update file; negative when a read failed.
double TimeOurs(const QString& szArchive, int& nSize)
{
    double best = std::numeric_limits<double>::max();
    for (int i = 0; i < Rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        QByteArray data;
        if (!ORV::FwPackageStore::ReadZipEntry(szArchive, EntryName, data))
            return -1;
        best = std::min(best, timer.nsecsElapsed() / 1e9);
        nSize = data.size();
    }
    return best;
}

double TimeUnzip(const QString& szArchive)
{
    double best = std::numeric_limits<double>::max();
    for (int i = 0; i < Rounds; ++i) {
        QProcess unzip;
        unzip.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer timer;
        timer.start();
        unzip.start("unzip", { "-p", szArchive, EntryName });
        if (!unzip.waitForFinished(120000) || unzip.exitStatus() != QProcess::NormalExit || unzip.exitCode() != 0)
            return -1;
        best = std::min(best, timer.nsecsElapsed() / 1e9);
    }
    return best;
}

double TimePython(const QString& szArchive)
{
    QProcess python;
    python.start(ORV_PYTHON, { ORV_BENCH_SCRIPT, "read", szArchive, QString::number(Rounds) });
    if (!python.waitForFinished(600000) || python.exitCode() != 0)
        return -1;
    bool fOk = false;
    const double seconds = python.readAllStandardOutput().trimmed().toDouble(&fOk);
    return fOk ? seconds : -1;
}

// The faster of two times; negative once either read failed.
double Best(double first, double second)
{
    return first < 0 || second < 0 ? -1 : std::min(first, second);
}

QString Rate(double seconds, int nSize)
{
    return seconds > 0 ? QString::number(nSize / MiB / seconds, 'f', 1) : QStringLiteral("n/a");
}

QString Ratio(double ours, double other)
{
    return ours > 0 && other > 0 ? QString::number(other / ours, 'f', 2) + "x" : QStringLiteral("n/a");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QProcess writer;
    writer.start(ORV_PYTHON, { ORV_BENCH_SCRIPT, "write", dir.path() });
    if (!writer.waitForFinished(600000) || writer.exitCode() != 0) {
        std::fprintf(stderr, "python3 could not write the archives\n");
        return 1;
    }

    std::printf("%-8s %12s %15s %13s %11s %12s\n", "method", "ours MiB/s", "unzip -p MiB/s", "python MiB/s",
        "ours/unzip", "ours/python");
    int nResult = 0;
    for (const char* szMethod : { "deflate", "lzma" }) {
        const QString szArchive = QDir(dir.path()).filePath(QString(szMethod) + ".zip");
        int nSize = 0;
        double ours = std::numeric_limits<double>::max();
        double unzip = ours;
        double python = ours;
        for (int nPass = 0; nPass < Passes && ours > 0; ++nPass) {
            ours = Best(ours, TimeOurs(szArchive, nSize));
            unzip = Best(unzip, TimeUnzip(szArchive));
            python = Best(python, TimePython(szArchive));
        }
        if (ours < 0) {
            std::fprintf(stderr, "our reader failed on %s\n", szMethod);
            nResult = 1;
            continue;
        }
        std::printf("%-8s %12s %15s %13s %11s %12s\n", szMethod, qPrintable(Rate(ours, nSize)),
            qPrintable(Rate(unzip, nSize)), qPrintable(Rate(python, nSize)), qPrintable(Ratio(ours, unzip)),
            qPrintable(Ratio(ours, python)));
    }
    std::printf("best of %d reads in %d turns of a %.0f MiB entry; n/a: that reader cannot decode the method\n",
        Rounds, Passes, 16 * 1024 * 1024 / MiB);
    return nResult;
}
