// A client library that passes every call on to the real one, except where a test has armed
// a fault: then the chosen entry point fails as a full disk would, or throws, without
// reaching the server. The database behind it is the real one throughout.

#include <ibase.h>
#include <iberror.h>

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <new>
#include <stdexcept>

namespace {

// The function-local static opens the real library once, on first use. RTLD_LOCAL keeps its
// symbols out of later symbol resolution, so they do not compete with the same-named exports of
// this library.
void* realLibrary() {
    static void* library = dlopen("libfbclient.so.2", RTLD_NOW | RTLD_LOCAL);
    return library;
}

// The first argument only fixes Fn by deduction; its value is unused. The lookup goes to the real
// library's handle, never to this library's own exports of the same name.
template <typename Fn> Fn real(Fn, const char* name) {
    return reinterpret_cast<Fn>(dlsym(realLibrary(), name));
}

// Kinds as molk_arm_client_fault takes them.
enum Kind { kDiskFull = 1, kBadAlloc = 2, kRuntimeError = 3 };

// Up to four entry points can be armed at once. A kind of 0 marks a free slot, and static
// zero-initialisation makes every slot free at load.
struct Armed {
    char entry[64];
    int passing; // calls that still pass before the fault strikes
    int kind;
};
Armed armed[4];

// Their addresses go into the status vector as isc_arg_string values, so they must outlive the
// call; string literals do.
const char* const kDatabaseFile = "the database file";
const char* const kWrite = "write";

// Fails or throws when an armed fault strikes this call; every later call strikes too.
bool strikes(const char* entry, ISC_STATUS* status) {
    // Free slots and other names are skipped. `passing` counts down on each call, and once it
    // reaches 0 every later call of that entry strikes.
    for (Armed& a : armed) {
        if (a.kind == 0 || std::strcmp(a.entry, entry) != 0)
            continue;
        if (a.passing > 0) {
            --a.passing;
            return false;
        }
        switch (a.kind) {
        case kBadAlloc:
            throw std::bad_alloc();
        case kRuntimeError:
            throw std::runtime_error("faulty client library: " + std::string(entry));
        default: {
            // A status vector is tag/value pairs ending in isc_arg_end. isc_arg_unix carries errno
            // ENOSPC, and status[1] holds isc_io_error, the code PASS_ON returns.
            const ISC_STATUS diskFull[] = {isc_arg_gds,    isc_io_error,
                                           isc_arg_string, reinterpret_cast<ISC_STATUS>(kWrite),
                                           isc_arg_string, reinterpret_cast<ISC_STATUS>(kDatabaseFile),
                                           isc_arg_gds,    isc_io_write_err,
                                           isc_arg_unix,   ENOSPC,
                                           isc_arg_end};
            // Copies eleven ISC_STATUS words into the caller's vector, which fits the usual
            // 20-word ISC_STATUS_ARRAY.
            std::memcpy(status, diskFull, sizeof diskFull);
            return true;
        }
        }
    }
    return false;
}

} // namespace

extern "C" {

// Arms `kind` at `entry` after `passing` calls of it; kind 0 disarms every fault.
__attribute__((visibility("default"))) void molk_arm_client_fault(const char* entry, int passing, int kind) {
    // Kind 0 frees every slot at once; slots are never freed one by one.
    if (kind == 0) {
        std::memset(armed, 0, sizeof armed);
        return;
    }
    // Rearming a name already present reuses its slot and replaces its count and kind. Otherwise
    // the first free slot is taken. With all four slots holding other names, nothing is armed.
    for (Armed& a : armed) {
        if (a.kind == 0 || std::strcmp(a.entry, entry) == 0) {
            // Names longer than 63 characters are cut. The last byte stays zero from the static
            // initialisation or the memset.
            std::strncpy(a.entry, entry, sizeof a.entry - 1);
            a.passing = passing;
            a.kind = kind;
            return;
        }
    }
}

// The strike test comes first, so a struck call never reaches the server and returns the error
// code at status[1]. The real function is looked up once per wrapper, and &::name serves only to
// give its type.
#define PASS_ON(name, ...)                                                                                   \
    do {                                                                                                     \
        if (strikes(#name, status))                                                                          \
            return status[1];                                                                                \
        static const auto next = real(&::name, #name);                                                       \
        return next(__VA_ARGS__);                                                                            \
    } while (false)

// Only the entry points wrapped below can be armed; arming any other name never strikes, because
// strikes is called only from PASS_ON.
ISC_STATUS isc_attach_database(ISC_STATUS* status, short length, const ISC_SCHAR* name, isc_db_handle* db,
                               short dpbLength, const ISC_SCHAR* dpb) {
    PASS_ON(isc_attach_database, status, length, name, db, dpbLength, dpb);
}
ISC_STATUS isc_detach_database(ISC_STATUS* status, isc_db_handle* db) {
    PASS_ON(isc_detach_database, status, db);
}
ISC_STATUS fb_cancel_operation(ISC_STATUS* status, isc_db_handle* db, ISC_USHORT option) {
    PASS_ON(fb_cancel_operation, status, db, option);
}
ISC_STATUS fb_ping(ISC_STATUS* status, isc_db_handle* db) {
    PASS_ON(fb_ping, status, db);
}
// Never struck: it only has to be there, as in the real library.
int fb_shutdown(unsigned int timeout, const int reason) {
    static const auto next = real(&::fb_shutdown, "fb_shutdown");
    return next(timeout, reason);
}
ISC_STATUS isc_database_info(ISC_STATUS* status, isc_db_handle* db, short itemsLength, const ISC_SCHAR* items,
                             short bufferLength, ISC_SCHAR* buffer) {
    PASS_ON(isc_database_info, status, db, itemsLength, items, bufferLength, buffer);
}
ISC_STATUS isc_start_multiple(ISC_STATUS* status, isc_tr_handle* tr, short count, void* teb) {
    PASS_ON(isc_start_multiple, status, tr, count, teb);
}
ISC_STATUS isc_commit_transaction(ISC_STATUS* status, isc_tr_handle* tr) {
    PASS_ON(isc_commit_transaction, status, tr);
}
ISC_STATUS isc_rollback_transaction(ISC_STATUS* status, isc_tr_handle* tr) {
    PASS_ON(isc_rollback_transaction, status, tr);
}
ISC_STATUS isc_dsql_allocate_statement(ISC_STATUS* status, isc_db_handle* db, isc_stmt_handle* stmt) {
    PASS_ON(isc_dsql_allocate_statement, status, db, stmt);
}
ISC_STATUS isc_dsql_prepare(ISC_STATUS* status, isc_tr_handle* tr, isc_stmt_handle* stmt,
                            unsigned short length, const ISC_SCHAR* text, unsigned short dialect,
                            XSQLDA* out) {
    PASS_ON(isc_dsql_prepare, status, tr, stmt, length, text, dialect, out);
}
ISC_STATUS isc_dsql_describe(ISC_STATUS* status, isc_stmt_handle* stmt, unsigned short dialect, XSQLDA* out) {
    PASS_ON(isc_dsql_describe, status, stmt, dialect, out);
}
ISC_STATUS isc_dsql_execute(ISC_STATUS* status, isc_tr_handle* tr, isc_stmt_handle* stmt,
                            unsigned short dialect, const XSQLDA* in) {
    PASS_ON(isc_dsql_execute, status, tr, stmt, dialect, in);
}
ISC_STATUS isc_dsql_execute_immediate(ISC_STATUS* status, isc_db_handle* db, isc_tr_handle* tr,
                                      unsigned short length, const ISC_SCHAR* text, unsigned short dialect,
                                      const XSQLDA* in) {
    PASS_ON(isc_dsql_execute_immediate, status, db, tr, length, text, dialect, in);
}
ISC_STATUS isc_dsql_fetch(ISC_STATUS* status, isc_stmt_handle* stmt, unsigned short dialect,
                          const XSQLDA* out) {
    PASS_ON(isc_dsql_fetch, status, stmt, dialect, out);
}
ISC_STATUS isc_dsql_free_statement(ISC_STATUS* status, isc_stmt_handle* stmt, unsigned short option) {
    PASS_ON(isc_dsql_free_statement, status, stmt, option);
}
ISC_STATUS isc_open_blob2(ISC_STATUS* status, isc_db_handle* db, isc_tr_handle* tr, isc_blob_handle* blob,
                          ISC_QUAD* id, ISC_USHORT bpbLength, const ISC_UCHAR* bpb) {
    PASS_ON(isc_open_blob2, status, db, tr, blob, id, bpbLength, bpb);
}
ISC_STATUS isc_get_segment(ISC_STATUS* status, isc_blob_handle* blob, unsigned short* got,
                           unsigned short size, ISC_SCHAR* buffer) {
    PASS_ON(isc_get_segment, status, blob, got, size, buffer);
}
ISC_STATUS isc_close_blob(ISC_STATUS* status, isc_blob_handle* blob) {
    PASS_ON(isc_close_blob, status, blob);
}
// Neither this nor isc_sqlcode is ever struck, so the real library formats the messages for struck
// calls, including the disk-full vector above.
ISC_LONG fb_interpret(ISC_SCHAR* buffer, unsigned int size, const ISC_STATUS** status) {
    static const auto next = real(&::fb_interpret, "fb_interpret");
    return next(buffer, size, status);
}
ISC_LONG isc_sqlcode(const ISC_STATUS* status) {
    static const auto next = real(&::isc_sqlcode, "isc_sqlcode");
    return next(status);
}

} // extern "C"
