#pragma once
// Internal to the database layer: the only header that sees the client library's C API.

#include "base/exception.h"

#include <ibase.h>

#include <string>

namespace molk::db {

// The client library, bound at run time. Every entry point the layer calls is looked up
// when the library loads, so a library that lacks one fails at once, not in mid-update.
struct FbApi {
    decltype(&::isc_attach_database) attach_database;
    decltype(&::isc_detach_database) detach_database;
    decltype(&::fb_cancel_operation) cancel_operation;
    decltype(&::fb_ping) ping;
    decltype(&::isc_database_info) database_info;
    decltype(&::isc_start_multiple) start_multiple;
    decltype(&::isc_commit_transaction) commit_transaction;
    decltype(&::isc_rollback_transaction) rollback_transaction;
    decltype(&::isc_dsql_allocate_statement) dsql_allocate_statement;
    decltype(&::isc_dsql_prepare) dsql_prepare;
    decltype(&::isc_dsql_describe) dsql_describe;
    decltype(&::isc_dsql_execute) dsql_execute;
    decltype(&::isc_dsql_execute_immediate) dsql_execute_immediate;
    decltype(&::isc_dsql_fetch) dsql_fetch;
    decltype(&::isc_dsql_free_statement) dsql_free_statement;
    decltype(&::isc_open_blob2) open_blob2;
    decltype(&::isc_get_segment) get_segment;
    decltype(&::isc_close_blob) close_blob;
    decltype(&::fb_interpret) interpret;
    decltype(&::isc_sqlcode) sqlcode;
    decltype(&::fb_shutdown) shutdown;
};

// The loaded library; raises EIBClientError when it cannot be loaded and EOSError when
// an entry point is missing. Loads once per process; a failed load is retried next time.
const FbApi& fbApi();

// The library if one is loaded, else null; never loads it.
const FbApi* loadedFbApi();

// Loads the library of the given file name afresh (tests point it at stand-ins).
const FbApi& loadFbApiFrom(const std::string& fileName);

// Raises the database layer's error for a failed call, with the status vector's full text.
[[noreturn]] void raiseStatus(const FbApi& api, const ISC_STATUS* status,
                              const void* raisedAt = molk::codeAddressOfCaller());

} // namespace molk::db
