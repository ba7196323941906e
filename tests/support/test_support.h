#pragma once

// Helpers shared by the database tests: fresh copies of the sample product database,
// isql-fb runs against them (embedded, or through the loopback test server), and access
// to the server that scripts/fbserver.sh starts.
//
// isql-fb runs in a child process. Embedded, it cannot open a file that this process (or
// a server) holds open, so call the embedded helpers only while the file is closed here.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace molk::test {

// A fresh copy of the sample database in the state before the update, in this process's
// temporary folder; every call gives a new file named after `name`.
std::filesystem::path freshSampleDb(const std::string& name);

// A fresh empty database (dialect 1, default character set WIN1250, owner VEMT).
std::filesystem::path freshEmptyDb(const std::string& name);

// This process's temporary folder, made on first use and removed at exit
// (kept when the environment sets MOLK_TEST_KEEP=1).
std::filesystem::path tempDir();

// The repository's scripts folder (make-sample-db.sh, fill-certificates.sh, fbserver.sh).
std::filesystem::path scriptsDir();

// Where isql-fb runs a script: a local file opened embedded as VEMT, or a database
// reached through a server with VEMT's password.
struct IsqlTarget {
    std::string database;
    std::optional<std::string> password;
};
IsqlTarget embedded(const std::filesystem::path& db);
IsqlTarget viaServer(const std::string& hostPort, const std::filesystem::path& db);

// Runs `sql` (statements ending in ';') in dialect 1 with -bail and returns isql's output.
// The work is committed when isql ends. Throws std::runtime_error with isql's output when a
// statement fails.
std::string runIsql(const IsqlTarget& target, const std::string& sql);
std::string runIsql(const std::filesystem::path& db, const std::string& sql);

// Like runIsql, with column headings switched off.
std::string isqlQuery(const IsqlTarget& target, const std::string& sql);
std::string isqlQuery(const std::filesystem::path& db, const std::string& sql);

// The value isql shows for NULL; queryColumn returns it for a NULL value.
inline constexpr const char* kNull = "<null>";

// The rows of a one-column SELECT (no trailing ';' needed), each value exactly as stored:
// no padding, blanks and line breaks kept, bytes unchanged; NULL gives kNull. Numbers come
// back in Firebird's own text form (7.8 in a DOUBLE PRECISION column is
// "7.800000000000000"); cast in the query for another form.
std::vector<std::string> queryColumn(const IsqlTarget& target, const std::string& select);
std::vector<std::string> queryColumn(const std::filesystem::path& db, const std::string& select);

// Adds `count` generated certificate rows (three '#' in each text) to DNewOchrOs.
void fillCertificates(const std::filesystem::path& db, int count);

// The loopback server's "127.0.0.1/PORT" from MOLK_TEST_FB_SERVER, empty when unset.
std::optional<std::string> testServer();

// "HOST/PORT:/abs/path.fdb", the name under which the server opens `db`.
std::string serverPath(const std::string& hostPort, const std::filesystem::path& db);

// Starts the test server again on its port (after a test killed it); throws on failure.
void restartTestServer();

struct CommandResult {
    int exitCode = -1;  // the exit status, or -1 when the command did not exit normally
    std::string output; // standard output, then standard error
};

// Runs a program (argv[0] looked up in PATH) with stdin from /dev/null; a program that cannot
// be executed exits with 127.
CommandResult runCommand(const std::vector<std::string>& argv);

} // namespace molk::test

// Skips the current test when no loopback server is configured.
#define MOLK_REQUIRE_SERVER()                                                                                \
    do {                                                                                                     \
        if (!::molk::test::testServer())                                                                     \
            GTEST_SKIP() << "no loopback Firebird server: set MOLK_TEST_FB_SERVER (scripts/fbserver.sh "     \
                            "start)";                                                                        \
    } while (false)
