#pragma once
// Internal to the database layer: reading blobs.

#include "db/fb_api.h"
#include "db/ib.h"

#include <string>

namespace molk::db {

// The whole blob as bytes, read segment by segment.
std::string readBlob(TIBDatabase& database, TIBTransaction& transaction, ISC_QUAD id);

} // namespace molk::db
