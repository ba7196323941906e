/*
 * Builds the databases that the tests use by copying prebuilt template files, each under a unique
 * name, into one temporary folder for this process, and drives isql-fb and the repository's bash
 * scripts as child processes. runIsql writes the SQL into a throwaway script, runs isql on an
 * embedded path or a server path, and throws with isql's output when a statement fails. isqlQuery
 * turns headings off on top of that. queryColumn wraps a SELECT so that each value comes back
 * between control-character markers, then cuts the values out of isql's output. The server helpers
 * read their settings from environment variables.
 */
#include "test_support.h"

#include "harness/child_process.h"
#include "harness/temp_folder.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace molk::test {
namespace {

namespace fs = std::filesystem;

// Incremented on each uniqueFile call; being atomic, it gives distinct numbers even when threads
// create files at once.
std::atomic<int> fileCounter{0};

// Only the exact value "1" keeps the folder; "yes" or "0" do not.
bool keepRequested() {
    const char* keep = std::getenv("MOLK_TEST_KEEP");
    return keep != nullptr && std::string(keep) == "1";
}

// A file name made of `name` (anything but letters, digits, '-' and '_' replaced) and a
// number unique in this process.
fs::path uniqueFile(const std::string& name, const std::string& extension) {
    // For example, the name "my db" with the counter at 2 becomes "my_db-3.fdb".
    std::string safe;
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_';
        safe += plain ? c : '_';
    }
    // A name that is empty would give a file called only "-N"; "db" stands in its place.
    if (safe.empty())
        safe = "db";
    return tempDir() / (safe + "-" + std::to_string(++fileCounter) + extension);
}

fs::path copyOfTemplate(const fs::path& templateFile, const std::string& name) {
    // The check gives a hint about the build target instead of copy_file's generic error;
    // copy_file throws if the target exists, which the unique name avoids.
    if (!fs::exists(templateFile))
        throw std::runtime_error("database template missing: " + templateFile.string() +
                                 " (build the target molk_sample_template)");
    fs::path copy = uniqueFile(name, ".fdb");
    fs::copy_file(templateFile, copy);
    return copy;
}

// Strips trailing ';' and whitespace so that the SELECT can sit inside a derived table; "SELECT
// 1;\n" becomes "SELECT 1".
std::string withoutTrailingTerminators(std::string sql) {
    while (!sql.empty() && (sql.back() == ';' || std::isspace(static_cast<unsigned char>(sql.back()))))
        sql.pop_back();
    return sql;
}

// Returns the parent directory of MOLK_TEST_FB_ROOT, or an empty path when the variable is unset
// or empty; restartTestServer treats that empty path as an error.
fs::path serverDirFromEnvironment() {
    const char* root = std::getenv("MOLK_TEST_FB_ROOT");
    if (root == nullptr || *root == '\0')
        return {};
    return fs::path(root).parent_path();
}

// Markers around every value, so that padding, blanks and line breaks are told apart.
constexpr char kValueStart = '\x02';
// None of these bytes turns up in isql's own framing, so the parser can find them in any layout.
constexpr char kValueEnd = '\x03';
constexpr char kNullMark = '\x04';

} // namespace

// Function-local static, so the folder is created on the first call and shared by every later one.
fs::path tempDir() {
    static const harness::TempFolder dir("molk-tests-", keepRequested());
    return dir.path();
}

fs::path scriptsDir() {
    return MOLK_SCRIPTS_DIR;
}

fs::path freshSampleDb(const std::string& name) {
    return copyOfTemplate(MOLK_SAMPLE_TEMPLATE, name);
}

fs::path freshEmptyDb(const std::string& name) {
    return copyOfTemplate(MOLK_EMPTY_TEMPLATE, name);
}

// Made absolute because isql runs as a separate process and must not depend on the working
// directory; having no password selects an embedded open.
IsqlTarget embedded(const fs::path& db) {
    return {fs::absolute(db).string(), std::nullopt};
}

IsqlTarget viaServer(const std::string& hostPort, const fs::path& db) {
    return {serverPath(hostPort, db), std::string("tupe")};
}

// The program's standard output is followed by its standard error in a single string, so callers
// search both at once.
CommandResult runCommand(const std::vector<std::string>& argv) {
    if (argv.empty())
        throw std::invalid_argument("runCommand: no program");
    const harness::ChildResult child = harness::runChild(argv);
    return {child.exitCode, child.out + child.err};
}

std::string runIsql(const IsqlTarget& target, const std::string& sql) {
    // Written in binary mode so that non-ASCII bytes in the SQL reach isql unchanged; the inner
    // scope closes the file before isql reads it.
    const fs::path script = uniqueFile("isql", ".sql");
    {
        std::ofstream out(script, std::ios::binary);
        out << "SET SQL DIALECT 1;\n" << sql << "\n";
        if (!out)
            throw std::runtime_error("cannot write " + script.string());
    }
    // -bail stops the script at the first failing statement, and -q keeps isql's banner out of the
    // output.
    std::vector<std::string> argv = {MOLK_ISQL, "-q", "-bail", "-user", "VEMT"};
    if (target.password) {
        argv.push_back("-password");
        argv.push_back(*target.password);
    }
    argv.insert(argv.end(), {"-i", script.string(), target.database});

    CommandResult result = runCommand(argv);
    std::error_code ignored;
    // The script is removed before the result is checked, so a failure does not leave it behind;
    // any error from the removal is ignored.
    fs::remove(script, ignored);
    // Either a nonzero exit status or the text "Statement failed" in the output counts as a
    // failure; only the first kShownSql characters of the script go into the message.
    if (result.exitCode != 0 || result.output.find("Statement failed") != std::string::npos) {
        constexpr size_t kShownSql = 2000;
        throw std::runtime_error("isql-fb failed on " + target.database + " (exit status " +
                                 std::to_string(result.exitCode) + "):\n" + result.output + "\nscript:\n" +
                                 sql.substr(0, kShownSql));
    }
    return result.output;
}

std::string runIsql(const fs::path& db, const std::string& sql) {
    return runIsql(embedded(db), sql);
}

std::string isqlQuery(const IsqlTarget& target, const std::string& sql) {
    return runIsql(target, "SET HEADING OFF;\n" + sql);
}

std::string isqlQuery(const fs::path& db, const std::string& sql) {
    return isqlQuery(embedded(db), sql);
}

std::vector<std::string> queryColumn(const IsqlTarget& target, const std::string& select) {
    // The query is wrapped in a derived table Q with one column V, so any column name or
    // expression works. A NULL becomes byte 4; any other value becomes byte 2, the value, then
    // byte 3. For example, 'a b ' yields "\x02a b \x03", which is parsed back to "a b " with its
    // trailing blank.
    const std::string wrapped = "SELECT CASE WHEN Q.V IS NULL THEN ASCII_CHAR(4) "
                                "ELSE ASCII_CHAR(2) || Q.V || ASCII_CHAR(3) END FROM (" +
                                withoutTrailingTerminators(select) + ") AS Q (V);";
    const std::string output = isqlQuery(target, wrapped);

    std::vector<std::string> rows;
    // Anything outside the markers, such as isql's padding, blank lines and line breaks, is
    // skipped.
    for (size_t pos = 0; pos < output.size(); ++pos) {
        if (output[pos] == kNullMark) {
            rows.emplace_back(kNull);
        } else if (output[pos] == kValueStart) {
            const size_t end = output.find(kValueEnd, pos + 1);
            if (end == std::string::npos)
                throw std::runtime_error("queryColumn: unterminated value in isql output:\n" + output);
            rows.push_back(output.substr(pos + 1, end - pos - 1));
            // Jumping to the end marker lets the loop's ++pos step past it; bytes inside a value
            // are never checked for markers.
            pos = end;
        }
    }
    return rows;
}

std::vector<std::string> queryColumn(const fs::path& db, const std::string& select) {
    return queryColumn(embedded(db), select);
}

// The script gets the database's absolute path, since it runs as a child process.
void fillCertificates(const fs::path& db, int count) {
    const CommandResult result = runCommand({"bash", (scriptsDir() / "fill-certificates.sh").string(),
                                             fs::absolute(db).string(), std::to_string(count)});
    if (result.exitCode != 0)
        throw std::runtime_error("fill-certificates.sh failed:\n" + result.output);
}

std::optional<std::string> testServer() {
    const char* value = std::getenv("MOLK_TEST_FB_SERVER");
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

std::string serverPath(const std::string& hostPort, const fs::path& db) {
    return hostPort + ":" + fs::absolute(db).string();
}

// The server folder comes from the parent of MOLK_TEST_FB_ROOT, so restarting throws when that
// variable is not set.
void restartTestServer() {
    const fs::path dir = serverDirFromEnvironment();
    if (dir.empty())
        throw std::runtime_error("restartTestServer: MOLK_TEST_FB_ROOT is not set");
    const CommandResult result =
        runCommand({"bash", (scriptsDir() / "fbserver.sh").string(), "restart", dir.string()});
    if (result.exitCode != 0)
        throw std::runtime_error("fbserver.sh restart failed:\n" + result.output);
}

} // namespace molk::test
