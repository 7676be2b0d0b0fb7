/*
 * Tests Update, a job that is called with a device and returns whether the firmware update
 * succeeded. A null device or an empty file map gives false without reaching the device, and each
 * file reaches the device as a named target streamed from the map's own bytes. A device exception
 * becomes false plus one Qt warning. A file-scope handler, installed in SetUp and restored in
 * TearDown, gathers the warnings.
 */
#include "FakeDevice.h"

#include <GenericDevice.h>
#include <Update.h>

#include "QtPrinters.h"
#include "ScriptedProtocol.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <thread>

using namespace ORV;
using ORV::TestSupport::FakeDevice;

namespace {

// This list is shared by every test here and cleared in SetUp.
QStringList warnings;

void CollectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg) {
        warnings.append(message);
    }
}

class UpdateJobTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        warnings.clear();
        m_previous = qInstallMessageHandler(CollectWarnings);
    }
    void TearDown() override { qInstallMessageHandler(m_previous); }

    QtMessageHandler m_previous = nullptr;
};

TEST_F(UpdateJobTest, EmptyDeviceOrEmptyFilesFailWithoutCallingTheDevice)
{
    auto device = std::make_shared<FakeDevice>("1");
    // The job is a callable; invoking it with a device runs the update.
    EXPECT_FALSE(Update({{"main", "S0\n"}})(nullptr));
    EXPECT_FALSE(Update({})(device));
    EXPECT_EQ(device->Updates(), 0);
    EXPECT_TRUE(warnings.isEmpty());
}

TEST_F(UpdateJobTest, TargetsAreUtf8NamesOverTheBytesInPlace)
{
    // One name is UTF-8 text outside ASCII, and the expected key below uses the same bytes, so
    // names reach the device as UTF-8; the empty file must still arrive as an empty target.
    const UpdateFileMap files = {{"main", QByteArray("S0\nS1 data\n")},
                                 {QString::fromUtf8("gr\xc3\xbc\xc3\x9f"), QByteArray("x")},
                                 {"empty", QByteArray()}};
    // The data pointer is taken before the job is built, so a detaching copy anywhere later would
    // show as a different address.
    const char* before = files.value("main").constData();
    const Update job(files);
    auto first = std::make_shared<FakeDevice>("1");
    auto second = std::make_shared<FakeDevice>("2");
    bool fFirst = false;
    bool fSecond = false;
    // One const job runs on two threads at once.
    std::thread other([&] { fSecond = job(second); });
    fFirst = job(first);
    other.join();

    EXPECT_TRUE(fFirst);
    EXPECT_TRUE(fSecond);
    const std::map<std::string, std::string> expected = {
        {"main", "S0\nS1 data\n"}, {"gr\xc3\xbc\xc3\x9f", "x"}, {"empty", ""}};
    EXPECT_EQ(first->Received(), expected);
    EXPECT_EQ(second->Received(), expected);
    // Both tasks streamed from the bytes of the shared map, so neither made a copy.
    for (const auto& device : {first, second}) {
        const std::map<std::string, const char*> streamedFrom = device->StreamedFrom();
        // Each device's stream began at the map's own bytes.
        EXPECT_EQ(streamedFrom.at("main"), before);
        EXPECT_EQ(streamedFrom.at("gr\xc3\xbc\xc3\x9f"), files.value(QString::fromUtf8("gr\xc3\xbc\xc3\x9f")).constData());
    }
    // The map still owns the same bytes, so nothing detached it.
    EXPECT_EQ(files.value("main").constData(), before);
}

TEST_F(UpdateJobTest, ADeviceErrorBecomesAWarningAndFalse)
{
    GenericDevice generic(std::make_shared<TestSupport::ScriptedProtocol>());
    // The no-op deleter stops the shared_ptr from deleting a stack object.
    std::shared_ptr<IDevice> device(&generic, [](IDevice*) {});
    EXPECT_FALSE(Update({{"main", "S0\n"}})(device));
    // The expected text is what a plain GenericDevice's update raises.
    EXPECT_EQ(warnings, QStringList{"Cannot update generic device"});

    auto failing = std::make_shared<FakeDevice>("3");
    failing->Fail(true);
    warnings.clear();
    EXPECT_FALSE(Update({{"main", "S0\n"}})(failing));
    EXPECT_EQ(warnings, QStringList{"Failed to update firmware: test"});
}

// Its error names the target it was given, as a gateway's does.
class TargetNamingDevice : public FakeDevice
{
public:
    TargetNamingDevice()
        : FakeDevice("4")
    {
    }

    void UpdateFirmware(UpdateTargets targets) override
    {
        // The message names the first target it was given.
        throw DeviceException("Failed to get update data target " + targets.begin()->first);
    }
};

TEST_F(UpdateJobTest, ADeviceErrorNamingOutsideTextIsOneEscapedWarning)
{
    const auto device = std::make_shared<TargetNamingDevice>();
    // The name contains a newline and a backslash; the warning shows the newline as backslash-n
    // and doubles the backslash, so it stays one line.
    EXPECT_FALSE(Update({{"ma\nin\\", "S0\n"}})(device));
    EXPECT_EQ(warnings, QStringList{"Failed to get update data target ma\\nin\\\\"});
}

} // namespace
