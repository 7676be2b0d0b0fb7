/*
 * Drives FwPackageStore against real folders: one temporary folder the store adopts and scans, one
 * holding import sources. Archives are written with chosen entries and layouts, files are then
 * changed behind the store's back by renaming, rewriting, touching, locking or removing them. The
 * tests check what the per-family list models show, what ReadUpdateFiles returns and which notices
 * and warnings appear. Many cases run their critical step in a child process (RunInChild), so
 * limits on file size or address space, a dropped identity, or file permissions affect only that
 * step, and the exit code reports which check failed. Bounds on manifest and entry sizes, change
 * detection by name, time and size, and the refusal to read or delete a package that differs from
 * the listed one are each pinned down here.
 */
#include "ChildProcess.h"
#include "ManifestTestSupport.h"
#include "PackageWriter.h"
#include "QtPrinters.h"

#include <AppActionTypes.h>
#include <FwPackageStore.h>
#include <QSListModel.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJSEngine>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include <csignal>
#include <cstdio>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ORV;

namespace {

// The family every gateway package is written with; GetManifestModel is asked for its model by
// this name.
const QString Gateway = "VESK Gateway";

// How Replace changes a listed file: RenamedOver puts a new file under the name, RewrittenInPlace
// keeps the same file and truncates it, Touched changes only the time, Removed deletes it,
// Untouched does nothing.
enum class Replacement
{
    RenamedOver,
    RewrittenInPlace,
    Touched,
    Removed,
    Untouched,
};

class FwPackageStoreTest : public ::testing::Test
{
protected:
    // Every path helper builds on these two folders, so a folder that could not be made stops the
    // test at once.
    void SetUp() override
    {
        ASSERT_TRUE(m_packages.isValid());
        ASSERT_TRUE(m_sources.isValid());
    }

    QString InFolder(const QString& name) const { return m_packages.filePath(name); }
    QString InSources(const QString& name) const { return m_sources.filePath(name); }

    // A fatal assertion inside this void helper only returns from the helper; callers that must
    // stop wrap it in ASSERT_NO_FATAL_FAILURE.
    static void WriteGateway(const QString& path, int major, int minor, int rev, const QString& firmware = "S0\n",
                             const PackageLayout& layout = PackageLayout())
    {
        ASSERT_TRUE(WritePackage(path, {{"Manifest.json", GatewayManifest(Gateway, major, minor, rev)},
                                        {"fw.srec", firmware}}, layout));
    }

    // Stored entries of equal lengths give archives of equal sizes.
    static PackageLayout Stored()
    {
        PackageLayout layout;
        layout.method = "stored";
        return layout;
    }

    // Asks the package writer to fill the named entry out to size bytes, which the bound tests use
    // to land exactly at or one past a limit.
    static PackageLayout Padding(const QString& entry, int size)
    {
        PackageLayout layout;
        layout.padded.insert(entry, size);
        return layout;
    }

    // Makes the archive's headers claim size for each named entry whatever the entry really holds,
    // so a reader that trusts the header can be caught.
    static PackageLayout Stating(const QStringList& entries, qint64 size)
    {
        PackageLayout layout;
        for (const QString& entry : entries) {
            layout.stated.insert(entry, size);
        }
        return layout;
    }

    // Gives an empty array when the file cannot be opened, so a missing or unreadable file
    // compares equal to an empty one.
    static QByteArray Contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // setFileTime works on an open file, hence the ReadWrite open; a file the process may not
    // write to makes this assertion fail.
    static void SetModificationTime(const QString& path, const QDateTime& time)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
    }

    // Relative to the current time, so a scan sees a time different from the one it recorded.
    static void ShiftModificationTime(const QString& path, int seconds)
    {
        SetModificationTime(path, QFileInfo(path).lastModified().addSecs(seconds));
    }

    // Puts `content` under the path as "mv" or an editor does, 10 s later
    // than the file there; a touch keeps the bytes, a removal leaves nothing.
    static void Replace(const QString& path, Replacement replacement, const QByteArray& content)
    {
        // Taken from the file before anything is written, so even the renamed-over case ends 10 s
        // after the listed time.
        const QDateTime later = QFileInfo(path).lastModified().addSecs(10);
        const auto write = [&](const QString& target) {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(content), content.size());
            file.close();
            SetModificationTime(target, later);
        };
        switch (replacement) {
        case Replacement::RenamedOver:
            // The sibling ".part" file gets content and time first; the rename then makes the name
            // refer to that new file, and the listed file is unlinked.
            ASSERT_NO_FATAL_FAILURE(write(path + ".part"));
            ASSERT_EQ(::rename(QFile::encodeName(path + ".part").constData(), QFile::encodeName(path).constData()), 0);
            break;
        case Replacement::RewrittenInPlace:
            // Same file, new bytes: the truncate keeps the name's file, and the time is moved
            // afterwards.
            ASSERT_NO_FATAL_FAILURE(write(path));
            break;
        case Replacement::Touched:
            // The bytes stay; only the modification time moves on by 10 s, so a size check alone
            // would see nothing.
            SetModificationTime(path, later);
            break;
        case Replacement::Removed:
            ASSERT_TRUE(QFile::remove(path));
            break;
        case Replacement::Untouched:
            break;
        }
    }

    // Rows are read in model order through their "uuid" value.
    static QStringList Uuids(QSListModel* model)
    {
        QStringList uuids;
        for (int i = 0; i < model->count(); ++i) {
            uuids.append(model->get(i).value("uuid").toString());
        }
        return uuids;
    }

    // Versions are taken from the store by each row's uuid, so a uuid the store no longer knows
    // shows up as an empty string.
    static QStringList Versions(FwPackageStore& store, QSListModel* model)
    {
        QStringList versions;
        for (const QString& uuid : Uuids(model)) {
            versions.append(store.GetVersion(uuid));
        }
        return versions;
    }

    // The tests rely on this starting a scan of the folder; adopting the same path again does not
    // scan (see the test below).
    void Adopt(FwPackageStore& store) { store.SetDirectory(QDir(m_packages.path())); }

    // 1.0.0 in a.fpk and 2.0.0 in b.fpk, listed by the store.
    void ListTwoVersions(FwPackageStore& store)
    {
        // Written before the folder is adopted, so the adopting scan lists both packages in
        // file-name order.
        WriteGateway(InFolder("a.fpk"), 1, 0, 0);
        WriteGateway(InFolder("b.fpk"), 2, 0, 0);
        Adopt(store);
    }

    QTemporaryDir m_packages;
    QTemporaryDir m_sources;
};

// Expected order is C.fpk, a.fpk, b.fpk: the upper-case name sorts first, giving "2.0.0", "1.1.0",
// "1.2.0". The "Other" package lands in its own model, and asking for a family twice returns the
// same model pointer.
TEST_F(FwPackageStoreTest, ScanFillsOneModelPerFamilyInFileNameOrder)
{
    WriteGateway(InFolder("b.fpk"), 1, 2, 0);
    WriteGateway(InFolder("a.fpk"), 1, 1, 0);
    WriteGateway(InFolder("C.fpk"), 2, 0, 0);
    ASSERT_TRUE(WritePackage(InFolder("other.fpk"), {{"Manifest.json", GatewayManifest("Other", 9, 9, 9)}}));
    FwPackageStore store;
    Adopt(store);

    QSListModel* model = store.GetManifestModel(Gateway);
    EXPECT_EQ(Versions(store, model), QStringList({"2.0.0", "1.1.0", "1.2.0"}));
    EXPECT_EQ(store.GetManifestModel("Other")->count(), 1);
    EXPECT_EQ(store.GetManifestModel(Gateway), model);
    const QVariantMap first = model->get(0);
    EXPECT_EQ(first.value("family").toString(), Gateway);
    // The row's "version" value is a map whose major part sits under "maj".
    EXPECT_EQ(first.value("version").toMap().value("maj").toUInt(), 2u);
    EXPECT_EQ(store.GetPackageFamily(first.value("uuid").toString()), Gateway);
}

TEST_F(FwPackageStoreTest, ImportingANewFileAddsARowAndKeepsTheOthers)
{
    WriteGateway(InFolder("a.fpk"), 1, 0, 0);
    FwPackageStore store;
    Adopt(store);
    QSListModel* model = store.GetManifestModel(Gateway);
    const QStringList before = Uuids(model);
    ASSERT_EQ(before.size(), 1);

    WriteGateway(InSources("b.fpk"), 1, 1, 0);
    // Imports take URL strings; a local file URL is copied into the folder while the source stays
    // in place.
    store.ImportPackets({QUrl::fromLocalFile(InSources("b.fpk")).toString()});

    const QStringList after = Uuids(model);
    ASSERT_EQ(after.size(), 2);
    // The existing row keeps both its uuid and its position; the new package is appended.
    EXPECT_EQ(after.at(0), before.at(0));
    EXPECT_NE(after.at(1), before.at(0));
    EXPECT_EQ(store.GetVersion(after.at(1)), "1.1.0");
    EXPECT_TRUE(QFile::exists(InSources("b.fpk")));
}

TEST_F(FwPackageStoreTest, AFileReplacedUnderItsNameGetsANewRowOnlyWhenItsTimeChanged)
{
    // Stored entries keep the archive's size equal when only the major version changes, so only
    // the time can tell the two apart.
    WriteGateway(InFolder("a.fpk"), 1, 0, 0, "S0\n", Stored());
    FwPackageStore store;
    Adopt(store);
    QSListModel* model = store.GetManifestModel(Gateway);
    const QString original = Uuids(model).value(0);
    const QDateTime time = QFileInfo(InFolder("a.fpk")).lastModified();
    const qint64 size = QFileInfo(InFolder("a.fpk")).size();

    // Same name, time and size: the file is not read again.
    WriteGateway(InFolder("a.fpk"), 3, 0, 0, "S0\n", Stored());
    SetModificationTime(InFolder("a.fpk"), time);
    ASSERT_EQ(QFileInfo(InFolder("a.fpk")).size(), size);
    // Name, time and size all match what was recorded, so the scan keeps the old row and still
    // reports 1.0.0.
    store.ScanDirectory();
    EXPECT_EQ(Uuids(model), QStringList{original});
    EXPECT_EQ(store.GetVersion(original), "1.0.0");

    // Only the time changes here; that alone makes the next scan read the file again, giving a new
    // uuid and dropping the old one.
    ShiftModificationTime(InFolder("a.fpk"), 10);
    store.ScanDirectory();
    ASSERT_EQ(model->count(), 1);
    EXPECT_NE(Uuids(model).value(0), original);
    EXPECT_EQ(Versions(store, model), QStringList{"3.0.0"});
    EXPECT_TRUE(store.GetVersion(original).isEmpty());
}

TEST_F(FwPackageStoreTest, AFileReplacedWithTheSameNameAndTimeButAnotherSizeGetsANewRow)
{
    WriteGateway(InFolder("a.fpk"), 1, 0, 0);
    FwPackageStore store;
    Adopt(store);
    QSListModel* model = store.GetManifestModel(Gateway);
    const QString original = Uuids(model).value(0);
    const QDateTime time = QFileInfo(InFolder("a.fpk")).lastModified();
    const qint64 size = QFileInfo(InFolder("a.fpk")).size();

    // As "cp -p" or "rsync -t" leave it: other bytes under the old time.
    WriteGateway(InFolder("a.fpk"), 3, 0, 0, "S0\nS9030000FC\n");
    SetModificationTime(InFolder("a.fpk"), time);
    ASSERT_NE(QFileInfo(InFolder("a.fpk")).size(), size);
    store.ScanDirectory();
    ASSERT_EQ(model->count(), 1);
    EXPECT_NE(Uuids(model).value(0), original);
    EXPECT_EQ(Versions(store, model), QStringList{"3.0.0"});
    // The row's update map holds the new firmware, proving the second archive was read rather than
    // the old data reused.
    EXPECT_EQ(store.ReadUpdateFiles(Uuids(model).value(0)).value("main"), QByteArray("S0\nS9030000FC\n"));
}

TEST_F(FwPackageStoreTest, DeletingTheOnlyPackageOfAFamilyEmptiesTheSameModel)
{
    WriteGateway(InFolder("a.fpk"), 1, 0, 0);
    FwPackageStore store;
    Adopt(store);
    QSListModel* model = store.GetManifestModel(Gateway);
    const QString uuid = Uuids(model).value(0);

    // An unknown uuid deletes nothing and leaves the row.
    store.DeletePacket("no-such-uuid");
    EXPECT_EQ(model->count(), 1);

    store.DeletePacket(uuid);
    EXPECT_FALSE(QFile::exists(InFolder("a.fpk")));
    // The family's model survives its last row: the same pointer is returned, now empty.
    EXPECT_EQ(store.GetManifestModel(Gateway), model);
    EXPECT_EQ(model->count(), 0);
    EXPECT_TRUE(store.GetVersion(uuid).isEmpty());
    EXPECT_TRUE(store.GetPackageFamily(uuid).isEmpty());
}

TEST_F(FwPackageStoreTest, FoldersAndDamagedArchivesNeverGiveARowAndAreNotRetriedWhileUnchanged)
{
    // A folder carrying the package extension must not be taken for a package.
    ASSERT_TRUE(QDir(m_packages.path()).mkdir("x.fpk"));
    WriteGateway(InSources("good.fpk"), 1, 0, 0);
    const QByteArray good = Contents(InSources("good.fpk"));
    {
        QFile damaged(InFolder("damaged.fpk"));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        // Padded with 'x' to the good archive's size, so the later overwrite keeps size and time
        // equal to what the scan recorded.
        damaged.write(QByteArray("PK\x03\x04 this is no archive").leftJustified(good.size(), 'x'));
    }
    // Entry names are case-sensitive, so "manifest.json" is not the manifest the store looks for.
    ASSERT_TRUE(WritePackage(InFolder("nomanifest.fpk"), {{"manifest.json", GatewayManifest(Gateway, 1, 0, 0)}}));
    FwPackageStore store;
    Adopt(store);
    QSListModel* model = store.GetManifestModel(Gateway);
    EXPECT_EQ(model->count(), 0);

    // Made readable behind the store's back, but with the time and size it was seen at.
    const QDateTime time = QFileInfo(InFolder("damaged.fpk")).lastModified();
    {
        QFile damaged(InFolder("damaged.fpk"));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write(good);
    }
    SetModificationTime(InFolder("damaged.fpk"), time);
    // Now readable, yet unchanged in time and size: the scan does not retry it, and it stays out.
    store.ScanDirectory();
    EXPECT_EQ(model->count(), 0);

    // The time step alone makes the next scan read the archive and list it.
    ShiftModificationTime(InFolder("damaged.fpk"), 10);
    store.ScanDirectory();
    EXPECT_EQ(model->count(), 1);
}

TEST_F(FwPackageStoreTest, SetDirectoryWithTheSamePathOrAMissingFolderMakesNoScan)
{
    FwPackageStore store;
    Adopt(store);
    QSListModel* model = store.GetManifestModel(Gateway);
    WriteGateway(InFolder("a.fpk"), 1, 0, 0);

    // Adopting the path already kept starts no scan, so the package written meanwhile stays
    // unlisted.
    Adopt(store);
    EXPECT_EQ(model->count(), 0);
    // A folder that does not exist is refused and starts no scan; the next line shows the adopted
    // folder is still the one kept.
    store.SetDirectory(QDir(m_packages.filePath("missing")));
    EXPECT_EQ(model->count(), 0);

    // The folder kept is still the adopted one.
    store.ScanDirectory();
    EXPECT_EQ(model->count(), 1);
}

TEST_F(FwPackageStoreTest, ActionsWithAWrongKeyOrKindAreIgnored)
{
    WriteGateway(InFolder("a.fpk"), 1, 0, 0);
    WriteGateway(InSources("b.fpk"), 1, 1, 0);
    FwPackageStore store;
    Adopt(store);
    QSListModel* model = store.GetManifestModel(Gateway);
    const QString uuid = Uuids(model).value(0);
    const QString url = QUrl::fromLocalFile(InSources("b.fpk")).toString();

    QJSEngine engine;
    auto message = [&](const QString& key, const QJSValue& value) {
        QJSValue object = engine.newObject();
        object.setProperty(key, value);
        return object;
    };
    QJSValue urls = engine.newArray(1);
    urls.setProperty(0, url);

    // Each of these is ignored: a string where an array is wanted, the key "fileUrls", a number as
    // uuid, the key "uuid", an undefined message, and an action type these two keys do not apply
    // to.
    store.dispatch(ActionType::ImportFirwarePackets, message("fileUrlStrings", url));
    store.dispatch(ActionType::ImportFirwarePackets, message("fileUrls", urls));
    store.dispatch(ActionType::DeleteFirmwarePacket, message("manifestUuid", 5));
    store.dispatch(ActionType::DeleteFirmwarePacket, message("uuid", uuid));
    store.dispatch(ActionType::DeleteFirmwarePacket, QJSValue());
    store.dispatch(ActionType::StartUpload, message("manifestUuid", uuid));
    EXPECT_EQ(Uuids(model), QStringList{uuid});
    EXPECT_TRUE(QFile::exists(InFolder("a.fpk")));

    // The accepted forms: an array under "fileUrlStrings" imports, a string under "manifestUuid"
    // deletes and removes the file.
    store.dispatch(ActionType::ImportFirwarePackets, message("fileUrlStrings", urls));
    EXPECT_EQ(model->count(), 2);
    store.dispatch(ActionType::DeleteFirmwarePacket, message("manifestUuid", uuid));
    EXPECT_EQ(model->count(), 1);
    EXPECT_FALSE(QFile::exists(InFolder("a.fpk")));
}

TEST_F(FwPackageStoreTest, AFailedImportKeepsThePackageItWasToReplace)
{
    WriteGateway(InFolder("a.fpk"), 1, 0, 0);
    const QByteArray original = [&] {
        QFile file(InFolder("a.fpk"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    FwPackageStore store;
    Adopt(store);
    QSListModel* model = store.GetManifestModel(Gateway);
    const QString uuid = Uuids(model).value(0);

    // A source of that name which cannot be read: a folder.
    ASSERT_TRUE(QDir(m_sources.path()).mkdir("a.fpk"));
    const WarningCollector warnings;
    store.ImportPackets({QUrl::fromLocalFile(InSources("a.fpk")).toString()});

    QFile kept(InFolder("a.fpk"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), original);
    EXPECT_EQ(Uuids(model), QStringList{uuid});
    // Beyond the original, nothing is left in the folder: no partial or temporary copy remains.
    EXPECT_EQ(QDir(m_packages.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"a.fpk"});
    // The warning text has two spaces on each side of the quoted paths and names the source path
    // and the destination in the folder.
    const QString expected = QString("Failed to copy file  \"%1\"  to  \"%2\"")
                                 .arg(InSources("a.fpk"), m_packages.path() + "/a.fpk");
    EXPECT_EQ(warnings.Warnings(), QStringList{expected});
}

TEST_F(FwPackageStoreTest, ImportingFilesFromInsideTheFolderLeavesThemUntouchedAndListsThem)
{
    WriteGateway(InFolder("a.fpk"), 1, 0, 0);
    FwPackageStore store;
    Adopt(store);
    QSListModel* model = store.GetManifestModel(Gateway);
    const QString uuid = Uuids(model).value(0);
    const QDateTime time = QFileInfo(InFolder("a.fpk")).lastModified();
    // Copied in by hand: no scan runs on its own.
    WriteGateway(InFolder("b.fpk"), 2, 0, 0);
    const QByteArray copied = Contents(InFolder("b.fpk"));
    const QDateTime copiedTime = QFileInfo(InFolder("b.fpk")).lastModified();
    ASSERT_EQ(model->count(), 1);

    const WarningCollector warnings;
    // Files already in the folder are neither copied nor touched; a non-file URL and a missing
    // source are skipped without a warning.
    store.ImportPackets({QUrl::fromLocalFile(InFolder("a.fpk")).toString(), "http://example.invalid/x.fpk",
                         QUrl::fromLocalFile(InSources("missing.fpk")).toString(),
                         QUrl::fromLocalFile(InFolder("b.fpk")).toString()});
    EXPECT_TRUE(warnings.Warnings().isEmpty());
    EXPECT_EQ(QFileInfo(InFolder("a.fpk")).lastModified(), time);
    EXPECT_EQ(QFileInfo(InFolder("b.fpk")).lastModified(), copiedTime);
    EXPECT_EQ(Contents(InFolder("b.fpk")), copied);
    // The import of b.fpk lists it even though it never came through a copy.
    EXPECT_EQ(Versions(store, model), QStringList({"1.0.0", "2.0.0"}));
    EXPECT_EQ(Uuids(model).value(0), uuid);
    EXPECT_EQ(QDir(m_packages.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"a.fpk", "b.fpk"}));
}

// A file in the folder replaced with the same size and time goes unnoticed
// by a scan; importing the file itself reads it afresh, while the unchanged
// neighbour imported with it keeps its row.
TEST_F(FwPackageStoreTest, AnImportOfAFileInTheFolderReadsItAfresh)
{
    // Stored, so the rewrite with another version and firmware can keep the exact size.
    WriteGateway(InFolder("a.fpk"), 1, 0, 0, "S0\n", Stored());
    WriteGateway(InFolder("b.fpk"), 2, 0, 0);
    FwPackageStore store;
    Adopt(store);
    QSListModel* model = store.GetManifestModel(Gateway);
    const QStringList before = Uuids(model);
    const QDateTime time = QFileInfo(InFolder("a.fpk")).lastModified();
    const qint64 size = QFileInfo(InFolder("a.fpk")).size();

    WriteGateway(InFolder("a.fpk"), 1, 5, 0, "S1\n", Stored());
    SetModificationTime(InFolder("a.fpk"), time);
    ASSERT_EQ(QFileInfo(InFolder("a.fpk")).size(), size);
    // Same size and time: the scan does not notice the change and still lists 1.0.0.
    store.ScanDirectory();
    ASSERT_EQ(Versions(store, model), QStringList({"1.0.0", "2.0.0"}));

    store.ImportPackets({QUrl::fromLocalFile(InFolder("a.fpk")).toString(),
                         QUrl::fromLocalFile(InFolder("b.fpk")).toString()});
    // The import of the file in place reads it afresh, giving 1.5.0 under a new uuid, while b.fpk
    // keeps its uuid.
    EXPECT_EQ(Versions(store, model), QStringList({"1.5.0", "2.0.0"}));
    EXPECT_NE(Uuids(model).value(0), before.at(0));
    EXPECT_EQ(Uuids(model).value(1), before.at(1));
    EXPECT_EQ(store.ReadUpdateFiles(Uuids(model).value(0)).value("main"), QByteArray("S1\n"));
}

TEST_F(FwPackageStoreTest, ImportReplacesAPackageOfTheSameName)
{
    WriteGateway(InFolder("a.fpk"), 1, 0, 0);
    FwPackageStore store;
    Adopt(store);
    QSListModel* model = store.GetManifestModel(Gateway);
    const QString uuid = Uuids(model).value(0);

    WriteGateway(InSources("a.fpk"), 4, 0, 0);
    // The source gets a time 10 s after its write, so it differs from the listed file in time as
    // well as content.
    ShiftModificationTime(InSources("a.fpk"), 10);
    store.ImportPackets({QUrl::fromLocalFile(InSources("a.fpk")).toString()});
    EXPECT_EQ(Versions(store, model), QStringList{"4.0.0"});
    EXPECT_NE(Uuids(model).value(0), uuid);
}

TEST_F(FwPackageStoreTest, ReadUpdateFilesGivesTheReadableTargets)
{
    // Four application or document files: one present, one absent from the archive, one empty, and
    // one of another type.
    ASSERT_TRUE(WritePackage(InFolder("a.fpk"),
                             {{"Manifest.json", R"({"type": 1, "family": "VESK Gateway", "files": [
                                  {"type": "application", "name": "main.srec", "info": {"target": "main"}},
                                  {"type": "application", "name": "absent.srec", "info": {"target": "aux"}},
                                  {"type": "application", "name": "empty.srec", "info": {"target": "boot"}},
                                  {"type": "document", "name": "notes.txt", "info": {"target": "doc"}}]})"},
                              {"main.srec", "S1 line\n"},
                              {"empty.srec", ""},
                              {"notes.txt", "notes"}}));
    FwPackageStore store;
    Adopt(store);
    const QString uuid = Uuids(store.GetManifestModel(Gateway)).value(0);

    const UpdateFileMap files = store.ReadUpdateFiles(uuid);
    // Only targets of application files whose entries exist are keys; "aux" (no entry) and "doc"
    // (a document) are left out, and keys come out sorted.
    EXPECT_EQ(files.keys(), QStringList({"boot", "main"}));
    EXPECT_EQ(files.value("main"), QByteArray("S1 line\n"));
    EXPECT_TRUE(files.contains("boot"));
    // An empty entry still gives its target, with an empty value.
    EXPECT_TRUE(files.value("boot").isEmpty());
    EXPECT_TRUE(store.ReadUpdateFiles("unknown").isEmpty());

    ASSERT_TRUE(QFile::remove(InFolder("a.fpk")));
    // Once the file is gone nothing can be read, so the map is empty rather than taken from
    // memory.
    EXPECT_TRUE(store.ReadUpdateFiles(uuid).isEmpty());
}

TEST_F(FwPackageStoreTest, ReadZipEntryFailsQuietlyWithEmptyOutput)
{
    WriteGateway(InFolder("a.fpk"), 1, 0, 0);
    // Prefilled to show that each failure clears the output rather than leaving stale bytes.
    QByteArray out("left over");
    EXPECT_FALSE(FwPackageStore::ReadZipEntry(InFolder("missing.fpk"), "Manifest.json", out));
    EXPECT_TRUE(out.isEmpty());
    out = "left over";
    // A folder path fails like a missing file.
    EXPECT_FALSE(FwPackageStore::ReadZipEntry(m_packages.path(), "Manifest.json", out));
    EXPECT_TRUE(out.isEmpty());
    out = "left over";
    // Entry lookup is case-sensitive: the archive holds "Manifest.json".
    EXPECT_FALSE(FwPackageStore::ReadZipEntry(InFolder("a.fpk"), "manifest.json", out));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_TRUE(FwPackageStore::ReadZipEntry(InFolder("a.fpk"), "fw.srec", out));
    EXPECT_EQ(out, QByteArray("S0\n"));
}

// One header-claimed size for the parameterised test, with a label used as the test name.
struct StatedSizeCase
{
    const char* szLabel;
    qint64 nStated;
};

// Prints the claimed size, so a failure shows which value broke the read.
void PrintTo(const StatedSizeCase& sizeCase, std::ostream* pStream)
{
    *pStream << sizeCase.nStated;
}

class FwPackageStoreStatedSizeTest : public FwPackageStoreTest, public ::testing::WithParamInterface<StatedSizeCase>
{
};

// Sizes a header may claim for three bytes of content; none of them may be
// allocated up front or escape as an exception.
TEST_P(FwPackageStoreStatedSizeTest, ReadZipEntryRefusesAClaimedSizeWithoutThrowing)
{
    ASSERT_TRUE(WritePackage(InFolder("a.fpk"), {{"Manifest.json", GatewayManifest(Gateway, 1, 0, 0)}, {"fw.srec", "S0\n"}},
                             Stating({"fw.srec", "Manifest.json"}, GetParam().nStated)));
    QByteArray out("left over");
    bool fRead = true;
    // Initialised to true so that a read which throws before assigning still fails the next check.
    EXPECT_NO_THROW(fRead = FwPackageStore::ReadZipEntry(InFolder("a.fpk"), "fw.srec", out));
    EXPECT_FALSE(fRead);
    EXPECT_TRUE(out.isEmpty());

    // The scan at start-up reads such a manifest too; the package is left out.
    FwPackageStore store;
    // Adopting scans, and the scan reads the manifest with the same claimed size; it must neither
    // throw nor list the package.
    EXPECT_NO_THROW(Adopt(store));
    EXPECT_EQ(store.GetManifestModel(Gateway)->count(), 0);
}

// The fifth value lies one past the store's entry bound; szLabel becomes each case's name.
INSTANTIATE_TEST_SUITE_P(Sizes, FwPackageStoreStatedSizeTest,
                         ::testing::Values(StatedSizeCase{"JustBelowTheLargestArray", 0x7FFFFFF0},
                                           StatedSizeCase{"LargestArray", 0x7FFFFFFF},
                                           StatedSizeCase{"AboveTheLargestArray", 0x80000000},
                                           StatedSizeCase{"Largest", 0xFFFFFFFF},
                                           StatedSizeCase{"AboveTheEntryBound", FwPackageStore::MaxEntrySize + 1}),
                         [](const ::testing::TestParamInfo<StatedSizeCase>& info) { return info.param.szLabel; });

// A field of /proc/self/status in KiB, "VmPeak:" for the highest the
// process's address space has reached; -1 when it cannot be read.
qint64 StatusKiB(const QByteArray& field)
{
    // Text mode lets readLine return each line with a single line ending.
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return -1;
    }
    // readLine gives an empty array only at the end, which stops the loop.
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith(field)) {
            // For "VmPeak:   123456 kB" the part after the field trims to "123456 kB", and its
            // first space-separated token gives 123456.
            return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

TEST_F(FwPackageStoreTest, ReadZipEntryAllocatesWhatTheDataDeliversNotWhatTheHeaderClaims)
{
    // The header claims the whole entry bound while the entry holds three bytes.
    ASSERT_TRUE(WritePackage(InFolder("a.fpk"), {{"fw.srec", "S0\n"}}, Stating({"fw.srec"}, FwPackageStore::MaxEntrySize)));
    // A child starts with its own peak, so earlier work cannot hide the read's.
    const int code = RunInChild([&] {
        const qint64 before = StatusKiB("VmPeak:");
        QByteArray out;
        // Returns 2 when the peak cannot be measured or the read unexpectedly succeeds, since
        // neither case shows how much was allocated.
        if (before < 0 || FwPackageStore::ReadZipEntry(InFolder("a.fpk"), "fw.srec", out)) {
            return 2;
        }
        // The peak may grow by less than 16 MiB (16 * 1024 KiB), far below what the header claims.
        return StatusKiB("VmPeak:") - before < 16 * 1024 ? 0 : 1;
    });
    EXPECT_EQ(code, 0) << "1: the stated 64 MiB were allocated, 2: no peak or the read succeeded";
}

// At the bound, the file bound's elements with names of 190 bytes.
TEST_F(FwPackageStoreTest, AManifestAboveItsBoundIsLeftOutWithAWarning)
{
    // One file element with a 190-byte name; repeated to the file bound, the manifest still fits
    // in the byte bound, as the next assertion checks.
    const QByteArray element = R"({"type": "application", "name": ")" + QByteArray(190, 'n') + R"(", "info": {"target": "main"}})";
    const QString manifest = ManifestWithFiles(Repeated(element, FwManifest::MaxFiles));
    ASSERT_LE(manifest.size(), FwPackageStore::MaxManifestSize);
    // Padded exactly to the bound, this package must be listed.
    ASSERT_TRUE(WritePackage(InFolder("at.fpk"), {{"Manifest.json", manifest}},
                             Padding("Manifest.json", FwPackageStore::MaxManifestSize)));
    // One byte past the bound, this one is left out with the size warning.
    ASSERT_TRUE(WritePackage(InFolder("above.fpk"), {{"Manifest.json", manifest}},
                             Padding("Manifest.json", FwPackageStore::MaxManifestSize + 1)));
    FwPackageStore store;
    const WarningCollector warnings;
    Adopt(store);
    QSListModel* model = store.GetManifestModel(Gateway);
    ASSERT_EQ(model->count(), 1);
    // The listed package keeps all its file elements.
    EXPECT_EQ(model->get(0).value("files").toList().size(), FwManifest::MaxFiles);
    EXPECT_EQ(warnings.Warnings(),
              QStringList{QString("Manifest.json left out: larger than %1 bytes").arg(FwPackageStore::MaxManifestSize)});
}

TEST_F(FwPackageStoreTest, AnUpdateFileAboveItsBoundIsLeftOutOfTheMap)
{
    const QString manifest = R"({"type": 1, "family": "VESK Gateway", "files": [
                                  {"type": "application", "name": "main.srec", "info": {"target": "main"}},
                                  {"type": "application", "name": "aux.srec", "info": {"target": "aux"}}]})";
    // "aux" is empty, so that a "main" at the bound leaves it room in the total.
    ASSERT_TRUE(WritePackage(InFolder("at.fpk"), {{"Manifest.json", manifest}, {"main.srec", "S0"}, {"aux.srec", ""}},
                             Padding("main.srec", FwPackageStore::MaxEntrySize)));
    ASSERT_TRUE(WritePackage(InFolder("above.fpk"), {{"Manifest.json", manifest}, {"main.srec", "S0"}, {"aux.srec", ""}},
                             Padding("main.srec", FwPackageStore::MaxEntrySize + 1)));
    FwPackageStore store;
    Adopt(store);
    const QStringList uuids = Uuids(store.GetManifestModel(Gateway));
    ASSERT_EQ(uuids.size(), 2);

    // Listed in file-name order: "above.fpk" first. Without "main" the
    // device fails its update with the missing-target error.
    const UpdateFileMap above = store.ReadUpdateFiles(uuids.at(0));
    EXPECT_EQ(above.keys(), QStringList{"aux"});
    const UpdateFileMap at = store.ReadUpdateFiles(uuids.at(1));
    EXPECT_EQ(at.keys(), QStringList({"aux", "main"}));
    // The kept entry has exactly the bound's size and begins with its written bytes.
    EXPECT_EQ(at.value("main").size(), FwPackageStore::MaxEntrySize);
    EXPECT_TRUE(at.value("main").startsWith("S0 "));
}

TEST_F(FwPackageStoreTest, ImportReplacesASymlinkAtTheNameNotItsTarget)
{
    WriteGateway(InSources("elsewhere.fpk"), 1, 0, 0);
    const QByteArray elsewhere = Contents(InSources("elsewhere.fpk"));
    ASSERT_TRUE(QFile::link(InSources("elsewhere.fpk"), InFolder("a.fpk")));
    FwPackageStore store;
    Adopt(store);
    QSListModel* model = store.GetManifestModel(Gateway);
    ASSERT_EQ(Versions(store, model), QStringList{"1.0.0"});

    QTemporaryDir downloads;
    const QString source = QDir(downloads.path()).filePath("a.fpk");
    WriteGateway(source, 2, 0, 0);
    store.ImportPackets({QUrl::fromLocalFile(source).toString()});

    EXPECT_EQ(Contents(InSources("elsewhere.fpk")), elsewhere);
    EXPECT_FALSE(QFileInfo(InFolder("a.fpk")).isSymLink());
    EXPECT_EQ(Contents(InFolder("a.fpk")), Contents(source));
    EXPECT_EQ(Versions(store, model), QStringList{"2.0.0"});
    EXPECT_EQ(QDir(m_packages.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"a.fpk"});
}

TEST_F(FwPackageStoreTest, ImportOfANonRegularFileWarnsAndChangesNothing)
{
    const QString fifo = InSources("pipe.fpk");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link("/dev/zero", InSources("zero.fpk")));
    ASSERT_TRUE(QFileInfo::exists("/dev/zero"));
    WriteGateway(InFolder("pipe.fpk"), 1, 0, 0);
    const QByteArray original = Contents(InFolder("pipe.fpk"));
    FwPackageStore store;
    Adopt(store);
    QSListModel* model = store.GetManifestModel(Gateway);
    const QStringList uuids = Uuids(model);

    const WarningCollector warnings;
    store.ImportPackets({QUrl::fromLocalFile(fifo).toString(), QUrl::fromLocalFile(InSources("zero.fpk")).toString(),
                         QUrl::fromLocalFile("/dev/zero").toString()});

    const QString folderPath = m_packages.path() + "/";
    EXPECT_EQ(warnings.Warnings(),
              QStringList({QString("Failed to copy file  \"%1\"  to  \"%2\"").arg(fifo, folderPath + "pipe.fpk"),
                           QString("Failed to copy file  \"%1\"  to  \"%2\"")
                               .arg(InSources("zero.fpk"), folderPath + "zero.fpk"),
                           QString("Failed to copy file  \"/dev/zero\"  to  \"%1\"").arg(folderPath + "zero")}));
    EXPECT_EQ(Contents(InFolder("pipe.fpk")), original);
    EXPECT_EQ(QDir(m_packages.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"pipe.fpk"});
    EXPECT_EQ(Uuids(model), uuids);
}

TEST_F(FwPackageStoreTest, ImportOntoAFolderOfTheSameNameWarnsAndLeavesNoCopyBehind)
{
    ASSERT_TRUE(QDir(m_packages.path()).mkpath("a.fpk/inside"));
    WriteGateway(InSources("a.fpk"), 1, 0, 0);
    FwPackageStore store;
    Adopt(store);

    const WarningCollector warnings;
    store.ImportPackets({QUrl::fromLocalFile(InSources("a.fpk")).toString()});
    EXPECT_EQ(warnings.Warnings().size(), 1);
    EXPECT_TRUE(QFileInfo(InFolder("a.fpk/inside")).isDir());
    EXPECT_EQ(QDir(m_packages.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"a.fpk"});
    EXPECT_EQ(store.GetManifestModel(Gateway)->count(), 0);
}

TEST_F(FwPackageStoreTest, AnImportThatCannotBeWrittenKeepsThePackageItWasToReplace)
{
    WriteGateway(InFolder("a.fpk"), 1, 0, 0);
    const QByteArray original = Contents(InFolder("a.fpk"));
    PackageLayout large = Padding("fw.srec", 256 * 1024);
    large.method = "stored";
    WriteGateway(InSources("a.fpk"), 2, 0, 0, "S0", large);
    ASSERT_GT(QFileInfo(InSources("a.fpk")).size(), 128 * 1024);
    FwPackageStore store;
    Adopt(store);
    const QString uuid = Uuids(store.GetManifestModel(Gateway)).value(0);
    const QString url = QUrl::fromLocalFile(InSources("a.fpk")).toString();
    const QString expected = QString("Failed to copy file  \"%1\"  to  \"%2\"")
                                 .arg(InSources("a.fpk"), m_packages.path() + "/a.fpk");

    // A file-size limit stops the copy part of the way through, as a full disk would.
    const int code = RunInChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 * 1024, 64 * 1024};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return 3;
        }
        const WarningCollector warnings;
        store.ImportPackets({url});
        if (warnings.Warnings() != QStringList{expected}) {
            return 1;
        }
        return Uuids(store.GetManifestModel(Gateway)) == QStringList{uuid} ? 0 : 2;
    });
    EXPECT_EQ(code, 0) << "1: not the copy warning, 2: the row changed, 3: no limit";
    EXPECT_EQ(Contents(InFolder("a.fpk")), original);
    EXPECT_EQ(QDir(m_packages.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"a.fpk"});

    // A folder the user may not write to: the copy cannot even be made.
    ASSERT_TRUE(QFile::setPermissions(m_packages.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                             QFileDevice::ReadOther | QFileDevice::ExeOther));
    ASSERT_TRUE(QFile::setPermissions(m_sources.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                            QFileDevice::ReadOther | QFileDevice::ExeOther));
    ASSERT_TRUE(QFile::setPermissions(InSources("a.fpk"), QFileDevice::ReadOwner | QFileDevice::ReadOther));
    const int lockedCode = RunInChild([&] {
        if (::geteuid() == 0 && !DropToNobody()) {
            return 3;
        }
        const WarningCollector warnings;
        store.ImportPackets({url});
        return warnings.Warnings() == QStringList{expected} ? 0 : 1;
    });
    ASSERT_TRUE(QFile::setPermissions(m_packages.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                             QFileDevice::ExeOwner));
    ASSERT_TRUE(QFile::setPermissions(m_sources.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                            QFileDevice::ExeOwner));
    EXPECT_EQ(lockedCode, 0) << "1: not the copy warning, 3: no identity change";
    EXPECT_EQ(Contents(InFolder("a.fpk")), original);
}

TEST_F(FwPackageStoreTest, UpperCaseExtensionsAreListedAndHiddenFilesAreNot)
{
    WriteGateway(InFolder("UPPER.FPK"), 1, 0, 0);
    WriteGateway(InFolder("Mixed.Fpk"), 2, 0, 0);
    WriteGateway(InFolder(".hidden.fpk"), 3, 0, 0);
    WriteGateway(InFolder("other.zip"), 4, 0, 0);
    FwPackageStore store;
    Adopt(store);
    EXPECT_EQ(Versions(store, store.GetManifestModel(Gateway)), QStringList({"2.0.0", "1.0.0"}));
}

TEST_F(FwPackageStoreTest, AManifestPastItsBoundsIsLeftOutWithAWarning)
{
    // "{}" elements give the smallest file elements, so the element count rather than the byte
    // size decides.
    const QString at = ManifestWithFiles(Repeated("{}", FwManifest::MaxFiles));
    const QString past = ManifestWithFiles(Repeated("{}", FwManifest::MaxFiles + 1));
    ASSERT_TRUE(WritePackage(InFolder("at.fpk"), {{"Manifest.json", at}}));
    ASSERT_TRUE(WritePackage(InFolder("past.fpk"), {{"Manifest.json", past}}));
    FwPackageStore store;
    const WarningCollector warnings;
    Adopt(store);
    QSListModel* model = store.GetManifestModel(Gateway);
    ASSERT_EQ(model->count(), 1);
    // At the element bound the package is listed with every element; one past it is left out.
    EXPECT_EQ(model->get(0).value("files").toList().size(), FwManifest::MaxFiles);
    EXPECT_EQ(warnings.Warnings(),
              QStringList{QString("Manifest.json left out: more file elements than %1").arg(FwManifest::MaxFiles)});
}

// Sanitizers reserve terabytes of address space: no limit on it can hold there.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORV_ADDRESS_SPACE_RESERVED 1
#endif
#endif

// What the start scans in a folder of a hundred packages of a few kilobytes
// each, every kind as far as the bounds let it expand.
TEST_F(FwPackageStoreTest, AFolderOfExpandingPackagesIsScannedWithinASmallBudget)
{
#ifdef ORV_ADDRESS_SPACE_RESERVED
    // A sanitizer's address-space reservation would break the address-space limit set below, so
    // the test does not run.
    GTEST_SKIP() << "no address-space limit under a sanitizer";
#endif
    // Three texts of this length go into one manifest, which keeps it under the byte bound.
    const QByteArray longText(FwPackageStore::MaxManifestSize / 3 - 100, 'x');
    // Each kind names a manifest and whether the scan must list it.
    const struct
    {
        QString szName;
        QByteArray manifest;
        bool fListed;
    } kinds[] = {
        {"objects", MebibyteOfFiles("{}"), false},
        {"zeros", MebibyteOfFiles("0"), false},
        {"objects-to-the-byte-bound", ManifestWithFiles(Repeated("{}", (FwPackageStore::MaxManifestSize - 64) / 3)), false},
        {"files-at-the-bound", ManifestWithFiles(Repeated("{}", FwManifest::MaxFiles)), true},
        {"values-at-the-bound", ManifestOfValues(FwManifest::MaxValues), true},
        {"long-texts", R"({"type": 1, "family": "VESK Gateway", "files": [{"type": "application", "name": ")" + longText
                           + R"(", "info": {"target": ")" + longText + R"(", "notes": ")" + longText + R"("}}]})",
         true},
    };
    // Six kinds of 17 copies each give 102 packages.
    const int nCopies = 17;
    int nListed = 0;
    for (const auto& kind : kinds) {
        // Listed kinds must fit the manifest bound; the others may be at most 1 MiB.
        ASSERT_LE(kind.manifest.size(), kind.fListed ? FwPackageStore::MaxManifestSize : 1024 * 1024)
            << kind.szName.toStdString();
        const QString first = InFolder(kind.szName + "-0.fpk");
        ASSERT_TRUE(WritePackage(first, {{"Manifest.json", QString::fromUtf8(kind.manifest)}}));
        for (int i = 1; i < nCopies; ++i) {
            // Copies keep the first archive's bytes, so all copies of a kind behave alike.
            ASSERT_TRUE(QFile::copy(first, InFolder(kind.szName + QString("-%1.fpk").arg(i))));
        }
        // Only the three listed kinds count: 3 × 17 = 51 rows expected.
        nListed += kind.fListed ? nCopies : 0;
    }

    // Unbounded, the first kind alone took about 190 MiB per package.
    const qint64 budgetKiB = 64 * 1024;
    const int code = RunInChild([&] {
        const qint64 sizeKiB = StatusKiB("VmSize:");
        // Both soft and hard limits are VmSize plus the budget in bytes: a VmSize of 200000 KiB
        // gives (200000 + 65536) × 1024 = 271908864.
        const rlimit limit{rlim_t(sizeKiB + budgetKiB) * 1024, rlim_t(sizeKiB + budgetKiB) * 1024};
        // 3 marks a child that could not measure or limit itself, so a pass cannot come without
        // the limit.
        if (sizeKiB < 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) {
            return 3;
        }
        FwPackageStore store;
        Adopt(store);
        // A scan that needs more than the budget fails to allocate, and the child does not return
        // 0.
        return store.GetManifestModel(Gateway)->count() == nListed ? 0 : 1;
    });
    EXPECT_EQ(code, 0) << "1: other packages listed, 3: no limit, else the scan ran out of its budget";
}

// One package for the budget test: padded entries, extra names over an entry's data, the targets
// that name them, and the expected map keys, shared copies and warning count.
struct BudgetCase
{
    const char* szLabel;
    QMap<QString, int> entries;     // name to size; the content begins with the name
    QMap<QString, QString> aliases; // further names laid over an entry's data
    QMap<QString, QString> targets; // target to the entry it names
    QStringList read;               // the targets of the map
    QStringList sharing;            // targets holding main's own copy
    int nWarnings;
};

// Prints the label, so a failure names its case.
void PrintTo(const BudgetCase& budgetCase, std::ostream* pStream)
{
    *pStream << budgetCase.szLabel;
}

class FwPackageStoreBudgetTest : public FwPackageStoreTest, public ::testing::WithParamInterface<BudgetCase>
{
};

// Used to size the budget cases' entries.
const int MiB = 1024 * 1024;

// Keys get two-digit numbers, as in Targets("t", 15, …) giving "t01" to "t15", so the map's text
// order matches the numbering.
QMap<QString, QString> Targets(const QString& szPrefix, int count, const std::function<QString(int)>& entry)
{
    QMap<QString, QString> targets;
    for (int i = 1; i <= count; ++i) {
        targets.insert(szPrefix + QString::number(i).rightJustified(2, '0'), entry(i));
    }
    return targets;
}

// Takes the map by value and returns the copy with one more key.
QMap<QString, QString> With(QMap<QString, QString> map, const QString& szKey, const QString& szValue)
{
    map.insert(szKey, szValue);
    return map;
}

QStringList Keys(const QMap<QString, QString>& map)
{
    return map.keys();
}

// SixteenTargetsOnOneEntry: 16 targets on one 60 MiB entry all read, sharing one copy, no
// warnings. NamesLaidOverOneEntry: 31 names laid over one 40 MiB entry; only "main" is read, with
// 31 warnings. DistinctEntriesPastTheOthersBound: "a" (1.5 MiB) fits, "b" (1 MiB) then passes the
// others' bound.
const BudgetCase BudgetCases[] = {
    {"SixteenTargetsOnOneEntry", {{"big.srec", 60 * MiB}}, {},
     With(Targets("t", 15, [](int) { return QString("big.srec"); }), "main", "big.srec"),
     Keys(With(Targets("t", 15, [](int) { return QString(); }), "main", "")),
     Keys(Targets("t", 15, [](int) { return QString(); })), 0},
    {"NamesLaidOverOneEntry", {{"big.srec", 40 * MiB}},
     Targets("over", 31, [](int) { return QString("big.srec"); }),
     With(Targets("a", 31, [](int i) { return QString("over%1").arg(i, 2, 10, QChar('0')); }), "main", "big.srec"),
     {"main"}, {}, 31},
    {"DistinctEntriesPastTheOthersBound",
     {{"main.srec", 40 * MiB}, {"a.srec", MiB + MiB / 2}, {"b.srec", MiB}}, {},
     {{"main", "main.srec"}, {"a", "a.srec"}, {"b", "b.srec"}}, {"a", "main"}, {}, 1},
    {"MainBeforeATargetThatSortsFirst", {{"main.srec", 63 * MiB}, {"A.srec", 2 * MiB}}, {},
     {{"main", "main.srec"}, {"A", "A.srec"}}, {"main"}, {}, 1},
    {"AtTheTotal",
     {{"main.srec", FwPackageStore::MaxUpdateFilesSize - FwPackageStore::MaxOtherTargetsSize},
      {"aux.srec", FwPackageStore::MaxOtherTargetsSize}},
     {}, {{"main", "main.srec"}, {"aux", "aux.srec"}}, {"aux", "main"}, {}, 0},
    {"PastTheTotal",
     {{"main.srec", FwPackageStore::MaxUpdateFilesSize - FwPackageStore::MaxOtherTargetsSize + 1},
      {"aux.srec", FwPackageStore::MaxOtherTargetsSize}},
     {}, {{"main", "main.srec"}, {"aux", "aux.srec"}}, {"main"}, {}, 1},
    {"OthersAtTheirBound", {{"main.srec", MiB}, {"aux.srec", FwPackageStore::MaxOtherTargetsSize}}, {},
     {{"main", "main.srec"}, {"aux", "aux.srec"}}, {"aux", "main"}, {}, 0},
    {"OthersPastTheirBound", {{"main.srec", MiB}, {"aux.srec", FwPackageStore::MaxOtherTargetsSize + 1}}, {},
     {{"main", "main.srec"}, {"aux", "aux.srec"}}, {"main"}, {}, 1},
    {"ASharedCopyCountsOnce", {{"big.srec", 40 * MiB}, {"aux.srec", FwPackageStore::MaxOtherTargetsSize}}, {},
     {{"main", "big.srec"}, {"again", "big.srec"}, {"aux", "aux.srec"}}, {"again", "aux", "main"}, {"again"}, 0},
};

// "main" always reaches the gateway, and the decoded total stays within the
// bound however the targets name the entries.
TEST_P(FwPackageStoreBudgetTest, UpdateFilesShareTheirCopiesAndStayWithinTheTotal)
{
    // MainBeforeATargetThatSortsFirst: "main" is read though "A" sorts before it, and "A" then
    // passes the total. AtTheTotal and PastTheTotal: entries summing to the total are both read,
    // one byte more drops "aux". ASharedCopyCountsOnce: "again" shares main's copy, so it does not
    // count against the others' bound.
    const BudgetCase& budgetCase = GetParam();
    QString files;
    for (auto target = budgetCase.targets.cbegin(); target != budgetCase.targets.cend(); ++target) {
        // One file element per target, joined with commas, naming its entry.
        files += QString(R"(%1{"type": "application", "name": "%2", "info": {"target": "%3"}})")
                     .arg(files.isEmpty() ? "" : ",", target.value(), target.key());
    }
    QMap<QString, QString> entries{{"Manifest.json", QString(ManifestWithFiles(files.toUtf8()))}};
    PackageLayout layout;
    layout.aliases = budgetCase.aliases;
    for (auto entry = budgetCase.entries.cbegin(); entry != budgetCase.entries.cend(); ++entry) {
        // Each entry's content begins with its own name, so the startsWith check below ties every
        // value to the entry it came from.
        entries.insert(entry.key(), entry.key());
        layout.padded.insert(entry.key(), entry.value());
    }
    ASSERT_TRUE(WritePackage(InFolder("a.fpk"), entries, layout));
    FwPackageStore store;
    Adopt(store);
    const QString uuid = Uuids(store.GetManifestModel(Gateway)).value(0);
    ASSERT_FALSE(uuid.isEmpty());

    const WarningCollector warnings;
    const UpdateFileMap map = store.ReadUpdateFiles(uuid);
    EXPECT_EQ(map.keys(), budgetCase.read);
    // Keyed by data pointer: values sharing one buffer count once in the totals.
    QMap<const char*, int> copies;
    for (auto file = map.cbegin(); file != map.cend(); ++file) {
        // A target may name an alias; the alias is resolved to the entry whose data lies under it.
        QString entry = budgetCase.targets.value(file.key());
        entry = budgetCase.aliases.value(entry, entry);
        EXPECT_EQ(file.value().size(), budgetCase.entries.value(entry)) << file.key().toStdString();
        EXPECT_TRUE(file.value().startsWith(entry.toUtf8())) << file.key().toStdString();
        copies.insert(file.value().constData(), file.value().size());
    }
    for (const QString& target : budgetCase.sharing) {
        // Sharing is proven by identical data pointers, not by equal bytes.
        EXPECT_EQ(map.value(target).constData(), map.value("main").constData()) << target.toStdString();
    }
    qint64 total = 0;
    for (const int size : copies) {
        total += size;
    }
    EXPECT_LE(total, FwPackageStore::MaxUpdateFilesSize);
    // Without main's buffer, the rest must stay within the others' bound.
    copies.remove(map.value("main").constData());
    qint64 others = 0;
    for (const int size : copies) {
        others += size;
    }
    EXPECT_LE(others, FwPackageStore::MaxOtherTargetsSize);
    EXPECT_EQ(warnings.Warnings().size(), budgetCase.nWarnings);
    for (const QString& warning : warnings.Warnings()) {
        // Each warning reports an entry left out for a bound.
        EXPECT_TRUE(warning.contains("left out: the")) << warning.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Budgets, FwPackageStoreBudgetTest, ::testing::ValuesIn(BudgetCases),
                         [](const ::testing::TestParamInfo<BudgetCase>& info) { return info.param.szLabel; });

// Opens of the file in `folder` named `name`, watched while it lives.
class OpenWatch
{
public:
    // Non-blocking, so Opens can drain the queue and stop when the read returns no more events.
    OpenWatch(const QString& szFolder, const QString& szName)
        : m_fd(inotify_init1(IN_NONBLOCK))
        , m_name(QFile::encodeName(szName))
    {
        // The closes keep the kernel from merging successive opens into one event.
        if (m_fd >= 0 && inotify_add_watch(m_fd, QFile::encodeName(szFolder).constData(), IN_OPEN | IN_CLOSE) < 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~OpenWatch()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    // Copying would close the same descriptor twice.
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    // -1 when the watch could not be set.
    int Opens() const
    {
        if (m_fd < 0) {
            return -1;
        }
        int opens = 0;
        // Aligned so the events can be read in place through the inotify_event cast.
        alignas(inotify_event) char buffer[16 * 1024];
        // Reads until the non-blocking descriptor has nothing left.
        for (ssize_t length; (length = ::read(m_fd, buffer, sizeof(buffer))) > 0;) {
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                // Only events naming a file in the folder have a name; the name is NUL-padded, so
                // comparing with m_name stops at its end.
                if ((event->mask & IN_OPEN) && event->len > 0 && m_name == event->name) {
                    ++opens;
                }
                // Each record is a header followed by len bytes of name.
                offset += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return opens;
    }

private:
    // -1 when no watch could be set.
    int m_fd;
    // The watched name, encoded as the file system sees it.
    QByteArray m_name;
};

// One descriptor for every target: a file renamed onto the name meanwhile
// cannot mix its entries into the map, and a large directory is read once.
TEST_F(FwPackageStoreTest, ReadUpdateFilesOpensThePackageOnceForAllItsTargets)
{
    QString files;
    QMap<QString, QString> entries;
    // Four targets, each on its own entry "target.srec" holding "S0 target".
    for (const QString& target : QStringList{"main", "a", "b", "c"}) {
        files += QString(R"(%1{"type": "application", "name": "%2.srec", "info": {"target": "%2"}})")
                     .arg(files.isEmpty() ? "" : ",", target);
        entries.insert(target + ".srec", "S0 " + target);
    }
    entries.insert("Manifest.json", ManifestWithFiles(files.toUtf8()));
    ASSERT_TRUE(WritePackage(InFolder("a.fpk"), entries));
    FwPackageStore store;
    Adopt(store);
    const QString uuid = Uuids(store.GetManifestModel(Gateway)).value(0);

    // Set after the adopting scan, so only ReadUpdateFiles' opens are counted.
    const OpenWatch watch(m_packages.path(), "a.fpk");
    const UpdateFileMap map = store.ReadUpdateFiles(uuid);
    EXPECT_EQ(map.keys(), QStringList({"a", "b", "c", "main"}));
    EXPECT_EQ(map.value("c"), QByteArray("S0 c"));
    EXPECT_EQ(watch.Opens(), 1);
}

// The store's two notices of a changed package, as texts.
void CollectNotices(FwPackageStore& store, QStringList& notices)
{
    // The lambdas keep a reference to notices, which must outlive any later signal from store.
    QObject::connect(&store, &FwPackageStore::stalePackageAboutToBeRescanned,
                     [&](const QString& szManifestUuid) { notices.append("about to " + szManifestUuid); });
    QObject::connect(&store, &FwPackageStore::stalePackageRescanned, [&](const QString& szManifestUuid, bool fRemoval) {
        // An empty uuid leaves two spaces, as in "rescanned  update".
        notices.append("rescanned " + szManifestUuid + (fRemoval ? " removal" : " update"));
    });
}

// The archive that takes a package's place: no manifest when `manifest` is empty.
QMap<QString, QString> ReplacementEntries(const QString& manifest, const QString& firmware)
{
    // Without a manifest the archive holds only a text entry, so it reads as an archive but holds
    // no package.
    return manifest.isEmpty() ? QMap<QString, QString>{{"readme.txt", "no package"}}
                              : QMap<QString, QString>{{"Manifest.json", manifest}, {"fw.srec", firmware}};
}

// One way the listed a.fpk is changed before an update, with the listing and read expected after
// it.
struct ReplacementCase
{
    const char* szLabel;
    Replacement replacement;
    QString manifest;     // of the archive put in its place; none when empty
    QString firmware;     // its "main"
    bool fSameSize;       // as the package it replaces
    QStringList versions; // listed after the update was asked for
    QByteArray read;      // the update's "main"; empty when nothing is read
    bool fRowKept;        // the row listed before is listed still
};

void PrintTo(const ReplacementCase& replacementCase, std::ostream* pStream)
{
    *pStream << replacementCase.szLabel;
}

class FwPackageStoreReplacementTest : public FwPackageStoreTest, public ::testing::WithParamInterface<ReplacementCase>
{
};

// The very manifest a.fpk is first written with, so an archive holding it matches the listed
// package.
const QString Listed = GatewayManifest(Gateway, 1, 0, 0);
// Same family, version 3.0.0: a different package under the same name.
const QString Another = GatewayManifest(Gateway, 3, 0, 0);
// As Listed in family and version, but one of its files tells another board.
const QString OtherFiles = QString(Listed).replace(R"("target": "main")", R"("target": "main", "board": "b")");

// Replaced as "cp" and "mv" do, or written over, or only touched: the update
// reads the file the list showed, or one holding the same manifest, and
// otherwise nothing; the list then shows what is there.
TEST_P(FwPackageStoreReplacementTest, AnUpdateReadsOnlyThePackageTheListShowed)
{
    const ReplacementCase& replacement = GetParam();
    // Stored, so an equal-length firmware can keep the archive size equal.
    WriteGateway(InFolder("a.fpk"), 1, 0, 0, "S1 old", Stored());
    FwPackageStore store;
    Adopt(store);
    QSListModel* model = store.GetManifestModel(Gateway);
    const QString uuid = Uuids(model).value(0);
    ASSERT_FALSE(uuid.isEmpty());
    QStringList notices;
    // Connected after the adopting scan, so only notices from the update are collected.
    CollectNotices(store, notices);

    const QString replacementPath = InSources("a.fpk");
    // Only these two replacements need a new archive; for the others the source path does not
    // exist and Replace gets empty content it does not use.
    if (replacement.replacement == Replacement::RenamedOver || replacement.replacement == Replacement::RewrittenInPlace) {
        ASSERT_TRUE(
            WritePackage(replacementPath, ReplacementEntries(replacement.manifest, replacement.firmware), Stored()));
        // Confirms the case's size claim, so the same-size cases really test something beyond
        // size.
        ASSERT_EQ(QFileInfo(replacementPath).size() == QFileInfo(InFolder("a.fpk")).size(), replacement.fSameSize);
    }
    ASSERT_NO_FATAL_FAILURE(Replace(InFolder("a.fpk"), replacement.replacement, Contents(replacementPath)));

    const WarningCollector warnings;
    const UpdateFileMap map = store.ReadUpdateFiles(uuid);
    EXPECT_EQ(map.value("main"), replacement.read);
    EXPECT_EQ(Versions(store, model), replacement.versions);
    EXPECT_EQ(Uuids(model).contains(uuid), replacement.fRowKept);
    // When the update reads the file, it must do so silently.
    if (!replacement.read.isEmpty()) {
        EXPECT_TRUE(notices.isEmpty()) << notices.join(", ").toStdString();
        EXPECT_TRUE(warnings.Warnings().isEmpty()) << warnings.Warnings().join('\n').toStdString();
        return;
    }
    // The one package now under the name, whichever family it is for.
    const QString listed = (Uuids(model) + Uuids(store.GetManifestModel("Other"))).value(0);
    // The old uuid is announced first; the rescan then names what is listed now, empty when
    // nothing is.
    EXPECT_EQ(notices, QStringList({"about to " + uuid, "rescanned " + listed + " update"}));
    EXPECT_EQ(warnings.Warnings(), QStringList{"Package file \"a.fpk\" changed on disk since it was listed: nothing is "
                                               "read from it and the folder is scanned again"});
}

// RenamedOverWithTheSameManifest reads the new bytes and keeps the row, as the manifest is
// identical. RenamedOverWithOtherFiles has the same version yet is refused, because one file
// differs. Touched reads the old bytes, since only the time moved.
INSTANTIATE_TEST_SUITE_P(
    Replacements, FwPackageStoreReplacementTest,
    ::testing::Values(
        ReplacementCase{"RenamedOver", Replacement::RenamedOver, Another, "S1 another image", false, {"3.0.0"}, "", false},
        ReplacementCase{"RewrittenInPlace", Replacement::RewrittenInPlace, Another, "S1 another image", false, {"3.0.0"},
                        "", false},
        ReplacementCase{"RenamedOverWithTheSameSize", Replacement::RenamedOver, Another, "S1 new", true, {"3.0.0"}, "",
                        false},
        ReplacementCase{"RenamedOverByAnotherFamily", Replacement::RenamedOver, GatewayManifest("Other", 1, 0, 0),
                        "S1 old", false, {}, "", false},
        ReplacementCase{"RenamedOverWithOtherFiles", Replacement::RenamedOver, OtherFiles, "S1 old", false, {"1.0.0"},
                        "", false},
        ReplacementCase{"RewrittenWithoutAManifest", Replacement::RewrittenInPlace, "", "", false, {}, "", false},
        ReplacementCase{"RenamedOverWithTheSameManifest", Replacement::RenamedOver, Listed, "S1 new", true, {"1.0.0"},
                        "S1 new", true},
        ReplacementCase{"Touched", Replacement::Touched, "", "", true, {"1.0.0"}, "S1 old", true},
        ReplacementCase{"Removed", Replacement::Removed, "", "", false, {}, "", false},
        ReplacementCase{"Untouched", Replacement::Untouched, "", "", true, {"1.0.0"}, "S1 old", true}),
    [](const ::testing::TestParamInfo<ReplacementCase>& info) { return info.param.szLabel; });

// One change to a.fpk before its row is removed, with the listing expected and whether the file is
// deleted.
struct RemovalCase
{
    const char* szLabel;
    Replacement replacement;
    QString manifest;     // of the archive put in its place; none when empty
    QStringList versions; // listed after the removal: the gateway family's, then the other's
    bool fRemoved;        // the file under the name is gone by the removal
};

void PrintTo(const RemovalCase& removalCase, std::ostream* pStream)
{
    *pStream << removalCase.szLabel;
}

class FwPackageStoreRemovalTest : public FwPackageStoreTest, public ::testing::WithParamInterface<RemovalCase>
{
};

// The user removes a.fpk's row, 1.0.0, beside b.fpk's 2.0.0: the file goes
// only while it holds the package the list showed; whatever else is under the
// name stays, and the list shows it as it is.
TEST_P(FwPackageStoreRemovalTest, ARemovalDeletesOnlyThePackageTheListShowed)
{
    const RemovalCase& removal = GetParam();
    WriteGateway(InFolder("a.fpk"), 1, 0, 0, "S1 old", Stored());
    WriteGateway(InFolder("b.fpk"), 2, 0, 0, "S1 other", Stored());
    FwPackageStore store;
    Adopt(store);
    QSListModel* gateways = store.GetManifestModel(Gateway);
    QSListModel* others = store.GetManifestModel("Other");
    const QStringList before = Uuids(gateways);
    ASSERT_EQ(before.size(), 2);
    const QString uuid = before.at(0);
    const QString kept = before.at(1);
    QStringList notices;
    CollectNotices(store, notices);

    if (removal.replacement == Replacement::RenamedOver || removal.replacement == Replacement::RewrittenInPlace) {
        ASSERT_TRUE(WritePackage(InSources("a.fpk"), ReplacementEntries(removal.manifest, "S1 new image"), Stored()));
    }
    ASSERT_NO_FATAL_FAILURE(Replace(InFolder("a.fpk"), removal.replacement, Contents(InSources("a.fpk"))));
    // What is under the name just before removal, to show that a file which stays keeps its bytes.
    const QByteArray held = Contents(InFolder("a.fpk"));

    const WarningCollector warnings;
    store.DeletePacket(uuid);
    EXPECT_EQ(Versions(store, gateways) + Versions(store, others), removal.versions);
    EXPECT_TRUE(Uuids(gateways).contains(kept));
    EXPECT_TRUE(store.GetVersion(uuid).isEmpty());
    // The file stays when the removal refuses it, unless the case had already deleted it.
    const bool fStays = !removal.fRemoved && removal.replacement != Replacement::Removed;
    EXPECT_EQ(QDir(m_packages.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              fStays ? QStringList({"a.fpk", "b.fpk"}) : QStringList{"b.fpk"});
    if (fStays) {
        EXPECT_EQ(Contents(InFolder("a.fpk")), held);
    }
    if (removal.fRemoved) {
        EXPECT_TRUE(notices.isEmpty()) << notices.join(", ").toStdString();
        EXPECT_TRUE(warnings.Warnings().isEmpty()) << warnings.Warnings().join('\n').toStdString();
        return;
    }
    QStringList now = Uuids(gateways) + Uuids(others);
    now.removeOne(kept);
    const QString listed = now.value(0);
    // A refused removal announces the old uuid, then names what the rescan listed.
    EXPECT_EQ(notices, QStringList({"about to " + uuid, "rescanned " + listed + " removal"}));
    EXPECT_EQ(warnings.Warnings(), QStringList{"Package file \"a.fpk\" changed on disk since it was listed: it is not "
                                               "removed and the folder is scanned again"});

    // The old row is gone for good, and what the name lists now is the
    // package the list shows: it is removed as listed.
    notices.clear();
    // The old uuid is gone, so this second removal does nothing and sends no notice.
    store.DeletePacket(uuid);
    EXPECT_TRUE(store.ReadUpdateFiles(uuid).isEmpty());
    EXPECT_EQ(QFile::exists(InFolder("a.fpk")), fStays);
    // Empty when nothing readable is under the name; otherwise removing the newly listed row
    // deletes the file.
    if (!listed.isEmpty()) {
        store.DeletePacket(listed);
        EXPECT_FALSE(QFile::exists(InFolder("a.fpk")));
        EXPECT_EQ(Versions(store, gateways) + Versions(store, others), QStringList{"2.0.0"});
    }
    EXPECT_TRUE(notices.isEmpty()) << notices.join(", ").toStdString();
}

// Untouched, touched with the same bytes, and replaced with the same manifest are deleted; any
// other version, family or unreadable content stays.
INSTANTIATE_TEST_SUITE_P(
    Removals, FwPackageStoreRemovalTest,
    ::testing::Values(RemovalCase{"Untouched", Replacement::Untouched, "", {"2.0.0"}, true},
                      RemovalCase{"TouchedWithTheSameBytes", Replacement::Touched, "", {"2.0.0"}, true},
                      RemovalCase{"ReplacedWithTheSameManifest", Replacement::RenamedOver, Listed, {"2.0.0"}, true},
                      RemovalCase{"ReplacedByAnotherVersion", Replacement::RenamedOver, Another, {"3.0.0", "2.0.0"},
                                  false},
                      RemovalCase{"ReplacedByAnotherFamily", Replacement::RenamedOver,
                                  GatewayManifest("Other", 1, 0, 0), {"2.0.0", "1.0.0"}, false},
                      RemovalCase{"RewrittenWithoutAManifest", Replacement::RewrittenInPlace, "", {"2.0.0"}, false},
                      RemovalCase{"Gone", Replacement::Removed, "", {"2.0.0"}, false}),
    [](const ::testing::TestParamInfo<RemovalCase>& info) { return info.param.szLabel; });

// One kind of content that holds no readable package, rewritten over the listed a.fpk.
struct UnreadableCase
{
    const char* szLabel;
    QMap<QString, QString> entries; // of the archive written over the package; no archive when empty
};

void PrintTo(const UnreadableCase& unreadableCase, std::ostream* pStream)
{
    *pStream << unreadableCase.szLabel;
}

class FwPackageStoreUnreadableTest : public FwPackageStoreTest, public ::testing::WithParamInterface<UnreadableCase>
{
};

// A listed file changed into one that holds no package the scan can read:
// the next scan drops its row, and its old uuid starts nothing.
TEST_P(FwPackageStoreUnreadableTest, AChangedFileWithoutAReadablePackageLeavesTheList)
{
    const UnreadableCase& unreadable = GetParam();
    FwPackageStore store;
    ListTwoVersions(store);
    QSListModel* model = store.GetManifestModel(Gateway);
    const QStringList before = Uuids(model);
    ASSERT_EQ(before.size(), 2);
    QStringList notices;
    CollectNotices(store, notices);

    // Used as is when no entries are given: bytes that are no archive at all.
    QByteArray content("this is no archive");
    if (!unreadable.entries.isEmpty()) {
        ASSERT_TRUE(WritePackage(InSources("a.fpk"), unreadable.entries));
        content = Contents(InSources("a.fpk"));
    }
    // The rewrite moves the time on by 10 s, so the scan sees the change.
    ASSERT_NO_FATAL_FAILURE(Replace(InFolder("a.fpk"), Replacement::RewrittenInPlace, content));
    {
        // The unchanged neighbour is not opened again.
        const OpenWatch watch(m_packages.path(), "b.fpk");
        store.ScanDirectory();
        // b.fpk is unchanged in name, time and size, so the scan must not open it.
        EXPECT_EQ(watch.Opens(), 0);
    }
    EXPECT_EQ(Uuids(model), QStringList{before.at(1)});
    EXPECT_TRUE(store.GetVersion(before.at(0)).isEmpty());

    const WarningCollector warnings;
    // The old uuid has no row any more, so both calls do nothing and stay silent, and the file
    // keeps its bytes.
    EXPECT_TRUE(store.ReadUpdateFiles(before.at(0)).isEmpty());
    store.DeletePacket(before.at(0));
    EXPECT_TRUE(notices.isEmpty()) << notices.join(", ").toStdString();
    EXPECT_TRUE(warnings.Warnings().isEmpty()) << warnings.Warnings().join('\n').toStdString();
    EXPECT_EQ(Contents(InFolder("a.fpk")), content);
    EXPECT_EQ(Uuids(model), QStringList{before.at(1)});
}

// Four kinds: no archive, no manifest, a manifest past its element bound, and a manifest that does
// not parse.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FwPackageStoreUnreadableTest,
    ::testing::Values(
        UnreadableCase{"NoArchive", {}}, UnreadableCase{"NoManifest", {{"readme.txt", "no package"}}},
        UnreadableCase{"AManifestPastItsBounds",
                       {{"Manifest.json", ManifestWithFiles(Repeated("{}", FwManifest::MaxFiles + 1))}}},
        UnreadableCase{"AManifestThatDoesNotParse", {{"Manifest.json", R"({"type": 1, "family": "VESK Gateway")"}}}),
    [](const ::testing::TestParamInfo<UnreadableCase>& info) { return info.param.szLabel; });

// When a listed file stops being readable to the user, its size and time
// unchanged.
enum class Locked
{
    // Locked before the store first scans, or after listing, just before an update or a removal.
    AtTheFirstScan,
    BeforeAnUpdate,
    BeforeARemoval,
};

// What happens once the user may read the file again.
enum class BackBy
{
    // Nothing restored, or restored and followed by a scan or by an import of the same file.
    NothingWhileLocked,
    TheNextScan,
    AnImportOfItself,
};

// Pairs when the file is locked with how it comes back.
struct LockedCase
{
    const char* szLabel;
    Locked locked;
    BackBy back;
};

void PrintTo(const LockedCase& lockedCase, std::ostream* pStream)
{
    *pStream << lockedCase.szLabel;
}

class FwPackageStoreLockedFileTest : public FwPackageStoreTest, public ::testing::WithParamInterface<LockedCase>
{
};

// A file the user may not read, 1.0.0 in a.fpk beside 2.0.0 in b.fpk: the
// scan leaves it out, and the removal or update that meets it keeps the file,
// reads nothing and scans again, so its row leaves the list at once and a
// second attempt meets no row. Once the file can be read again, its size and
// time still unchanged, the next scan, or an import of the file itself, lists
// both versions: nothing remembered from the failure keeps it out. Run by an
// unprivileged owner of the file, as root reads a file of mode 000.
TEST_P(FwPackageStoreLockedFileTest, IsLeftOutOnlyWhileItCannotBeRead)
{
    const LockedCase& locked = GetParam();
    const bool fAtTheFirstScan = locked.locked == Locked::AtTheFirstScan;
    const bool fRemoval = locked.locked == Locked::BeforeARemoval;
    FwPackageStore store;
    WriteGateway(InFolder("a.fpk"), 1, 0, 0);
    WriteGateway(InFolder("b.fpk"), 2, 0, 0);
    // Adopted now unless the lock must already be in place at the first scan, in which case the
    // child adopts.
    if (!fAtTheFirstScan) {
        Adopt(store);
    }
    QSListModel* model = store.GetManifestModel(Gateway);
    const QStringList before = Uuids(model);
    ASSERT_EQ(before.size(), fAtTheFirstScan ? 0 : 2);
    // Empty in the first-scan case, as no row was listed before the lock.
    const QString uuid = before.value(0);
    const QString path = InFolder("a.fpk");
    const QByteArray content = Contents(path);
    const QDateTime modified = QFileInfo(path).lastModified();
    const QFileDevice::Permissions permissions = QFile::permissions(path);
    const QString warning = fRemoval ? "Package file \"a.fpk\" changed on disk since it was listed: it is not "
                                       "removed and the folder is scanned again"
                                     : "Package file \"a.fpk\" changed on disk since it was listed: nothing is "
                                       "read from it and the folder is scanned again";
    // The rescan lists nothing under the name, leaving two spaces before the kind.
    const QStringList expectedNotices = {"about to " + uuid, fRemoval ? "rescanned  removal" : "rescanned  update"};

    // Others may list and enter the folder, so a dropped identity can still reach the file.
    ASSERT_TRUE(QFile::setPermissions(m_packages.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                             QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                             QFileDevice::ExeOther));
    const int code = RunInChild([&] {
        // Under root the file is handed to an unprivileged user and the child drops to it, because
        // root would read a file of mode 000 anyway.
        if (::geteuid() == 0 && (::chown(QFile::encodeName(path).constData(), 65534, 65534) != 0 || !DropToNobody())) {
            return 9;
        }
        // An empty permission set is mode 000: the owner may not read it either.
        if (!QFile::setPermissions(path, QFileDevice::Permissions())) {
            return 10;
        }
        QStringList notices;
        CollectNotices(store, notices);
        const WarningCollector warnings;
        if (fAtTheFirstScan) {
            Adopt(store);
            if (Versions(store, model) != QStringList{"2.0.0"}) {
                return 7;
            }
        } else {
            // A removal has no result to check, so it counts as not reading; an update must return
            // an empty map.
            const auto attempt = [&] {
                if (fRemoval) {
                    store.DeletePacket(uuid);
                    return true;
                }
                return store.ReadUpdateFiles(uuid).isEmpty();
            };
            if (!attempt()) {
                return 1;
            }
            if (Uuids(model) != QStringList{before.at(1)} || !store.GetVersion(uuid).isEmpty()) {
                return 2;
            }
            if (notices != expectedNotices) {
                return 3;
            }
            if (warnings.Warnings() != QStringList{warning}) {
                return 4;
            }
            notices.clear();
            // The second attempt finds no row: no new notice, and still one warning.
            if (!attempt() || !notices.isEmpty() || warnings.Warnings().size() != 1) {
                return 5;
            }
            if (Uuids(model) != QStringList{before.at(1)}) {
                return 6;
            }
        }
        if (locked.back == BackBy::NothingWhileLocked) {
            return 0;
        }

        // Kept so the final check can prove that the restored file causes no new warning.
        const QStringList warned = warnings.Warnings();
        if (!QFile::setPermissions(path, permissions)) {
            return 10;
        }
        notices.clear();
        if (locked.back == BackBy::TheNextScan) {
            store.ScanDirectory();
        } else {
            store.ImportPackets({QUrl::fromLocalFile(path).toString()});
        }
        if (Versions(store, model) != QStringList({"1.0.0", "2.0.0"})) {
            return 8;
        }
        return notices.isEmpty() && warnings.Warnings() == warned ? 0 : 11;
    });
    // The parent restores read and write for the owner, so Contents below can read the file and
    // the folder can be removed.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_EQ(code, 0) << "1: something was read, 2: the row is still listed, 3: not the two notices, 4: not the "
                          "warning, 5: the second attempt met the row again, 6: the other row went, 7: not only "
                          "2.0.0 listed while it is locked, 8: not both versions listed once it can be read, 9: no "
                          "identity change, 10: its permissions not changed, 11: a notice or warning once readable";
    // Neither a refused removal nor a refused update may change the file's bytes or time.
    EXPECT_EQ(Contents(path), content);
    EXPECT_EQ(QFileInfo(path).lastModified(), modified);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FwPackageStoreLockedFileTest,
    ::testing::Values(LockedCase{"Removal", Locked::BeforeARemoval, BackBy::NothingWhileLocked},
                      LockedCase{"Update", Locked::BeforeAnUpdate, BackBy::NothingWhileLocked},
                      LockedCase{"ReadableAgainAfterARefusedUpdate", Locked::BeforeAnUpdate, BackBy::TheNextScan},
                      LockedCase{"ReadableAgainAfterARefusedRemoval", Locked::BeforeARemoval, BackBy::TheNextScan},
                      LockedCase{"BroughtBackByAnImportOfItself", Locked::BeforeAnUpdate, BackBy::AnImportOfItself},
                      LockedCase{"UnreadableAtTheFirstScanThenReadable", Locked::AtTheFirstScan, BackBy::TheNextScan},
                      LockedCase{"UnreadableAtTheFirstScanThenImported", Locked::AtTheFirstScan,
                                 BackBy::AnImportOfItself}),
    [](const ::testing::TestParamInfo<LockedCase>& info) { return std::string(info.param.szLabel); });

class FwPackageStoreNameTest : public FwPackageStoreTest, public ::testing::WithParamInterface<int>
{
};

// Names up to the file system's 255 bytes; the copy's own name must not
// grow with them.
TEST_P(FwPackageStoreNameTest, ALongNameImports)
{
    // Four bytes of ".fpk" after GetParam() - 4 letters: a parameter of 255 gives 251 'p's and a
    // 255-byte name.
    const QString name = QString(GetParam() - 4, 'p') + ".fpk";
    ASSERT_EQ(QFile::encodeName(name).size(), GetParam());
    WriteGateway(InSources(name), 1, 0, 0);
    FwPackageStore store;
    Adopt(store);

    const WarningCollector warnings;
    store.ImportPackets({QUrl::fromLocalFile(InSources(name)).toString()});
    EXPECT_TRUE(warnings.Warnings().isEmpty()) << warnings.Warnings().join('\n').toStdString();
    EXPECT_EQ(Versions(store, store.GetManifestModel(Gateway)), QStringList{"1.0.0"});
    EXPECT_EQ(Contents(InFolder(name)), Contents(InSources(name)));
    // Only the package is left: no copy under a longer temporary name remains.
    EXPECT_EQ(QDir(m_packages.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{name});
}

// Labels read "Of244Bytes", "Of250Bytes" and "Of255Bytes".
INSTANTIATE_TEST_SUITE_P(Names, FwPackageStoreNameTest, ::testing::Values(244, 250, 255),
                         [](const ::testing::TestParamInfo<int>& info) { return QString("Of%1Bytes").arg(info.param).toStdString(); });

} // namespace
