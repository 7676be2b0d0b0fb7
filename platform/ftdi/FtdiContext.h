#pragma once

#include <memory>

struct ftdi_context;

namespace ORV {

// Owns one libftdi context. Contexts are made and freed under one process-wide
// lock, since each one starts and stops a libusb context of its own.
class FtdiContext
{
public:
    // Null when libusb cannot start, for instance on a machine without USB. A
    // device opened through it has its kernel driver bound again on close.
    static std::unique_ptr<FtdiContext> Create();
    ~FtdiContext();

    FtdiContext(const FtdiContext&) = delete;
    FtdiContext& operator=(const FtdiContext&) = delete;

    ftdi_context* Get() const;

private:
    explicit FtdiContext(ftdi_context* pContext);

    ftdi_context* m_pContext;
};

} // namespace ORV
