#include "AppUI/Controls/model_rows.h"

#include "Foundation/l10n.h"

#include <QCoreApplication>

#include <array>
#include <cmath>

namespace AppUI {

namespace {

const QString module = QStringLiteral("AppUI");

// The controls' texts join the shared UI module's table; the banner's dismiss label belongs to
// the application's main table.
void loadModuleStrings()
{
    loadControlStringTables();
}
Q_COREAPP_STARTUP_FUNCTION(loadModuleStrings)

constexpr std::array<const char16_t*, 7> kindNames = {u"available", u"downloading", u"updating", u"updateAvailable",
                                                      u"installed", u"preparing",   u"error"};

std::optional<QString> optionalText(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toString();
}

std::optional<ModelStatusKind> kindOf(const QVariantMap& entry)
{
    return modelStatusKindFromName(
        entry.value(QStringLiteral("status")).toMap().value(QStringLiteral("kind")).toString());
}

} // namespace

bool loadControlStringTables()
{
    const QString folder = QStringLiteral(":/qt-project.org/imports/Vorela/AppUI/Controls/strings/");
    const bool shared = fdn::l10n::loadStrings(module, folder + QStringLiteral("en.json"));
    const bool main = fdn::l10n::loadStrings(QStringLiteral("Vorela"), folder + QStringLiteral("vorela.en.json"));
    return shared && main;
}

std::optional<ModelStatusKind> modelStatusKindFromName(const QString& name)
{
    for (std::size_t i = 0; i < kindNames.size(); ++i)
        if (name == QStringView(kindNames[i]))
            return static_cast<ModelStatusKind>(i);
    return std::nullopt;
}

QString modelProgressText(double progress)
{
    if (progress >= 0.95)
        return fdn::l10n::string(module, QStringLiteral("settings.storage.finalizing"));
    const double percent = std::isfinite(progress) ? std::round(progress * 100) : 0;
    return QString::number(percent, 'f', 0) + QLatin1Char('%');
}

QString modelStatusText(ModelStatusKind kind, double progress, const QString& estimatedSize,
                        const std::optional<QString>& sizeOnDisk)
{
    switch (kind) {
    case ModelStatusKind::downloading:
    case ModelStatusKind::updating:
        return modelProgressText(progress);
    case ModelStatusKind::error:
        return {};
    case ModelStatusKind::available:
    case ModelStatusKind::updateAvailable:
        return estimatedSize;
    case ModelStatusKind::installed:
        return sizeOnDisk.value_or(QString());
    case ModelStatusKind::preparing:
        return fdn::l10n::string(module, QStringLiteral("settings.storage.preparing"));
    }
    return {};
}

QString modelNameText(const QString& name, const std::optional<QStringList>& nameItems)
{
    return nameItems ? nameItems->join(QStringLiteral(" · ")) : name;
}

QString modelActionControl(ModelStatusKind kind)
{
    switch (kind) {
    case ModelStatusKind::available:
        return QStringLiteral("download");
    case ModelStatusKind::downloading:
        return QStringLiteral("downloading");
    case ModelStatusKind::updateAvailable:
        return QStringLiteral("update");
    case ModelStatusKind::updating:
        return QStringLiteral("updating");
    case ModelStatusKind::error:
        return QStringLiteral("retry");
    case ModelStatusKind::installed:
        return QStringLiteral("delete");
    case ModelStatusKind::preparing:
        return QStringLiteral("spinner");
    }
    return {};
}

QString QmlModelRows::statusText(const QVariantMap& entry) const
{
    const std::optional<ModelStatusKind> kind = kindOf(entry);
    if (!kind)
        return {};
    const QVariant progress = entry.value(QStringLiteral("status")).toMap().value(QStringLiteral("progress"));
    return modelStatusText(*kind, progress.isValid() ? progress.toDouble() : 0,
                           entry.value(QStringLiteral("estimatedSizeFormatted")).toString(),
                           optionalText(entry.value(QStringLiteral("sizeOnDiskFormatted"))));
}

QString QmlModelRows::nameText(const QVariantMap& entry) const
{
    const QVariant items = entry.value(QStringLiteral("nameItems"));
    std::optional<QStringList> nameItems;
    if (items.isValid() && !items.isNull())
        nameItems = items.toStringList();
    return modelNameText(entry.value(QStringLiteral("name")).toString(), nameItems);
}

QString QmlModelRows::actionControl(const QVariantMap& entry) const
{
    const std::optional<ModelStatusKind> kind = kindOf(entry);
    return kind ? modelActionControl(*kind) : QString();
}

QString QmlModelRows::updateBadge() const
{
    return fdn::l10n::string(module, QStringLiteral("model.updateBadge"));
}

} // namespace AppUI
