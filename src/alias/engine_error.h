#pragma once

#include "base/exception.h"

namespace molk {

// Any failure of the alias engine: the alias file cannot be found, read or parsed, or an
// alias is unknown. The message names the file and, for a parse error, the line.
class EDBEngineError : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EDBEngineError"; }
};

} // namespace molk
