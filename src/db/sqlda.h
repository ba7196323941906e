#pragma once
// Internal to the database layer: the descriptors of a query's result, shared by the query
// and its fields.

#include "db/fb_api.h"
#include "db/ib.h"

#include <memory>
#include <new>
#include <vector>

namespace molk {

namespace db {

// A 16-byte-aligned XSQLDA with room for n variables.
struct SqldaDeleter {
    void operator()(XSQLDA* p) const noexcept { ::operator delete (p, std::align_val_t{alignof(XSQLDA)}); }
};
using SqldaPtr = std::unique_ptr<XSQLDA, SqldaDeleter>;

} // namespace db

struct TIBQuery::Result {
    db::SqldaPtr sqlda;
    std::vector<std::vector<char>> data;
    std::vector<ISC_SHORT> nullInd;
};

} // namespace molk
