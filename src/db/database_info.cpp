/*
 * Asks the server for the names of the attached users, growing the reply buffer until the list
 * fits. Requires an assigned, connected database.
 */
#include "db/ib.h"

#include "db/ending.h"
#include "db/fb_api.h"
#include "db/info_buffer.h"

namespace molk {

using db::fbApi;
using db::FbApi;
using db::raiseStatus;
using db::requireNotEnding;

TIBDatabaseInfo::TIBDatabaseInfo() {
    fbApi();
}

const TStringList& TIBDatabaseInfo::UserNames() {
    if (database_ == nullptr)
        throw EIBClientError("Database not assigned");
    database_->RequireConnected();
    requireNotEnding();
    const FbApi& api = fbApi();
    const char items[] = {static_cast<char>(isc_info_user_names), static_cast<char>(isc_info_end)};
    // Sizes go 1024, 4096, then 16384; a reply still truncated at 16384 raises instead of growing
    // further.
    for (std::size_t size = 1024;; size *= 4) {
        std::string buffer(size, '\0');
        ISC_STATUS_ARRAY status{};
        if (api.database_info(status, database_->Handle(), sizeof items, items, static_cast<short>(size),
                              buffer.data()))
            raiseStatus(api, status);
        bool truncated = false;
        std::vector<std::string> names = decodeUserNames(buffer, &truncated);
        if (truncated && size < 16384)
            continue;
        if (truncated)
            throw EIBClientError("Too many attached users to list");
        // The previous list is replaced only after a complete reply, so a failure leaves it
        // unchanged; the returned reference stays valid until the next call.
        userNames_.Clear();
        for (std::string& name : names)
            userNames_.Add(std::move(name));
        return userNames_;
    }
}

} // namespace molk
