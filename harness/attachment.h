#pragma once
// An attachment as the tests and the benchmark make one: user VEMT, SQL dialect 1, one
// transaction and a query on it. Opening is left to the caller.

#include "db/ib.h"

#include <string>

namespace molk::harness {

struct Attachment {
    TIBDatabase db;
    TIBTransaction trans;
    TIBQuery query;

    // `database` is a path, or host/port:path through a server.
    explicit Attachment(const std::string& database, const std::string& password = "tupe");
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;
};

} // namespace molk::harness
