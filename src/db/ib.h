#pragma once
// Thin database components over the Firebird client library: a connection, a transaction,
// queries with named parameters and typed fields, and database information.
//
// Texts that travel to or from the database are byte strings passed unchanged; the
// connection sets no character set of its own. Failures raise an EIBError, except a client
// library that lacks an entry point: making a component then raises an EOSError that names
// the missing entry point.

#include "base/string_list.h"
#include "db/ib_error.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace molk {

class TIBTransaction;
class TIBQuery;
struct ParsedSql;

// Raw handles of the client library (FB_API_HANDLE on 64-bit systems).
using IscHandle = std::uint32_t;

class TIBDatabase {
public:
    // Loads the client library if no component has yet.
    TIBDatabase();
    // Closes the connection, swallowing errors: a destructor never throws.
    ~TIBDatabase();
    TIBDatabase(const TIBDatabase&) = delete;
    TIBDatabase& operator=(const TIBDatabase&) = delete;

    // Connection parameters as name=value lines ("user_name", "password", "lc_ctype",
    // "sql_role_name").
    TStringList& Params() noexcept { return params_; }
    const TStringList& Params() const noexcept { return params_; }

    // There is no login dialog on this platform; the flag is kept for callers that set it.
    bool LoginPrompt() const noexcept { return loginPrompt_; }
    void SetLoginPrompt(bool value) noexcept { loginPrompt_ = value; }

    // The dialect in which every statement is prepared and executed.
    int SQLDialect() const noexcept { return sqlDialect_; }
    void SetSQLDialect(int dialect);

    const std::string& DatabaseName() const noexcept { return databaseName_; }
    void SetDatabaseName(std::string name);

    // Raises on any failure, an empty name included; afterwards the connection is closed.
    void Open();
    // Ends an active transaction with its default action (commit) and detaches. Does
    // nothing when closed. Whatever fails, the component ends closed, and the first
    // failure is raised. A transaction whose rollback once failed is rolled back instead;
    // where a transaction cannot be ended at all, the attachment is dropped without a commit.
    // While the program is ending (see BeginEnding) the transaction is left to the shutdown.
    void Close();
    bool Connected() const noexcept { return handle_ != 0; }

    // For the sibling components.
    IscHandle* Handle() noexcept { return &handle_; }
    void RequireConnected() const;

private:
    friend class TIBTransaction;
    friend class TIBQuery;
    void attach(TIBTransaction* t) { transactions_.push_back(t); }
    void detach(TIBTransaction* t) noexcept;
    void attach(TIBQuery* q) { queries_.push_back(q); }
    void detach(TIBQuery* q) noexcept;
    // One round trip; raises the connection-lost error when the attachment is gone.
    void confirmAttached();
    // Lets the attachment go without committing anything that is still active on it.
    void dropAttachment() noexcept;
    // Waits until the server has let a dropped attachment of this database go.
    void awaitDropped() noexcept;

    TStringList params_;
    bool loginPrompt_ = true;
    int sqlDialect_ = 3;
    std::string databaseName_;
    IscHandle handle_ = 0;
    // The server's id of an attachment dropped while work was active on it, and its database.
    long droppedId_ = 0;
    std::string droppedDatabase_;
    std::vector<TIBTransaction*> transactions_;
    std::vector<TIBQuery*> queries_;
};

class TIBTransaction {
public:
    TIBTransaction();
    // Commits an active transaction (the default action), swallowing errors; one whose
    // rollback once failed is rolled back, or its attachment dropped.
    ~TIBTransaction();
    TIBTransaction(const TIBTransaction&) = delete;
    TIBTransaction& operator=(const TIBTransaction&) = delete;

    TIBDatabase* DefaultDatabase() const noexcept { return database_; }
    void SetDefaultDatabase(TIBDatabase* database);

    bool InTransaction() const noexcept { return handle_ != 0; }
    // Begins a transaction with the server's default parameters.
    void StartTransaction();
    // A full commit; when the server refuses, raises and the transaction stays active.
    // The attachment is asked once more afterwards: when it is gone, nothing may have been
    // committed, and the commit raises the connection-lost error with the transaction ended.
    void Commit();
    // Discards the transaction's work; raises when none is active or the server refuses.
    // A transaction whose rollback failed is doomed: it is never committed, and every
    // later end of it rolls it back.
    // While the program is ending, leaves it to the client library's shutdown (BeginEnding).
    void Rollback();
    bool Doomed() const noexcept { return doomed_ && InTransaction(); }

    // Used by the queries: starts the transaction on demand.
    void EnsureActive();
    IscHandle* Handle() noexcept { return &handle_; }

private:
    friend class TIBDatabase;
    void closeQueriesReadingThrough() noexcept;
    void forget() noexcept {
        handle_ = 0;
        doomed_ = false;
    }
    // Rolls back without raising and lets the handle go; false when the server could not
    // roll back, so that the work may still be active on the attachment.
    bool discard() noexcept;
    // Ends the transaction as closing does: commits it, or rolls back one that is doomed or
    // whose commit fails (that failure goes to `failure`). False when the work may still be
    // active on the attachment.
    bool endByDefault(std::exception_ptr& failure) noexcept;
    [[noreturn]] void raiseEnding(const std::intptr_t* status);

    TIBDatabase* database_ = nullptr;
    IscHandle handle_ = 0;
    bool doomed_ = false;
};

class TParam {
public:
    explicit TParam(std::string name) : name_(std::move(name)) {}
    const std::string& Name() const noexcept { return name_; }
    // The value is sent as text; the server converts it to the column's type.
    void SetAsString(std::string value) {
        value_ = std::move(value);
        isNull_ = false;
    }
    const std::string& AsString() const noexcept { return value_; }
    void Clear() noexcept {
        value_.clear();
        isNull_ = true;
    }
    bool IsNull() const noexcept { return isNull_; }

private:
    std::string name_;
    std::string value_;
    bool isNull_ = true;
};

class TField {
public:
    const std::string& FieldName() const noexcept { return name_; }
    bool IsNull() const;
    // NULL reads as the empty text.
    std::string AsString() const;
    // NULL reads as 0; raises when the value does not fit 32 bits or is no number.
    std::int32_t AsInteger() const;

private:
    friend class TIBQuery;
    TField(const TIBQuery* query, int index, std::string name)
        : query_(query), index_(index), name_(std::move(name)) {}
    const TIBQuery* query_;
    int index_;
    std::string name_;
};

class TIBQuery {
public:
    TIBQuery();
    ~TIBQuery();
    TIBQuery(const TIBQuery&) = delete;
    TIBQuery& operator=(const TIBQuery&) = delete;

    TIBDatabase* Database() const noexcept { return database_; }
    void SetDatabase(TIBDatabase* database);
    TIBTransaction* Transaction() const noexcept { return transaction_; }
    void SetTransaction(TIBTransaction* transaction) noexcept { transaction_ = transaction; }

    // Replacing the text releases an open result and the prepared statement, and
    // rebuilds the parameter list from the text's :name markers.
    void SetSQL(std::string text);
    const std::string& SQL() const noexcept { return sql_; }

    int ParamCount() const noexcept { return static_cast<int>(params_.size()); }
    TParam& Params(int index);
    TParam& ParamByName(std::string_view name);

    // Runs the statement and stands on the first row; starts the transaction on demand.
    void Open();
    void Close() noexcept;
    bool Active() const noexcept { return cursorOpen_; }
    bool Eof() const noexcept { return eof_; }
    void Next();

    int FieldCount() const noexcept { return static_cast<int>(fields_.size()); }
    const TField& Fields(int index) const;
    // Letter case does not matter; raises when the result has no such column.
    const TField& FieldByName(std::string_view name) const;

    // Executes the statement in one call to the client library; starts the transaction
    // on demand and never ends it.
    void ExecSQL();

private:
    friend class TField;
    friend class TIBDatabase;
    struct Result;
    void requireReady();
    void releaseResult() noexcept;
    void dropStatement() noexcept;
    void fetch();

    TIBDatabase* database_ = nullptr;
    TIBTransaction* transaction_ = nullptr;
    std::string sql_;
    std::unique_ptr<ParsedSql> parsed_;
    std::vector<TParam> params_;
    IscHandle statement_ = 0;
    bool cursorOpen_ = false;
    bool eof_ = true;
    std::unique_ptr<Result> result_;
    std::vector<TField> fields_;
};

class TIBDatabaseInfo {
public:
    TIBDatabaseInfo();
    void SetDatabase(TIBDatabase* database) noexcept { database_ = database; }
    TIBDatabase* Database() const noexcept { return database_; }
    // Asks the server for the users attached to the database: one entry per attachment,
    // this connection's own included. The list is refilled at each call.
    const TStringList& UserNames();

private:
    TIBDatabase* database_ = nullptr;
    TStringList userNames_;
};

// Ending the program while an update may be under way on the main thread. Safe to call from
// any thread, and again (each call cancels afresh). The call under way on every open
// connection is cancelled, and from the first call on nothing commits and nothing new starts:
// attaching, starting a transaction, running a statement, fetching, asking for information
// and committing raise (a transaction that could not commit stays active). Rolling back, and
// closing a connection that holds an active transaction, send nothing: the transaction and
// its attachment are left to ShutDownClient, which ends them without the undo that a rollback
// of a large step takes (a server rolls back on its side; an embedded engine leaves the
// transaction for the next attachment to find dead, which discards its work).
void BeginEnding() noexcept;
bool Ending() noexcept;
// Shuts the client library down (with it an embedded engine), waiting at most `timeoutMs`;
// for the end of the program, once every connection is closed. Does nothing when the
// library was never loaded.
void ShutDownClient(unsigned timeoutMs) noexcept;

} // namespace molk
