#pragma once
// Internal to the database layer: the connection parameter block.

#include "base/string_list.h"

#include <string>

namespace molk::db {

// The parameter block for attaching, from name=value lines ("user_name", "password",
// "lc_ctype", "sql_role_name"); raises EIBClientError on an unknown name or a value over
// 255 bytes.
std::string buildDpb(const TStringList& params);

} // namespace molk::db
