#pragma once
// The texts of the main window's pages and dialogs: this module's string table, loaded from its
// resource on first use, and `MainShellPagesViews` for the QML views.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace vorela {

QString mainShellPagesText(const QString& key);
// Placeholders as fdn::l10n::format fills them.
QString mainShellPagesFormat(const QString& key, const QStringList& args);

class MainShellPagesViews final : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(MainShellPagesViews)
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE static QString text(const QString& key) { return mainShellPagesText(key); }
    Q_INVOKABLE static QString format(const QString& key, const QStringList& args)
    {
        return mainShellPagesFormat(key, args);
    }
};

} // namespace vorela
