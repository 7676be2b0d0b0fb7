/*
 * Checks, for two home-folder layouts, which folder's packages the real start-up lists when its
 * window shows. Each case builds a temporary HOME with the XDG paths inside it and puts a 1.0.0
 * package where the store is expected to work. When Documents can be created, a 2.0.0 package also
 * sits in the data folder's firmware folder. The probe child prints the listed versions, and that
 * text must equal "listed " plus the case's szListed.
 */
#include "PackageWriter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace {

// szLabel names the gtest instance and its printout; szListed is the exact text expected after
// "listed ".
struct FolderCase
{
    const char* szLabel;
    // The Documents folder can hold "ORV/Firmware"; otherwise "Documents" is a plain file.
    bool fDocumentsUsable;
    const char* szListed;
};

// Lets gtest print a case by its label in failure messages.
void PrintTo(const FolderCase& folderCase, std::ostream* pStream)
{
    *pStream << folderCase.szLabel;
}

class StartUpFolderTest : public ::testing::TestWithParam<FolderCase>
{
};

// 1.0.0 waits in the folder the package store is to work in, 2.0.0 in the
// data folder's "Firmware" where that is the Documents folder: the window
// shows the one folder the store works in, listed by the start itself.
TEST_P(StartUpFolderTest, ThePackagesOfTheFolderTheStoreWorksInAreListedWhenTheWindowShows)
{
    const FolderCase& folderCase = GetParam();
    const QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QDir root(home.path());
    const QString data = root.filePath("data");
    // Sits under XDG_DATA_HOME, which is set to data below.
    const QString fallback = data + "/ORV/Firmware";
    ASSERT_TRUE(QDir().mkpath(fallback));
    // Both folders hold a package here, and the expected "1.0.0" means the store must list
    // Documents only and ignore the 2.0.0 in the data folder.
    if (folderCase.fDocumentsUsable) {
        const QString documents = root.filePath("Documents/ORV/Firmware");
        ASSERT_TRUE(QDir().mkpath(documents));
        ASSERT_TRUE(WritePackage(documents + "/one.fpk", {{"Manifest.json", GatewayManifest("VESK Gateway", 1, 0, 0)},
                                                          {"fw.srec", "S0\n"}}));
        ASSERT_TRUE(WritePackage(fallback + "/other.fpk", {{"Manifest.json", GatewayManifest("VESK Gateway", 2, 0, 0)},
                                                           {"fw.srec", "S0\n"}}));
    } else {
        // A plain file named Documents makes it impossible to create ORV/Firmware beneath it, so
        // the only package left is the one in the data folder.
        QFile documents(root.filePath("Documents"));
        ASSERT_TRUE(documents.open(QIODevice::WriteOnly));
        documents.write("a plain file");
        documents.close();
        ASSERT_TRUE(WritePackage(fallback + "/one.fpk", {{"Manifest.json", GatewayManifest("VESK Gateway", 1, 0, 0)},
                                                         {"fw.srec", "S0\n"}}));
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_DATA_HOME", data);
    // No user-dirs.dirs: the Documents folder is $HOME/Documents.
    environment.insert("XDG_CONFIG_HOME", root.filePath("config"));
    environment.insert("QT_QUICK_BACKEND", "software");
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(ORV_START_UP_FOLDER_PROBE, QStringList());
    // Allows far more time than the probe's own 20 s limit; a probe that gives up exits with 3 and
    // fails the exit-code check.
    ASSERT_TRUE(program.waitForFinished(60000)) << "the window never showed";
    EXPECT_EQ(program.exitCode(), 0);
    // The output is trimmed before the comparison, so it reads, for example, "listed 1.0.0".
    EXPECT_EQ(QString::fromUtf8(program.readAllStandardOutput()).trimmed().toStdString(),
              std::string("listed ") + folderCase.szListed);
}

// The name generator uses szLabel directly, so each label must be a valid test name.
INSTANTIATE_TEST_SUITE_P(Folders, StartUpFolderTest,
                         ::testing::Values(FolderCase{"Documents", true, "1.0.0"},
                                           FolderCase{"DataFolderWhereDocumentsCannotBeMade", false, "1.0.0"}),
                         [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.szLabel); });

} // namespace
