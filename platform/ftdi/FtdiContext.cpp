#include "FtdiContext.h"

#include <ftdi.h>

#include <mutex>

namespace ORV {

namespace {
std::mutex& LifetimeMutex()
{
    static std::mutex mutex;
    return mutex;
}
} // namespace

std::unique_ptr<FtdiContext> FtdiContext::Create()
{
    std::lock_guard<std::mutex> lock(LifetimeMutex());
    ftdi_context* pContext = ftdi_new();
    if (!pContext)
        return nullptr;
    return std::unique_ptr<FtdiContext>(new FtdiContext(pContext));
}

FtdiContext::FtdiContext(ftdi_context* pContext)
    : m_pContext(pContext)
{
}

FtdiContext::~FtdiContext()
{
    std::lock_guard<std::mutex> lock(LifetimeMutex());
    ftdi_free(m_pContext);
}

ftdi_context* FtdiContext::Get() const
{
    return m_pContext;
}

} // namespace ORV
