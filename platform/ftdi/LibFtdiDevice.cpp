/*
 * Wraps one opened FTDI bridge. Settings go straight to libftdi calls on the device's own context.
 * Reads and writes go through a BulkReader and a BulkWriter, whose transfers end in Transfer,
 * which picks the endpoint and maps libusb results. Every status-returning operation takes the
 * device mutex and returns FtInvalidHandle once Close has run.
 */
#include "LibFtdiDevice.h"

#include <ftdi.h>
#include <libusb.h>

#include <climits>

namespace ORV {

namespace {
constexpr uint32_t MinTransferSize = 64;
constexpr uint32_t MaxTransferSize = 65536;

bool IsValidTransferSize(uint32_t size)
{
    // Sizes must be multiples of 64 from 64 to 65536: 4096 passes, while 100 and 65600 fail.
    return size >= MinTransferSize && size <= MaxTransferSize && size % MinTransferSize == 0;
}

FtStatus StatusOf(int result)
{
    // Any negative libftdi result counts as an I/O error; zero and positive results count as
    // success.
    return result < 0 ? FtIoError : FtOk;
}
} // namespace

LibFtdiDevice::LibFtdiDevice(std::unique_ptr<FtdiContext> pContext, const FtDeviceListNode& node,
                             uint8_t busNumber, uint8_t address, UsbBulkTransfer bulkTransfer)
    : m_pContext(std::move(pContext))
    , m_bulkTransfer(std::move(bulkTransfer))
    , m_node(node)
    , m_busNumber(busNumber)
    , m_address(address)
    , m_reader([this](uint8_t* pData, size_t size, unsigned timeoutMs, size_t* pTransferred) {
        // The lambdas hold this, so they depend on the device staying in place; copying is deleted
        // and no move is declared.
        return Transfer(true, pData, size, timeoutMs, pTransferred);
    })
    , m_writer([this](uint8_t* pData, size_t size, unsigned timeoutMs, size_t* pTransferred) {
        return Transfer(false, pData, size, timeoutMs, pTransferred);
    })
{
    // Until told otherwise, libftdi's own defaults hold.
    const ftdi_context* pFtdi = m_pContext->Get();
    m_reader.SetPacketSize(pFtdi->max_packet_size);
    m_reader.SetTransferSize(pFtdi->readbuffer_chunksize);
    m_reader.SetTimeout(std::chrono::milliseconds(pFtdi->usb_read_timeout));
    m_writer.SetTransferSize(pFtdi->writebuffer_chunksize);
    m_writer.SetTimeout(std::chrono::milliseconds(pFtdi->usb_write_timeout));
}

bool LibFtdiDevice::IsAt(uint8_t busNumber, uint8_t address) const
{
    return m_busNumber == busNumber && m_address == address;
}

std::pair<uint8_t, uint8_t> LibFtdiDevice::Position() const
{
    return {m_busNumber, m_address};
}

const FtDeviceListNode& LibFtdiDevice::Node() const
{
    return m_node;
}

FtStatus LibFtdiDevice::SetTransferSizes(uint32_t receiveSize, uint32_t transmitSize)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_fOpen)
        return FtInvalidHandle;
    if (!IsValidTransferSize(receiveSize) || !IsValidTransferSize(transmitSize))
        return FtInvalidParameter;
    // The reader resizes its chunk at once; both sizes apply from the next Read or Write.
    m_reader.SetTransferSize(receiveSize);
    m_writer.SetTransferSize(transmitSize);
    return FtOk;
}

FtStatus LibFtdiDevice::SetTimeouts(uint32_t readTimeoutMs, uint32_t writeTimeoutMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_fOpen)
        return FtInvalidHandle;
    m_reader.SetTimeout(std::chrono::milliseconds(readTimeoutMs));
    m_writer.SetTimeout(std::chrono::milliseconds(writeTimeoutMs));
    return FtOk;
}

FtStatus LibFtdiDevice::SetLatency(uint8_t latencyMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_fOpen)
        return FtInvalidHandle;
    const int result = ftdi_set_latency_timer(m_pContext->Get(), latencyMs);
    // A result of -1 is reported as a bad parameter and any other failure as an I/O error.
    return result == -1 ? FtInvalidParameter : StatusOf(result);
}

FtStatus LibFtdiDevice::SetFlowControl(uint16_t flowControl, uint8_t xon, uint8_t xoff)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_fOpen)
        return FtInvalidHandle;
    // The three plain modes share one call. XON/XOFF needs the variant that takes the two
    // characters, and xon and xoff are ignored otherwise.
    switch (flowControl) {
    case SIO_DISABLE_FLOW_CTRL:
    case SIO_RTS_CTS_HS:
    case SIO_DTR_DSR_HS:
        return StatusOf(ftdi_setflowctrl(m_pContext->Get(), flowControl));
    case SIO_XON_XOFF_HS:
        return StatusOf(ftdi_setflowctrl_xonxoff(m_pContext->Get(), xon, xoff));
    default:
        return FtInvalidParameter;
    }
}

FtStatus LibFtdiDevice::SetBaudRate(uint32_t baudRate)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_fOpen)
        return FtInvalidHandle;
    // Zero and values beyond INT_MAX are refused before the cast, since libftdi takes an int.
    if (baudRate == 0 || baudRate > INT_MAX)
        return FtInvalidBaudRate;
    const int result = ftdi_set_baudrate(m_pContext->Get(), static_cast<int>(baudRate));
    // As in SetLatency, -1 is singled out, here as a baud rate libftdi refused.
    return result == -1 ? FtInvalidBaudRate : StatusOf(result);
}

FtStatus LibFtdiDevice::SetLineFormat(uint8_t wordLength, uint8_t stopBits, uint8_t parity)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_fOpen)
        return FtInvalidHandle;
    // Only 7 or 8 data bits pass. Stop bits and parity are capped at the highest libftdi enum
    // value, so the casts below see only known values.
    if ((wordLength != BITS_7 && wordLength != BITS_8) || stopBits > STOP_BIT_2 || parity > SPACE)
        return FtInvalidParameter;
    return StatusOf(ftdi_set_line_property(m_pContext->Get(), static_cast<ftdi_bits_type>(wordLength),
                                           static_cast<ftdi_stopbits_type>(stopBits),
                                           static_cast<ftdi_parity_type>(parity)));
}

FtStatus LibFtdiDevice::Read(uint8_t* pBuffer, size_t length, size_t* pBytesRead)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    *pBytesRead = 0;
    if (!m_fOpen)
        return FtInvalidHandle;
    return m_reader.Read(pBuffer, length, pBytesRead);
}

FtStatus LibFtdiDevice::Write(const uint8_t* pData, size_t length, size_t* pBytesWritten)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    *pBytesWritten = 0;
    if (!m_fOpen)
        return FtInvalidHandle;
    return m_writer.Write(pData, length, pBytesWritten);
}

FtStatus LibFtdiDevice::Purge(uint32_t mask)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_fOpen)
        return FtInvalidHandle;
    // Any bit other than the two purge flags fails the whole call before anything is cleared.
    if (mask & ~(FtPurgeRx | FtPurgeTx))
        return FtInvalidParameter;
    ftdi_context* pFtdi = m_pContext->Get();
    // libftdi keeps the USB error of a flush to itself, so a failed purge
    // cannot tell a device that left from a refused request.
    if (mask & FtPurgeRx)
        m_reader.Clear();
    if (mask == (FtPurgeRx | FtPurgeTx))
        return StatusOf(ftdi_tcioflush(pFtdi));
    if (mask == FtPurgeRx)
        return StatusOf(ftdi_tciflush(pFtdi));
    if (mask == FtPurgeTx)
        return StatusOf(ftdi_tcoflush(pFtdi));
    // A zero mask flushes nothing and succeeds.
    return FtOk;
}

FtStatus LibFtdiDevice::Close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_fOpen)
        return FtInvalidHandle;
    // Cleared before closing, so later calls see a closed device whatever the close does.
    m_fOpen = false;
    // libftdi closes the USB handle even when releasing the interface fails, as
    // it does for an unplugged device, so the device is closed either way.
    ftdi_usb_close(m_pContext->Get());
    return FtOk;
}

TransferResult LibFtdiDevice::Transfer(bool fIn, uint8_t* pData, size_t size, unsigned timeoutMs,
                                       size_t* pTransferred)
{
    ftdi_context* pFtdi = m_pContext->Get();
    // libftdi names the endpoints from the chip's side: out_ep sends to the host.
    const unsigned char endpoint = static_cast<unsigned char>(fIn ? pFtdi->out_ep : pFtdi->in_ep);
    int transferred = 0;
    const int result =
        m_bulkTransfer(pFtdi->usb_dev, endpoint, pData, static_cast<int>(size), &transferred, timeoutMs);
    *pTransferred = transferred > 0 ? static_cast<size_t>(transferred) : 0;
    // Only a time-out and a vanished device get their own results. Every other libusb error
    // becomes Failed, which the reader and writer report as FtIoError.
    switch (result) {
    case 0:
        return TransferResult::Completed;
    case LIBUSB_ERROR_TIMEOUT:
        return TransferResult::TimedOut;
    case LIBUSB_ERROR_NO_DEVICE:
        return TransferResult::Gone;
    default:
        return TransferResult::Failed;
    }
}

} // namespace ORV
