/*
 * Implements the database components over the client library that is bound at run time.
 * TIBDatabase holds one attachment and keeps lists of the transactions and queries registered with
 * it, so closing it can drop their statements and end their work first; each of them unregisters
 * when it goes away. A TIBQuery rewrites named :markers to ? once per SetSQL. It then prepares and
 * executes through its transaction, which it starts on demand, and fetches one row at a time into
 * buffers that TField reads. TIBDatabaseInfo asks the attachment for its list of users. A
 * process-wide ending flag and a locked list of open attachment handles let another thread cancel
 * running calls, after which calls that start new work raise.
 */
#include "db/ib.h"

#include "db/fb_api.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

namespace molk {

using db::fbApi;
using db::FbApi;
using db::raiseStatus;

namespace {

// Lengths must match first; then bytes are compared through toupper over unsigned char, so only
// letters that the current C locale knows are folded.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

// A 16-byte-aligned XSQLDA with room for n variables.
struct SqldaDeleter {
    // The delete must pass the same alignment as the aligned operator new in makeSqlda, so that
    // the allocation and the release match.
    void operator()(XSQLDA* p) const noexcept { ::operator delete (p, std::align_val_t{alignof(XSQLDA)}); }
};
using SqldaPtr = std::unique_ptr<XSQLDA, SqldaDeleter>;

SqldaPtr makeSqlda(int n) {
    // At least one slot is kept, so an XSQLDA is allocated even for zero variables.
    n = std::max(n, 1);
    const std::size_t size = XSQLDA_LENGTH(n);
    void* raw = ::operator new (size, std::align_val_t{alignof(XSQLDA)});
    // Zeroing leaves every sqlvar's data and indicator pointers null until a caller points them at
    // buffers; sqln tells the library how many slots it may fill.
    std::memset(raw, 0, size);
    SqldaPtr sqlda(static_cast<XSQLDA*>(raw));
    sqlda->version = SQLDA_VERSION1;
    sqlda->sqln = static_cast<ISC_SHORT>(n);
    return sqlda;
}

void addByte(std::string& dpb, char tag, std::string_view value) {
    // The item has one length byte, so 255 bytes is the most a value can hold. For "user_name=ann"
    // the bytes are the tag, 3 and "ann".
    if (value.size() > 255)
        throw EIBClientError("Connection parameter too long");
    dpb += tag;
    dpb += static_cast<char>(value.size());
    dpb.append(value);
}

std::string buildDpb(const TStringList& params) {
    // Each parameter line is "name=value", with the name matched case-insensitively. A line
    // without '=' gives an empty value, and any unknown name raises before the library is called.
    std::string dpb(1, static_cast<char>(isc_dpb_version1));
    for (const std::string& line : params.Lines()) {
        const auto eq = line.find('=');
        const std::string_view name = std::string_view(line).substr(0, eq);
        const std::string_view value =
            eq == std::string::npos ? std::string_view() : std::string_view(line).substr(eq + 1);
        if (sameName(name, "user_name"))
            addByte(dpb, isc_dpb_user_name, value);
        else if (sameName(name, "password"))
            addByte(dpb, isc_dpb_password, value);
        else if (sameName(name, "lc_ctype"))
            addByte(dpb, isc_dpb_lc_ctype, value);
        else if (sameName(name, "sql_role_name"))
            addByte(dpb, isc_dpb_sql_role_name, value);
        else
            throw EIBClientError("Unknown connection parameter: " + std::string(name));
    }
    // The strings (user name, password, role) and the database name are UTF-8, as every text of
    // the tool is. Without this item the client converts them from the process's locale first,
    // and refuses any byte that the locale cannot read ("Bad international character in tag
    // isc_dpb_password"), so a password with a Polish letter never reached the server.
    dpb += static_cast<char>(isc_dpb_utf8_filename);
    // The UTF-8 item carries no value, so its length byte is zero.
    dpb += '\0';
    return dpb;
}

// Days from 1858-11-17 (the engine's day zero) to a civil date.
void civilFromModifiedJulian(long mjd, int& year, unsigned& month, unsigned& day) {
    // Shift to days since 1970-01-01 and use the usual civil-from-days algorithm.
    const long z = mjd - 40587 + 719468;
    // Worked through for mjd 40587: z = 719468, era = 4, doe = 135080, yoe = 369, y = 1969, doy =
    // 306 and mp = 10. That gives day 1, month 1 and year 1970, which is 1970-01-01.
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long y = static_cast<long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    // The computed year starts in March, so January and February belong to the next civil year.
    year = static_cast<int>(y + (month <= 2));
}

std::string formatDate(long mjd) {
    int y;
    unsigned m, d;
    civilFromModifiedJulian(mjd, y, m, d);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", y, m, d);
    return buf;
}

std::string formatTime(unsigned long fractions) {
    // Times count ten-thousandths of a second. 450000000 gives 45000 seconds, printed as 12:30:00;
    // the fractions are dropped.
    const unsigned long seconds = fractions / 10000;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lu:%02lu:%02lu", seconds / 3600, (seconds / 60) % 60, seconds % 60);
    return buf;
}

std::string formatScaled(long long value, int scale) {
    // A non-negative scale appends zeros: 7 with scale 2 prints as 700, and zero stays "0".
    if (scale >= 0) {
        std::string s = std::to_string(value);
        if (value != 0)
            s.append(static_cast<std::size_t>(scale), '0');
        return s;
    }
    const bool negative = value < 0;
    // Negating in unsigned arithmetic also handles the smallest long long, whose magnitude no long
    // long can hold.
    const unsigned long long magnitude =
        negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    std::string digits = std::to_string(magnitude);
    const std::size_t places = static_cast<std::size_t>(-scale);
    // Too few digits get leading zeros, so one digit stays before the point. For example, -5 with
    // scale -2 becomes "005", then "0.05", then "-0.05"; 12345 with scale -2 gives "123.45".
    if (digits.size() <= places)
        digits.insert(0, places - digits.size() + 1, '0');
    digits.insert(digits.size() - places, 1, '.');
    return negative ? "-" + digits : digits;
}

std::string formatDouble(double value) {
    char buf[64];
    // Fifteen significant digits, with %g dropping trailing zeros, so 2.0 prints as 2.
    std::snprintf(buf, sizeof buf, "%.15g", value);
    return buf;
}

} // namespace

// --- parameters in statement texts --------------------------------------------------------

ParsedSql parseSqlParams(std::string_view sql) {
    // Copies the statement text, replacing each :name outside quotes and comments with ?. For
    // "SELECT :a, ':b', :A" the text becomes "SELECT ?, ':b', ?", names holds just "a", and
    // markerNames is {0, 0}, because names match case-insensitively.
    ParsedSql out;
    out.text.reserve(sql.size());
    const auto isNameChar = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up count as name characters, so a name may carry UTF-8 letters.
        return std::isalnum(u) || c == '_' || c == '$' || u >= 0x80;
    };
    std::size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            // A quoted text or name; a doubled quote stays inside it.
            std::size_t j = i + 1;
            // An unterminated quote runs to the end of the text and is copied unchanged, so no
            // marker after it is replaced.
            while (j < sql.size()) {
                if (sql[j] == c) {
                    if (j + 1 < sql.size() && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                ++j;
            }
            if (j > sql.size())
                j = sql.size();
            out.text.append(sql.substr(i, j - i));
            i = j;
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            // A line comment is copied up to its newline, which is not included; the next pass
            // copies the newline as plain text.
            const std::size_t end = sql.find('\n', i);
            const std::size_t j = end == std::string_view::npos ? sql.size() : end;
            out.text.append(sql.substr(i, j - i));
            i = j;
        } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            const std::size_t end = sql.find("*/", i + 2);
            // An unclosed block comment takes the rest of the text, so no marker after it is
            // found.
            const std::size_t j = end == std::string_view::npos ? sql.size() : end + 2;
            out.text.append(sql.substr(i, j - i));
            i = j;
        } else if (c == ':' && i + 1 < sql.size() && isNameChar(sql[i + 1])) {
            std::size_t j = i + 1;
            while (j < sql.size() && isNameChar(sql[j]))
                ++j;
            const std::string name(sql.substr(i + 1, j - i - 1));
            const auto found = std::find_if(out.names.begin(), out.names.end(),
                                            [&](const std::string& n) { return sameName(n, name); });
            if (found == out.names.end()) {
                // markerNames records, for each ? in order, the index of its name. A repeated name
                // reuses its first index, so names, and with them the query's parameters, hold
                // each distinct name once.
                out.markerNames.push_back(static_cast<int>(out.names.size()));
                out.names.push_back(name);
            } else {
                out.markerNames.push_back(static_cast<int>(found - out.names.begin()));
            }
            out.text += '?';
            i = j;
        } else {
            out.text += c;
            ++i;
        }
    }
    return out;
}

// --- Ending the program -----------------------------------------------------------------------

namespace {

// Set by BeginEnding and never cleared; requireNotEnding checks it at each entry point that starts
// new work.
std::atomic<bool> ending{false};

// The open attachments, for cancelling from the thread that ends the program. A handle leaves
// the list before it is detached, so a cancel never meets a handle being detached.
std::mutex openAttachmentsMutex;
// A function-local static, so the list exists before any attachment registers, whatever the order
// of static initialisation.
std::vector<IscHandle>& openAttachments() {
    static std::vector<IscHandle> handles;
    return handles;
}

void requireNotEnding() {
    if (ending.load())
        throw EIBClientError("The program is ending");
}

} // namespace

void BeginEnding() noexcept {
    // The flag is set before the cancels, so a call that begins after its attachment was cancelled
    // still meets requireNotEnding and raises.
    ending.store(true);
    // With no library loaded nothing can be attached, and no library is loaded here.
    const FbApi* api = db::loadedFbApi();
    if (api == nullptr)
        return;
    // Holding the lock keeps Close and dropAttachment from removing and detaching a handle while
    // it is being cancelled.
    std::lock_guard lock(openAttachmentsMutex);
    for (IscHandle handle : openAttachments()) {
        ISC_STATUS_ARRAY status{};
        // Nothing under way is no failure: the next call raises on the flag instead.
        api->cancel_operation(status, &handle, fb_cancel_raise);
    }
}

bool Ending() noexcept {
    return ending.load();
}

void ShutDownClient(unsigned timeoutMs) noexcept {
    // Does nothing when the library was never loaded, so ending the program never loads it.
    if (const FbApi* api = db::loadedFbApi())
        api->shutdown(timeoutMs, fb_shutrsn_signal);
}

// --- TIBDatabase ------------------------------------------------------------------------------

TIBDatabase::TIBDatabase() {
    // Loading the library here means a missing or incomplete client library raises when the
    // component is created, not at the first Open.
    fbApi();
}

TIBDatabase::~TIBDatabase() {
    try {
        Close();
    } catch (...) {
        // Nothing useful can be done with a failure while the window goes away.
    }
    // Registered transactions and queries may outlive this object. Clearing their back pointers
    // keeps their own destructors from calling detach on it.
    for (TIBTransaction* t : transactions_)
        t->database_ = nullptr;
    for (TIBQuery* q : queries_)
        q->database_ = nullptr;
}

void TIBDatabase::detach(TIBTransaction* t) noexcept {
    // Called by transactions and queries as they leave; removes every entry equal to the pointer.
    std::erase(transactions_, t);
}
void TIBDatabase::detach(TIBQuery* q) noexcept {
    std::erase(queries_, q);
}

void TIBDatabase::SetSQLDialect(int dialect) {
    // Only dialects 1, 2 and 3 are accepted; the value is passed to every prepare, describe and
    // execute.
    if (dialect < 1 || dialect > 3)
        throw EIBClientError("Invalid SQL dialect " + std::to_string(dialect));
    sqlDialect_ = dialect;
}

void TIBDatabase::SetDatabaseName(std::string name) {
    // The name is also compared with droppedDatabase_ in Open, so it may not change under a live
    // attachment.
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
    // The parameter block is built before any call, so a bad parameter raises without contacting
    // the server.
    const std::string dpb = buildDpb(params_);
    ISC_STATUS_ARRAY status{};
    IscHandle handle = 0;
    // The handle goes to a local first, so handle_ changes only once the attach has succeeded.
    if (api.attach_database(status, static_cast<short>(databaseName_.size()), databaseName_.c_str(), &handle,
                            static_cast<short>(dpb.size()), dpb.data())) {
        raiseStatus(api, status);
    }
    handle_ = handle;
    {
        std::lock_guard lock(openAttachmentsMutex);
        // Registered only after a successful attach, so BeginEnding cancels only handles that are
        // attached.
        openAttachments().push_back(handle_);
    }
    // An earlier dropped attachment of the same database is awaited, so it no longer counts among
    // the attached users.
    if (droppedId_ != 0 && droppedDatabase_ == databaseName_)
        awaitDropped();
}

void TIBDatabase::Close() {
    if (!Connected())
        return;
    const FbApi& api = fbApi();
    // Close carries on after a failure, so every transaction and the attachment are still handled;
    // only the first recorded failure is raised at the end.
    std::exception_ptr firstFailure;
    // A lost attachment has nothing left to end: its loss was reported where it happened.
    const auto remember = [&firstFailure](std::exception_ptr failure) {
        // Rethrowing is how the stored exception's type is inspected. Connection-lost errors are
        // dropped, and any other error is kept only if nothing was recorded before it.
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

    // Statements are dropped first, while the attachment still answers; this also closes any open
    // cursor.
    for (TIBQuery* q : queries_)
        q->dropStatement();

    // leftActive means some transaction could not be ended, so only dropping the attachment ends
    // it; abandoned means a transaction was left to the client library's shutdown.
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
        if (t->Doomed()) {
            // Its failure was reported when its rollback failed; now it only has to go.
            leftActive |= !t->discard();
            continue;
        }
        try {
            t->Commit();
        } catch (...) {
            remember(std::current_exception());
            // A transaction that cannot commit must not keep the connection open for ever.
            leftActive |= !t->discard();
        }
    }
    {
        std::lock_guard lock(openAttachmentsMutex);
        // The handle leaves the cancel list before the detach or drop below, as the list's rule
        // requires.
        std::erase(openAttachments(), handle_);
    }
    if (leftActive) {
        // A detach would be refused while the work is active; only dropping the attachment
        // ends it, and the server then discards the work.
        dropAttachment();
        if (firstFailure)
            std::rethrow_exception(firstFailure);
        return;
    }

    // The attachment is neither detached nor dropped; only its handle is forgotten, and the client
    // library's shutdown ends it.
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

void TIBDatabase::dropAttachment() noexcept {
    // A second call finds no attachment and returns, so Close and a transaction's destructor may
    // both lead here.
    if (!Connected())
        return;
    {
        std::lock_guard lock(openAttachmentsMutex);
        std::erase(openAttachments(), handle_);
    }
    // The statements and transactions belong to the attachment being dropped, so the statements
    // are released and the transactions told to forget their handles before the attachment goes.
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
        // Only a successful reply records an id. A zero id from a malformed reply also means the
        // next Open does not wait.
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
    // Cleared even when fbApi raised and the catch above took over.
    handle_ = 0;
}

void TIBDatabase::awaitDropped() noexcept {
    // The id is cleared first, so this wait runs once per drop even if it fails.
    const std::string id = std::to_string(droppedId_);
    droppedId_ = 0;
    // A server lets an aborted attachment go in its own time, and until then lists it among
    // the attached users. A login may end its own attachments.
    try {
        // A private transaction and query on this same attachment; their destructors unregister
        // them when the wait ends.
        TIBTransaction transaction;
        transaction.SetDefaultDatabase(this);
        TIBQuery query;
        query.SetDatabase(this);
        query.SetTransaction(&transaction);
        // At most 100 rounds, 50 ms apart: about five seconds of sleeping, plus the time the
        // queries themselves take.
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (attempt == 0) {
                // The DELETE runs only in the first round, asking the server to end that
                // attachment; later rounds only poll until it is gone.
                query.SetSQL("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + id);
                query.ExecSQL();
            }
            query.SetSQL("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + id);
            query.Open();
            // COUNT(*) yields one row, read here as an integer; zero means the server no longer
            // lists the attachment.
            const bool gone = query.Fields(0).AsInteger() == 0;
            query.Close();
            // Committing ends the transaction each round, so the next round's query starts a new
            // one through EnsureActive.
            transaction.Commit();
            if (gone)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    } catch (...) {
        // Nothing lost but the wait: the attached-user count may then include it.
    }
}

// --- TIBTransaction ---------------------------------------------------------------------------

TIBTransaction::TIBTransaction() {
    // The same early load as in TIBDatabase, so a bad library is reported when the component is
    // created.
    fbApi();
}

TIBTransaction::~TIBTransaction() {
    // An active transaction is committed when destroyed. A doomed one, or one whose commit fails,
    // is rolled back instead.
    if (InTransaction()) {
        bool ended = true;
        if (Doomed()) {
            ended = discard();
        } else {
            try {
                Commit();
            } catch (...) {
                ended = discard();
            }
        }
        // Work that can neither commit nor roll back goes with its attachment.
        if (!ended && database_ != nullptr)
            database_->dropAttachment();
    }
    // Unregistering comes last, so the database can still find this transaction until its work has
    // ended.
    if (database_ != nullptr)
        database_->detach(this);
}

void TIBTransaction::SetDefaultDatabase(TIBDatabase* database) {
    // The handle belongs to the current database's attachment, so the database cannot change under
    // it.
    if (InTransaction())
        throw EIBClientError("Cannot change the database of an active transaction");
    // Leaves the old database's list before joining the new one, so the transaction is never
    // listed twice.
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
    // A count of one block gives a single-database transaction; handle_ is set only after the
    // start succeeded.
    if (api.start_multiple(status, &handle, 1, &teb))
        raiseStatus(api, status);
    handle_ = handle;
    // A new transaction starts undoomed, whatever the previous one on this object ended as.
    doomed_ = false;
}

void TIBTransaction::EnsureActive() {
    if (!InTransaction())
        StartTransaction();
}

void TIBTransaction::closeQueriesReadingThrough() noexcept {
    if (database_ == nullptr)
        return;
    // Every query that reads through this transaction is closed when it ends; queries on other
    // transactions are left open.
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
    // The handle is cleared before the ping, so a ping failure raises with the transaction already
    // ended on this side.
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
    // Queries are closed first, so their cursors are freed while the transaction they read through
    // still exists.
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
        // raiseEnding leaves the handle set unless the attachment is lost, so discard or the
        // destructor can still try to end the transaction later.
        raiseEnding(status);
    }
    handle_ = 0;
}

bool TIBTransaction::discard() noexcept {
    // A transaction that has already ended counts as ended.
    if (!InTransaction())
        return true;
    closeQueriesReadingThrough();
    bool ended = false;
    try {
        ISC_STATUS_ARRAY status{};
        // Any failure, including one raised by fbApi, counts as not ended. The handle is forgotten
        // either way, so a caller that gets false must drop the attachment, as Close and the
        // destructor do.
        ended = fbApi().rollback_transaction(status, &handle_) == 0;
    } catch (...) {
    }
    forget();
    return ended;
}

void TIBTransaction::raiseEnding(const ISC_STATUS* status) {
    // The error is rethrown after the check, so the caller still sees it unchanged.
    try {
        raiseStatus(fbApi(), status);
    } catch (const EIBError& e) {
        // A transaction whose attachment is gone cannot be active any more.
        if (e.ConnectionLost())
            handle_ = 0;
        throw;
    }
}

// --- TIBQuery ---------------------------------------------------------------------------------

struct TIBQuery::Result {
    // The sqlvar entries point into data and nullInd, so all three must live together. The vectors
    // are sized once in Open and not resized afterwards, and Result stays on the heap behind
    // result_, so moving that pointer keeps the addresses valid.
    SqldaPtr sqlda;
    std::vector<std::vector<char>> data;
    std::vector<ISC_SHORT> nullInd;
};

TIBQuery::TIBQuery() {
    // The same early load as in the other components.
    fbApi();
}

TIBQuery::~TIBQuery() {
    // Frees the prepared statement while the database pointer is still set, then unregisters.
    dropStatement();
    if (database_ != nullptr)
        database_->detach(this);
}

void TIBQuery::SetDatabase(TIBDatabase* database) {
    // Setting the same database keeps the prepared statement. Any other change drops it, because
    // the statement belongs to the old attachment.
    if (database == database_)
        return;
    dropStatement();
    if (database_ != nullptr)
        database_->detach(this);
    database_ = database;
    if (database_ != nullptr)
        database_->attach(this);
}

void TIBQuery::SetSQL(std::string text) {
    // A new text drops the prepared statement. The parameter list is rebuilt from the text's
    // distinct names, so earlier values are lost even for names that stay.
    dropStatement();
    sql_ = std::move(text);
    parsed_ = parseSqlParams(sql_);
    params_.clear();
    params_.reserve(parsed_.names.size());
    for (const std::string& name : parsed_.names)
        params_.emplace_back(name);
}

TParam& TIBQuery::Params(int index) {
    // The index counts distinct names in first-seen order, not markers.
    if (index < 0 || index >= ParamCount())
        throw EIBClientError("Parameter index out of range: " + std::to_string(index));
    return params_[static_cast<std::size_t>(index)];
}

TParam& TIBQuery::ParamByName(std::string_view name) {
    // Returns the first parameter whose name matches case-insensitively.
    for (TParam& p : params_)
        if (sameName(p.Name(), name))
            return p;
    throw EIBClientError("Parameter \"" + std::string(name) + "\" not found");
}

void TIBQuery::requireReady() {
    // A missing piece reports its own error before the ending check. The last step starts the
    // transaction when none is active, so a query needs no explicit StartTransaction.
    if (database_ == nullptr)
        throw EIBClientError("Database not assigned");
    database_->RequireConnected();
    if (transaction_ == nullptr)
        throw EIBClientError("Transaction not assigned");
    if (sql_.empty())
        throw EIBClientError("Empty query");
    requireNotEnding();
    transaction_->EnsureActive();
}

namespace {

// Binds every marker as text (or NULL); the server converts to the column's type. The
// returned buffers must outlive the call that uses the XSQLDA.
struct InputBinding {
    // The variables point into nullInd and into each TParam's own string, so the parameters must
    // not change until the call that uses the XSQLDA returns.
    SqldaPtr sqlda;
    std::vector<ISC_SHORT> nullInd;
};

InputBinding bindParams(const ParsedSql& parsed, const std::vector<TParam>& params) {
    InputBinding in;
    // With no markers the sqlda stays null, and the calls below pass it as no input.
    if (parsed.markerNames.empty())
        return in;
    const int n = static_cast<int>(parsed.markerNames.size());
    in.sqlda = makeSqlda(n);
    in.sqlda->sqld = static_cast<ISC_SHORT>(n);
    in.nullInd.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        // Each marker finds its parameter through markerNames, so for ":a ... :a" both variables
        // point at the same parameter's text.
        const TParam& p = params[static_cast<std::size_t>(parsed.markerNames[static_cast<std::size_t>(i)])];
        XSQLVAR& var = in.sqlda->sqlvar[i];
        const std::string& value = p.AsString();
        // Values longer than 32765 bytes are refused before the length is narrowed to the short
        // sqllen.
        if (value.size() > 32765)
            throw EIBClientError("Parameter \"" + p.Name() + "\" is too long");
        // Adding 1 to the type sets the nullable bit, so the library reads sqlind, where -1 marks
        // NULL.
        var.sqltype = SQL_TEXT + 1;
        var.sqlsubtype = 0;
        var.sqlscale = 0;
        var.sqllen = static_cast<ISC_SHORT>(value.size());
        var.sqldata = const_cast<char*>(value.data());
        in.nullInd[static_cast<std::size_t>(i)] = p.IsNull() ? -1 : 0;
        var.sqlind = &in.nullInd[static_cast<std::size_t>(i)];
    }
    return in;
}

} // namespace

void TIBQuery::ExecSQL() {
    // A cursor left by an earlier Open is closed first; the prepared statement is kept.
    releaseResult();
    requireReady();
    const FbApi& api = fbApi();
    InputBinding in = bindParams(parsed_, params_);
    ISC_STATUS_ARRAY status{};
    // Runs the text without preparing it on statement_, so the prepared statement and cursor state
    // are left alone.
    if (api.dsql_execute_immediate(
            status, database_->Handle(), transaction_->Handle(),
            static_cast<unsigned short>(std::min<std::size_t>(parsed_.text.size(), 65535)),
            parsed_.text.c_str(), static_cast<unsigned short>(database_->SQLDialect()), in.sqlda.get())) {
        raiseStatus(api, status);
    }
}

void TIBQuery::Open() {
    releaseResult();
    requireReady();
    const FbApi& api = fbApi();
    ISC_STATUS_ARRAY status{};
    const auto dialect = static_cast<unsigned short>(database_->SQLDialect());

    // The statement handle is allocated once and reused across Open calls until dropStatement
    // frees it.
    if (statement_ == 0) {
        if (api.dsql_allocate_statement(status, database_->Handle(), &statement_))
            raiseStatus(api, status);
    }
    auto result = std::make_unique<Result>();
    // Prepare fills sqld with the true column count even when it exceeds the sixteen slots.
    result->sqlda = makeSqlda(16);
    if (api.dsql_prepare(status, transaction_->Handle(), &statement_, 0, parsed_.text.c_str(), dialect,
                         result->sqlda.get())) {
        raiseStatus(api, status);
    }
    // When there are more columns than slots, prepare filled only the first sqln, so a large
    // enough XSQLDA is allocated and described again.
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
        if ((var.sqltype & ~1) == SQL_VARYING)
            size += sizeof(ISC_USHORT);
        auto& buffer = result->data[static_cast<std::size_t>(i)];
        // Every buffer gets at least 8 bytes plus 8 more, and VARCHAR also gets its 2-byte length.
        // A VARCHAR(10) with sqllen 10 gets max(12, 8) + 8 = 20 bytes.
        buffer.assign(std::max<std::size_t>(size, 8) + 8, 0);
        var.sqldata = buffer.data();
        var.sqlind = &result->nullInd[static_cast<std::size_t>(i)];
        // Fields take the alias name, so a column renamed with AS is found under its new name.
        fields_.push_back(
            TField(this, i, std::string(var.aliasname, static_cast<std::size_t>(var.aliasname_length))));
    }

    InputBinding in = bindParams(parsed_, params_);
    if (api.dsql_execute(status, transaction_->Handle(), &statement_, dialect, in.sqlda.get()))
        raiseStatus(api, status);
    // The result is stored only after execute succeeds; on failure the new buffers are discarded
    // and the query stays closed.
    result_ = std::move(result);
    cursorOpen_ = true;
    eof_ = false;
    if (columns == 0) {
        // Not a query that returns rows.
        eof_ = true;
        return;
    }
    // The first row is fetched at once, so Fields can read it right after Open, and eof_ already
    // marks an empty result.
    fetch();
}

void TIBQuery::fetch() {
    requireNotEnding();
    const FbApi& api = fbApi();
    ISC_STATUS_ARRAY status{};
    // Status 100 marks the end of the cursor and is no error here; any other non-zero status
    // raises.
    const ISC_STATUS rc = api.dsql_fetch(status, &statement_, 1, result_->sqlda.get());
    if (rc == 100) {
        eof_ = true;
        return;
    }
    if (rc != 0)
        raiseStatus(api, status);
}

void TIBQuery::Next() {
    // Next past the end does nothing, and the fields then read NULL.
    if (!cursorOpen_)
        throw EIBClientError("Dataset not open");
    if (eof_)
        return;
    fetch();
}

void TIBQuery::releaseResult() noexcept {
    // DSQL_close ends the cursor but keeps the prepared statement. Without a connection nothing is
    // sent, and only the local state is reset.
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
            // DSQL_drop releases the statement handle itself; when the attachment is gone, the
            // handle is only forgotten.
            fbApi().dsql_free_statement(status, &statement_, DSQL_drop);
        }
        statement_ = 0;
    }
}

const TField& TIBQuery::Fields(int index) const {
    if (index < 0 || index >= FieldCount())
        throw EIBClientError("Field index out of range: " + std::to_string(index));
    return fields_[static_cast<std::size_t>(index)];
}

const TField& TIBQuery::FieldByName(std::string_view name) const {
    // Returns the first field whose name matches case-insensitively.
    for (const TField& f : fields_)
        if (sameName(f.FieldName(), name))
            return f;
    throw EIBClientError("Field \"" + std::string(name) + "\" not found");
}

// --- TField -----------------------------------------------------------------------------------

bool TField::IsNull() const {
    if (!query_->cursorOpen_ || query_->eof_ || !query_->result_)
        return true;
    const XSQLVAR& var = query_->result_->sqlda->sqlvar[index_];
    // The low bit of sqltype marks a nullable column; only then is the indicator read, and a
    // negative value means NULL.
    return (var.sqltype & 1) != 0 && *var.sqlind < 0;
}

namespace {

template <typename T> T load(const char* data) {
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

// Exact numbers (SMALLINT, INTEGER, BIGINT and their scaled forms), unscaled.
std::optional<long long> exactNumber(const XSQLVAR& var) {
    // Masking bit 0 removes the nullable flag, so each case matches the base type.
    switch (var.sqltype & ~1) {
    case SQL_SHORT:
        return load<ISC_SHORT>(var.sqldata);
    case SQL_LONG:
        return load<ISC_LONG>(var.sqldata);
    case SQL_INT64:
        return load<ISC_INT64>(var.sqldata);
    default:
        return std::nullopt;
    }
}

// Approximate numbers; dialect 1 also describes NUMERIC(15,s) as a double that already
// holds the value, so it is never rescaled.
std::optional<double> approximateNumber(const XSQLVAR& var) {
    switch (var.sqltype & ~1) {
    case SQL_FLOAT:
        return load<float>(var.sqldata);
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return load<double>(var.sqldata);
    default:
        return std::nullopt;
    }
}

// Reads the whole blob into one string, a segment at a time through an 8192-byte chunk.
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
        // isc_segment means the chunk filled before the segment ended; the bytes received are
        // kept, and the rest arrives on the next call.
        if (rc == 0 || status[1] == isc_segment) {
            text.append(chunk, got);
            continue;
        }
        if (status[1] == isc_segstr_eof)
            break;
        // A separate status vector closes the blob, so the read's error survives for raiseStatus.
        ISC_STATUS_ARRAY ignored{};
        api.close_blob(ignored, &blob);
        raiseStatus(api, status);
    }
    api.close_blob(status, &blob);
    return text;
}

} // namespace

std::string TField::AsString() const {
    if (IsNull())
        return {};
    const XSQLVAR& var = query_->result_->sqlda->sqlvar[index_];
    const char* data = var.sqldata;
    if (const auto exact = exactNumber(var))
        return formatScaled(*exact, var.sqlscale);
    if (const auto approximate = approximateNumber(var))
        return formatDouble(*approximate);
    switch (var.sqltype & ~1) {
    case SQL_TEXT:
        return std::string(data, static_cast<std::size_t>(var.sqllen));
    case SQL_VARYING: {
        const auto length = std::min<ISC_USHORT>(load<ISC_USHORT>(data), static_cast<ISC_USHORT>(var.sqllen));
        return std::string(data + sizeof(ISC_USHORT), length);
    }
    case SQL_TIMESTAMP: {
        const auto ts = load<ISC_TIMESTAMP>(data);
        std::string s = formatDate(ts.timestamp_date);
        // A timestamp at exactly midnight prints as its date alone.
        if (ts.timestamp_time != 0)
            s += " " + formatTime(ts.timestamp_time);
        return s;
    }
    case SQL_TYPE_DATE:
        return formatDate(load<ISC_DATE>(data));
    case SQL_TYPE_TIME:
        return formatTime(load<ISC_TIME>(data));
    case SQL_BOOLEAN:
        return *data != 0 ? "True" : "False";
    case SQL_BLOB:
        return readBlob(*query_->Database(), *query_->Transaction(), load<ISC_QUAD>(data));
    default:
        throw EIBClientError("Unsupported data type in field \"" + name_ + "\"");
    }
}

std::int32_t TField::AsInteger() const {
    if (IsNull())
        return 0;
    const XSQLVAR& var = query_->result_->sqlda->sqlvar[index_];
    auto fit = [this](long double v) -> std::int32_t {
        v = std::round(v);
        if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
            throw EIBClientError("Value of field \"" + name_ + "\" does not fit an integer");
        return static_cast<std::int32_t>(v);
    };
    if (const auto exact = exactNumber(var))
        return fit(static_cast<long double>(*exact) * std::pow(10.0L, var.sqlscale));
    if (const auto approximate = approximateNumber(var))
        return fit(*approximate);
    // Other types go through their text; spaces around the number are trimmed, and anything left
    // over, or an empty text, raises.
    const std::string text = AsString();
    std::int32_t value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    while (first < last && *first == ' ')
        ++first;
    while (last > first && last[-1] == ' ')
        --last;
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last || first == last)
        throw EIBClientError("'" + text + "' is not a valid integer value");
    return value;
}

// --- TIBDatabaseInfo --------------------------------------------------------------------------

TIBDatabaseInfo::TIBDatabaseInfo() {
    fbApi();
}

// Reads items of one tag byte, a two-byte little-endian length and that many data bytes. For user
// names the data is a length byte and the name, so tag, 4, 0, 3, "ann" yields "ann". Other items
// are skipped by their length.
std::vector<std::string> decodeUserNames(std::string_view buffer, bool* truncated) {
    std::vector<std::string> names;
    if (truncated != nullptr)
        *truncated = false;
    std::size_t pos = 0;
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(buffer[i]); };
    while (pos < buffer.size()) {
        const unsigned char item = byteAt(pos);
        if (item == isc_info_end)
            return names;
        if (item == isc_info_truncated) {
            if (truncated != nullptr)
                *truncated = true;
            return names;
        }
        if (pos + 3 > buffer.size())
            throw EIBClientError("Malformed database information");
        const std::size_t length = byteAt(pos + 1) | (static_cast<std::size_t>(byteAt(pos + 2)) << 8);
        pos += 3;
        if (pos + length > buffer.size())
            throw EIBClientError("Malformed database information");
        if (item == isc_info_user_names) {
            // The inner name length must fit within the item; otherwise the answer is treated as
            // malformed.
            if (length < 1 || byteAt(pos) + 1u > length)
                throw EIBClientError("Malformed database information");
            names.emplace_back(buffer.substr(pos + 1, byteAt(pos)));
        } else if (item == isc_info_error) {
            throw EIBClientError("The server cannot report the attached users");
        }
        pos += length;
    }
    // The server always ends its answer; running off the buffer means it was cut.
    if (truncated != nullptr)
        *truncated = true;
    return names;
}

// Returns 0 for anything but a well-formed attachment id item, and Open treats 0 as nothing to
// wait for. For example, tag, 2, 0, 0x34, 0x12 gives 0x1234, which is 4660.
long decodeAttachmentId(std::string_view buffer) noexcept {
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(buffer[i]); };
    if (buffer.size() < 3 || byteAt(0) != isc_info_attachment_id)
        return 0;
    const std::size_t length = byteAt(1) | (static_cast<std::size_t>(byteAt(2)) << 8);
    if (length < 1 || length > 8 || 3 + length > buffer.size())
        return 0;
    // A little-endian integer of `length` bytes.
    unsigned long value = 0;
    // The loop runs from the last byte down, so the first data byte ends up lowest.
    for (std::size_t i = length; i-- > 0;)
        value = (value << 8) | byteAt(3 + i);
    return static_cast<long>(value);
}

const TStringList& TIBDatabaseInfo::UserNames() {
    if (database_ == nullptr)
        throw EIBClientError("Database not assigned");
    database_->RequireConnected();
    requireNotEnding();
    const FbApi& api = fbApi();
    const char items[] = {static_cast<char>(isc_info_user_names), static_cast<char>(isc_info_end)};
    // The buffer grows from 1024 to 4096 to 16384 bytes; a list still cut at 16384 raises instead
    // of growing further.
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
        // The stored list is replaced only after a complete answer, so a failure leaves the
        // previous list in place.
        userNames_.Clear();
        for (std::string& name : names)
            userNames_.Add(std::move(name));
        return userNames_;
    }
}

} // namespace molk
