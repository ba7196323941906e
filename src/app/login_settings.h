#pragma once

#include <QString>

namespace molk {

// The database login the tool uses; the user name also picks the product's aliases.
// Read from the tool's settings file ([Login] UserName, Password), by default
// $XDG_CONFIG_HOME/molk/molkupd.ini; the defaults stand when it or a key is missing.
struct LoginSettings {
    QString userName = QStringLiteral("vemt");
    QString password = QStringLiteral("tupe");

    static LoginSettings load();
    static LoginSettings loadFrom(const QString& iniPath);
    static QString defaultPath();
};

} // namespace molk
