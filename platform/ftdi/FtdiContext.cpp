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
    // libftdi's default unbinds ftdi_sio for good; a device we let go of must
    // get its serial port back, also when it turned out to be no gateway.
    pContext->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;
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
