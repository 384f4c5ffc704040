#include "AppUI/app_ui_views.h"

#include "AppUI/shared_model_types.h"
#include "AppUI/update_required_modal_model.h"
#include "Foundation/l10n.h"
#include "ShortcutsKit/shortcut_events.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QQmlEngine>
#include <QSettings>
#include <QTextBoundaryFinder>

#include <array>

namespace AppUI {

namespace {

const QString moduleName = QStringLiteral("AppUI");

// The English texts load as soon as the application exists, before any view or sentence needs them.
void loadModuleStrings()
{
    loadStringTable();
}
Q_COREAPP_STARTUP_FUNCTION(loadModuleStrings)

// The end of the first grapheme cluster of `text` at or after `from`.
int nextBoundary(const QString& text, int from)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(from);
    const qsizetype next = finder.toNextBoundary();
    return next < 0 ? int(text.size()) : int(next);
}

std::optional<QString> nameFrom(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toString();
}

} // namespace

namespace VoiceAvatar {

QString initial(const std::optional<QString>& name)
{
    if (!name)
        return QStringLiteral("?");
    if (name->isEmpty())
        return {};
    return name->left(nextBoundary(*name, 0));
}

int paletteIndex(const std::optional<QString>& name)
{
    if (!name || name->isEmpty())
        return -1;
    const char16_t first = name->at(0).unicode();
    return first < 128 ? first % 8 : 0;
}

QColor color(const std::optional<QString>& name)
{
    // The desktop's usual named colours, in the palette's order.
    static const std::array<QColor, 8> palette = {QColor(0, 122, 255), QColor(175, 82, 222), QColor(255, 45, 85),
                                                  QColor(255, 149, 0), QColor(48, 176, 199), QColor(88, 86, 214),
                                                  QColor(0, 199, 190), QColor(50, 173, 230)};
    const int index = paletteIndex(name);
    return index < 0 ? QColor(142, 142, 147) : palette[std::size_t(index)];
}

} // namespace VoiceAvatar

namespace RemoteImage {

QUrl safeSource(const QUrl& url)
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return {};
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https" ? url : QUrl();
}

} // namespace RemoteImage

QNetworkAccessManager* TimedNetworkAccessManagerFactory::create(QObject* parent)
{
    auto* manager = new QNetworkAccessManager(parent);
    manager->setTransferTimeout(m_timeoutMs);
    return manager;
}

bool loadStringTable()
{
    return fdn::l10n::loadStrings(moduleName, QStringLiteral(":/qt-project.org/imports/Vorela/AppUI/strings/en.json"));
}

namespace ShortcutBadge {

QString accessibilityName(const QString& key)
{
    struct Entry
    {
        const char16_t* text;
        const char* localisationKey;
    };
    static constexpr std::array<Entry, 9> table = {{
        {u"\u2325", "modifierKey.option"},
        {u"\u2318", "modifierKey.command"},
        {u"\u21E7", "modifierKey.shift"},
        {u"\u2303", "modifierKey.control"},
        {u"\u2325 \u2192", "modifierKey.option.right"},
        {u"\u2318 \u2192", "modifierKey.command.right"},
        {u"\u21E7 \u2192", "modifierKey.shift.right"},
        {u"\u2303 \u2192", "modifierKey.control.right"},
        {u"fn", "modifierKey.function"},
    }};
    for (const Entry& entry : table) {
        if (key == QStringView(entry.text))
            return fdn::l10n::string(moduleName, QString::fromLatin1(entry.localisationKey));
    }
    return key;
}

} // namespace ShortcutBadge

namespace EditableTextLimit {

std::optional<QString> truncatedReplacement(const QString& replacement, int rangeStart, int rangeLength,
                                            const QString& current, int limit)
{
    Q_UNUSED(rangeStart);
    const qsizetype currentLength = current.size();
    const qsizetype replaced = std::min<qsizetype>(currentLength, std::max(rangeLength, 0));
    const qsizetype kept = currentLength - replaced;
    if (limit >= kept + replacement.size())
        return std::nullopt;
    const qsizetype room = limit - kept;
    if (room <= 0)
        return QString();
    // Whole characters only: M counts user-perceived characters, and the result must still fit.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, replacement);
    qsizetype end = 0;
    qsizetype characters = 0;
    while (characters < room) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0 || next > room)
            break;
        end = next;
        ++characters;
    }
    return replacement.left(end);
}

Edit limitedEdit(const QString& before, const QString& after, int limit)
{
    QTextBoundaryFinder beforeBounds(QTextBoundaryFinder::Grapheme, before);
    QTextBoundaryFinder afterBounds(QTextBoundaryFinder::Grapheme, after);
    auto between = [](QTextBoundaryFinder& bounds, qsizetype at) {
        bounds.setPosition(at);
        return bounds.isAtBoundary();
    };
    qsizetype start = 0;
    while (start < before.size() && start < after.size() && before[start] == after[start])
        ++start;
    // Where the caret stays when nothing fits: never inside a character of the text kept.
    qsizetype typedAt = start;
    while (typedAt > 0 && !between(beforeBounds, typedAt))
        --typedAt;
    while (start > 0 && !(between(beforeBounds, start) && between(afterBounds, start)))
        --start;
    qsizetype end = 0;
    while (end < before.size() - start && end < after.size() - start
           && before[before.size() - 1 - end] == after[after.size() - 1 - end])
        ++end;
    while (end > 0 && !(between(beforeBounds, before.size() - end) && between(afterBounds, after.size() - end)))
        --end;
    const QString replacement = after.mid(start, after.size() - end - start);
    const qsizetype replaced = before.size() - end - start;
    const std::optional<QString> cut = limit < 0
        ? std::nullopt
        : truncatedReplacement(replacement, int(start), int(replaced), before, limit);
    if (!cut)
        return {after, start + replacement.size()};
    // Nothing fits: the edit is refused whole, so a selection it would have replaced stays.
    if (cut->isEmpty())
        return {before, typedAt};
    return {before.left(start) + *cut + before.right(end), start + cut->size()};
}

} // namespace EditableTextLimit

namespace AppIconHelper {

QStringList dataDirs()
{
    QStringList dirs;
    const QString home = qEnvironmentVariable("XDG_DATA_HOME");
    dirs.append(home.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : home);
    const QString system = qEnvironmentVariable("XDG_DATA_DIRS");
    const QStringList systemDirs = system.isEmpty()
        ? QStringList{QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")}
        : system.split(u':', Qt::SkipEmptyParts);
    dirs.append(systemDirs);
    return dirs;
}

std::optional<QString> iconName(const QString& desktopID, const QStringList& dirs)
{
    QString id = desktopID.trimmed();
    if (id.isEmpty() || id.contains(u'/') || id.contains(u'\\') || id.contains(QStringLiteral(".."))
        || id.contains(QChar(0)))
        return std::nullopt;
    if (!id.endsWith(QStringLiteral(".desktop")))
        id += QStringLiteral(".desktop");
    for (const QString& dir : dirs) {
        const QString path = dir + QStringLiteral("/applications/") + id;
        if (!QFileInfo(path).isFile())
            continue;
        QSettings entry(path, QSettings::IniFormat);
        entry.beginGroup(QStringLiteral("Desktop Entry"));
        const QString icon = entry.value(QStringLiteral("Icon")).toString().trimmed();
        if (icon.isEmpty())
            return std::nullopt;
        return icon;
    }
    return std::nullopt;
}

QIcon icon(const std::optional<QString>& desktopID)
{
    if (!desktopID)
        return {};
    const std::optional<QString> name = iconName(*desktopID, dataDirs());
    if (!name)
        return {};
    if (QDir::isAbsolutePath(*name))
        return QFileInfo(*name).isFile() ? QIcon(*name) : QIcon();
    return QIcon::fromTheme(*name);
}

QPixmap ImageProvider::requestPixmap(const QString& id, QSize* size, const QSize& requestedSize)
{
    const QString desktopID = QUrl::fromPercentEncoding(id.toUtf8());
    const QIcon found = icon(desktopID);
    const QSize wanted(requestedSize.width() > 0 ? requestedSize.width() : 64,
                       requestedSize.height() > 0 ? requestedSize.height() : 64);
    const QPixmap pixmap = found.isNull() ? QPixmap() : found.pixmap(wanted);
    if (size)
        *size = pixmap.size();
    return pixmap;
}

QUrl source(QQmlEngine& engine, const QString& desktopID)
{
    if (!iconName(desktopID, dataDirs()))
        return {};
    const QString provider = QString::fromLatin1(ImageProvider::providerID);
    if (!engine.imageProvider(provider))
        engine.addImageProvider(provider, new ImageProvider);
    return QUrl(QStringLiteral("image://") + provider + QLatin1Char('/')
                + QString::fromLatin1(QUrl::toPercentEncoding(desktopID)));
}

} // namespace AppIconHelper

AppUIViews* AppUIViews::create(QQmlEngine* engine, QJSEngine*)
{
    return new AppUIViews(engine);
}

QUrl AppUIViews::appIconSource(const QString& desktopID)
{
    QQmlEngine* engine = qmlEngine(this);
    if (!engine)
        engine = qobject_cast<QQmlEngine*>(parent());
    return engine ? AppIconHelper::source(*engine, desktopID) : QUrl();
}

QString AppUIViews::text(const QString& key)
{
    return fdn::l10n::string(moduleName, key);
}

QString AppUIViews::format(const QString& key, const QStringList& args)
{
    return fdn::l10n::format(moduleName, key, args);
}

QString AppUIViews::avatarInitial(const QVariant& voiceName)
{
    return VoiceAvatar::initial(nameFrom(voiceName));
}

QColor AppUIViews::avatarColor(const QVariant& voiceName)
{
    return VoiceAvatar::color(nameFrom(voiceName));
}

QUrl AppUIViews::remoteImageSource(const QVariant& url)
{
    if (!url.isValid() || url.isNull())
        return {};
    return RemoteImage::safeSource(url.toUrl());
}

QColor AppUIViews::sidebarSelectedFill(bool dark)
{
    return dark ? QColor::fromRgbF(1, 1, 1, 0.07f) : QColor::fromRgbF(0, 0, 0, 0.05f);
}

QColor AppUIViews::sidebarHoverFill(bool dark)
{
    return dark ? QColor::fromRgbF(1, 1, 1, 0.035f) : QColor::fromRgbF(0, 0, 0, 0.025f);
}

QString AppUIViews::activationLabel(const QString& rawType)
{
    const auto type = ShortcutsKit::shortcutActivationTypeFromRawValue(rawType);
    return type ? ShortcutsKit::displayName(*type) : QString();
}

qreal AppUIViews::progressFillWidth(double progress, qreal barWidth)
{
    return UpdateProgress::fillWidth(progress, barWidth);
}

qreal AppUIViews::sweepTravel(qreal trackWidth, bool reduceMotion)
{
    return UpdateProgress::sweepTravel(trackWidth, reduceMotion);
}

QString AppUIViews::progressAccessibilityValue(const QVariant& progress)
{
    bool isNumber = false;
    const double value = progress.toDouble(&isNumber);
    if (!progress.isValid() || progress.isNull() || !isNumber)
        return UpdateProgress::accessibilityValue(std::nullopt);
    return UpdateProgress::accessibilityValue(value);
}

QString AppUIViews::navigationTitle(const QString& rawItem)
{
    const auto item = mainNavigationItemFromRawValue(rawItem);
    return item ? title(*item) : QString();
}

QString AppUIViews::navigationSymbol(const QString& rawItem)
{
    const auto item = mainNavigationItemFromRawValue(rawItem);
    return item ? systemImage(*item) : QString();
}

QVariantMap AppUIViews::limitedEdit(const QString& before, const QString& after, int limit)
{
    const EditableTextLimit::Edit edit = EditableTextLimit::limitedEdit(before, after, limit);
    return {{QStringLiteral("text"), edit.text}, {QStringLiteral("cursor"), int(edit.cursor)}};
}

} // namespace AppUI
