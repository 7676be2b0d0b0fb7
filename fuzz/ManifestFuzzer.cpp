/*
 * Wraps each fuzz input in an in-memory device, loads it as a manifest and, only when loading
 * succeeds, runs the conversions a loaded manifest offers.
 */
#include "FwManifest.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>

namespace {

void Silence(QtMsgType, const QMessageLogContext&, const QString&)
{
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Drops every Qt message, so the loader's warnings do not flood the fuzzer's output.
    qInstallMessageHandler(Silence);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(pData), static_cast<int>(nSize));
    QBuffer buffer(&bytes);
    ORV::FwManifest manifest;
    if (manifest.Load(&buffer)) {
        manifest.ToMap();
        manifest.GetUpdateFiles();
        manifest.GetVersion().ToString();
    }
    return 0;
}
