#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace ORV {

class ZipFile;

// Readable decoded content of one entry. It never yields more than the
// entry's stated size, and checks the CRC-32 once all of it was delivered.
class ZipStream
{
public:
    struct Range
    {
        std::shared_ptr<const ZipFile> pFile;
        std::uint64_t nOffset;
        std::uint64_t nCompressedSize;
        std::uint32_t nStatedSize;
        std::uint32_t nCrc;
    };

    virtual ~ZipStream();
    ZipStream(const ZipStream&) = delete;
    ZipStream& operator=(const ZipStream&) = delete;

    // Bytes delivered into pData, fewer than nSize when the content ends
    // early; -1 once the data was found damaged.
    std::int64_t Read(char* pData, std::size_t nSize);

    // The compressed bytes the file really holds for this entry: unlike the
    // stated sizes, a measure a forged header cannot inflate.
    std::uint64_t GetInputSize() const;

protected:
    explicit ZipStream(const Range& range);

    // Decodes up to nSize bytes (nSize > 0); 0 at the end of the data, -1 on damage.
    virtual std::ptrdiff_t Decode(unsigned char* pOut, std::size_t nSize) = 0;

    // The next chunk of compressed bytes; the previous one is no longer valid.
    // False once the entry's compressed bytes are used up or cannot be read.
    bool NextInput(const unsigned char*& pData, std::size_t& nSize);

    // Copies compressed bytes straight into pOut; the count copied.
    std::size_t ReadInputDirect(unsigned char* pOut, std::size_t nSize);

private:
    std::shared_ptr<const ZipFile> m_pFile;
    std::uint64_t m_nOffset;
    std::uint64_t m_nRemaining;
    std::uint64_t m_nInputSize;
    std::uint32_t m_nStatedSize;
    std::uint32_t m_nExpectedCrc;
    std::uint32_t m_nDelivered = 0;
    std::uint32_t m_nCrc = 0;
    bool m_fFailed = false;
    std::vector<unsigned char> m_aInput;
};

} // namespace ORV
