#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace ORV {

class ZipFile;
class ZipStream;

// One central-directory record of an open archive.
class ZipEntry
{
public:
    // True when the version needed to extract is at most 63.
    bool CanExtract() const;

    // Decoded content of the entry; nullptr when it cannot be extracted, is
    // encrypted, uses another method than 0, 8, 12 or 14, or its local header
    // lies outside the file. The stream keeps the file open on its own.
    std::unique_ptr<ZipStream> GetDecompressionStream() const;

    // The uncompressed size stated in the central directory.
    std::uint32_t GetSize() const { return m_nUncompressedSize; }

private:
    friend class ZipArchive;

    ZipEntry() = default;

    std::shared_ptr<const ZipFile> m_pFile;
    std::string m_szName;
    std::uint16_t m_nVersionNeeded = 0;
    std::uint16_t m_nFlags = 0;
    std::uint16_t m_nMethod = 0;
    std::uint32_t m_nCrc = 0;
    std::uint32_t m_nCompressedSize = 0;
    std::uint32_t m_nUncompressedSize = 0;
    std::uint64_t m_nLocalHeaderOffset = 0;
};

} // namespace ORV
