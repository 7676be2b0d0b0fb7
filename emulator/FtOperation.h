#pragma once

#include <cstddef>

namespace ORV {

// The driver operations, for call counting and failure injection.
enum class FtOperation {
    CountDevices,
    GetDeviceList,
    OpenBySerial,
    SetTransferSizes,
    SetTimeouts,
    SetLatency,
    SetFlowControl,
    SetBaudRate,
    SetLineFormat,
    GetComPort,
    Read,
    Write,
    Purge,
    Close,
};

constexpr size_t FtOperationCount = static_cast<size_t>(FtOperation::Close) + 1;

} // namespace ORV
