#pragma once

#include <exception>
#include <string>

namespace ORV {

// Every error of the device layer. Constructing one from a message writes
// the message to the log; copies write nothing.
class Exception : public std::exception
{
public:
    explicit Exception(const std::string& message);
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;
    ~Exception() override = default;

    const char* what() const noexcept override;

private:
    std::string m_message;
};

} // namespace ORV
