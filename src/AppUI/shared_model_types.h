#pragma once
// The values screens share: a voice as pickers show it, navigation items, dictation models as the
// models page shows them, the mini player's screen corner, the appearance mode and the state of
// an application update. Geometry is Qt's: y grows downwards.

#include "AppUI/menu_bar_icon_style.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <array>
#include <optional>
#include <variant>

class QScreen;

namespace AppUI {

struct AppVoice
{
    QString id;
    QString name;
    QString subtitle;
    std::optional<QUrl> avatarURL;
    std::optional<QUrl> previewURL;
    bool isVerified = false;
    bool isPremium = false;
    QString languageCode;
    QString languageDisplayName;
    bool isSystemVoice = false;

    // Served as the voice list until the catalogue has loaded.
    static const QList<AppVoice>& sampleVoices();
};

enum class MainNavigationItem {
    home,
    dictation,
    textToSpeech,
    grammarPolish,
    shortcuts,
    dictionary,
    settings,
    account
};

const std::array<MainNavigationItem, 8>& allMainNavigationItems();
// home … dictionary: settings and account sit in the sidebar's footer.
const std::array<MainNavigationItem, 6>& sidebarItems();
QString rawValue(MainNavigationItem item);
std::optional<MainNavigationItem> mainNavigationItemFromRawValue(const QString& raw);
QString titleKey(MainNavigationItem item);
// Looked up in this module's string table.
QString title(MainNavigationItem item);
QString systemImage(MainNavigationItem item);
std::optional<QString> iconAsset(MainNavigationItem item);

enum class ModelProvider { vorela, unknown };

struct DictationModelDisplayStatus
{
    struct Downloading
    {
        double progress = 0;
        bool operator==(const Downloading&) const = default;
    };
    struct Updating
    {
        double progress = 0;
        bool operator==(const Updating&) const = default;
    };
    struct Error
    {
        QString message;
        bool operator==(const Error&) const = default;
    };
    struct Available
    {
        bool operator==(const Available&) const = default;
    };
    struct Installed
    {
        bool operator==(const Installed&) const = default;
    };
    struct Preparing
    {
        bool operator==(const Preparing&) const = default;
    };
    struct UpdateAvailable
    {
        bool operator==(const UpdateAvailable&) const = default;
    };

    std::variant<Downloading, Updating, Error, Available, Installed, Preparing, UpdateAvailable> value;

    bool isInstalled() const;
    bool operator==(const DictationModelDisplayStatus&) const = default;
};

struct DictationModelDisplayEntry
{
    QString id;
    QString name;
    std::optional<QStringList> nameItems;
    QString version;
    QString description;
    ModelProvider provider = ModelProvider::unknown;
    QString estimatedSizeFormatted;
    DictationModelDisplayStatus status;
    std::optional<QString> sizeOnDiskFormatted;
    std::optional<QUuid> errorID;
    bool shouldAutoDownload = false;
    std::optional<QString> releaseNotes;
    bool isOnDeviceSpeechModel = false;

    bool operator==(const DictationModelDisplayEntry&) const = default;
};

// Stored as its integer under "MiniPlayer.ScreenCorner".
enum class ScreenCorner { topLeft = 0, topRight = 1, bottomLeft = 2, bottomRight = 3 };

const std::array<ScreenCorner, 4>& allScreenCorners();
int rawValue(ScreenCorner corner);
std::optional<ScreenCorner> screenCornerFromRawValue(int raw);
bool isLeft(ScreenCorner corner);
// The top-left point of a window of `size` placed in that corner of `frame`, `margin` inside it.
QPointF windowOrigin(ScreenCorner corner, QSizeF size, const QRectF& frame, qreal margin);
// Against the screen's available geometry (without panels).
QPointF windowOrigin(ScreenCorner corner, QSizeF size, const QScreen& screen, qreal margin);
// By centres: below the container's centre is a bottom corner, right of it a right one; equal
// centres give topLeft.
ScreenCorner nearestCorner(const QRectF& window, const QRectF& container);
ScreenCorner nearestCorner(const QRectF& window, const QScreen& screen);

// Stored as "Auto", "Light" or "Dark" under "settings.general.appearanceMode".
enum class AppearanceMode { automatic, light, dark };

const std::array<AppearanceMode, 3>& allAppearanceModes();
QString rawValue(AppearanceMode mode);
QString title(AppearanceMode mode);
std::optional<AppearanceMode> appearanceModeFromRawValue(const QString& raw);

struct AppUpdateAvailabilityState
{
    struct Available
    {
        QString version;
        bool operator==(const Available&) const = default;
    };
    struct Downloading
    {
        // None while the progress cannot be measured.
        std::optional<double> progress;
        bool operator==(const Downloading&) const = default;
    };
    struct ReadyToRelaunch
    {
        bool operator==(const ReadyToRelaunch&) const = default;
    };
    struct Failed
    {
        bool operator==(const Failed&) const = default;
    };
    struct MoveToApplications
    {
        bool operator==(const MoveToApplications&) const = default;
    };

    std::variant<Available, Downloading, ReadyToRelaunch, Failed, MoveToApplications> value;

    // Image of this module's assets.
    QString iconName() const;
    // Design-kit colour token name ("commonElectricTiny", "commonRed", "commonOrange").
    QString tintToken() const;
    bool operator==(const AppUpdateAvailabilityState&) const = default;
};

} // namespace AppUI
