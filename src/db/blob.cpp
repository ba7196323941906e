/*
 * Reads a database blob into a string through the loaded client library, refusing to start once
 * the program is ending.
 */
#include "db/blob.h"

#include "db/ending.h"

namespace molk::db {

std::string readBlob(TIBDatabase& database, TIBTransaction& transaction, ISC_QUAD id) {
    requireNotEnding();
    const FbApi& api = fbApi();
    ISC_STATUS_ARRAY status{};
    IscHandle blob = 0;
    if (api.open_blob2(status, database.Handle(), transaction.Handle(), &blob, &id, 0, nullptr))
        raiseStatus(api, status);
    std::string text;
    char chunk[8192];
    for (;;) {
        unsigned short got = 0;
        const ISC_STATUS rc = api.get_segment(status, &blob, &got, sizeof chunk, chunk);
        // isc_segment means the segment was larger than the chunk; what arrived is kept and the
        // rest comes on the next call.
        if (rc == 0 || status[1] == isc_segment) {
            text.append(chunk, got);
            continue;
        }
        if (status[1] == isc_segstr_eof)
            break;
        // A separate status vector for the close keeps the original error intact for raiseStatus.
        ISC_STATUS_ARRAY ignored{};
        api.close_blob(ignored, &blob);
        raiseStatus(api, status);
    }
    api.close_blob(status, &blob);
    return text;
}

} // namespace molk::db
