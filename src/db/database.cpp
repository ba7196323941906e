#include "db/ib.h"

#include "db/dpb.h"
#include "db/ending.h"
#include "db/fb_api.h"

#include <exception>

namespace molk {

using db::fbApi;
using db::FbApi;
using db::raiseStatus;
using db::requireNotEnding;

TIBDatabase::TIBDatabase() {
    fbApi();
}

TIBDatabase::~TIBDatabase() {
    try {
        Close();
    } catch (...) {
        // Nothing useful can be done with a failure while the window goes away.
    }
    for (TIBTransaction* t : transactions_)
        t->database_ = nullptr;
    for (TIBQuery* q : queries_)
        q->database_ = nullptr;
}

void TIBDatabase::detach(TIBTransaction* t) noexcept {
    std::erase(transactions_, t);
}
void TIBDatabase::detach(TIBQuery* q) noexcept {
    std::erase(queries_, q);
}

void TIBDatabase::SetSQLDialect(int dialect) {
    if (dialect < 1 || dialect > 3)
        throw EIBClientError("Invalid SQL dialect " + std::to_string(dialect));
    sqlDialect_ = dialect;
}

void TIBDatabase::SetDatabaseName(std::string name) {
    if (Connected())
        throw EIBClientError("Cannot change the database name while connected");
    databaseName_ = std::move(name);
}

void TIBDatabase::RequireConnected() const {
    if (!Connected())
        throw EIBClientError("Database not open");
}

void TIBDatabase::Open() {
    if (Connected())
        return;
    if (databaseName_.empty())
        throw EIBClientError("Database name is missing");
    requireNotEnding();
    const FbApi& api = fbApi();
    const std::string dpb = db::buildDpb(params_);
    ISC_STATUS_ARRAY status{};
    IscHandle handle = 0;
    if (api.attach_database(status, static_cast<short>(databaseName_.size()), databaseName_.c_str(), &handle,
                            static_cast<short>(dpb.size()), dpb.data())) {
        raiseStatus(api, status);
    }
    handle_ = handle;
    db::addOpenAttachment(handle_);
    if (droppedId_ != 0 && droppedDatabase_ == databaseName_)
        awaitDropped();
}

void TIBDatabase::Close() {
    if (!Connected())
        return;
    const FbApi& api = fbApi();
    std::exception_ptr firstFailure;
    // A lost attachment has nothing left to end: its loss was reported where it happened.
    const auto remember = [&firstFailure](std::exception_ptr failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const EIBError& e) {
            if (e.ConnectionLost())
                return;
        } catch (...) {
        }
        if (!firstFailure)
            firstFailure = failure;
    };

    for (TIBQuery* q : queries_)
        q->dropStatement();

    bool leftActive = false;
    bool abandoned = false;
    for (TIBTransaction* t : transactions_) {
        if (!t->InTransaction())
            continue;
        if (Ending()) {
            // The transaction is left to the client library's shutdown (see Rollback), and
            // the attachment with it: a detach would refuse while it is active.
            t->Rollback();
            abandoned = true;
            continue;
        }
        std::exception_ptr failure;
        leftActive |= !t->endByDefault(failure);
        if (failure)
            remember(failure);
    }
    db::removeOpenAttachment(handle_);
    if (leftActive) {
        // A detach would be refused while the work is active; only dropping the attachment
        // ends it, and the server then discards the work.
        dropAttachment();
        if (firstFailure)
            std::rethrow_exception(firstFailure);
        return;
    }

    if (abandoned) {
        handle_ = 0;
        return;
    }
    ISC_STATUS_ARRAY status{};
    if (api.detach_database(status, &handle_)) {
        try {
            raiseStatus(api, status);
        } catch (...) {
            remember(std::current_exception());
        }
    }
    // Whatever the server said, this component no longer holds a usable attachment.
    handle_ = 0;
    if (firstFailure)
        std::rethrow_exception(firstFailure);
}

void TIBDatabase::confirmAttached() {
    RequireConnected();
    const FbApi& api = fbApi();
    ISC_STATUS_ARRAY status{};
    if (api.ping(status, &handle_))
        raiseStatus(api, status);
}

} // namespace molk
