#include "app/login_settings.h"

#include <QSettings>

namespace molk {

namespace {

LoginSettings read(QSettings& settings) {
    LoginSettings login;
    login.userName = settings.value(QStringLiteral("Login/UserName"), login.userName).toString();
    login.password = settings.value(QStringLiteral("Login/Password"), login.password).toString();
    return login;
}

} // namespace

QString LoginSettings::defaultPath() {
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("molk"),
                       QStringLiteral("molkupd"));
    return settings.fileName();
}

LoginSettings LoginSettings::load() {
    return loadFrom(defaultPath());
}

LoginSettings LoginSettings::loadFrom(const QString& iniPath) {
    QSettings settings(iniPath, QSettings::IniFormat);
    return read(settings);
}

} // namespace molk
