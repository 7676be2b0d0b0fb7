#include "MessageCollector.h"

#include <AppStore.h>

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

#include <gtest/gtest.h>

using namespace ORV;
using ORV::TestSupport::ProcessUntil;
using ORV::TestSupport::MessageCollector;

namespace {

class AppStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        qputenv("ORV_FAKE_TOOL_LOG", m_folder.filePath("calls").toLocal8Bit());
    }

    void UseTool(const char* mode) { qputenv("ORV_FAKE_TOOL_MODE", mode); }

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
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("maintenancetool");
}

#if ORV_WITH_STAND_IN_TOOL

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

void PrintTo(const CheckCase& c, std::ostream* os)
{
    *os << c.mode;
}

TEST_P(UpdateCheck, AnyOutputOfANormalRunMeansAnUpdate)
{
    UseTool(GetParam().mode);
    const MessageCollector info(QtInfoMsg);
    AppStore store;
    QSignalSpy changed(&store, &AppStore::isAppUpdateAvailableChanged);
    store.dispatch("CheckForAppUpdate");
    const QString verdict = QString("Application update available =  %1").arg(GetParam().fAvailable ? "true" : "false");
    ASSERT_TRUE(ProcessUntil([&] { return info.Taken().contains(verdict); })) << info.Taken().join('|').toStdString();
    EXPECT_EQ(store.isAppUpdateAvailble(), GetParam().fAvailable);
    EXPECT_EQ(changed.count(), GetParam().fAvailable ? 1 : 0);
    EXPECT_EQ(ToolCalls(), QStringList{"--checkupdates"});
    QStringList expected;
    if (*GetParam().output) {
        expected.append(QString::fromUtf8(GetParam().output));
    }
    expected.append(verdict);
    EXPECT_EQ(info.Taken(), expected);
}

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
    tool.start(ToolPath(), {"--checkupdates"});
    ASSERT_TRUE(tool.waitForFinished(30000));
    EXPECT_EQ(tool.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(tool.readAllStandardOutput(), "update 1.2\n");
}

TEST_F(AppStoreTest, AHungToolIsJudgedByItsOutputAndEnded)
{
    UseTool("hung");
    const QString pidFile = m_folder.filePath("pid");
    qputenv("ORV_FAKE_TOOL_PID", pidFile.toLocal8Bit());
    const MessageCollector warnings(QtWarningMsg);
    EXPECT_TRUE(AppStore::RunUpdateCheck(ToolPath()));
    EXPECT_EQ(warnings.Taken(), QStringList());
    QFile pid(pidFile);
    ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
    const QByteArray procEntry = "/proc/" + pid.readAll().trimmed();
    EXPECT_FALSE(QFileInfo::exists(QString::fromLatin1(procEntry))) << procEntry.toStdString();
}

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
    EXPECT_TRUE(store.StartAppUpdate());
    EXPECT_TRUE(ProcessUntil([&] { return ToolCalls() == QStringList{"--updater"}; }));
}

#else

TEST_F(AppStoreTest, AMissingToolMeansNoUpdateAndAWarning)
{
    const MessageCollector warnings(QtWarningMsg);
    AppStore store;
    EXPECT_FALSE(store.StartAppUpdate());
    EXPECT_FALSE(AppStore::RunUpdateCheck(ToolPath()));
    const QString warning = QString("\"%1\" does not exist.").arg(ToolPath());
    EXPECT_EQ(warnings.Taken(), QStringList({warning, warning}));
}

#endif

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
