/*
 * A generic device on one transport. The constructor checks the protocol, seeds the uid and family
 * properties and reads the uid. Write and Read loop over the protocol until the length is met,
 * input stops, or the timeout passes. Configuration and firmware update either do nothing or
 * refuse.
 */
#include "GenericDevice.h"

#include "DeviceException.h"
#include "Helpers.h"

#include <cstring>

namespace ORV {

const std::string UnavailableValue = "UNAVAILABLE";
const std::string UidKey = "uid";
const std::string FamilyKey = "family";
const std::string GenericDeviceFamily = "Generic Device";
const std::string InvalidProtocolMessage = "Attempt to initialize device with invalid protocol";

namespace {
const std::string MsgUnexpectedFormat = "Unexpected device attribute format for key ";
const std::string MsgCannotUpdate = "Cannot update generic device";
} // namespace

GenericDevice::GenericDevice(std::shared_ptr<IProtocol> protocol)
    : m_protocol(std::move(protocol))
{
    if (!m_protocol) {
        throw DeviceException(InvalidProtocolMessage);
    }
    // The uid starts as UNAVAILABLE so the key exists before RefreshProperties calls at() on it,
    // since at() throws on a missing key.
    m_properties = {MakeAttribute(UidKey, UnavailableValue), MakeAttribute(FamilyKey, GenericDeviceFamily)};
    // Qualified so that GenericDevice's own version runs; it only replaces the uid.
    GenericDevice::RefreshProperties();
}

GenericDevice::~GenericDevice()
{
    try {
        m_protocol->Close();
    } catch (const Exception&) {
        // Already in the log; a destructor has no one to tell.
    }
}

bool GenericDevice::IsUpdateable()
{
    return false;
}

std::string GenericDevice::GetTextProperty(const std::string& key)
{
    const auto entry = m_properties.find(key);
    if (entry != m_properties.end() && entry->second) {
        const DeviceAttribute::Value value = entry->second->Get();
        if (const auto* text = std::get_if<std::string>(&value)) {
            return *text;
        }
    }
    // Reached for a missing key, a null attribute, or a value that is not a string, such as a uid
    // set to an int32_t.
    throw DeviceException(BuildMessage(MsgUnexpectedFormat, key));
}

std::string GenericDevice::GetUid()
{
    return GetTextProperty(UidKey);
}

std::string GenericDevice::GetFamily()
{
    return GetTextProperty(FamilyKey);
}

std::shared_ptr<IProtocol> GenericDevice::GetProtocol()
{
    return m_protocol;
}

AttributeMap GenericDevice::GetProperties()
{
    return m_properties;
}

AttributeMap GenericDevice::GetConfig()
{
    return m_config;
}

void GenericDevice::SetConfig(const AttributeMap&)
{
}

AttributeMap GenericDevice::GetStatus()
{
    return m_status;
}

void GenericDevice::UpdateFirmware(UpdateTargets)
{
    throw DeviceException(MsgCannotUpdate);
}

size_t GenericDevice::Write(const void* buffer, size_t length, uint32_t timeoutMs)
{
    m_protocol->Purge();
    const int64_t deadline = NowMs() + static_cast<int64_t>(timeoutMs);
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    size_t written = 0;
    for (;;) {
        written += m_protocol->Write(bytes + written, length - written);
        // A timeout of 0 allows a single write; otherwise writing repeats until every byte is out
        // or the deadline passes.
        if (timeoutMs == 0 || NowMs() >= deadline || written >= length) {
            return written;
        }
    }
}

size_t GenericDevice::Read(void* buffer, size_t length, uint32_t timeoutMs)
{
    std::memset(buffer, 0, length);
    const int64_t deadline = NowMs() + static_cast<int64_t>(timeoutMs);
    auto* bytes = static_cast<unsigned char*>(buffer);
    size_t total = 0;
    for (;;) {
        const size_t got = m_protocol->Read(bytes + total, length - total);
        total += got;
        // Stops once a read returns nothing after some bytes have arrived. With a timeout of 1000,
        // a 12-byte reply read as 8 and then 4 returns 12 on the following empty read, without
        // waiting out the deadline.
        if (timeoutMs == 0 || NowMs() >= deadline || (got == 0 && total > 0)) {
            return total;
        }
    }
}

std::string GenericDevice::ReadProtocolUid()
{
    try {
        return m_protocol->GetId();
    } catch (const Exception&) {
        return NewUuid();
    }
}

void GenericDevice::RefreshProperties()
{
    m_properties.at(UidKey)->Set(ReadProtocolUid());
}

void GenericDevice::RefreshConfig()
{
}

void GenericDevice::RefreshStatus()
{
}

} // namespace ORV
