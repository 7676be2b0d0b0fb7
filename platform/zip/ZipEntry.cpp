/*
 * Turns a central-directory entry into a readable stream. It refuses entries it cannot extract or
 * that are encrypted, then reads the local header to find where the data really starts. It hands
 * the data's position, sizes and CRC, with the shared file, to the stream class for the entry's
 * method.
 */
#include "ZipEntry.h"

#include "ZipBzip2Stream.h"
#include "ZipFile.h"
#include "ZipInflateStream.h"
#include "ZipLittleEndian.h"
#include "ZipLzmaStream.h"
#include "ZipStoredStream.h"

namespace ORV {

namespace {

// ZIP version numbers are major times ten plus minor, so 63 means version 6.3.
const std::uint16_t MaxVersionNeeded = 63;
const std::uint16_t EncryptedFlag = 0x0001;
const std::uint32_t LocalHeaderSignature = 0x04034b50;
// The fixed part of a local header, with the name length at byte 26 and the extra-field length at
// byte 28.
const std::size_t LocalHeaderSize = 30;

enum Method : std::uint16_t {
    Stored = 0,
    Deflated = 8,
    Bzip2 = 12,
    Lzma = 14,
};

} // namespace

bool ZipEntry::CanExtract() const
{
    return m_nVersionNeeded <= MaxVersionNeeded;
}

std::unique_ptr<ZipStream> ZipEntry::GetDecompressionStream() const
{
    if (!CanExtract() || (m_nFlags & EncryptedFlag))
        return nullptr;

    // The local header may differ from the central one in its name and extra
    // lengths, so the data starts where the local header says.
    unsigned char header[LocalHeaderSize];
    // A failed read or a wrong signature means no local header is at the recorded offset.
    if (!m_pFile->ReadAt(m_nLocalHeaderOffset, header, sizeof(header)) || ZipGet32(header) != LocalHeaderSignature)
        return nullptr;
    // Offset 1000 with a 10-byte name and 4 extra bytes gives data at 1000 + 30 + 10 + 4 = 1044.
    const std::uint64_t nDataOffset = std::uint64_t(m_nLocalHeaderOffset) + LocalHeaderSize
        + ZipGet16(header + 26) + ZipGet16(header + 28);
    // An offset equal to the file size is let through; the stream then simply finds no compressed
    // bytes.
    if (nDataOffset > m_pFile->GetSize())
        return nullptr;

    // The range carries the shared file pointer, which is what keeps the file open for the stream.
    const ZipStream::Range range { m_pFile, nDataOffset, m_nCompressedSize, m_nUncompressedSize, m_nCrc };
    switch (m_nMethod) {
    case Stored:
        return std::make_unique<ZipStoredStream>(range);
    case Deflated:
        return std::make_unique<ZipInflateStream>(range);
    case Bzip2:
        return std::make_unique<ZipBzip2Stream>(range);
    case Lzma:
        return std::make_unique<ZipLzmaStream>(range);
    default:
        return nullptr;
    }
}

} // namespace ORV
