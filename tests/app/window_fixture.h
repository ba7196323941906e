#pragma once
// A real window over a real database, with its message boxes answered by the test.

#include "alias/session.h"
#include "app/Unit1.h"
#include "db/ib.h"
#include "harness/attachment.h"
#include "test_support.h"
#include "widgets/application.h"
#include "widgets/controls.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace molk::test {

struct Box {
    BoxKind kind;
    QString caption;
    QString text;
};

// An attachment of the test's own, made as the tool makes its connection, and open.
struct Attachment : harness::Attachment {
    explicit Attachment(const std::string& database);
    // Each row as its values joined by '|' (NULL as "<null>").
    std::vector<std::string> rows(const std::string& select);
};

// Reads a database through an attachment of its own, closed again before returning.
std::vector<std::string> column(const std::string& database, const std::string& select);
// Every row of every table named, as one text per table: equal digests, equal content.
std::map<std::string, std::string> digest(const std::string& database,
                                          const std::vector<std::string>& tables);
// The tables the statement table writes.
const std::vector<std::string>& statementTables();
// Whether a table has a column (names as the server stores them, upper case).
bool hasColumn(const std::string& database, const std::string& table, const std::string& column);

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A window whose alias engine reads `aliasFile` text.
    void makeWindow(const std::string& aliasFile, LoginSettings login = {});
    // A window listing one alias, MOLK, for `database`.
    void makeWindowFor(const std::string& database, LoginSettings login = {});
    // Connects IBDB as the update run does, for the steps that expect an open connection.
    void connectTo(const std::string& database);
    void chooseAlias(const QString& name);
    void pressStart();

    std::vector<QString> texts() const;

    std::vector<Box> boxes;
    std::unique_ptr<TSession> session;
    std::unique_ptr<TfrmMain> window;
};

} // namespace molk::test
