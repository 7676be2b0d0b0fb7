/*
 * Keeps the message for what() and logs it as an error at construction.
 */
#include "Exception.h"

#include "Log.h"

namespace ORV {

Exception::Exception(const std::string& message)
    : m_message(message)
{
    LogError(m_message);
}

const char* Exception::what() const noexcept
{
    return m_message.c_str();
}

} // namespace ORV
