#pragma once
// What a model row shows for a model's status: its status text and which action control.
// Rows take entries as QML objects: { id, name, nameItems, description, provider ("vorela" |
// "unknown"), estimatedSizeFormatted, sizeOnDiskFormatted, errorID, releaseNotes,
// status: { kind, progress | message } }.

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace AppUI {

enum class ModelStatusKind { available, downloading, updating, updateAvailable, installed, preparing, error };

std::optional<ModelStatusKind> modelStatusKindFromName(const QString& name);
// Loads the controls' English texts (resources) into the shared UI module's table and the
// banner's dismiss label into the application's main table; the application's start does it.
bool loadControlStringTables();

// Percent while under 0.95 ("50%"), the finalizing text from there on; a progress that is not a
// number shows 0%.
QString modelProgressText(double progress);
// The status text; empty when the row shows none.
QString modelStatusText(ModelStatusKind kind, double progress, const QString& estimatedSize,
                        const std::optional<QString>& sizeOnDisk);
// Name items joined with " · " when present (empty when present but empty), else the name.
QString modelNameText(const QString& name, const std::optional<QStringList>& nameItems);
// The row's control: "download", "downloading", "update", "updating", "retry", "delete", "spinner".
QString modelActionControl(ModelStatusKind kind);

class QmlModelRows : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(ModelRows)
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE QString statusText(const QVariantMap& entry) const;
    Q_INVOKABLE QString nameText(const QVariantMap& entry) const;
    // Empty for an unknown status kind: the row shows no control.
    Q_INVOKABLE QString actionControl(const QVariantMap& entry) const;
    Q_INVOKABLE QString updateBadge() const;
};

} // namespace AppUI
