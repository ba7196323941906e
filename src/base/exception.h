#pragma once

#include <exception>
#include <string>

namespace molk {

// Address of the instruction after the call: used as a default argument, it names the
// code that raised the exception (the last-resort report prints it as a module offset).
[[gnu::noinline]] const void* codeAddressOfCaller() noexcept;

// Root of every error the tool raises on purpose. A handler that catches `Exception`
// catches these and nothing else: std::bad_alloc and friends pass through.
class Exception : public std::exception {
public:
    explicit Exception(std::string message, const void* raisedAt = codeAddressOfCaller());

    // The text shown to the user, UTF-8.
    const std::string& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }
    virtual const char* ClassName() const noexcept { return "Exception"; }
    const void* RaisedAt() const noexcept { return raisedAt_; }

private:
    std::string message_;
    const void* raisedAt_;
};

// An index outside a list's bounds.
class EStringListError : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EStringListError"; }
};

// A failed operating-system call; the message carries the system's code and text.
class EOSError : public Exception {
public:
    EOSError(int code, const std::string& systemText, const void* raisedAt = codeAddressOfCaller());
    const char* ClassName() const noexcept override { return "EOSError"; }
    int ErrorCode() const noexcept { return code_; }

private:
    int code_;
};

} // namespace molk
