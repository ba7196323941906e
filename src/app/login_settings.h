#pragma once

#include <QString>

namespace molk {

// The database login the tool uses; the user name also picks the product's aliases.
//
// Read from the [Login] section (keys UserName and Password) of molk/molkupd.ini, key by key:
// first in the user's file ($XDG_CONFIG_HOME, default ~/.config), then in each of the system's
// folders ($XDG_CONFIG_DIRS, default /etc/xdg); a key found nowhere keeps its default.
//
// The form, chosen so that any password can be written down as it is:
// - a line is "name=value"; the value is everything after the first '=' up to the line's end
//   (LF or CR LF), blanks, quotes, '\', ';', ',', '#' and '=' included: no quoting, no escapes;
// - blanks around the name and around a [section] name do not count, nor letter case in names;
// - lines starting with ';' or '#' are comments; a UTF-8 byte order mark at the start is skipped;
// - the first line of a name counts; other sections and other names are passed over.
// Values are read as UTF-8, or as Windows-1250 where they are not UTF-8. A file that cannot be read, or is
// not a regular file (a FIFO is never waited on), is passed over with one line on stderr.
struct LoginSettings {
    QString userName = QStringLiteral("vemt");
    QString password = QStringLiteral("tupe");

    static LoginSettings load();
    // One file only, over the defaults.
    static LoginSettings loadFrom(const QString& iniPath);
};

} // namespace molk
