/*
 * Provides the shared machinery for the update's fault tests. installFaultPoints writes one isql
 * script into a closed database: a table of armed points, a procedure that acts on the armed one,
 * and triggers that call it at chosen rows, DDL events and commits. armClientFault reaches into
 * the faulty client library through dlopen/dlsym, so it works only once that library is already
 * loaded. execute, wholeDigest and differences compare a database before and after a run, and
 * stateAfterSteps gives the expected state by running the real steps on a copy. stepFailedText,
 * describe and failedRunBoxes check the dialogs a run shows.
 */
#include "fault_support.h"

#include "db/client_library.h"

#include <algorithm>
#include <atomic>
#include <dlfcn.h>
#include <set>
#include <sstream>
#include <stdexcept>
#include <tuple>

namespace molk::test {

namespace {

namespace fs = std::filesystem;

// Ends every line with a newline and sorts first when asked, so rows a SELECT without ORDER BY
// returns in any order give the same text. {"b","a"} sorted gives "a\nb\n"; an empty vector gives
// "".
std::string joined(std::vector<std::string> lines, bool sort) {
    if (sort)
        std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// Every point calls FAULT_HIT with its name; the one armed point acts. A step's last
// statement marks its transaction, so that the commit trigger knows whose commit it sees.
const char* const kFaultPoints = R"(
CREATE TABLE FAULT_ARMED (POINT VARCHAR(20) NOT NULL, ACTION VARCHAR(10) NOT NULL);
CREATE TABLE FAULT_STALL (N INTEGER);
INSERT INTO FAULT_STALL VALUES (0);
CREATE EXCEPTION FAULT_REFUSED 'refused';
COMMIT;
SET TERM ^;
CREATE PROCEDURE FAULT_HIT (POINT VARCHAR(20)) AS
DECLARE act VARCHAR(10);
DECLARE id INTEGER;
BEGIN
  SELECT ACTION FROM FAULT_ARMED WHERE POINT = :POINT INTO :act;
  IF (act IS NULL) THEN EXIT;
  IF (act = 'refuse') THEN EXCEPTION FAULT_REFUSED 'refused at ' || POINT;
  IF (act = 'cut') THEN BEGIN
    id = CURRENT_CONNECTION;
    EXECUTE STATEMENT ('DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = ?') (id)
      ON EXTERNAL RDB$GET_CONTEXT('SYSTEM', 'DB_NAME') AS USER 'VEMT' PASSWORD 'tupe'
      WITH AUTONOMOUS TRANSACTION;
  END
  IF (act = 'stall') THEN BEGIN
    -- A second attachment waits for the row this transaction holds: for ever.
    UPDATE FAULT_STALL SET N = N + 1;
    EXECUTE STATEMENT 'UPDATE FAULT_STALL SET N = N + 1'
      ON EXTERNAL @STALL_TARGET@ AS USER 'VEMT' PASSWORD 'tupe'
      WITH AUTONOMOUS TRANSACTION;
    EXCEPTION FAULT_REFUSED 'the stall ended at ' || POINT;
  END
END^
CREATE TRIGGER FAULT_NDS FOR DNDSCHEM BEFORE INSERT OR UPDATE AS
DECLARE x INTEGER;
BEGIN
  IF (UPDATING AND NEW.Id = 100) THEN EXECUTE PROCEDURE FAULT_HIT('nds-start');
  IF (INSERTING AND NEW.Id = 1823) THEN EXECUTE PROCEDURE FAULT_HIT('nds-middle');
  IF (INSERTING AND NEW.Id = 1829) THEN BEGIN
    x = RDB$SET_CONTEXT('USER_TRANSACTION', 'FAULT_STEP', 'nds');
    EXECUTE PROCEDURE FAULT_HIT('nds-last');
  END
END^
CREATE TRIGGER FAULT_ALTER BEFORE ALTER TABLE AS
DECLARE x INTEGER;
BEGIN
  IF (RDB$GET_CONTEXT('DDL_TRIGGER', 'OBJECT_NAME') = 'PMKLMZIM') THEN EXECUTE PROCEDURE FAULT_HIT('alter-start');
  IF (RDB$GET_CONTEXT('DDL_TRIGGER', 'OBJECT_NAME') = 'PMIKRZP') THEN BEGIN
    x = RDB$SET_CONTEXT('USER_TRANSACTION', 'FAULT_STEP', 'alter');
    EXECUTE PROCEDURE FAULT_HIT('alter-last');
  END
END^
CREATE TRIGGER FAULT_CERT FOR DNewOchrOs BEFORE UPDATE AS
DECLARE n INTEGER;
DECLARE x INTEGER;
BEGIN
  n = CAST(COALESCE(RDB$GET_CONTEXT('USER_TRANSACTION', 'FAULT_CERT_N'), '0') AS INTEGER) + 1;
  x = RDB$SET_CONTEXT('USER_TRANSACTION', 'FAULT_CERT_N', n);
  x = RDB$SET_CONTEXT('USER_TRANSACTION', 'FAULT_STEP', 'cert');
  IF (n = 1) THEN EXECUTE PROCEDURE FAULT_HIT('cert-start');
  IF (n = 4) THEN EXECUTE PROCEDURE FAULT_HIT('cert-middle');
  IF (n = 7) THEN EXECUTE PROCEDURE FAULT_HIT('cert-last');
END^
CREATE TRIGGER FAULT_COMMIT ON TRANSACTION COMMIT AS
BEGIN
  IF (RDB$GET_CONTEXT('USER_TRANSACTION', 'FAULT_STEP') IS NOT NULL) THEN
    EXECUTE PROCEDURE FAULT_HIT(RDB$GET_CONTEXT('USER_TRANSACTION', 'FAULT_STEP') || '-commit');
END^
SET TERM ;^
COMMIT;
)";

// These are the ACTION texts FAULT_HIT compares against. The empty fallback matches none of its
// IFs, so such a point would do nothing.
const char* actionName(Action action) {
    switch (action) {
    case Action::Refuse:
        return "refuse";
    case Action::Cut:
        return "cut";
    case Action::Stall:
        return "stall";
    }
    return "";
}

// Replaces only the first occurrence; kFaultPoints holds @STALL_TARGET@ once, in the stall branch.
std::string replaced(std::string text, const std::string& marker, const std::string& value) {
    text.replace(text.find(marker), marker.size(), value);
    return text;
}

} // namespace

// The script runs in this order: fault-point objects, then extraSql, then a COMMIT, then at most
// one FAULT_ARMED row. Only one point is ever armed per install.
void installFaultPoints(const fs::path& db, const std::string& armedPoint, Action action,
                        const std::string& stallServer, const std::string& extraSql) {
    const std::string ownFile = "RDB$GET_CONTEXT('SYSTEM', 'DB_NAME')";
    const std::string target = stallServer.empty() ? ownFile : "'" + stallServer + ":' || " + ownFile;
    std::string sql = replaced(kFaultPoints, "@STALL_TARGET@", target);
    // The COMMIT is appended even when extraSql is empty, so the arming INSERT always starts in a
    // fresh transaction.
    sql += extraSql + "\nCOMMIT;\n";
    if (!armedPoint.empty())
        sql +=
            "INSERT INTO FAULT_ARMED VALUES ('" + armedPoint + "', '" + actionName(action) + "');\nCOMMIT;\n";
    runIsql(db, sql);
}

namespace {

// RTLD_NOLOAD returns a handle only if the library is already mapped, so this never loads a
// second, separate copy with its own armed table. The dlclose only drops the reference this dlopen
// added; the mapping stays because it was loaded elsewhere, so `arm` remains callable.
void armFaultyClient(const char* entry, int passing, int kind) {
    void* library = dlopen(MOLK_FAULTY_CLIENT_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr)
        throw std::runtime_error("the faulty client library is not loaded");
    using Arm = void (*)(const char*, int, int);
    const auto arm = reinterpret_cast<Arm>(dlsym(library, "molk_arm_client_fault"));
    dlclose(library);
    if (arm == nullptr)
        throw std::runtime_error("the faulty client library cannot be armed");
    // Kind 0 here clears every armed entry inside the library.
    arm(entry, passing, kind);
}

} // namespace

void useFaultyClientLibrary() {
    loadClientLibrary(MOLK_FAULTY_CLIENT_LIBRARY);
}

// ClientFault's values 1, 2 and 3 are the same numbers as Kind in the faulty library, so the plain
// cast is how the two sides agree.
void armClientFault(const std::string& entry, int passing, ClientFault fault) {
    armFaultyClient(entry.c_str(), passing, static_cast<int>(fault));
}

// Kind 0 disarms every entry; the empty name and zero count are then ignored.
void disarmClientFaults() {
    armFaultyClient("", 0, 0);
}

// Splits on every ';' without regard to quotes, so no statement may contain one. Text after the
// last ';' counts as a statement, and blank pieces are skipped: "DELETE FROM A; DELETE FROM B;"
// runs two statements. If ExecSQL throws, the commit is never reached.
void execute(const std::string& database, const std::string& statements) {
    Attachment a(database);
    std::size_t from = 0;
    while (from < statements.size()) {
        std::size_t end = statements.find(';', from);
        if (end == std::string::npos)
            end = statements.size();
        const std::string statement = statements.substr(from, end - from);
        if (statement.find_first_not_of(" \n\t") != std::string::npos) {
            a.query.SetSQL(statement);
            a.query.ExecSQL();
        }
        // Steps past the ';'. When end equals the size, from becomes size + 1 and the loop ends.
        from = end + 1;
    }
    // The commit is called only when InTransaction reports an open transaction.
    if (a.trans.InTransaction())
        a.trans.Commit();
    a.db.Close();
}

// With FAULT_ARMED empty, FAULT_HIT finds act NULL and exits at every point, so the triggers stay
// but do nothing.
void disarmFaultPoints(const std::string& database) {
    execute(database, "DELETE FROM FAULT_ARMED");
}

// The userTable filter leaves out system relations, views and every FAULT_ table. The fault points
// therefore never show up as a difference.
Digest wholeDigest(const std::string& database) {
    Attachment a(database);
    Digest digest;
    const std::string userTable = "COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0 AND R.RDB$VIEW_BLR IS NULL AND "
                                  "R.RDB$RELATION_NAME NOT STARTING WITH 'FAULT_'";
    std::vector<std::string> tables;
    for (std::string row :
         a.rows("SELECT TRIM(R.RDB$RELATION_NAME) FROM RDB$RELATIONS R WHERE " + userTable)) {
        row.pop_back();
        tables.push_back(row);
    }
    // Column names only: the server names an added column's type after a counter of its own.
    digest["<columns>"] =
        joined(a.rows("SELECT TRIM(F.RDB$RELATION_NAME), TRIM(F.RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS F "
                      "JOIN RDB$RELATIONS R ON R.RDB$RELATION_NAME = F.RDB$RELATION_NAME WHERE " +
                      userTable),
               true);
    // Domain names starting with RDB$ are the server's generated ones, which would differ between
    // two runs, so only named domains are compared.
    digest["<domains>"] =
        joined(a.rows("SELECT TRIM(RDB$FIELD_NAME) FROM RDB$FIELDS WHERE "
                      "COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$FIELD_NAME NOT STARTING WITH 'RDB$'"),
               true);
    // Each table's rows are sorted lines, so physical row order never counts as a difference.
    for (const std::string& table : tables)
        digest[table] = joined(a.rows("SELECT * FROM " + table), true);
    a.trans.Commit();
    a.db.Close();
    return digest;
}

// Compares each key found in either digest as sets of lines, so a duplicated row counts once. If
// actual has "x" where expected has "y" under T, the result is "T:\n  + x\n  - y\n". An empty
// result means no key differs.
std::string differences(const Digest& actual, const Digest& expected) {
    const auto lines = [](const Digest& digest, const std::string& key) {
        std::set<std::string> result;
        if (const auto found = digest.find(key); found != digest.end()) {
            std::istringstream text(found->second);
            for (std::string line; std::getline(text, line);)
                result.insert(line);
        }
        return result;
    };
    std::set<std::string> keys;
    for (const Digest* digest : {&actual, &expected})
        for (const auto& entry : *digest)
            keys.insert(entry.first);
    std::string text;
    for (const std::string& key : keys) {
        const std::set<std::string> have = lines(actual, key);
        const std::set<std::string> want = lines(expected, key);
        // The count check still reports a key that is present with empty text on one side and
        // absent on the other, since both give empty sets.
        if (have == want && actual.count(key) == expected.count(key))
            continue;
        text += key +
                (actual.count(key) == 0     ? " (missing)"
                 : expected.count(key) == 0 ? " (unexpected)"
                                            : "") +
                ":\n";
        // The counter is shared by the + and - passes, so at most eight lines appear per key,
        // extra lines first.
        int shown = 0;
        for (const auto& [mine, theirs, sign] :
             {std::tuple{&have, &want, "  + "}, std::tuple{&want, &have, "  - "}})
            for (const std::string& line : *mine)
                if (theirs->count(line) == 0 && ++shown <= 8)
                    text += sign + line + "\n";
    }
    return text;
}

// Works on a numbered copy so the given file is never changed. The atomic counter keeps names
// distinct within the process. healSql runs before the steps.
Digest stateAfterSteps(const fs::path& db, int steps, const std::string& healSql) {
    static std::atomic<int> copies{0};
    const fs::path copy = tempDir() / ("state-" + std::to_string(++copies) + ".fdb");
    fs::copy_file(db, copy);
    if (!healSql.empty())
        execute(copy.string(), healSql);

    TSession session = TSession::FromText("", "no aliases");
    TfrmMain window(LoginSettings{}, session);
    window.IBDB->Params().SetValue("user_name", "vemt");
    window.IBDB->Params().SetValue("password", "tupe");
    window.IBDB->SetSQLDialect(1);
    window.IBDB->SetDatabaseName(copy.string());
    window.IBDB->Open();
    // The && chain runs the steps in order and stops at the first failure. With steps 0 none runs;
    // with steps 2 the NDS statements and the structure changes run, and the certificates are left
    // alone.
    const bool done = (steps < 1 || window.ExecuteNdsStatements()) &&
                      (steps < 2 || window.AlterStructures()) && (steps < 3 || window.FixCertificateParams());
    window.IBDB->Close();
    if (!done)
        throw std::runtime_error("a step failed on the clean copy " + copy.string());
    return wholeDigest(copy.string());
}

// Step n selects texts[n - 1], followed by the contact line after "\n\r" as the run shows it.
QString stepFailedText(int step) {
    static const char* const texts[] = {
        "Modyfikacja bazy danych w części NDS NIE powiodła się.",
        "Modyfikacja bazy danych NIE powiodła się.",
        "Modyfikacja bazy danych w części certyfikatów NIE powiodła się.",
    };
    return QString::fromUtf8(texts[step - 1]) +
           QStringLiteral("\n\rSkontaktuj się z dostawcą oprogramowania");
}

// Returns "(no box)" for an empty vector, so an assertion message is never blank.
std::string describe(const std::vector<Box>& boxes) {
    std::string text;
    for (const Box& box : boxes)
        text += std::string(box.kind == BoxKind::Message ? "[message] " : "[error] ") +
                box.text.toStdString() + "\n";
    return text.empty() ? "(no box)" : text;
}

::testing::AssertionResult failedRunBoxes(const std::vector<Box>& boxes, BoxKind firstKind, const char* text,
                                          int failingStep) {
    // A Message first requires exactly two boxes, the second a Message equal to
    // stepFailedText(failingStep). An Error first requires exactly one. In both cases `text` need
    // only be a substring of the first box.
    const bool stepsOwn = firstKind == BoxKind::Message;
    if (boxes.size() != (stepsOwn ? 2u : 1u) || boxes[0].kind != firstKind ||
        boxes[0].text.indexOf(QString::fromUtf8(text)) == -1 ||
        (stepsOwn && (boxes[1].kind != BoxKind::Message || boxes[1].text != stepFailedText(failingStep))))
        return ::testing::AssertionFailure()
               << "expected " << (stepsOwn ? "a message" : "an error") << " with \"" << text << "\""
               << (stepsOwn ? ", then the step's failure" : "") << "; got:\n"
               << describe(boxes);
    return ::testing::AssertionSuccess();
}

} // namespace molk::test
