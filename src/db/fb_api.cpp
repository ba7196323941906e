/*
 * Loads the database client library at run time and binds its entry points into one FbApi table.
 * Loading happens once, on first use, under a mutex, or on purpose through loadClientLibrary.
 * raiseStatus turns a failed call's status vector into an exception with the server's messages,
 * SQL code, engine code and a flag for a lost connection.
 */
#include "db/fb_api.h"

#include "base/text_codec.h"
#include "db/client_library.h"
#include "db/ib.h"

#include <iberror.h>

#include <cerrno>
#include <dlfcn.h>
#include <mutex>

namespace molk {

const char* const kClientLibraryName = "libfbclient.so.2";

namespace db {

namespace {

// library stays null until a load succeeds, and that is what marks api as usable.
struct Loaded {
    void* library = nullptr;
    FbApi api{};
};

Loaded& loaded() {
    static Loaded instance;
    return instance;
}

template <typename Fn> void bind(void* library, Fn& slot, const char* name) {
    // Clearing the error first makes the later dlerror describe this lookup and not an older one.
    dlerror();
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) {
        const char* why = dlerror();
        // A missing entry point is raised as EOSError with ENOENT and the loader's text.
        throw EOSError(ENOENT, why != nullptr ? why : std::string("undefined symbol: ") + name);
    }
    slot = reinterpret_cast<Fn>(symbol);
}

FbApi bindAll(void* library) {
    FbApi api{};
    bind(library, api.attach_database, "isc_attach_database");
    bind(library, api.detach_database, "isc_detach_database");
    bind(library, api.cancel_operation, "fb_cancel_operation");
    bind(library, api.ping, "fb_ping");
    bind(library, api.database_info, "isc_database_info");
    bind(library, api.start_multiple, "isc_start_multiple");
    bind(library, api.commit_transaction, "isc_commit_transaction");
    bind(library, api.rollback_transaction, "isc_rollback_transaction");
    bind(library, api.dsql_allocate_statement, "isc_dsql_allocate_statement");
    bind(library, api.dsql_prepare, "isc_dsql_prepare");
    bind(library, api.dsql_describe, "isc_dsql_describe");
    bind(library, api.dsql_execute, "isc_dsql_execute");
    bind(library, api.dsql_execute_immediate, "isc_dsql_execute_immediate");
    bind(library, api.dsql_fetch, "isc_dsql_fetch");
    bind(library, api.dsql_free_statement, "isc_dsql_free_statement");
    bind(library, api.open_blob2, "isc_open_blob2");
    bind(library, api.get_segment, "isc_get_segment");
    bind(library, api.close_blob, "isc_close_blob");
    bind(library, api.interpret, "fb_interpret");
    bind(library, api.sqlcode, "isc_sqlcode");
    bind(library, api.shutdown, "fb_shutdown");
    return api;
}

std::mutex loadMutex;

} // namespace

const FbApi& loadFbApiFrom(const std::string& fileName) {
    std::lock_guard lock(loadMutex);
    // RTLD_NOW resolves every symbol at load time, and RTLD_LOCAL keeps the library's symbols from
    // serving other libraries.
    void* library = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        throw EIBClientError("InterBase library " + fileName +
                             " not found in the path. Please install InterBase to use this functionality");
    FbApi api;
    try {
        api = bindAll(library);
    } catch (...) {
        // A library missing an entry point is unmapped again, and the previously loaded one stays
        // in effect.
        dlclose(library);
        throw;
    }
    Loaded& state = loaded();
    // The previous library stays mapped: handles made through it may still be in use.
    state.library = library;
    state.api = api;
    // The returned reference always points at the same static table, whose contents a later load
    // overwrites.
    return state.api;
}

const FbApi& fbApi() {
    {
        std::lock_guard lock(loadMutex);
        if (loaded().library != nullptr)
            return loaded().api;
    }
    return loadFbApiFrom(kClientLibraryName);
}

const FbApi* loadedFbApi() {
    std::lock_guard lock(loadMutex);
    // Unlike fbApi, this never loads the library, so a caller such as BeginEnding finds nothing to
    // cancel when no connection was ever made.
    return loaded().library != nullptr ? &loaded().api : nullptr;
}

namespace {

bool lostConnectionCode(ISC_STATUS code) {
    switch (code) {
    case isc_att_shutdown:
    case isc_shutdown:
    case isc_conn_lost:
    case isc_network_error:
    case isc_net_read_err:
    case isc_net_write_err:
    case isc_lost_db_connection:
        return true;
    default:
        return false;
    }
}

// Walks the status vector cluster by cluster, looking at every error code in it.
bool reportsLostConnection(const ISC_STATUS* status) {
    // A gds cluster is tag and code, a cstring cluster is tag, length and pointer, and other
    // clusters are taken as two slots.
    for (int i = 0; i < ISC_STATUS_LENGTH - 1 && status[i] != isc_arg_end;) {
        switch (status[i]) {
        case isc_arg_gds:
            if (lostConnectionCode(status[i + 1]))
                return true;
            i += 2;
            break;
        case isc_arg_cstring:
            i += 3;
            break;
        default:
            i += 2;
            break;
        }
    }
    return false;
}

} // namespace

void raiseStatus(const FbApi& api, const ISC_STATUS* status, const void* raisedAt) {
    std::string text;
    const ISC_STATUS* cursor = status;
    char line[1024];
    // Each interpret call writes one message and moves cursor to the next cluster; the messages
    // are joined by line breaks.
    while (api.interpret(line, sizeof line, &cursor) > 0) {
        if (!text.empty())
            text += '\n';
        text += line;
    }
    if (text.empty())
        text = "Unknown database error";
    const long sqlCode = api.sqlcode(status);
    // Only a status whose first cluster is a gds code carries an engine code; otherwise it is 0.
    const long engineCode = status[0] == 1 ? static_cast<long>(status[1]) : 0;
    // The client's messages are Windows-1250, so they are converted before being shown.
    throw EIBInterBaseError(ansiToUtf8(text), sqlCode, engineCode, raisedAt, reportsLostConnection(status));
}

} // namespace db

void loadClientLibrary(const std::string& fileName) {
    db::loadFbApiFrom(fileName);
}

} // namespace molk
