/*
 * Provides helpers that read test databases through attachments of their own, and a gtest fixture
 * that builds the main window over a session parsed from alias text. `column` and `digest` each
 * open an `Attachment`, read, commit and close the database before returning, so nothing they read
 * stays attached once the window runs. `SetUp` installs a box hook that appends every box to
 * `boxes`, and `TearDown` removes it after the window is gone. `makeWindow` or `makeWindowFor`
 * must run before `connectTo`, `chooseAlias`, `pressStart` or any other use of `window`, since
 * these all dereference it.
 */
#include "window_fixture.h"

#include <QApplication>
#include <QPushButton>

namespace molk::test {

// The database is opened at once, so `rows` and the free helpers can query straight away; the
// transaction starts on the first query.
Attachment::Attachment(const std::string& database) : harness::Attachment(database) {
    db.Open();
}

// Each row becomes one string with every field followed by '|', so a row holding 1 and NULL reads
// "1|<null>|". Closing the query leaves the transaction running, so callers commit it.
std::vector<std::string> Attachment::rows(const std::string& select) {
    query.SetSQL(select);
    query.Open();
    std::vector<std::string> result;
    for (; !query.Eof(); query.Next()) {
        std::string row;
        for (int i = 0; i < query.FieldCount(); ++i)
            row += (query.Fields(i).IsNull() ? std::string("<null>") : query.Fields(i).AsString()) + "|";
        result.push_back(std::move(row));
    }
    query.Close();
    return result;
}

// Only the first field of each row is kept, and NULL becomes `kNull` so that it stays distinct
// from an empty text.
std::vector<std::string> column(const std::string& database, const std::string& select) {
    Attachment a(database);
    a.query.SetSQL(select);
    a.query.Open();
    std::vector<std::string> values;
    for (; !a.query.Eof(); a.query.Next())
        values.push_back(a.query.Fields(0).IsNull() ? kNull : a.query.Fields(0).AsString());
    a.query.Close();
    // Commits the read transaction before detaching.
    a.trans.Commit();
    a.db.Close();
    return values;
}

// Ordering by the first two columns makes the text independent of storage order, so two databases
// with the same rows give equal maps. Each table needs at least two columns, and an empty table
// maps to "".
std::map<std::string, std::string> digest(const std::string& database,
                                          const std::vector<std::string>& tables) {
    Attachment a(database);
    std::map<std::string, std::string> result;
    for (const std::string& table : tables) {
        std::string text;
        for (const std::string& row : a.rows("SELECT * FROM " + table + " ORDER BY 1, 2"))
            text += row + "\n";
        result[table] = text;
    }
    a.trans.Commit();
    a.db.Close();
    return result;
}

// Built once on the first call and returned by reference.
const std::vector<std::string>& statementTables() {
    static const std::vector<std::string> tables{"DNDSCHEM", "DCZYNN",  "DSYNCHEM",
                                                 "DKRTCHEM", "DMETPOM", "DMETCZYN"};
    return tables;
}

// Only a count of exactly "1" gives true. Names are compared with the catalog text as it is
// stored, so lower-case names never match.
bool hasColumn(const std::string& database, const std::string& table, const std::string& name) {
    return column(database, "SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = '" + table +
                                "' AND RDB$FIELD_NAME = '" + name + "'")
               .at(0) == "1";
}

void WindowTest::SetUp() {
    // Every box shown during the test is appended in order, with its kind, caption and text.
    setBoxHook([this](BoxKind kind, const QString& caption, const QString& text) {
        boxes.push_back({kind, caption, text});
    });
}

void WindowTest::TearDown() {
    // The window is destroyed while the hook is still set, so boxes raised during its destruction
    // are still recorded.
    window.reset();
    setBoxHook(nullptr);
}

void WindowTest::makeWindow(const std::string& aliasFile, LoginSettings login) {
    // The window holds the session by reference, so the session is kept in the fixture to outlive
    // it.
    session = std::make_unique<TSession>(TSession::FromText(aliasFile, "test aliases"));
    window = std::make_unique<TfrmMain>(std::move(login), *session);
}

void WindowTest::makeWindowFor(const std::string& database, LoginSettings login) {
    // Builds alias text with a single MOLK section. `LoadAliases` fills the combo box, and only
    // then can `chooseAlias` find the entry.
    makeWindow("[MOLK]\nTYPE=INTRBASE\nSERVER NAME=" + database + "\nUSER NAME=vemt\n", std::move(login));
    window->LoadAliases();
    chooseAlias(QStringLiteral("MOLK"));
}

void WindowTest::connectTo(const std::string& database) {
    window->IBDB->Params().SetValue("user_name", "vemt");
    window->IBDB->Params().SetValue("password", "tupe");
    // Dialect 1 matches the tool's databases, and it is set before `Open`.
    window->IBDB->SetSQLDialect(1);
    window->IBDB->SetDatabaseName(database);
    window->IBDB->Open();
}

void WindowTest::chooseAlias(const QString& name) {
    const int index = window->cmbAlias->findText(name);
    // On failure, ASSERT_GE returns from this helper only, so the calling test goes on unless it
    // checks for a fatal failure.
    ASSERT_GE(index, 0) << name.toStdString();
    window->cmbAlias->setCurrentIndex(index);
}

void WindowTest::pressStart() {
    // The click handler is called directly, with the button as its sender.
    runHandler([this] { window->bbStartClick(window->bbStart); });
}

// Only the texts, in the order the boxes were shown.
std::vector<QString> WindowTest::texts() const {
    std::vector<QString> result;
    for (const Box& box : boxes)
        result.push_back(box.text);
    return result;
}

} // namespace molk::test
