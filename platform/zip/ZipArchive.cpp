/*
 * Opens a zip file and indexes its central directory. The end record is found by scanning
 * backwards through the file's tail, and the directory it points to is read in one piece. Each
 * central record becomes a ZipEntry with its method, sizes, checksum, local header offset and a
 * normalised name. A malformed directory keeps the entries parsed so far and still opens, while an
 * oversized directory rejects the archive and a read error marks the file unreadable. Lookups
 * search the entries by exact name.
 */
#include "ZipArchive.h"

#include "ZipFile.h"
#include "ZipLittleEndian.h"

#include <algorithm>

namespace ORV {

namespace {

const std::uint32_t EndSignature = 0x06054b50;
const std::uint32_t CentralSignature = 0x02014b50;
const std::size_t EndRecordSize = 22;
const std::size_t MaxCommentSize = 0xffff;
const std::size_t CentralRecordSize = 46;
// Far more than a package's few entries need; the directory is read whole.
const std::uint64_t MaxDirectorySize = 64 * 1024 * 1024;

// Turns backslashes into slashes and drops leading and repeated slashes but keeps a trailing one,
// e.g. \a//b becomes a/b.
std::string NormaliseName(const unsigned char* pName, std::size_t nLength)
{
    std::string szName;
    szName.reserve(nLength);
    for (std::size_t i = 0; i < nLength; ++i) {
        const char c = pName[i] == '\\' ? '/' : static_cast<char>(pName[i]);
        if (c == '/' && (szName.empty() || szName.back() == '/'))
            continue;
        szName.push_back(c);
    }
    return szName;
}

bool HasCentralSignature(const ZipFile& file, std::uint64_t nOffset)
{
    unsigned char signature[4];
    return file.ReadAt(nOffset, signature, sizeof(signature)) && ZipGet32(signature) == CentralSignature;
}

} // namespace

std::unique_ptr<ZipArchive> ZipArchive::Open(const std::string& szPath, bool* pfUnreadable)
{
    std::shared_ptr<const ZipFile> pFile = ZipFile::Open(szPath, pfUnreadable);
    if (!pFile)
        return nullptr;
    std::unique_ptr<ZipArchive> pArchive(new ZipArchive);
    pArchive->m_pFile = pFile;
    const bool fAccepted = pArchive->ReadCentralDirectory(pFile);
    // A read error anywhere during parsing fails the open and sets the unreadable flag.
    if (pFile->HadReadError()) {
        if (pfUnreadable)
            *pfUnreadable = true;
        return nullptr;
    }
    if (!fAccepted)
        return nullptr;
    return pArchive;
}

bool ZipArchive::ReadCentralDirectory(const std::shared_ptr<const ZipFile>& pFile)
{
    const std::uint64_t nFileSize = pFile->GetSize();
    // A file shorter than an end record opens with no entries.
    if (nFileSize < EndRecordSize)
        return true;

    // The end record sits in the last 22 bytes plus at most a 64 KiB comment.
    const std::size_t nTailSize = static_cast<std::size_t>(std::min<std::uint64_t>(nFileSize, EndRecordSize + MaxCommentSize));
    const std::uint64_t nTailOffset = nFileSize - nTailSize;
    std::vector<unsigned char> aTail(nTailSize);
    if (!pFile->ReadAt(nTailOffset, aTail.data(), nTailSize))
        return true;
    // The first candidate sits 22 bytes before the tail's end and the scan moves backwards; a
    // 100-byte file starts at 78.
    std::size_t nEnd = nTailSize - EndRecordSize + 1;
    const unsigned char* pEnd = nullptr;
    while (nEnd-- > 0) {
        const unsigned char* p = aTail.data() + nEnd;
        // The declared comment must fit in the rest of the tail, so a signature-like run whose
        // comment would pass the end is not taken.
        if (ZipGet32(p) == EndSignature && nEnd + EndRecordSize + ZipGet16(p + 20) <= nTailSize) {
            pEnd = p;
            break;
        }
    }
    if (!pEnd)
        return true;

    const std::uint64_t nEndOffset = nTailOffset + nEnd;
    const std::uint64_t nEntryCount = ZipGet16(pEnd + 10);
    const std::uint64_t nDirectorySize = ZipGet32(pEnd + 12);
    const std::uint64_t nDirectoryOffset = ZipGet32(pEnd + 16);
    // A directory that would overlap or pass the end record leaves the archive accepted but empty.
    if (nDirectoryOffset > nEndOffset || nDirectorySize > nEndOffset - nDirectoryOffset)
        return true;
    if (nDirectorySize > MaxDirectorySize)
        return false;

    // Bytes put in front of an archive without adjusting its offsets (a
    // self-extractor's stub) shift everything by their length; the directory
    // then ends right before the end record instead of where it says.
    std::uint64_t nShift = 0;
    // Example: end record at 1000, directory at 800 of size 150 gives a gap of 50; if no record
    // starts at 800 but one does at 850, all offsets shift by 50.
    const std::uint64_t nGap = nEndOffset - nDirectoryOffset - nDirectorySize;
    if (nGap > 0 && !HasCentralSignature(*pFile, nDirectoryOffset) && HasCentralSignature(*pFile, nDirectoryOffset + nGap))
        nShift = nGap;

    std::vector<unsigned char> aDirectory(static_cast<std::size_t>(nDirectorySize));
    if (!pFile->ReadAt(nDirectoryOffset + nShift, aDirectory.data(), aDirectory.size()))
        return true;

    // Capping by how many minimal records fit keeps a large declared count from reserving more
    // than the directory can hold.
    m_aEntries.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(nEntryCount, nDirectorySize / CentralRecordSize)));
    std::size_t nPos = 0;
    for (std::uint64_t i = 0; i < nEntryCount; ++i) {
        // nPos never passes the buffer's size, so this subtraction cannot wrap; a short record
        // ends the list with the entries read so far.
        if (aDirectory.size() - nPos < CentralRecordSize)
            return true;
        const unsigned char* p = aDirectory.data() + nPos;
        if (ZipGet32(p) != CentralSignature)
            return true;
        const std::size_t nNameLength = ZipGet16(p + 28);
        // A record is the fixed 46 bytes plus the name, extra field and comment lengths read at
        // 28, 30 and 32.
        const std::size_t nRecordSize = CentralRecordSize + nNameLength + ZipGet16(p + 30) + ZipGet16(p + 32);
        if (aDirectory.size() - nPos < nRecordSize)
            return true;

        ZipEntry entry;
        entry.m_pFile = pFile;
        entry.m_nVersionNeeded = ZipGet16(p + 6);
        entry.m_nFlags = ZipGet16(p + 8);
        entry.m_nMethod = ZipGet16(p + 10);
        entry.m_nCrc = ZipGet32(p + 16);
        entry.m_nCompressedSize = ZipGet32(p + 20);
        entry.m_nUncompressedSize = ZipGet32(p + 24);
        // The shift found above moves each local header too.
        entry.m_nLocalHeaderOffset = ZipGet32(p + 42) + nShift;
        entry.m_szName = NormaliseName(p + CentralRecordSize, nNameLength);
        m_aEntries.push_back(std::move(entry));
        nPos += nRecordSize;
    }
    return true;
}

const ZipEntry* ZipArchive::FindEntry(const std::string& szName) const
{
    const auto it = std::find_if(m_aEntries.begin(), m_aEntries.end(),
        [&szName](const ZipEntry& entry) { return entry.m_szName == szName; });
    // With duplicate names, the first entry in directory order is returned.
    return it == m_aEntries.end() ? nullptr : &*it;
}

bool ZipArchive::HadReadError() const
{
    return m_pFile->HadReadError();
}

std::uint64_t ZipArchive::GetFileSize() const
{
    return m_pFile->GetSize();
}

const timespec& ZipArchive::GetFileModificationTime() const
{
    return m_pFile->GetModificationTime();
}

} // namespace ORV
