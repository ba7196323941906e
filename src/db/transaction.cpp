#include "db/ib.h"

#include "db/ending.h"
#include "db/fb_api.h"

#include <exception>

namespace molk {

using db::fbApi;
using db::FbApi;
using db::raiseStatus;
using db::requireNotEnding;

TIBTransaction::TIBTransaction() {
    fbApi();
}

TIBTransaction::~TIBTransaction() {
    std::exception_ptr ignored; // a destructor has nobody to tell
    // Work that can neither commit nor roll back goes with its attachment.
    if (!endByDefault(ignored) && database_ != nullptr)
        database_->dropAttachment();
    if (database_ != nullptr)
        database_->detach(this);
}

bool TIBTransaction::endByDefault(std::exception_ptr& failure) noexcept {
    if (!InTransaction())
        return true;
    // Its failure was reported when its rollback failed; now it only has to go.
    if (Doomed())
        return discard();
    try {
        Commit();
        return true;
    } catch (...) {
        failure = std::current_exception();
        // A transaction that cannot commit must not keep the connection open for ever.
        return discard();
    }
}

void TIBTransaction::SetDefaultDatabase(TIBDatabase* database) {
    if (InTransaction())
        throw EIBClientError("Cannot change the database of an active transaction");
    if (database_ != nullptr)
        database_->detach(this);
    database_ = database;
    if (database_ != nullptr)
        database_->attach(this);
}

void TIBTransaction::StartTransaction() {
    if (InTransaction())
        throw EIBClientError("Transaction is active");
    if (database_ == nullptr)
        throw EIBClientError("Database not assigned");
    database_->RequireConnected();
    requireNotEnding();
    const FbApi& api = fbApi();
    // The transaction existence block the client library expects: one database, no TPB
    // (the server's default kind of transaction).
    struct {
        IscHandle* database;
        long tpbLength;
        const char* tpb;
    } teb{database_->Handle(), 0, nullptr};
    ISC_STATUS_ARRAY status{};
    IscHandle handle = 0;
    if (api.start_multiple(status, &handle, 1, &teb))
        raiseStatus(api, status);
    handle_ = handle;
    doomed_ = false;
}

void TIBTransaction::EnsureActive() {
    if (!InTransaction())
        StartTransaction();
}

void TIBTransaction::closeQueriesReadingThrough() noexcept {
    if (database_ == nullptr)
        return;
    for (TIBQuery* q : database_->queries_)
        if (q->Transaction() == this)
            q->Close();
}

void TIBTransaction::Commit() {
    if (!InTransaction())
        throw EIBClientError("Transaction is not active");
    if (doomed_)
        throw EIBClientError("Transaction cannot be committed after its rollback failed");
    requireNotEnding();
    const FbApi& api = fbApi();
    ISC_STATUS_ARRAY status{};
    // On any failure the transaction stays active, so that a rollback can still end it.
    if (api.commit_transaction(status, &handle_))
        raiseStatus(api, status);
    handle_ = 0;
    closeQueriesReadingThrough();
    // The server answers the commit of an attachment cut meanwhile with success, having
    // committed nothing; only an attachment that still answers vouches for the commit.
    if (database_ != nullptr)
        database_->confirmAttached();
}

void TIBTransaction::Rollback() {
    if (!InTransaction())
        throw EIBClientError("Transaction is not active");
    closeQueriesReadingThrough();
    if (Ending()) {
        // Undoing a large step takes longer than a program that is asked to end may take.
        // The shutdown of the client library ends the transaction instead: through a server
        // the server rolls it back; an embedded engine leaves it for the next attachment to
        // find dead, which discards its work as a rollback does.
        handle_ = 0;
        return;
    }
    const FbApi& api = fbApi();
    ISC_STATUS_ARRAY status{};
    if (api.rollback_transaction(status, &handle_)) {
        // Still active on the server (a full disk, for one): its work must never be committed.
        doomed_ = true;
        raiseEnding(status);
    }
    handle_ = 0;
}

bool TIBTransaction::discard() noexcept {
    if (!InTransaction())
        return true;
    closeQueriesReadingThrough();
    bool ended = false;
    try {
        ISC_STATUS_ARRAY status{};
        ended = fbApi().rollback_transaction(status, &handle_) == 0;
    } catch (...) {
    }
    forget();
    return ended;
}

void TIBTransaction::raiseEnding(const ISC_STATUS* status) {
    try {
        raiseStatus(fbApi(), status);
    } catch (const EIBError& e) {
        // A transaction whose attachment is gone cannot be active any more.
        if (e.ConnectionLost())
            handle_ = 0;
        throw;
    }
}

} // namespace molk
