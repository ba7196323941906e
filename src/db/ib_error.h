#pragma once

#include "base/exception.h"

namespace molk {

// Everything the database layer raises.
class EIBError : public Exception {
public:
    EIBError(std::string message, long sqlCode, long engineCode, const void* raisedAt = codeAddressOfCaller(),
             bool connectionLost = false)
        : Exception(std::move(message), raisedAt), sqlCode_(sqlCode), engineCode_(engineCode),
          connectionLost_(connectionLost) {}
    const char* ClassName() const noexcept override { return "EIBError"; }
    long SQLCode() const noexcept { return sqlCode_; }
    // The first error code of the server's status vector (isc_... / gds code).
    long IBErrorCode() const noexcept { return engineCode_; }
    // The attachment is gone (shut down, network lost): nothing on it can be ended any more.
    bool ConnectionLost() const noexcept { return connectionLost_; }

private:
    long sqlCode_;
    long engineCode_;
    bool connectionLost_;
};

// The server or the client library refused a call; the message is the full status text.
class EIBInterBaseError : public EIBError {
public:
    using EIBError::EIBError;
    const char* ClassName() const noexcept override { return "EIBInterBaseError"; }
};

// Misuse of the components or a missing client library; nothing was sent to a server.
class EIBClientError : public EIBError {
public:
    explicit EIBClientError(std::string message, const void* raisedAt = codeAddressOfCaller())
        : EIBError(std::move(message), 0, 0, raisedAt) {}
    const char* ClassName() const noexcept override { return "EIBClientError"; }
};

} // namespace molk
