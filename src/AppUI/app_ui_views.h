#pragma once
// The logic under the module's QML views: the avatar's initial and colour, the brand blue and the
// sidebar fills, the modifier names of key caps, which remote pictures may load, the editor's
// character limit and an installed application's icon. `AppUIViews` in QML.

#include <QColor>
#include <QIcon>
#include <QObject>
#include <QQmlNetworkAccessManagerFactory>
#include <QQuickImageProvider>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QNetworkAccessManager;
class QQmlEngine;
class QJSEngine;

namespace AppUI {

namespace VoiceAvatar {
// The first user-perceived character of the name as written; "?" without a voice.
QString initial(const std::optional<QString>& name);
// 0…7 into blue, purple, pink, orange, teal, indigo, mint, cyan; -1 for gray (no voice, empty name).
int paletteIndex(const std::optional<QString>& name);
QColor color(const std::optional<QString>& name);
} // namespace VoiceAvatar

namespace RemoteImage {
inline constexpr int transferTimeoutMs = 15000;
// Pictures are decoded at most this many pixels across (twice the largest avatar, for HiDPI).
inline constexpr int maxSourcePixels = 128;
// http(s) addresses only; anything else (file:, qrc:, data:, relative) loads nothing.
QUrl safeSource(const QUrl& url);
} // namespace RemoteImage

// Engines that show remote pictures use it: every transfer ends after the time-out.
class TimedNetworkAccessManagerFactory : public QQmlNetworkAccessManagerFactory
{
public:
    explicit TimedNetworkAccessManagerFactory(int transferTimeoutMs = RemoteImage::transferTimeoutMs)
        : m_timeoutMs(transferTimeoutMs)
    {
    }
    QNetworkAccessManager* create(QObject* parent) override;

private:
    int m_timeoutMs;
};

// Loads the module's English texts (a resource) into its string table; the application's start
// does it. False when the resource is missing or malformed.
bool loadStringTable();

namespace ShortcutBadge {
// The spoken name of a key cap: the localised modifier name for the exact modifier texts, else
// the text itself.
QString accessibilityName(const QString& key);
} // namespace ShortcutBadge

namespace EditableTextLimit {
// Lengths in UTF-16 code units. Absent: the whole replacement fits; empty: none of it; otherwise
// the leading part that fits, never splitting a user-perceived character.
std::optional<QString> truncatedReplacement(const QString& replacement, int rangeStart, int rangeLength,
                                            const QString& current, int limit);

struct Edit
{
    QString text;
    qsizetype cursor = 0;
};
// What is left of the edit that turned `before` into `after` under `limit` (negative: none), and
// the caret after what went in. The edit is read as one replacement between the longest common
// start and end that fall between user-perceived characters of both texts, so the cut never
// takes half of one and the text around the edit stays as it was. When nothing of it fits, the
// text stays `before` with the caret where the edit began.
Edit limitedEdit(const QString& before, const QString& after, int limit);
} // namespace EditableTextLimit

namespace AppIconHelper {
// The Icon= value of the desktop entry `desktopID` ("org.example.App" or with ".desktop") in the
// applications folder of the first of `dataDirs` that holds it. Ids with "/" or ".." never become
// paths.
std::optional<QString> iconName(const QString& desktopID, const QStringList& dataDirs);
// XDG_DATA_HOME then XDG_DATA_DIRS, with their defaults.
QStringList dataDirs();
// The application's icon from the icon theme (or the absolute file Icon= names); null when the
// application is not installed.
QIcon icon(const std::optional<QString>& desktopID);

// Serves "image://appicon/<desktop id>" to QML: the percent-decoded id goes through icon() (so
// it never becomes a path); 64 pixels square unless the image asks for a size; an empty pixmap
// for an application that is not installed.
class ImageProvider final : public QQuickImageProvider
{
public:
    static constexpr const char* providerID = "appicon";
    ImageProvider() : QQuickImageProvider(QQuickImageProvider::Pixmap) {}
    QPixmap requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) override;
};

// The image source for `desktopID`, with the provider installed on `engine` if it is not yet;
// empty when the id names no installed application with an icon.
QUrl source(QQmlEngine& engine, const QString& desktopID);
} // namespace AppIconHelper

class AppUIViews : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(AppUIViews)
    QML_SINGLETON
    Q_PROPERTY(QColor brandBlue READ brandBlue CONSTANT)
    Q_PROPERTY(int remoteTransferTimeoutMs READ remoteTransferTimeoutMs CONSTANT)
    Q_PROPERTY(int remoteMaxSourcePixels READ remoteMaxSourcePixels CONSTANT)

public:
    using QObject::QObject;
    static AppUIViews* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    static QColor brandBlue() { return QColor(63, 83, 239); }
    static int remoteTransferTimeoutMs() { return RemoteImage::transferTimeoutMs; }
    static int remoteMaxSourcePixels() { return RemoteImage::maxSourcePixels; }

    // This module's string table.
    Q_INVOKABLE static QString text(const QString& key);
    // An installed application's icon for an Image (AppIconImage), by desktop id.
    Q_INVOKABLE QUrl appIconSource(const QString& desktopID);
    Q_INVOKABLE static QString format(const QString& key, const QStringList& args);

    Q_INVOKABLE static QString avatarInitial(const QVariant& voiceName);
    Q_INVOKABLE static QColor avatarColor(const QVariant& voiceName);
    Q_INVOKABLE static QUrl remoteImageSource(const QVariant& url);
    Q_INVOKABLE static QString keyAccessibilityName(const QString& key)
    {
        return ShortcutBadge::accessibilityName(key);
    }
    Q_INVOKABLE static QColor sidebarSelectedFill(bool dark);
    Q_INVOKABLE static QColor sidebarHoverFill(bool dark);
    // "Hold", "Tap", "Double Tap" (fixed English); empty for anything else.
    Q_INVOKABLE static QString activationLabel(const QString& rawType);
    // The update bar's fill width, sweep travel and spoken value (a number, or null: no progress).
    Q_INVOKABLE static qreal progressFillWidth(double progress, qreal barWidth);
    Q_INVOKABLE static qreal sweepTravel(qreal trackWidth, bool reduceMotion);
    Q_INVOKABLE static QString progressAccessibilityValue(const QVariant& progress);
    // A navigation item by raw value: its localised title and its symbol; empty for unknown ones.
    Q_INVOKABLE static QString navigationTitle(const QString& rawItem);
    Q_INVOKABLE static QString navigationSymbol(const QString& rawItem);
    // EditableTextLimit::limitedEdit as {text, cursor}.
    Q_INVOKABLE static QVariantMap limitedEdit(const QString& before, const QString& after, int limit);
};

} // namespace AppUI
