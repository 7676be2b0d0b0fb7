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
    // front of an archive without adjusting its offsets are skipped.
    static std::unique_ptr<ZipArchive> Open(const std::string& szPath);

    // The first entry in central-directory order whose stored name, with "\"
    // as "/", leading "/" dropped and runs of "/" as one, equals szName
    // byte for byte; nullptr when there is none. Owned by the archive.
    const ZipEntry* FindEntry(const std::string& szName) const;

    // Size and modification time of the file this archive reads, as its open
    // descriptor saw them: a file renamed onto the path later changes neither.
    std::uint64_t GetFileSize() const;
    const timespec& GetFileModificationTime() const;

private:
    ZipArchive() = default;

    // False when the archive is refused as a whole.
    bool ReadCentralDirectory(const std::shared_ptr<const ZipFile>& pFile);

    std::shared_ptr<const ZipFile> m_pFile;
    std::vector<ZipEntry> m_aEntries;
};

} // namespace ORV
