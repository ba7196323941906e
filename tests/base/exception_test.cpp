// The exceptions' messages and class names, which the reports show as they are.

#include "base/exception.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

namespace molk {
namespace {

struct ExceptionCase {
    // Each case holds its exception through the base type, so the checks read derived exceptions
    // only through the `Exception` interface.
    std::shared_ptr<Exception> raised;
    const char* className;
    std::string message;
};

TEST(Exceptions, MessageAndClassName) {
    // The `EOSError` message is a fixed prefix with the code, then CRLF, then the given text. With
    // empty text the CRLF still ends it, as the code 13 case shows.
    const ExceptionCase cases[] = {
        {std::make_shared<Exception>("Nie można otworzyć pliku"), "Exception", "Nie można otworzyć pliku"},
        {std::make_shared<EStringListError>("List index out of bounds (3)"), "EStringListError",
         "List index out of bounds (3)"},
        {std::make_shared<EOSError>(ENOENT, "libx.so: undefined symbol: isc_attach_database"), "EOSError",
         "System Error.  Code: 2.\r\nlibx.so: undefined symbol: isc_attach_database"},
        {std::make_shared<EOSError>(13, ""), "EOSError", "System Error.  Code: 13.\r\n"},
        {std::make_shared<Exception>(""), "Exception", ""},
    };
    for (const ExceptionCase& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(c.raised->Message(), c.message);
        EXPECT_EQ(std::string(c.raised->what()), c.message);
        EXPECT_STREQ(c.raised->ClassName(), c.className);
        // Every exception records where it was raised, whatever its message.
        EXPECT_NE(c.raised->RaisedAt(), nullptr);
    }
    // `ErrorCode` returns the code given, separately from the message text.
    EXPECT_EQ(EOSError(ENOENT, "x").ErrorCode(), ENOENT);
}

} // namespace
} // namespace molk
