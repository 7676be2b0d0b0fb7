#pragma once

#include "ZipEntry.h"

#include <memory>
#include <string>
#include <vector>

#include <time.h>

namespace ORV {

class ZipFile;

// A ZIP archive opened read-only, listing the entries of its central
// directory. The file stays open as long as the archive or a stream of it lives.
class ZipArchive
{
public:
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // nullptr when no regular file at the UTF-8 path can be opened for
    // reading, or its central directory states more than 64 MiB. A file
    // without an end-of-central-directory record has no entries; a damaged
    // central directory lists the entries before the damage. Bytes put in
    // front of an archive without adjusting its offsets are skipped. With
    // nullptr, *pfUnreadable, when asked for, tells whether the system
    // refused to open, examine or read the file, which may pass, rather than
    // what the file is or holds.
    static std::unique_ptr<ZipArchive> Open(const std::string& szPath, bool* pfUnreadable = nullptr);

    // The first entry in central-directory order whose stored name, with "\"
    // as "/", leading "/" dropped and runs of "/" as one, equals szName
    // byte for byte; nullptr when there is none. Owned by the archive.
    const ZipEntry* FindEntry(const std::string& szName) const;

    // Size and modification time of the file this archive reads, as its open
    // descriptor saw them: a file renamed onto the path later changes neither.
    std::uint64_t GetFileSize() const;
    const timespec& GetFileModificationTime() const;
    // Whether a read of the file, for the archive or one of its entries,
    // failed in the system rather than for bytes missing from it.
    bool HadReadError() const;

private:
    ZipArchive() = default;

    // False when the archive is refused as a whole.
    bool ReadCentralDirectory(const std::shared_ptr<const ZipFile>& pFile);

    std::shared_ptr<const ZipFile> m_pFile;
    std::vector<ZipEntry> m_aEntries;
};

} // namespace ORV
