#include "ZipLzmaStream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace ORV {

namespace {

const std::size_t HeaderSize = 4;
const std::size_t FirstDictionarySize = 64 * 1024;
// The content is rarely more than this many times its compressed bytes, so a
// dictionary of that size seldom needs to grow by copying.
const std::size_t UsualCompressionRatio = 8;

void* Allocate(void*, size_t nSize)
{
    return std::malloc(nSize);
}

void Release(void*, void* pAddress)
{
    std::free(pAddress);
}

ISzAlloc Allocator = { Allocate, Release };

} // namespace

ZipLzmaStream::ZipLzmaStream(const Range& range)
    : ZipStream(range)
    , m_nStatedSize(range.nStatedSize)
{
    LzmaDec_Construct(&m_decoder);
}

ZipLzmaStream::~ZipLzmaStream()
{
    // The dictionary is ours; the decoder owns only its probabilities.
    LzmaDec_FreeProbs(&m_decoder, &Allocator);
}

bool ZipLzmaStream::TakeInput(unsigned char* pOut, std::size_t nSize)
{
    while (nSize > 0) {
        if (m_nInput == 0 && !NextInput(m_pInput, m_nInput))
            return false;
        const std::size_t nTake = std::min(nSize, m_nInput);
        std::memcpy(pOut, m_pInput, nTake);
        m_pInput += nTake;
        m_nInput -= nTake;
        pOut += nTake;
        nSize -= nTake;
    }
    return true;
}

bool ZipLzmaStream::Start()
{
    unsigned char header[HeaderSize];
    if (!TakeInput(header, sizeof(header)))
        return false;
    const std::size_t nPropsSize = header[2] | (header[3] << 8);
    if (nPropsSize != LZMA_PROPS_SIZE)
        return false;
    unsigned char props[LZMA_PROPS_SIZE];
    if (!TakeInput(props, sizeof(props)))
        return false;
    CLzmaProps properties;
    if (LzmaProps_Decode(&properties, props, sizeof(props)) != SZ_OK)
        return false;
    if (LzmaDec_AllocateProbs(&m_decoder, props, sizeof(props), &Allocator) != SZ_OK)
        return false;

    // Matches never reach further back than the content delivered so far, so
    // a dictionary beyond the stated size is never needed; it grows with the
    // output instead of trusting the size the properties ask for.
    LzmaDec_Init(&m_decoder);
    m_nDictionaryLimit = std::max<std::size_t>(1, std::min<std::size_t>(properties.dicSize, m_nStatedSize));
    const std::uint64_t nUsualSize = GetInputSize() * UsualCompressionRatio;
    Resize(static_cast<std::size_t>(
        std::min<std::uint64_t>(m_nDictionaryLimit, std::max<std::uint64_t>(FirstDictionarySize, nUsualSize))));
    return true;
}

void ZipLzmaStream::Resize(std::size_t nSize)
{
    // Left uninitialised: the decoder reads only what it has written.
    std::unique_ptr<unsigned char[]> pDictionary(new unsigned char[nSize]);
    if (m_decoder.dicPos > 0)
        std::memcpy(pDictionary.get(), m_pDictionary.get(), m_decoder.dicPos);
    m_pDictionary = std::move(pDictionary);
    m_decoder.dic = m_pDictionary.get();
    m_decoder.dicBufSize = nSize;
}

void ZipLzmaStream::MakeRoom()
{
    if (m_decoder.dicPos < m_decoder.dicBufSize)
        return;
    if (m_decoder.dicBufSize < m_nDictionaryLimit)
        Resize(std::min(m_nDictionaryLimit, m_decoder.dicBufSize * 2));
    else
        m_decoder.dicPos = 0;
}

std::ptrdiff_t ZipLzmaStream::Decode(unsigned char* pOut, std::size_t nSize)
{
    if (!m_fStarted) {
        m_fStarted = true;
        m_fReady = Start();
    }
    if (!m_fReady)
        return -1;
    std::size_t nProduced = 0;
    while (nProduced == 0 && !m_fEnded) {
        if (m_nInput == 0 && !m_fInputEnded && !NextInput(m_pInput, m_nInput))
            m_fInputEnded = true;
        MakeRoom();
        const SizeT nStart = m_decoder.dicPos;
        const SizeT nLimit = std::min<SizeT>(m_decoder.dicBufSize, nStart + nSize);
        SizeT nConsumed = m_nInput;
        ELzmaStatus status;
        const SRes nResult = LzmaDec_DecodeToDic(&m_decoder, nLimit, m_pInput, &nConsumed, LZMA_FINISH_ANY, &status);
        if (nResult != SZ_OK)
            return -1;
        m_pInput += nConsumed;
        m_nInput -= nConsumed;
        nProduced = m_decoder.dicPos - nStart;
        std::memcpy(pOut, m_pDictionary.get() + nStart, nProduced);
        if (status == LZMA_STATUS_FINISHED_WITH_MARK)
            m_fEnded = true;
        else if (nProduced == 0 && nConsumed == 0 && (m_fInputEnded || status != LZMA_STATUS_NEEDS_MORE_INPUT))
            break;
    }
    return static_cast<std::ptrdiff_t>(nProduced);
}

} // namespace ORV
