/*
 * Starts the exit probe as a child process with the update check's fake tool set to hang, and
 * waits for the probe to print the tool's process id once it has closed the window. It then
 * expects the probe to end on its own with code 0 and the tool's /proc entry to be gone. Whatever
 * is still running is killed before the assertions, so a failed run leaves no stray process.
 */
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Well past the 2 s an exit may take, well short of the check's 30 s time-out.
constexpr int ExitLimitMs = 10000;

TEST(Exit, ClosingTheWindowEndsTheProgramAndTheToolOfARunningCheck)
{
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ORV_FAKE_TOOL_MODE", "hung");
    environment.insert("ORV_FAKE_TOOL_PID", QDir(folder.path()).filePath("pid"));
    // Settings are written inside the temporary folder rather than in the user's own
    // configuration.
    environment.insert("XDG_CONFIG_HOME", QDir(folder.path()).filePath("config"));
    environment.insert("QT_QUICK_BACKEND", "software");
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(ORV_EXIT_PROBE, QStringList());

    // Reads until a whole line is available or 60 s pass with no output; on a time-out the empty
    // line fails the assertion below.
    while (!program.canReadLine() && program.waitForReadyRead(60000)) {
    }
    const QByteArray line = program.readLine().trimmed();
    ASSERT_TRUE(line.startsWith("closing ")) << "the check's tool never ran beside a shown window";
    // The id is the text after the prefix, so "closing 4711" gives "4711".
    const QByteArray toolId = line.mid(static_cast<int>(qstrlen("closing ")));
    const QString toolEntry = QString::fromLatin1("/proc/" + toolId);

    const bool fEnded = program.waitForFinished(ExitLimitMs);
    // Checked before any kill below, so it shows whether the program's own exit ended the tool.
    const bool fToolLeft = QFileInfo::exists(toolEntry);
    // The cleanup runs before the assertions because an ASSERT failure leaves the test at once.
    if (!fEnded) {
        program.kill();
        program.waitForFinished(-1);
    }
    if (fToolLeft) {
        ::kill(static_cast<pid_t>(toolId.toLongLong()), SIGKILL);
    }
    ASSERT_TRUE(fEnded) << "still running " << ExitLimitMs << " ms after its window closed";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_FALSE(fToolLeft) << toolEntry.toStdString();
}

} // namespace
