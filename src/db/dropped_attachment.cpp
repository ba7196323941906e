// An attachment whose work can be neither committed nor rolled back is dropped, and the next
// connection to the same database waits until the server has let it go.

#include "db/ib.h"

#include "db/ending.h"
#include "db/fb_api.h"
#include "db/info_buffer.h"

#include <chrono>
#include <thread>

namespace molk {

using db::fbApi;
using db::FbApi;

void TIBDatabase::dropAttachment() noexcept {
    if (!Connected())
        return;
    db::removeOpenAttachment(handle_);
    for (TIBQuery* q : queries_)
        q->dropStatement();
    for (TIBTransaction* t : transactions_)
        t->forget();
    try {
        const FbApi& api = fbApi();
        ISC_STATUS_ARRAY status{};
        // The next connection waits for the server to let this attachment go.
        const char items[] = {static_cast<char>(isc_info_attachment_id), static_cast<char>(isc_info_end)};
        char buffer[32]{};
        if (api.database_info(status, &handle_, sizeof items, items, sizeof buffer, buffer) == 0) {
            droppedId_ = decodeAttachmentId(std::string_view(buffer, sizeof buffer));
            droppedDatabase_ = databaseName_;
        }
        // The server shuts the attachment down and rolls back what is active on it; the
        // detach then only releases the handle.
        api.cancel_operation(status, &handle_, fb_cancel_abort);
        api.detach_database(status, &handle_);
    } catch (...) {
    }
    handle_ = 0;
}

void TIBDatabase::awaitDropped() noexcept {
    const std::string id = std::to_string(droppedId_);
    droppedId_ = 0;
    // A server lets an aborted attachment go in its own time, and until then lists it among
    // the attached users. A login may end its own attachments.
    try {
        TIBTransaction transaction;
        transaction.SetDefaultDatabase(this);
        TIBQuery query;
        query.SetDatabase(this);
        query.SetTransaction(&transaction);
        query.SetSQL("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + id);
        query.ExecSQL();
        for (int attempt = 0; attempt < 100; ++attempt) {
            query.SetSQL("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + id);
            query.Open();
            const bool gone = query.Fields(0).AsInteger() == 0;
            query.Close();
            transaction.Commit();
            if (gone)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    } catch (...) {
        // Nothing lost but the wait: the attached-user count may then include it.
    }
}

} // namespace molk
