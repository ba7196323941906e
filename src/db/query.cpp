/*
 * Runs SQL text with :name markers, either in one call (ExecSQL) or by preparing a statement
 * handle, describing its columns into an XSQLDA with a buffer per column, executing it and
 * fetching rows one at a time (Open, Next). Each run first releases an open cursor and checks
 * through requireReady that the database, connection, transaction and text are present and the
 * program is not ending, starting the transaction if it is not yet active. The statement handle
 * lasts across Opens until SetSQL, SetDatabase or destruction drops it. result_ holds the output
 * descriptor and its buffers, and fields_ index into them.
 */
#include "db/ib.h"

#include "db/ending.h"
#include "db/fb_api.h"
#include "db/sql_params.h"
#include "db/sqlda.h"

#include <algorithm>
#include <cstring>

namespace molk {

using db::fbApi;
using db::FbApi;
using db::raiseStatus;
using db::requireNotEnding;
using db::sameName;
using db::SqldaPtr;

namespace {

SqldaPtr makeSqlda(int n) {
    // A request for zero entries still gets room for one. sqln records the capacity that the
    // client library may fill, and the zeroed memory leaves every sqlind and sqldata null until it
    // is bound.
    n = std::max(n, 1);
    const std::size_t size = XSQLDA_LENGTH(n);
    void* raw = ::operator new (size, std::align_val_t{alignof(XSQLDA)});
    std::memset(raw, 0, size);
    SqldaPtr sqlda(static_cast<XSQLDA*>(raw));
    sqlda->version = SQLDA_VERSION1;
    sqlda->sqln = static_cast<ISC_SHORT>(n);
    return sqlda;
}

} // namespace

TIBQuery::TIBQuery() : parsed_(std::make_unique<ParsedSql>()) {
    // Loads the client library now, so a missing library or entry point fails at construction
    // instead of on first use.
    fbApi();
}

TIBQuery::~TIBQuery() {
    // Runs while database_ is still set, because dropStatement consults the connection to decide
    // whether the handle can be freed on the server.
    dropStatement();
    if (database_ != nullptr)
        database_->detach(this);
}

void TIBQuery::SetDatabase(TIBDatabase* database) {
    if (database == database_)
        return;
    // The handle belongs to the old attachment, so it is dropped before switching; assigning the
    // same database keeps it.
    dropStatement();
    if (database_ != nullptr)
        database_->detach(this);
    database_ = database;
    if (database_ != nullptr)
        database_->attach(this);
}

void TIBQuery::SetSQL(std::string text) {
    dropStatement();
    sql_ = std::move(text);
    *parsed_ = parseSqlParams(sql_);
    // Values set before are lost: every rebuilt parameter starts NULL. bindParams reaches this
    // list through markerNames, whose entries are indices into it.
    params_.clear();
    params_.reserve(parsed_->names.size());
    for (const std::string& name : parsed_->names)
        params_.emplace_back(name);
}

TParam& TIBQuery::Params(int index) {
    if (index < 0 || index >= ParamCount())
        throw EIBClientError("Parameter index out of range: " + std::to_string(index));
    return params_[static_cast<std::size_t>(index)];
}

TParam& TIBQuery::ParamByName(std::string_view name) {
    for (TParam& p : params_)
        if (sameName(p.Name(), name))
            return p;
    throw EIBClientError("Parameter \"" + std::string(name) + "\" not found");
}

void TIBQuery::requireReady() {
    if (database_ == nullptr)
        throw EIBClientError("Database not assigned");
    database_->RequireConnected();
    if (transaction_ == nullptr)
        throw EIBClientError("Transaction not assigned");
    if (sql_.empty())
        throw EIBClientError("Empty query");
    // All client-side checks come first, and the transaction is started last, so a failed check
    // never begins a transaction.
    requireNotEnding();
    transaction_->EnsureActive();
}

namespace {

// Binds every marker as text (or NULL); the server converts to the column's type. The
// returned buffers must outlive the call that uses the XSQLDA.
struct InputBinding {
    SqldaPtr sqlda;
    std::vector<ISC_SHORT> nullInd;
};

InputBinding bindParams(const ParsedSql& parsed, const std::vector<TParam>& params) {
    InputBinding in;
    // With no markers the descriptor stays null, so no input XSQLDA is passed.
    if (parsed.markerNames.empty())
        return in;
    const int n = static_cast<int>(parsed.markerNames.size());
    in.sqlda = makeSqlda(n);
    in.sqlda->sqld = static_cast<ISC_SHORT>(n);
    in.nullInd.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const TParam& p = params[static_cast<std::size_t>(parsed.markerNames[static_cast<std::size_t>(i)])];
        XSQLVAR& var = in.sqlda->sqlvar[i];
        const std::string& value = p.AsString();
        if (value.size() > 32765)
            throw EIBClientError("Parameter \"" + p.Name() + "\" is too long");
        // The low bit of sqltype marks the value nullable so that sqlind is read; the + 1 sets it.
        var.sqltype = SQL_TEXT + 1;
        var.sqlsubtype = 0;
        var.sqlscale = 0;
        var.sqllen = static_cast<ISC_SHORT>(value.size());
        // Points into the TParam's own string, so params_ must stay unchanged until the client
        // call returns.
        var.sqldata = const_cast<char*>(value.data());
        in.nullInd[static_cast<std::size_t>(i)] = p.IsNull() ? -1 : 0;
        var.sqlind = &in.nullInd[static_cast<std::size_t>(i)];
    }
    return in;
}

} // namespace

void TIBQuery::ExecSQL() {
    // No output descriptor is passed, so rows a statement would return are not read; statement_ is
    // left untouched.
    releaseResult();
    requireReady();
    const FbApi& api = fbApi();
    InputBinding in = bindParams(*parsed_, params_);
    ISC_STATUS_ARRAY status{};
    if (api.dsql_execute_immediate(
            status, database_->Handle(), transaction_->Handle(),
            static_cast<unsigned short>(std::min<std::size_t>(parsed_->text.size(), 65535)),
            parsed_->text.c_str(), static_cast<unsigned short>(database_->SQLDialect()), in.sqlda.get())) {
        raiseStatus(api, status);
    }
}

void TIBQuery::Open() {
    releaseResult();
    requireReady();
    const FbApi& api = fbApi();
    ISC_STATUS_ARRAY status{};
    const auto dialect = static_cast<unsigned short>(database_->SQLDialect());

    if (statement_ == 0) {
        // Allocated once and reused, but the text is prepared again on every Open.
        if (api.dsql_allocate_statement(status, database_->Handle(), &statement_))
            raiseStatus(api, status);
    }
    auto result = std::make_unique<Result>();
    result->sqlda = makeSqlda(16);
    if (api.dsql_prepare(status, transaction_->Handle(), &statement_, 0, parsed_->text.c_str(), dialect,
                         result->sqlda.get())) {
        raiseStatus(api, status);
    }
    // The first descriptor holds 16 columns; with 20 columns prepare reports sqld = 20 > sqln =
    // 16, so a 20-entry descriptor is made and described again.
    if (result->sqlda->sqld > result->sqlda->sqln) {
        result->sqlda = makeSqlda(result->sqlda->sqld);
        if (api.dsql_describe(status, &statement_, dialect, result->sqlda.get()))
            raiseStatus(api, status);
    }
    const int columns = result->sqlda->sqld;
    result->data.resize(static_cast<std::size_t>(columns));
    result->nullInd.resize(static_cast<std::size_t>(columns));
    fields_.clear();
    for (int i = 0; i < columns; ++i) {
        XSQLVAR& var = result->sqlda->sqlvar[i];
        std::size_t size = static_cast<std::size_t>(var.sqllen);
        // Varying columns carry a two-byte length ahead of their data.
        if ((var.sqltype & ~1) == SQL_VARYING)
            size += sizeof(ISC_USHORT);
        auto& buffer = result->data[static_cast<std::size_t>(i)];
        // For VARCHAR(10): sqllen 10 + 2 = 12, then max(12, 8) + 8 = 20 bytes.
        buffer.assign(std::max<std::size_t>(size, 8) + 8, 0);
        var.sqldata = buffer.data();
        var.sqlind = &result->nullInd[static_cast<std::size_t>(i)];
        fields_.push_back(
            TField(this, i, std::string(var.aliasname, static_cast<std::size_t>(var.aliasname_length))));
    }

    InputBinding in = bindParams(*parsed_, params_);
    if (api.dsql_execute(status, transaction_->Handle(), &statement_, dialect, in.sqlda.get()))
        raiseStatus(api, status);
    // Set only after execute succeeds, so a failure leaves the query closed with result_ empty.
    result_ = std::move(result);
    cursorOpen_ = true;
    eof_ = false;
    // The query still counts as open, standing at end.
    if (columns == 0) {
        // Not a query that returns rows.
        eof_ = true;
        return;
    }
    fetch();
}

void TIBQuery::fetch() {
    requireNotEnding();
    const FbApi& api = fbApi();
    ISC_STATUS_ARRAY status{};
    const ISC_STATUS rc = api.dsql_fetch(status, &statement_, 1, result_->sqlda.get());
    // The code takes 100 as the end of rows; any other nonzero return raises.
    if (rc == 100) {
        eof_ = true;
        return;
    }
    if (rc != 0)
        raiseStatus(api, status);
}

void TIBQuery::Next() {
    if (!cursorOpen_)
        throw EIBClientError("Dataset not open");
    // Calling Next at end does nothing, so it does not raise.
    if (eof_)
        return;
    fetch();
}

void TIBQuery::releaseResult() noexcept {
    // DSQL_close ends only the cursor and keeps the handle; on a closed connection nothing is
    // sent.
    if (cursorOpen_ && statement_ != 0 && database_ != nullptr && database_->Connected()) {
        ISC_STATUS_ARRAY status{};
        // The cursor may already be gone with its transaction; nothing to report then.
        fbApi().dsql_free_statement(status, &statement_, DSQL_close);
    }
    cursorOpen_ = false;
    eof_ = true;
    fields_.clear();
    result_.reset();
}

void TIBQuery::Close() noexcept {
    releaseResult();
}

void TIBQuery::dropStatement() noexcept {
    releaseResult();
    if (statement_ != 0) {
        if (database_ != nullptr && database_->Connected()) {
            ISC_STATUS_ARRAY status{};
            fbApi().dsql_free_statement(status, &statement_, DSQL_drop);
        }
        // Zeroed even when nothing could be sent, so a closed connection's handle is forgotten.
        statement_ = 0;
    }
}

const TField& TIBQuery::Fields(int index) const {
    if (index < 0 || index >= FieldCount())
        throw EIBClientError("Field index out of range: " + std::to_string(index));
    return fields_[static_cast<std::size_t>(index)];
}

const TField& TIBQuery::FieldByName(std::string_view name) const {
    // With duplicate column names the first match is returned.
    for (const TField& f : fields_)
        if (sameName(f.FieldName(), name))
            return f;
    throw EIBClientError("Field \"" + std::string(name) + "\" not found");
}

} // namespace molk
