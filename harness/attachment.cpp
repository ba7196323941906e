/*
 * Sets the login parameters, turns off the login prompt, selects SQL dialect 1 and ties the
 * transaction and query to the database without opening it.
 */
#include "harness/attachment.h"

namespace molk::harness {

Attachment::Attachment(const std::string& database, const std::string& password) {
    db.Params().SetValue("user_name", "vemt");
    db.Params().SetValue("password", password);
    db.SetLoginPrompt(false);
    db.SetSQLDialect(1);
    db.SetDatabaseName(database);
    trans.SetDefaultDatabase(&db);
    query.SetDatabase(&db);
    query.SetTransaction(&trans);
}

} // namespace molk::harness
