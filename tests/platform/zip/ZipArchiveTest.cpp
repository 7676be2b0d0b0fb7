/*
 * Tests the ZIP reader against fixture archives. Each case opens an archive with ZipArchive::Open,
 * looks an entry up with FindEntry, asks CanExtract, takes a stream from GetDecompressionStream
 * and reads it, then compares the bytes with content.bin or large.bin. Parameterised suites repeat
 * those checks over each compression method, each lookup name, each foreign writer and each
 * damaged central directory. Fixed tests cover archive comments, encryption, version limits,
 * stream lifetime, file permissions and UTF-8 paths. ReadEntry records how far the sequence got,
 * so a test can assert the exact step at which an archive is refused.
 */
#include "ChildProcess.h"
#include "ZipArchive.h"
#include "ZipStream.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace ORV;

namespace {

// Archives written by Python's zipfile, Info-ZIP and 7-Zip when the tests are built.
std::string FixturePath(const char* szName)
{
    // ORV_ZIP_FIXTURE_DIR comes from the build; toStdString converts through UTF-8, which is the
    // form ZipArchive::Open is given everywhere here.
    return QDir(ORV_ZIP_FIXTURE_DIR).filePath(szName).toStdString();
}

// An unreadable content.bin yields an empty array instead of an error, which is why
// ReadsTheWholeEntry first asserts that the content is larger than 1000 bytes.
QByteArray FixtureContent()
{
    QFile file(QDir(ORV_ZIP_FIXTURE_DIR).filePath("content.bin"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each flag stays false until ReadEntry gets past its step. nRead keeps -2 when Read was never
// called, which keeps it apart from the -1 a damaged stream returns and the 0 an empty entry
// returns.
struct ReadResult
{
    bool fFound = false;
    bool fCanExtract = false;
    bool fStream = false;
    std::uint32_t nSize = 0;
    std::int64_t nRead = -2;
    QByteArray data;
};

// The package store's sequence: open, find, can extract, stream, size, read.
ReadResult ReadEntry(const std::string& szPath, const std::string& szName)
{
    ReadResult result;
    const std::unique_ptr<ZipArchive> pArchive = ZipArchive::Open(szPath);
    // An archive that does not open leaves every field at its default, so fFound is false as well.
    if (!pArchive)
        return result;
    const ZipEntry* pEntry = pArchive->FindEntry(szName);
    if (!pEntry)
        return result;
    result.fFound = true;
    // CanExtract is recorded before a stream is requested, so a test can see an entry that claims
    // to be extractable but still gets no stream, as the encrypted case does.
    result.fCanExtract = pEntry->CanExtract();
    const std::unique_ptr<ZipStream> pStream = pEntry->GetDecompressionStream();
    if (!pStream)
        return result;
    result.fStream = true;
    result.nSize = pEntry->GetSize();
    // The buffer holds exactly the stated size, so a reader that respects its limit cannot write
    // past it; the int cast matches what QByteArray::resize takes.
    result.data.resize(static_cast<int>(result.nSize));
    // The stated size is passed as the limit, and the return value is kept unchanged so tests can
    // tell a full read, a short read and -1 apart.
    result.nRead = pStream->Read(result.data.data(), result.nSize);
    return result;
}

class ZipArchiveTest : public ::testing::Test
{
protected:
    static std::string Path(const char* szName) { return FixturePath(szName); }
    static QByteArray Content() { return FixtureContent(); }
};

class ZipMethodTest : public ZipArchiveTest, public ::testing::WithParamInterface<const char*>
{
protected:
    std::string Archive(const char* szPrefix = "") const
    {
        // The prefix names the kind of damage and the parameter names the method; for example
        // "crc-" with "deflate" gives crc-deflate.zip.
        return Path((std::string(szPrefix) + GetParam() + ".zip").c_str());
    }
};

TEST_P(ZipMethodTest, ReadsTheWholeEntry)
{
    // Guards against an empty or missing content.bin, which would otherwise make an empty read
    // compare as equal.
    ASSERT_GT(Content().size(), 1000);
    const ReadResult result = ReadEntry(Archive(), "data.bin");
    ASSERT_TRUE(result.fFound);
    EXPECT_TRUE(result.fCanExtract);
    ASSERT_TRUE(result.fStream);
    EXPECT_EQ(result.nSize, std::uint32_t(Content().size()));
    // Read must return the whole entry in one call when the buffer is big enough, not just a first
    // block.
    EXPECT_EQ(result.nRead, Content().size());
    EXPECT_EQ(result.data, Content());
}

// With 333-byte pieces the last Read normally returns fewer than 333 bytes. The loop ends at the
// first result that is not positive, and that result must be 0, not -1.
TEST_P(ZipMethodTest, ReadsInSmallPiecesAndNeverBeyondTheStatedSize)
{
    const std::unique_ptr<ZipArchive> pArchive = ZipArchive::Open(Archive());
    ASSERT_TRUE(pArchive);
    const ZipEntry* pEntry = pArchive->FindEntry("data.bin");
    ASSERT_TRUE(pEntry);
    const std::unique_ptr<ZipStream> pStream = pEntry->GetDecompressionStream();
    ASSERT_TRUE(pStream);
    QByteArray data;
    char piece[333];
    std::int64_t nRead = 0;
    while ((nRead = pStream->Read(piece, sizeof(piece))) > 0)
        data.append(piece, static_cast<int>(nRead));
    // Zero marks a clean end; -1 would mean the stream reported damage after the data had been
    // delivered.
    EXPECT_EQ(nRead, 0);
    EXPECT_EQ(data, Content());
}

TEST_P(ZipMethodTest, EmptyEntryReadsAsNothing)
{
    const ReadResult result = ReadEntry(Archive(), "empty.bin");
    ASSERT_TRUE(result.fStream);
    // Both the stated size and the read length must be 0 for an empty entry, while the stream
    // itself must still exist.
    EXPECT_EQ(result.nSize, 0u);
    EXPECT_EQ(result.nRead, 0);
}

TEST_P(ZipMethodTest, TruncatedDataGivesAShortRead)
{
    const ReadResult result = ReadEntry(Archive("truncated-"), "data.bin");
    ASSERT_TRUE(result.fStream);
    // The central directory still states the full size, but Read must return fewer bytes instead
    // of failing or padding the data.
    EXPECT_EQ(result.nSize, std::uint32_t(Content().size()));
    EXPECT_LT(result.nRead, result.nSize);
}

TEST_P(ZipMethodTest, WrongCrcIsReportedAsDamage)
{
    const ReadResult result = ReadEntry(Archive("crc-"), "data.bin");
    ASSERT_TRUE(result.fStream);
    // The stream is still created, so the CRC is checked only while reading, and the mismatch
    // shows up as -1 from Read.
    EXPECT_EQ(result.nRead, -1);
}

TEST_P(ZipMethodTest, StatedSizeBeyondTheContentGivesAShortRead)
{
    const std::unique_ptr<ZipArchive> pArchive = ZipArchive::Open(Archive("oversize-"));
    ASSERT_TRUE(pArchive);
    const ZipEntry* pEntry = pArchive->FindEntry("data.bin");
    ASSERT_TRUE(pEntry);
    // The directory states 0xFFFFFFF0 bytes, far more than the data behind it.
    EXPECT_EQ(pEntry->GetSize(), 0xFFFFFFF0u);
    const std::unique_ptr<ZipStream> pStream = pEntry->GetDecompressionStream();
    ASSERT_TRUE(pStream);
    // A buffer of 1 << 20 bytes (1048576) is smaller than the stated size. The first Read must
    // still stop at the real content length, and the second must return 0 rather than go on
    // reading past the data.
    std::vector<char> buffer(1 << 20);
    EXPECT_EQ(pStream->Read(buffer.data(), buffer.size()), Content().size());
    EXPECT_EQ(QByteArray(buffer.data(), Content().size()), Content());
    EXPECT_EQ(pStream->Read(buffer.data(), buffer.size()), 0);
}

// The parameter itself becomes the test name suffix, for example
// Methods/ZipMethodTest.ReadsTheWholeEntry/deflate.
INSTANTIATE_TEST_SUITE_P(Methods, ZipMethodTest, ::testing::Values("stored", "deflate", "bzip2", "lzma"),
    [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// Content that packs tighter than the reader's first guess, so buffers grow
// while it is read; "lzma-ring" has a dictionary smaller than the entry.
class ZipLargeEntryTest : public ZipArchiveTest, public ::testing::WithParamInterface<const char*>
{
protected:
    // Returns an empty array when large.bin cannot be read. ReadsTheWholeEntry asserts a size
    // above 1 MiB first, so that case fails instead of comparing empty to empty.
    static QByteArray Large()
    {
        QFile file(QDir(ORV_ZIP_FIXTURE_DIR).filePath("large.bin"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // For example, "lzma-ring" gives large-lzma-ring.zip.
    std::string Archive() const { return Path((std::string("large-") + GetParam() + ".zip").c_str()); }
};

TEST_P(ZipLargeEntryTest, ReadsTheWholeEntry)
{
    ASSERT_GT(Large().size(), 1 << 20);
    const ReadResult result = ReadEntry(Archive(), "large.bin");
    ASSERT_TRUE(result.fStream);
    EXPECT_EQ(result.nRead, Large().size());
    // A plain == inside EXPECT_TRUE avoids gtest printing megabytes of both values when they
    // differ.
    EXPECT_TRUE(result.data == Large());
}

TEST_P(ZipLargeEntryTest, ReadsInPiecesOfAnySize)
{
    const std::unique_ptr<ZipArchive> pArchive = ZipArchive::Open(Archive());
    ASSERT_TRUE(pArchive);
    const ZipEntry* pEntry = pArchive->FindEntry("large.bin");
    ASSERT_TRUE(pEntry);
    const std::unique_ptr<ZipStream> pStream = pEntry->GetDecompressionStream();
    ASSERT_TRUE(pStream);
    QByteArray data;
    std::vector<char> piece(300 * 1024);
    std::int64_t nRead = 0;
    // The piece size follows n * 7 % 307200 + 1, which stays between 1 and the buffer size.
    // Starting from 1 it gives 1, 8, 57, 400, 2801, 19608, 137257, then 39200, so reads range from
    // single bytes to large blocks.
    for (std::size_t nPiece = 1; (nRead = pStream->Read(piece.data(), nPiece)) > 0; nPiece = nPiece * 7 % piece.size() + 1)
        data.append(piece.data(), static_cast<int>(nRead));
    // The loop must end on a clean 0, not on -1.
    EXPECT_EQ(nRead, 0);
    EXPECT_TRUE(data == Large());
}

INSTANTIATE_TEST_SUITE_P(Methods, ZipLargeEntryTest,
    ::testing::Values("stored", "deflate", "bzip2", "lzma", "lzma-ring"),
    [](const ::testing::TestParamInfo<const char*>& info) {
        std::string name(info.param);
        // gtest test names allow only letters, digits and underscores, so "lzma-ring" becomes
        // "lzma_ring".
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

struct NameCase
{
    const char* szRequested;
    // Each case names a requested name and the content expected for it.
    const char* szContent; // nullptr: not found
};

// Prints the requested name, so a failing case shows which lookup went wrong.
void PrintTo(const NameCase& nameCase, std::ostream* pStream)
{
    *pStream << '"' << nameCase.szRequested << '"';
}

class ZipNameTest : public ZipArchiveTest, public ::testing::WithParamInterface<NameCase>
{
};

TEST_P(ZipNameTest, FindsByNormalisedStoredName)
{
    // The cases show that a request matches only the normalised stored form: forward slashes, no
    // leading or repeated slashes, exact case, and no prefix match. For a duplicated name, the
    // entry holding "first" is returned.
    const ReadResult result = ReadEntry(Path("names.zip"), GetParam().szRequested);
    if (!GetParam().szContent) {
        EXPECT_FALSE(result.fFound);
        return;
    }
    ASSERT_TRUE(result.fFound);
    // The content proves which stored entry answered, which matters for the duplicate name.
    EXPECT_EQ(result.data, QByteArray(GetParam().szContent));
}

INSTANTIATE_TEST_SUITE_P(Names, ZipNameTest,
    ::testing::Values(
        NameCase { "dir/sub/back.txt", "back" },
        NameCase { "dir\\sub\\back.txt", nullptr },
        NameCase { "lead.txt", "lead" },
        NameCase { "/lead.txt", nullptr },
        NameCase { "a/b/c.txt", "double" },
        NameCase { "a//b///c.txt", nullptr },
        NameCase { "Manifest.json", "{}" },
        NameCase { "manifest.json", nullptr },
        NameCase { "MANIFEST.JSON", nullptr },
        NameCase { "dup.txt", "first" },
        NameCase { "", nullptr },
        NameCase { "dup", nullptr }),
    [](const ::testing::TestParamInfo<NameCase>& info) { return "Case" + std::to_string(info.index); });

// Names an archive made by another writer and the entry to read from it.
struct WriterCase
{
    const char* szArchive;
    const char* szEntry;
    bool fReadable; // false: listed, but refused without a stream
};

void PrintTo(const WriterCase& writerCase, std::ostream* pStream)
{
    *pStream << writerCase.szArchive;
}

class ZipOtherWriterTest : public ZipArchiveTest, public ::testing::WithParamInterface<WriterCase>
{
};

TEST_P(ZipOtherWriterTest, ReadsWhatOtherWritersWrote)
{
    // Every case must at least find its entry. A case marked unreadable must then be refused at
    // GetDecompressionStream, not at lookup.
    const ReadResult result = ReadEntry(Path(GetParam().szArchive), GetParam().szEntry);
    ASSERT_TRUE(result.fFound);
    if (!GetParam().fReadable) {
        EXPECT_FALSE(result.fStream);
        return;
    }
    ASSERT_TRUE(result.fStream);
    EXPECT_EQ(result.nRead, Content().size());
    EXPECT_EQ(result.data, Content());
}

INSTANTIATE_TEST_SUITE_P(Writers, ZipOtherWriterTest,
    ::testing::Values(
        WriterCase { "infozip-piped.zip", "-", true },
        WriterCase { "infozip.zip", "data.bin", true },
        WriterCase { "prefixed.zip", "data.bin", true },
        WriterCase { "7z-deflate.zip", "data.bin", true },
        WriterCase { "7z-bzip2.zip", "data.bin", true },
        WriterCase { "7z-lzma.zip", "data.bin", true },
        WriterCase { "7z-lzma-no-end-marker.zip", "data.bin", true },
        WriterCase { "7z-deflate64.zip", "data.bin", false }),
    [](const ::testing::TestParamInfo<WriterCase>& info) {
        // Builds a valid test name from the archive name. For example, 7z-lzma.zip loses ".zip",
        // its dashes become underscores and "w" is prefixed, giving w7z_lzma.
        std::string szName = info.param.szArchive;
        szName = szName.substr(0, szName.size() - 4);
        for (char& c : szName)
            if (c == '-')
                c = '_';
        return "w" + szName;
    });

TEST_F(ZipArchiveTest, EndRecordIsFoundBehindAComment)
{
    // The end record has to be located behind the archive comment for the entry to be reached at
    // all.
    EXPECT_EQ(ReadEntry(Path("comment.zip"), "data.bin").data, Content());
}

TEST_F(ZipArchiveTest, EncryptedEntryHasNoStream)
{
    // Encryption does not make CanExtract false; the refusal comes only from
    // GetDecompressionStream.
    const ReadResult result = ReadEntry(Path("encrypted.zip"), "data.bin");
    ASSERT_TRUE(result.fFound);
    EXPECT_TRUE(result.fCanExtract);
    EXPECT_FALSE(result.fStream);
}

TEST_F(ZipArchiveTest, VersionNeededAbove63IsRefused)
{
    // Version 63 is the highest still accepted, so it must extract in full.
    const ReadResult result63 = ReadEntry(Path("version63.zip"), "data.bin");
    EXPECT_TRUE(result63.fCanExtract);
    EXPECT_EQ(result63.data, Content());

    // Version 64 is refused at CanExtract, and no stream is given either.
    const ReadResult result64 = ReadEntry(Path("version64.zip"), "data.bin");
    ASSERT_TRUE(result64.fFound);
    EXPECT_FALSE(result64.fCanExtract);
    EXPECT_FALSE(result64.fStream);
}

TEST_F(ZipArchiveTest, LocalHeaderOutsideTheFileHasNoStream)
{
    // Only the entry whose local header lies past the end of the file loses its stream; empty.bin
    // in the same archive still gets one.
    const ReadResult result = ReadEntry(Path("far-local-header.zip"), "data.bin");
    ASSERT_TRUE(result.fFound);
    EXPECT_FALSE(result.fStream);
    EXPECT_TRUE(ReadEntry(Path("far-local-header.zip"), "empty.bin").fStream);
}

TEST_F(ZipArchiveTest, StreamOutlivesItsArchive)
{
    std::unique_ptr<ZipArchive> pArchive = ZipArchive::Open(Path("deflate.zip"));
    ASSERT_TRUE(pArchive);
    const ZipEntry* pEntry = pArchive->FindEntry("data.bin");
    ASSERT_TRUE(pEntry);
    // The size is read while the archive still exists, because pEntry belongs to the archive and
    // is not used after the reset.
    const std::uint32_t nSize = pEntry->GetSize();
    const std::unique_ptr<ZipStream> pStream = pEntry->GetDecompressionStream();
    // Destroying the archive before reading must leave the stream able to deliver the whole entry.
    pArchive.reset();
    QByteArray data(static_cast<int>(nSize), '\0');
    EXPECT_EQ(pStream->Read(data.data(), nSize), Content().size());
    EXPECT_EQ(data, Content());
}

// aListed holds entries that must be found and must yield a byte; aMissing holds names that must
// not be found.
struct DirectoryCase
{
    const char* szArchive;
    std::vector<const char*> aListed;
    std::vector<const char*> aMissing;
};

void PrintTo(const DirectoryCase& directoryCase, std::ostream* pStream)
{
    *pStream << directoryCase.szArchive;
}

class ZipDirectoryTest : public ZipArchiveTest, public ::testing::WithParamInterface<DirectoryCase>
{
};

TEST_P(ZipDirectoryTest, ListsTheEntriesBeforeTheDamage)
{
    // A damaged central directory still opens; the archive keeps the entries that were read before
    // the damage.
    const std::unique_ptr<ZipArchive> pArchive = ZipArchive::Open(Path(GetParam().szArchive));
    ASSERT_TRUE(pArchive) << "a readable file always opens";
    for (const char* szName : GetParam().aListed) {
        const ZipEntry* pEntry = pArchive->FindEntry(szName);
        ASSERT_TRUE(pEntry) << szName;
        const std::unique_ptr<ZipStream> pStream = pEntry->GetDecompressionStream();
        ASSERT_TRUE(pStream) << szName;
        char c = 0;
        // Reading one byte proves each listed entry leads to real data, not just a directory
        // record.
        EXPECT_EQ(pStream->Read(&c, 1), 1) << szName;
    }
    for (const char* szName : GetParam().aMissing)
        EXPECT_FALSE(pArchive->FindEntry(szName)) << szName;
}

// Archives with no end record, or files that are not ZIP archives at all, still open but list
// nothing, and even the empty name is not found.
INSTANTIATE_TEST_SUITE_P(Directories, ZipDirectoryTest,
    ::testing::Values(
        DirectoryCase { "three.zip", { "one.txt", "two.txt", "three.txt" }, {} },
        DirectoryCase { "cd-damaged.zip", { "one.txt" }, { "two.txt", "three.txt" } },
        DirectoryCase { "cd-cut.zip", { "one.txt" }, { "two.txt", "three.txt" } },
        DirectoryCase { "cd-long-name.zip", { "one.txt" }, { "two.txt", "three.txt" } },
        DirectoryCase { "cd-count.zip", { "one.txt", "two.txt", "three.txt" }, {} },
        DirectoryCase { "no-end-record.zip", {}, { "one.txt", "two.txt", "three.txt" } },
        DirectoryCase { "not-a-zip.zip", {}, { "data.bin", "" } },
        DirectoryCase { "empty-file.zip", {}, { "data.bin", "" } }),
    [](const ::testing::TestParamInfo<DirectoryCase>& info) {
        std::string szName = info.param.szArchive;
        // Strips ".zip" and turns dashes into underscores, so cd-damaged.zip gives cd_damaged.
        szName = szName.substr(0, szName.size() - 4);
        for (char& c : szName)
            if (c == '-')
                c = '_';
        return szName;
    });

TEST_F(ZipArchiveTest, CentralDirectoryAbove64MiBIsRefused)
{
    // The flag starts as true, so the test proves Open actively clears it.
    bool fUnreadable = true;
    const std::unique_ptr<ZipArchive> pAtBound = ZipArchive::Open(Path("cd-at-bound.zip"), &fUnreadable);
    ASSERT_TRUE(pAtBound);
    EXPECT_FALSE(fUnreadable);
    // An archive right at the bound must open with no read error and its entries reachable.
    EXPECT_FALSE(pAtBound->HadReadError());
    EXPECT_TRUE(pAtBound->FindEntry("one.txt"));
    fUnreadable = true;
    // Above the bound Open returns null, but the flag stays false: the refusal comes from the
    // file's contents, not from an I/O failure.
    EXPECT_FALSE(ZipArchive::Open(Path("cd-above-bound.zip"), &fUnreadable));
    EXPECT_FALSE(fUnreadable) << "refused for what it holds";
}

// A folder is examined and refused for what it is; a missing file could not
// be opened at all, which may pass.
TEST_F(ZipArchiveTest, FolderOrMissingFileDoesNotOpen)
{
    QTemporaryDir dir;
    bool fUnreadable = true;
    // A folder fails to open but is not reported as unreadable.
    EXPECT_FALSE(ZipArchive::Open(dir.path().toStdString(), &fUnreadable));
    EXPECT_FALSE(fUnreadable);
    EXPECT_FALSE(ZipArchive::Open(QDir(dir.path()).filePath("missing.zip").toStdString(), &fUnreadable));
    // A missing file fails to open and is reported as unreadable.
    EXPECT_TRUE(fUnreadable);
    // Open must not create the missing file as a side effect.
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath("missing.zip")));
    // Open also takes no flag pointer, and an empty path returns null.
    EXPECT_FALSE(ZipArchive::Open(""));
}

TEST_F(ZipArchiveTest, OpeningLeavesTheFileUnchanged)
{
    QFile file(QString::fromStdString(Path("deflate.zip")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    // A full read sequence runs between the two snapshots, and the file's bytes must come out
    // identical.
    ReadEntry(Path("deflate.zip"), "data.bin");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

TEST_F(ZipArchiveTest, UnreadableFileDoesNotOpen)
{
    QTemporaryDir dir;
    // The owner gets full rights and others get read and search on the folder, so an unprivileged
    // child can reach both copies.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
            | QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther));
    const std::string szReadable = QDir(dir.path()).filePath("readable.zip").toStdString();
    const QString szLocked = QDir(dir.path()).filePath("locked.zip");
    ASSERT_TRUE(QFile::copy(QString::fromStdString(Path("deflate.zip")), QString::fromStdString(szReadable)));
    // The readable copy can be read by owner and others.
    ASSERT_TRUE(QFile::setPermissions(QString::fromStdString(szReadable), QFileDevice::ReadOwner | QFileDevice::ReadOther));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(Path("deflate.zip")), szLocked));
    // The locked copy gives its owner write only and others nothing, so no one but root can read
    // it.
    ASSERT_TRUE(QFile::setPermissions(szLocked, QFileDevice::WriteOwner));

    // Root reads every file, so the reader runs as an ordinary user in a
    // child; the readable twin shows that only the permission keeps it out.
    const int nCode = RunInChild([&] {
        // Running as root (effective user 0), the child has to drop its identity first; if it
        // cannot, it returns 3.
        if (::geteuid() == 0 && !DropToNobody())
            return 3;
        bool fUnreadable = true;
        // The readable copy must open and be reported as readable; otherwise the child returns 2.
        if (!ZipArchive::Open(szReadable, &fUnreadable) || fUnreadable)
            return 2;
        // The locked copy must not open; if it does, the child returns 1.
        if (ZipArchive::Open(szLocked.toStdString(), &fUnreadable))
            return 1;
        // Returns 0 only when the locked copy was reported as unreadable, and 4 otherwise.
        return fUnreadable ? 0 : 4;
    });
    EXPECT_EQ(nCode, 0) << "1: the locked file opened, 2: the readable one did not, 3: no identity change, 4: the "
                           "locked file was not told unreadable";
}

TEST_F(ZipArchiveTest, PathIsTakenAsUtf8)
{
    QTemporaryDir dir;
    // The file name contains non-ASCII characters written as UTF-8 escapes.
    const QString szPath = QDir(dir.path()).filePath(QString::fromUtf8("Gr\xc3\xbc\xc3\x9f\x65.fpk"));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(Path("deflate.zip")), szPath));
    // The path is passed as its UTF-8 bytes, and Open must read them as UTF-8 to find the copy.
    EXPECT_EQ(ReadEntry(szPath.toUtf8().toStdString(), "data.bin").data, Content());
}

} // namespace
