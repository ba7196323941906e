/*
 * Makes the file for each kind of BadDatabase under tempDir(), named after the caller's name; the
 * last three kinds start from a fresh copy of the sample made by freshSampleDb.
 */
#include "bad_databases.h"

#include "test_support.h"

#include <fstream>
#include <stdexcept>

namespace molk::test {

namespace fs = std::filesystem;

fs::path makeDatabase(const BadDatabase& bad, const std::string& name) {
    switch (bad.make) {
    case BadDatabase::Make::Junk: {
        const fs::path db = tempDir() / (name + ".fdb");
        std::ofstream out(db, std::ios::binary);
        // 8192 rounds of one byte from i * 37 % 251 followed by "MOLK" give a file of 40960 bytes.
        for (int i = 0; i < 8192; ++i)
            out << static_cast<char>(i * 37 % 251) << "MOLK";
        return db;
    }
    case BadDatabase::Make::Missing:
        return tempDir() / (name + ".fdb");
    case BadDatabase::Make::NoWrite: {
        const fs::path db = freshSampleDb(name);
        // Read bits only, so not even the owner may write.
        fs::permissions(db, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        return db;
    }
    case BadDatabase::Make::ReadOnly: {
        const fs::path db = freshSampleDb(name);
        const CommandResult marked = runCommand({"gfix", "-mode", "read_only", "-user", "VEMT", db.string()});
        // A failing gfix leaves the file writable, so its output goes into the exception.
        if (marked.exitCode != 0)
            throw std::runtime_error("gfix -mode read_only failed: " + marked.output);
        return db;
    }
    case BadDatabase::Make::Sql: {
        const fs::path db = freshSampleDb(name);
        runIsql(db, bad.sql);
        return db;
    }
    }
    // Reached only for a Make value outside the named enumerators.
    throw std::logic_error("unknown kind of bad database");
}

} // namespace molk::test
