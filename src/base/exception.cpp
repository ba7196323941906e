/*
 * Builds the tool's exceptions and records the code address where each one was raised.
 */
#include "base/exception.h"

namespace molk {

const void* codeAddressOfCaller() noexcept {
    // Because the function is never inlined, its return address lies inside whichever function
    // called it.
    return __builtin_return_address(0);
}

Exception::Exception(std::string message, const void* raisedAt)
    : message_(std::move(message)), raisedAt_(raisedAt) {}

EOSError::EOSError(int code, const std::string& systemText, const void* raisedAt)
    : Exception("System Error.  Code: " + std::to_string(code) + ".\r\n" + systemText, raisedAt),
      code_(code) {}

} // namespace molk
