#pragma once

#include "ZipStream.h"

#include <lzma/LzmaDec.h>

#include <memory>

namespace ORV {

// Method 14: LZMA through the LZMA SDK's decoder, after the ZIP-specific
// header (2 bytes version, 2 bytes properties size, the properties).
class ZipLzmaStream : public ZipStream
{
public:
    explicit ZipLzmaStream(const Range& range);
    ~ZipLzmaStream() override;

protected:
    std::ptrdiff_t Decode(unsigned char* pOut, std::size_t nSize) override;

private:
    bool Start();
    bool TakeInput(unsigned char* pOut, std::size_t nSize);
    void Resize(std::size_t nSize);
    void MakeRoom();

    CLzmaDec m_decoder;
    bool m_fStarted = false;
    bool m_fReady = false;
    bool m_fInputEnded = false;
    bool m_fEnded = false;
    const unsigned char* m_pInput = nullptr;
    std::size_t m_nInput = 0;
    std::size_t m_nDictionaryLimit = 0;
    std::unique_ptr<unsigned char[]> m_pDictionary;
    std::uint32_t m_nStatedSize;
};

} // namespace ORV
