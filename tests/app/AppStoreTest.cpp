/*
 * Tests the application store's update check and updater start against a fake maintenance tool
 * that sits next to the test binary and picks its behaviour from ORV_FAKE_TOOL_* environment
 * variables set before each launch. The fixture points the tool's call log into a fresh temporary
 * folder, so ToolCalls reads back the arguments of this test's launches only. Most cases dispatch
 * "CheckForAppUpdate" to a store and pump the event loop until the verdict message appears, then
 * compare the verdict, the changed signal and the quoted output. Cases that need the running tool
 * read its process id from a pid file and check that its /proc entry is gone afterwards. Builds
 * without the fake tool check instead that a missing tool gives no update and a warning.
 */
#include "MessageCollector.h"

#include <AppStore.h>

#include "ChildProcess.h"
#include "ProcessUntil.h"
#include "QtPrinters.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <fstream>
#include <string>

using namespace ORV;
using ORV::TestSupport::ProcessUntil;
using ORV::TestSupport::MessageCollector;

namespace {

class AppStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An invalid temporary folder stops the test before any log path is handed to the tool.
        ASSERT_TRUE(m_folder.isValid());
        // Each test logs to its own file, so calls made by earlier tests never show in ToolCalls.
        qputenv("ORV_FAKE_TOOL_LOG", m_folder.filePath("calls").toLocal8Bit());
    }

    // The tool reads the mode from its environment when it starts, so this must run before the
    // store or the check launches it.
    void UseTool(const char* mode) { qputenv("ORV_FAKE_TOOL_MODE", mode); }

    // Where the stand-in writes its process id, for the modes that run on.
    QString UsePidFile() const
    {
        const QString pidFile = m_folder.filePath("pid");
        qputenv("ORV_FAKE_TOOL_PID", pidFile.toLocal8Bit());
        return pidFile;
    }

    // Gives one entry per non-empty log line; when the tool never ran there is no log, and the
    // result is an empty list rather than a failure.
    QStringList ToolCalls() const
    {
        QFile log(m_folder.filePath("calls"));
        if (!log.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromLocal8Bit(log.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir m_folder;
};

QString ToolPath()
{
    // The tool is looked up in the running test binary's own directory, not on the search path.
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("maintenancetool");
}

#if ORV_WITH_STAND_IN_TOOL

// The process entry of the tool whose id the file holds; empty while it holds none.
QString ToolProcessEntry(const QString& szPidFile)
{
    QFile pid(szPidFile);
    if (!pid.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray id = pid.readAll().trimmed();
    // Gives "/proc/<id>"; the tests use whether that entry exists to tell whether the tool's
    // process still lives.
    return id.isEmpty() ? QString() : QString::fromLatin1("/proc/" + id);
}

// One mode of the fake tool and the verdict and quoted output a check of it must produce.
struct CheckCase
{
    const char* mode;
    bool fAvailable;
    // The tool's output as the info message quotes it; empty when none is written.
    const char* output;
};

class UpdateCheck : public AppStoreTest, public ::testing::WithParamInterface<CheckCase>
{
};

// Names a case by its mode in gtest's messages.
void PrintTo(const CheckCase& c, std::ostream* os)
{
    *os << c.mode;
}

// Any output on standard output means an update: a blank line, output of a failing exit and output
// that starts with NUL all count. No output, or a crash, means no update.
TEST_P(UpdateCheck, AnyOutputOfANormalRunMeansAnUpdate)
{
    UseTool(GetParam().mode);
    const MessageCollector info(QtInfoMsg);
    AppStore store;
    QSignalSpy changed(&store, &AppStore::isAppUpdateAvailableChanged);
    store.dispatch("CheckForAppUpdate");
    // Two blanks after "=": the text must match the logged verdict exactly.
    const QString verdict = QString("Application update available =  %1").arg(GetParam().fAvailable ? "true" : "false");
    // On a time-out every collected message is printed, joined by "|".
    ASSERT_TRUE(ProcessUntil([&] { return info.Taken().contains(verdict); })) << info.Taken().join('|').toStdString();
    EXPECT_EQ(store.isAppUpdateAvailble(), GetParam().fAvailable);
    // The flag starts false, so the changed signal fires only for a true verdict.
    EXPECT_EQ(changed.count(), GetParam().fAvailable ? 1 : 0);
    // Exactly one launch, with exactly the argument "--checkupdates".
    EXPECT_EQ(ToolCalls(), QStringList{"--checkupdates"});
    QStringList expected;
    // An empty output string means the info list holds the verdict alone; otherwise the quoted
    // output comes first.
    if (*GetParam().output) {
        expected.append(QString::fromUtf8(GetParam().output));
    }
    expected.append(verdict);
    EXPECT_EQ(info.Taken(), expected);
}

// The name generator names each instance after its mode.
INSTANTIATE_TEST_SUITE_P(Cases, UpdateCheck,
                         ::testing::Values(CheckCase{"blank", true, R"("\n")"},
                                           CheckCase{"failing", true, R"("update 1.2\n")"},
                                           CheckCase{"nul", true, R"("\u0000update 1.2\n")"},
                                           CheckCase{"silent", false, ""},
                                           CheckCase{"crash", false, ""}),
                         [](const ::testing::TestParamInfo<CheckCase>& info) { return info.param.mode; });

// The crash case above means something only if the stand-in prints and then
// really crashes.
TEST_F(AppStoreTest, TheCrashingStandInPrintsBeforeItCrashes)
{
    UseTool("crash");
    QProcess tool;
    // Launched directly rather than through the store, so the raw exit status can be seen.
    tool.start(ToolPath(), {"--checkupdates"});
    ASSERT_TRUE(tool.waitForFinished(30000));
    EXPECT_EQ(tool.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(tool.readAllStandardOutput(), "update 1.2\n");
}

TEST_F(AppStoreTest, AHungToolIsJudgedByItsOutputAndEnded)
{
    UseTool("hung");
    const QString pidFile = UsePidFile();
    const MessageCollector warnings(QtWarningMsg);
    const std::atomic<bool> fStop{false};
    // RunUpdateCheck blocks on this thread. A "hung" tool prints and never exits, yet the verdict
    // is true, no warning is logged, and its process is gone by the time the call returns.
    EXPECT_TRUE(AppStore::RunUpdateCheck(ToolPath(), fStop));
    EXPECT_EQ(warnings.Taken(), QStringList());
    const QString procEntry = ToolProcessEntry(pidFile);
    // An empty entry would mean the tool never wrote its id, and then the check below would prove
    // nothing.
    ASSERT_FALSE(procEntry.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(procEntry)) << procEntry.toStdString();
}

TEST_F(AppStoreTest, AStoreThatGoesEndsItsRunningCheckAndTheTool)
{
    UseTool("hung");
    const QString pidFile = UsePidFile();
    const MessageCollector info(QtInfoMsg);
    {
        AppStore store;
        store.dispatch("CheckForAppUpdate");
        // The store goes only once the tool has written its id, so the check is known to be
        // running at that point.
        ASSERT_TRUE(ProcessUntil([&] { return !ToolProcessEntry(pidFile).isEmpty(); }));
    }
    // Far below the tool's time-out: a check that still waited for the tool holds the pool here.
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    const QString procEntry = ToolProcessEntry(pidFile);
    EXPECT_FALSE(QFileInfo::exists(procEntry)) << procEntry.toStdString();
    // Lets any result still posted by the ended check be delivered; none of them may log for the
    // store that is gone.
    QCoreApplication::processEvents();
    EXPECT_EQ(info.Taken(), QStringList());
}

// The headroom of a check under a memory limit: far above what the check
// keeps, far below a copy of what a flooding tool writes.
constexpr rlim_t CheckHeadroomBytes = 256 * 1024 * 1024;

// Lets the calling process grow by the headroom only. The sanitizers reserve
// more address space than any such limit leaves, so there it is not set.
bool LimitAddressSpace()
{
#if ORV_SANITIZED
    return true;
#else
    // Takes VmSize, in kB, and sets both the soft and the hard address-space limit to that size
    // plus the headroom. For example, 400000 kB gives 409600000 + 268435456 bytes.
    std::ifstream status("/proc/self/status");
    std::string key;
    rlim_t sizeKb = 0;
    // Reads whitespace-separated tokens until "VmSize:" and then reads the number after it.
    while (status >> key) {
        if (key == "VmSize:" && status >> sizeKb) {
            const rlimit limit{sizeKb * 1024 + CheckHeadroomBytes, sizeKb * 1024 + CheckHeadroomBytes};
            // A lowered hard limit cannot be raised again in this process, which is why the limit
            // is only ever set inside RunInChild.
            return ::setrlimit(RLIMIT_AS, &limit) == 0;
        }
    }
    // Without a VmSize line no limit is set, and the caller reports code 3.
    return false;
#endif
}

// One flooding or bounded tool, with the verdict and the bounded quote a check of it must give.
struct OutputCase
{
    const char* name;
    const char* mode;
    // What a "letters" tool writes: so many times the letter u.
    int count;
    bool fAvailable;
    // The info message quotes this piece so many times; none is written for 0.
    const char* quotedPiece;
    int quotedTimes;
    // Still writing when the check ends, so it must be ended with it.
    bool fEndless;
};

void PrintTo(const OutputCase& c, std::ostream* os)
{
    *os << c.name;
}

class UpdateCheckOutput : public AppStoreTest, public ::testing::WithParamInterface<OutputCase>
{
};

// Runs the check in a child process under the memory limit, so a check that kept a full copy of a
// flood dies there instead of passing. The child's exit code tells which expectation failed.
TEST_P(UpdateCheckOutput, TheVerdictStandsAndOnlyTheBoundIsKeptAndQuoted)
{
    const OutputCase& c = GetParam();
    UseTool(c.mode);
    qputenv("ORV_FAKE_TOOL_COUNT", QByteArray::number(c.count));
    const QString pidFile = UsePidFile();
    QStringList expected;
    // The expected message is the piece repeated quotedTimes times inside double quotes. For
    // example, "letters" with a count of Bound + 1 still expects "u" only Bound times.
    if (c.quotedTimes > 0) {
        expected.append('"' + QString::fromLatin1(c.quotedPiece).repeated(c.quotedTimes) + '"');
    }
    const int code = RunInChild([&] {
        if (!LimitAddressSpace()) {
            return 3;
        }
        const MessageCollector info(QtInfoMsg);
        const std::atomic<bool> fStop{false};
        if (AppStore::RunUpdateCheck(ToolPath(), fStop) != c.fAvailable) {
            return 1;
        }
        return info.Taken() == expected ? 0 : 2;
    });
    EXPECT_EQ(code, 0) << "1: another verdict, 2: another message, 3: no memory limit, -1: the check died";
    // Only endless tools are still writing when the check returns, so only they are checked to
    // have been ended with it.
    if (c.fEndless) {
        const QString procEntry = ToolProcessEntry(pidFile);
        ASSERT_FALSE(procEntry.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(procEntry)) << procEntry.toStdString();
    }
}

constexpr int Bound = AppStore::MaxToolOutputBytes;

INSTANTIATE_TEST_SUITE_P(
    Tools, UpdateCheckOutput,
    ::testing::Values(OutputCase{"Endless", "endless", 0, true, "\\u0000", Bound, true},
                      OutputCase{"EndlessOnItsErrors", "endless-errors", 0, false, "", 0, true},
                      OutputCase{"FiftyMegabytesOfNul", "zeros", 0, true, "\\u0000", Bound, false},
                      OutputCase{"AtTheBound", "letters", Bound, true, "u", Bound, false},
                      OutputCase{"PastTheBound", "letters", Bound + 1, true, "u", Bound, false},
                      OutputCase{"Silent", "silent", 0, false, "", 0, false},
                      OutputCase{"CrashingAfterOutput", "crash", 0, false, "", 0, false}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return info.param.name; });

// The second request arrives while the "slow" tool is still running from the first, so it is
// dropped and the log holds one launch.
TEST_F(AppStoreTest, ACheckRequestedWhileOneRunsIsDropped)
{
    UseTool("slow");
    const MessageCollector info(QtInfoMsg);
    AppStore store;
    store.dispatch("CheckForAppUpdate");
    store.dispatch("CheckForAppUpdate");
    ASSERT_TRUE(ProcessUntil([&] { return store.isAppUpdateAvailble(); }));
    ASSERT_TRUE(ProcessUntil([&] { return info.Taken().contains("\"update 1.2\\n\""); }))
        << info.Taken().join('|').toStdString();
    EXPECT_EQ(ToolCalls(), QStringList{"--checkupdates"});
}

TEST_F(AppStoreTest, StartAppUpdateStartsTheUpdaterDetached)
{
    UseTool("silent");
    AppStore store;
    // Returns true once the updater is launched; the detached tool logs "--updater" on its own
    // time, so the log is polled.
    EXPECT_TRUE(store.StartAppUpdate());
    EXPECT_TRUE(ProcessUntil([&] { return ToolCalls() == QStringList{"--updater"}; }));
}

#else

// Without the tool, both StartAppUpdate and RunUpdateCheck fail, and each logs the same warning,
// in that order.
TEST_F(AppStoreTest, AMissingToolMeansNoUpdateAndAWarning)
{
    const MessageCollector warnings(QtWarningMsg);
    AppStore store;
    EXPECT_FALSE(store.StartAppUpdate());
    const std::atomic<bool> fStop{false};
    EXPECT_FALSE(AppStore::RunUpdateCheck(ToolPath(), fStop));
    const QString warning = QString("\"%1\" does not exist.").arg(ToolPath());
    EXPECT_EQ(warnings.Taken(), QStringList({warning, warning}));
}

#endif

// Construction makes the device store and the firmware-package store children of the store, with
// devices first, and leaves the update flag false.
TEST_F(AppStoreTest, TheStoreTreeIsLinkedAtConstruction)
{
    AppStore store;
    ASSERT_NE(store.devices(), nullptr);
    ASSERT_NE(store.fwPackages(), nullptr);
    EXPECT_EQ(store.devices()->parent(), &store);
    EXPECT_EQ(store.fwPackages()->parent(), &store);
    EXPECT_EQ(store.children().indexOf(store.devices()), 0);
    EXPECT_EQ(store.devices()->szVeskGatewayFamily(), "VESK Gateway");
    EXPECT_NE(store.devices()->veskGateways(), nullptr);
    EXPECT_FALSE(store.isAppUpdateAvailble());
}

} // namespace
