/*
 * Tests logging and its files. Most tests build a LogReader first and then check only the text
 * logged after it in this process's own log file. They cover the file's name and folder, that
 * exceptions log when they are constructed, the level prefixes, which levels are written at once
 * and which are held in LogFileBuffer, that lines from many threads stay whole, and how control
 * characters are escaped. Behaviour that needs another data folder or a file-size limit runs
 * either under DataFolderMove or in a separate probe program started with QProcess, whose output
 * or log file the test then inspects.
 */
#include <DeviceException.h>
#include <EmulatedFtdiDriver.h>
#include <Folders.h>
#include <GatewayEmulator.h>
#include <Helpers.h>
#include <Log.h>
#include <LogFileBuffer.h>
#include <ProtocolException.h>
#include <UsbGatewayController.h>

#include "LogReader.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

using namespace ORV;

namespace {

TEST(Log, FileIsNamedAfterItsOpeningTimeInTheLogFolder)
{
    // The name carries the opening time in milliseconds, so the stamp must fall between the two
    // NowMs readings taken around GetLogFilePath.
    const int64_t before = NowMs();
    const QString path = GetLogFilePath();
    const int64_t after = NowMs();

    const QFileInfo info(path);
    EXPECT_EQ(QDir(info.absolutePath()), QDir(GetAppDataDir() + "/Log"));
    EXPECT_TRUE(info.dir().exists());
    const QRegularExpressionMatch match = QRegularExpression("^ts(\\d+)\\.log$").match(info.fileName());
    ASSERT_TRUE(match.hasMatch()) << path.toStdString();
    const qint64 stamp = match.captured(1).toLongLong();
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);

    // The run's own log, opened before this test, must follow the same folder and the same
    // ts<number>.log form.
    const TestSupport::LogReader log;
    ASSERT_FALSE(log.Path().empty()) << "the run's log file is not open";
    const QFileInfo own(QString::fromStdString(log.Path()));
    EXPECT_EQ(QDir(own.absolutePath()), QDir(GetAppDataDir() + "/Log"));
    EXPECT_TRUE(QRegularExpression("^ts\\d+\\.log$").match(own.fileName()).hasMatch());
}

TEST(Log, DataFolderIsLocalDataFolderWithOrvAndItsSubFolders)
{
    // The data folder is ORV under XDG_DATA_HOME, and the Firmware folder beneath it exists once
    // GetFirmwareDir has been called.
    const QString expected = QDir::cleanPath(qEnvironmentVariable("XDG_DATA_HOME") + "/ORV");
    EXPECT_EQ(QDir::cleanPath(GetAppDataDir()), expected);
    EXPECT_EQ(QDir::cleanPath(GetFirmwareDir()), expected + "/Firmware");
    EXPECT_TRUE(QDir(GetFirmwareDir()).exists());
}

TEST(Log, ExceptionLogsOnceWhenMadeAndNotWhenCopied)
{
    const TestSupport::LogReader log;
    // A fresh UUID makes the message unique, so lines from other tests cannot match it.
    const std::string message = "constructed once " + NewUuid();
    try {
        throw DeviceException(message);
    } catch (const Exception& error) {
        // Copying the caught exception twice must add no line: there are exactly two new lines,
        // one from the thrown exception and one from the ProtocolException that is only
        // constructed.
        const Exception copy(error);
        const Exception another = copy;
        EXPECT_STREQ(another.what(), message.c_str());
    }
    ProtocolException unthrown("never thrown " + message);
    EXPECT_EQ(log.Count("[ERR] " + message), 1u);
    EXPECT_EQ(log.Count("[ERR] never thrown " + message), 1u);
    EXPECT_EQ(log.NewLines().size(), 2u);
}

TEST(Log, LevelsHaveTheirPrefixAndWarningsReachTheFileAtOnce)
{
    const TestSupport::LogReader log;
    // The warning is already in the file before any other call, so warnings are not held; the
    // debug and error lines then follow in call order.
    LogWarning("warned");
    EXPECT_EQ(log.NewText(), "[WRN] warned\n");
    LogDebug("debugged");
    LogError("failed");
    EXPECT_EQ(log.NewText(), "[WRN] warned\n[DBG] debugged\n[ERR] failed\n");
}

TEST(Log, InfoLinesWaitUntilTheyFillTheBufferOrAFlush)
{
    // A warning comes first, so any info lines held from earlier tests are written out before the
    // reader starts.
    LogWarning("nothing held before");
    const TestSupport::LogReader log;
    constexpr size_t LineBytes = 64;
    static_assert(LogFileBuffer::HeldBytes % LineBytes == 0);
    // Each line is exactly 64 bytes: 7 bytes of prefix, space and newline, plus 57 letters.
    // HeldBytes/64 such lines fill the buffer without reaching the file; one more writes all
    // HeldBytes/64 + 1 lines.
    const std::string message(LineBytes - std::strlen("[INF] \n"), 'i');
    for (size_t i = 0; i < LogFileBuffer::HeldBytes / LineBytes; ++i) {
        LogInfo(message);
    }
    EXPECT_EQ(log.NewText(), "");
    LogInfo(message);
    const std::vector<std::string> lines = log.NewLines();
    EXPECT_EQ(lines.size(), LogFileBuffer::HeldBytes / LineBytes + 1);
    EXPECT_EQ(log.Count("[INF] " + message), lines.size());
    // The debug line reaches the file at once, after all the info lines.
    LogDebug("flushed");
    EXPECT_EQ(log.NewLines().back(), "[DBG] flushed");
}

TEST(Log, LinesFromManyThreadsNeverTearOrInterleave)
{
    const TestSupport::LogReader log;
    // 8 threads of 400 lines give 3200 lines; each must match the whole form, padding included, so
    // no line was torn or mixed with another.
    constexpr int Threads = 8;
    constexpr int LinesPerThread = 400;
    const std::string padding(120, 'x');
    std::vector<std::thread> writers;
    for (int t = 0; t < Threads; ++t) {
        writers.emplace_back([t, &padding] {
            for (int i = 0; i < LinesPerThread; ++i) {
                LogDebug(BuildMessage("thread ", t, " line ", i, " ", padding));
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    const std::vector<std::string> lines = log.NewLines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(Threads * LinesPerThread));
    const QRegularExpression form(QString("^\\[DBG\\] thread (\\d) line (\\d+) %1$").arg(QString::fromStdString(padding)));
    // next holds each thread's expected line number, so the lines of one thread must appear in the
    // order that thread wrote them; the thread index fits the pattern's single digit because there
    // are only 8 threads.
    std::vector<int> next(Threads, 0);
    for (const auto& line : lines) {
        const QRegularExpressionMatch match = form.match(QString::fromStdString(line));
        ASSERT_TRUE(match.hasMatch()) << line;
        const int thread = match.captured(1).toInt();
        EXPECT_EQ(match.captured(2).toInt(), next[thread]++);
    }
}

// Lists a gateway found in its bootloader, which is known by its bridge's
// serial number, through a discovery run over the emulated driver.
void DiscoverBootloaderGateway(const std::string& bridgeSerial)
{
    // Installs its own driver globally for the scans and leaves no driver installed at the end.
    const auto driver = std::make_shared<EmulatedFtdiDriver>();
    SetFtdiDriver(driver);
    const auto gateway = std::make_shared<GatewayEmulator>(bridgeSerial, "VESK Gateway", GatewayMode::Bootloader,
                                                           GatewayFirmware{}, GatewayRegisters{}, "Gateway");
    driver->Attach(gateway);
    UsbGatewayController controller;
    std::vector<std::string> added;
    std::vector<std::string> removed;
    std::vector<std::string> refreshed;
    // The first scan must report exactly this bridge serial as added; the serial is the text whose
    // log line is under test.
    controller.Scan(added, removed, refreshed);
    EXPECT_EQ(added, std::vector<std::string>{bridgeSerial});
    // The registry outlives the test: leave it empty.
    driver->Detach(gateway);
    controller.Scan(added, removed, refreshed);
    SetFtdiDriver(nullptr);
}

struct OneLineCase
{
    const char* name;
    // The logging call under test; in some cases the call also logs other lines.
    std::function<void()> write;
    // The line as the test expects it to read back, prefix included.
    std::string line;
    // Whether the write makes that line alone.
    bool fAlone;
};

void PrintTo(const OneLineCase& c, std::ostream* os)
{
    *os << c.name;
}

class LogOfOutsideText : public ::testing::TestWithParam<OneLineCase>
{
};

TEST_P(LogOfOutsideText, EachCallMakesOneLineOfItsLevelThatReadsBackAsTheMessage)
{
    const TestSupport::LogReader log;
    GetParam().write();
    const std::string text = log.NewText();
    const std::vector<std::string> lines = log.NewLines();
    // Every line must start with a level prefix and hold no raw byte below 0x20 and no 0x7F, so a
    // control byte in a message can neither end a line nor start a new prefix; exactly one line,
    // once passed through Unescaped, must equal the expected text.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const QRegularExpression prefixed("^\\[(DBG|INF|WRN|ERR)\\] ");
    size_t matches = 0;
    for (const std::string& line : lines) {
        EXPECT_TRUE(prefixed.match(QString::fromStdString(line)).hasMatch()) << line;
        EXPECT_TRUE(std::none_of(line.begin(), line.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
            << line;
        matches += TestSupport::Unescaped(line) == GetParam().line ? 1 : 0;
    }
    EXPECT_EQ(matches, 1u) << text;
    // Only cases whose call logs nothing else are held to a single line; discovery also logs other
    // lines.
    if (GetParam().fAlone) {
        EXPECT_EQ(lines.size(), 1u) << text;
    }
}

// Built from a char array and its size minus the final NUL, so the NUL after nul stays in the
// string.
const char ControlBytesText[] = "nul\0 bell\a esc\x1b[31m del\x7f unit\x1f tab\t end";
const std::string ControlBytes(ControlBytesText, sizeof(ControlBytesText) - 1);

// Each case puts a line feed, a carriage return, another control byte or a backslash into text
// that reaches the log, including a bridge serial seen by discovery; the text after a line break
// carries a level prefix that must stay inside the same line.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogOfOutsideText,
    ::testing::Values(
        OneLineCase{"LineFeed", [] { LogDebug("7\n[ERR] forged"); }, "[DBG] 7\n[ERR] forged", true},
        OneLineCase{"CarriageReturn", [] { LogWarning("8\r[WRN] forged"); }, "[WRN] 8\r[WRN] forged", true},
        OneLineCase{"OtherControlBytes", [] { LogError(ControlBytes); }, "[ERR] " + ControlBytes, true},
        OneLineCase{"Backslash", [] { LogDebug("C:\\x41\\n\\"); }, "[DBG] C:\\x41\\n\\", true},
        OneLineCase{"Utf8StaysAsItIs", [] { LogDebug("gr\xc3\xbc\xc3\x9f\n"); }, "[DBG] gr\xc3\xbc\xc3\x9f\n", true},
        OneLineCase{"AnExceptionNamingASerial", [] { DeviceException("Failed: 7\n[ERR] forged"); },
                    "[ERR] Failed: 7\n[ERR] forged", true},
        OneLineCase{"TheAddedLineOfADiscoveredBridge", [] { DiscoverBootloaderGateway("7\n[ERR] forged"); },
                    "[DBG] ORV USB Gateway has been added: 7\n[ERR] forged", false}),
    [](const ::testing::TestParamInfo<OneLineCase>& info) { return info.param.name; });

TEST(Log, ControlCharactersAndBackslashesAreWrittenInOneEscape)
{
    const TestSupport::LogReader log;
    // The 14 bytes are given explicitly so that the NUL is kept. Line feed, return and tab become
    // backslash n, r and t; a backslash is doubled; other control bytes become backslash x with
    // two upper-case hex digits, as in x01, x7F and x00; the UTF-8 bytes of ü pass unchanged.
    LogDebug(std::string("a\nb\rc\td\\e\x01\x7f\0\xc3\xbc", 14));
    EXPECT_EQ(log.NewText(), "[DBG] a\\nb\\rc\\td\\\\e\\x01\\x7F\\x00\xc3\xbc\n");
}

// Stands in for an earlier start in the same millisecond: every name the
// opening can take already holds that start's lines.
// Points the data folder elsewhere while it lives, so that a test's files
// never meet the logs of tests running beside it.
class DataFolderMove
{
public:
    explicit DataFolderMove(const QString& folder)
        : m_fHad(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
        , m_previous(qgetenv("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", folder.toLocal8Bit());
    }
    ~DataFolderMove()
    {
        if (m_fHad) {
            qputenv("XDG_DATA_HOME", m_previous);
        } else {
            qunsetenv("XDG_DATA_HOME");
        }
    }
    // Copying is deleted so that only one object restores the variable.
    DataFolderMove(const DataFolderMove&) = delete;
    DataFolderMove& operator=(const DataFolderMove&) = delete;

private:
    // Whether XDG_DATA_HOME was set, so that the destructor can unset it instead of leaving it set
    // to an empty value.
    bool m_fHad;
    QByteArray m_previous;
};

TEST(Log, OpeningAppendsToALogOfTheSameMillisecond)
{
    const QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const DataFolderMove move(home.path());
    const QString folder = GetAppDataDir() + "/Log";
    ASSERT_TRUE(folder.startsWith(home.path()));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Gives the log path for a millisecond stamp, in the ts<stamp>.log form.
    const auto pathAt = [&](int64_t stamp) { return QString("%1/ts%2.log").arg(folder).arg(stamp).toStdString(); };
    const auto readAll = [](const std::string& path) {
        std::ifstream file(path);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    };
    constexpr int64_t Span = 2000;
    // Every name of the coming seconds is a link to one earlier log, so a
    // loaded machine cannot open past them; should it, the test goes again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // A file named for the present millisecond holds one earlier line, and each name of the
        // next 1999 ms is a hard link to it, so any name the opening picks in that span already
        // holds that line.
        const int64_t first = NowMs();
        const std::string earlier = pathAt(first);
        std::ofstream(earlier) << "earlier start\n";
        for (int64_t stamp = first + 1; stamp < first + Span; ++stamp) {
            ASSERT_EQ(link(earlier.c_str(), pathAt(stamp).c_str()), 0) << std::strerror(errno);
        }
        // Opens only while still inside the prepared span, and counts the attempt only if the
        // opening also ended inside it; the stream closes at the end of its block, before the file
        // is read.
        const bool fInside = NowMs() < first + Span;
        if (fInside) {
            const std::unique_ptr<std::ostream> stream = OpenLogStream();
            *stream << "later start\n";
        }
        const bool fOpenedInside = fInside && NowMs() < first + Span;
        const std::string text = readAll(earlier);
        // All 2000 names are removed whatever happened, since every one of them is a link to the
        // same file.
        for (int64_t stamp = first; stamp < first + Span; ++stamp) {
            std::remove(pathAt(stamp).c_str());
        }
        if (!fOpenedInside) {
            continue;
        }
        // Both lines in the one file show that the opening appended to the existing log instead of
        // truncating it or choosing another name.
        EXPECT_EQ(text, "earlier start\nlater start\n");
        return;
    }
    FAIL() << "no opening fell among the prepared names";
}

TEST(Log, UnwritableDataFolderFallsBackToStandardOutput)
{
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // /dev/null is not a folder, so no data folder can be made beneath it and the log lines must
    // go to standard output; the probe must still exit with 0.
    environment.insert("XDG_DATA_HOME", "/dev/null/no-folder");
    probe.setProcessEnvironment(environment);
    probe.start(ORV_LOG_FALLBACK_PROBE, QStringList());
    ASSERT_TRUE(probe.waitForFinished(10000));
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0);
    EXPECT_EQ(probe.readAllStandardOutput().toStdString(), "[WRN] probe warning\n[ERR] probe error\nstill running\n");
}

struct FullDiskCase
{
    const char* name;
    // How far the log file may grow while it is full.
    size_t room;
    // Whether the first line written while full fits in that room.
    bool fFirstLineFits;
};

void PrintTo(const FullDiskCase& c, std::ostream* os)
{
    *os << c.name;
}

// 118 bytes: 6 of prefix, 11 for while full and its spaces, 100 padding letters and the newline.
const std::string FirstLineWhileFull = "[ERR] while full " + std::string(100, 'x') + "\n";

class LogOnAFullDisk : public ::testing::TestWithParam<FullDiskCase>
{
};

TEST_P(LogOnAFullDisk, LinesAreWholeOrAbsentAndThoseAfterTheRoomReturnsArrive)
{
    const QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", home.path());
    probe.setProcessEnvironment(environment);
    // The probe's argument is the number of bytes its log file may grow while the limit holds.
    probe.start(ORV_LOG_LIMIT_PROBE, {QString::number(GetParam().room)});
    ASSERT_TRUE(probe.waitForFinished(10000));
    ASSERT_EQ(probe.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(probe.exitCode(), 0) << "2: no room, 3: no log file, 4: no limit";

    const QDir folder(home.path() + "/ORV/Log");
    // The probe must have written a single log file.
    const QStringList logs = folder.entryList(QDir::Files);
    ASSERT_EQ(logs.size(), 1) << logs.join(' ').toStdString();
    std::ifstream file(folder.filePath(logs.first()).toStdString(), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    // Of the three lines logged while full, only the first can appear, and only whole. With 0 or
    // 10 bytes of room none appears; with 118 or 128 the first fits, and the next, a 124-byte
    // warning, does not fit the 0 or 10 bytes left. All lines logged after the limit is lifted
    // must arrive.
    std::string expected = "[DBG] before the limit\n";
    if (GetParam().fFirstLineFits) {
        expected += FirstLineWhileFull;
    }
    expected += "[DBG] room again\n[WRN] room again warned\n[INF] at the end of the run\n";
    EXPECT_EQ(text.str(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rooms, LogOnAFullDisk,
    ::testing::Values(FullDiskCase{"NothingFits", 0, false}, FullDiskCase{"PartOfALineFits", 10, false},
                      FullDiskCase{"OneLineFitsExactly", FirstLineWhileFull.size(), true},
                      FullDiskCase{"OneLineAndAPartFit", FirstLineWhileFull.size() + 10, true}),
    [](const ::testing::TestParamInfo<FullDiskCase>& info) { return info.param.name; });

} // namespace
