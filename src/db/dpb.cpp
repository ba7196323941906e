#include "db/dpb.h"

#include "db/fb_api.h"
#include "db/ib_error.h"
#include "db/sql_params.h"

namespace molk::db {

namespace {

void addByte(std::string& dpb, char tag, std::string_view value) {
    if (value.size() > 255)
        throw EIBClientError("Connection parameter too long");
    dpb += tag;
    dpb += static_cast<char>(value.size());
    dpb.append(value);
}

} // namespace

std::string buildDpb(const TStringList& params) {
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
    dpb += '\0';
    return dpb;
}

} // namespace molk::db
