#pragma once
// Databases that are not what the tool expects, made the same way wherever a test meets them:
// at the run's level (START through the window) and at a step's (the step called directly).

#include <filesystem>
#include <string>

namespace molk::test {

struct BadDatabase {
    enum class Make {
        Junk,     // a file that is no database
        Missing,  // no file at all
        NoWrite,  // the sample without write permission for anyone
        ReadOnly, // the sample marked read-only in its header
        Sql,      // the sample changed by `sql`
    };
    Make make;
    const char* sql = "";
};

// The file for `bad` in this process's temporary folder, named after `name` (for Missing, a
// path where nothing is). Throws std::runtime_error when it cannot be made.
std::filesystem::path makeDatabase(const BadDatabase& bad, const std::string& name);

namespace bad {
inline const BadDatabase kJunkFile{BadDatabase::Make::Junk};
inline const BadDatabase kMissingFile{BadDatabase::Make::Missing};
inline const BadDatabase kNoWrite{BadDatabase::Make::NoWrite};
inline const BadDatabase kReadOnly{BadDatabase::Make::ReadOnly};
inline const BadDatabase kNoAdostep{BadDatabase::Make::Sql, "DROP TABLE ADOSTEP;\n"};
inline const BadDatabase kNoBlokada{BadDatabase::Make::Sql, "ALTER TABLE ADOSTEP DROP Blokada;\n"};
// The tag of the release before.
inline const BadDatabase kWrongTag{BadDatabase::Make::Sql, "UPDATE ADOSTEP SET Wersja = 'molk82';\n"};
// A key the statement table inserts, already taken: it fails at its 45th statement.
inline const BadDatabase kKeyTaken{BadDatabase::Make::Sql,
                                   "INSERT INTO DSYNCHEM VALUES (1364, 903, 'taken');\n"};
// The domain of the second step's column PMikrZP.v10.
inline const BadDatabase kNoTfloat{BadDatabase::Make::Sql, "DROP DOMAIN tFLOAT;\n"};
// The table the third step rewrites.
inline const BadDatabase kNoDNewOchrOs{BadDatabase::Make::Sql, "DROP TABLE DNewOchrOs;\n"};
} // namespace bad

} // namespace molk::test
