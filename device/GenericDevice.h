/*
 * Declares the shared key and value strings and GenericDevice, which owns a non-null transport and
 * returns its attribute maps by value, as copies that still share each DeviceAttribute.
 */
#pragma once

#include "IDevice.h"

namespace ORV {

extern const std::string UnavailableValue;
extern const std::string UidKey;
extern const std::string FamilyKey;
extern const std::string GenericDeviceFamily;
extern const std::string InvalidProtocolMessage;

// A device of unknown kind, and the base of the concrete device classes.
class GenericDevice : public IDevice
{
public:
    explicit GenericDevice(std::shared_ptr<IProtocol> protocol);
    ~GenericDevice() override;

    // Copying is deleted because each copy would close the same shared protocol in its destructor.
    GenericDevice(const GenericDevice&) = delete;
    GenericDevice& operator=(const GenericDevice&) = delete;

    bool IsUpdateable() override;
    std::string GetUid() override;
    std::string GetFamily() override;
    std::shared_ptr<IProtocol> GetProtocol() override;
    AttributeMap GetProperties() override;
    AttributeMap GetConfig() override;
    void SetConfig(const AttributeMap& config) override;
    AttributeMap GetStatus() override;
    void UpdateFirmware(UpdateTargets targets) override;
    size_t Write(const void* buffer, size_t length, uint32_t timeoutMs) override;
    size_t Read(void* buffer, size_t length, uint32_t timeoutMs) override;
    void RefreshProperties() override;
    void RefreshConfig() override;
    void RefreshStatus() override;

protected:
    // Shared with derived devices: ReadProtocolUid falls back to a random UUID, and
    // GetTextProperty throws unless the key holds a string.
    std::string ReadProtocolUid();
    std::string GetTextProperty(const std::string& key);

    std::shared_ptr<IProtocol> m_protocol;
    AttributeMap m_properties;
    AttributeMap m_config;
    AttributeMap m_status;
};

} // namespace ORV
