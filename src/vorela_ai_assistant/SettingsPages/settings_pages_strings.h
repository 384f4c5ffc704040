#pragma once
// The string table of the settings and account pages, for C++ and (as `SettingsStrings`) QML.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace vorela::settings_pages {

QString settingsString(const QString& key);
QString settingsFormat(const QString& key, const QStringList& args);

// The text of `key`, or `fallback` when the table has no entry for it.
QString settingsStringOr(const QString& key, const QString& fallback);

class SettingsStrings : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE QString text(const QString& key) const { return settingsString(key); }
    Q_INVOKABLE QString format(const QString& key, const QStringList& args) const { return settingsFormat(key, args); }
    Q_INVOKABLE QString textOr(const QString& key, const QString& fallback) const
    {
        return settingsStringOr(key, fallback);
    }
};

} // namespace vorela::settings_pages
