#include "AppUI/shared_model_types.h"

#include "Foundation/l10n.h"
#include "Foundation/raw_value.h"

#include <QScreen>

namespace AppUI {

namespace {

const QString moduleName = QStringLiteral("AppUI");

AppVoice sample(const char* id, const char* name)
{
    return AppVoice{QString::fromLatin1(id),
                    QString::fromLatin1(name),
                    {},
                    std::nullopt,
                    std::nullopt,
                    false,
                    false,
                    {},
                    {},
                    false};
}

} // namespace

const QList<AppVoice>& AppVoice::sampleVoices()
{
    static const QList<AppVoice> voices = {sample("ava", "Ava"),          sample("noah", "Noah"), sample("mia", "Mia"),
                                           sample("liam_carter", "Liam"), sample("zoe", "Zoe"),   sample("eli", "Eli")};
    return voices;
}

constexpr std::array<std::string_view, 8> fdnRawValues(const MainNavigationItem*)
{
    return {"home", "dictation", "textToSpeech", "grammarPolish", "shortcuts", "dictionary", "settings", "account"};
}

const std::array<MainNavigationItem, 8>& allMainNavigationItems()
{
    static constexpr auto all = fdn::allCases<MainNavigationItem>();
    return all;
}

const std::array<MainNavigationItem, 6>& sidebarItems()
{
    static constexpr std::array<MainNavigationItem, 6> items = {
        MainNavigationItem::home,          MainNavigationItem::dictation, MainNavigationItem::textToSpeech,
        MainNavigationItem::grammarPolish, MainNavigationItem::shortcuts, MainNavigationItem::dictionary};
    return items;
}

QString rawValue(MainNavigationItem item)
{
    return fdn::rawValue(item);
}

std::optional<MainNavigationItem> mainNavigationItemFromRawValue(const QString& raw)
{
    return fdn::fromRawValue<MainNavigationItem>(raw);
}

QString titleKey(MainNavigationItem item)
{
    switch (item) {
    case MainNavigationItem::settings:
        return QStringLiteral("common.settings");
    case MainNavigationItem::account:
        return QStringLiteral("main.sidebar.account");
    default:
        return QStringLiteral("main.nav.") + rawValue(item);
    }
}

QString title(MainNavigationItem item)
{
    return fdn::l10n::string(moduleName, titleKey(item));
}

QString systemImage(MainNavigationItem item)
{
    switch (item) {
    case MainNavigationItem::home:
        return QStringLiteral("house");
    case MainNavigationItem::dictation:
        return QStringLiteral("mic");
    case MainNavigationItem::textToSpeech:
        return QStringLiteral("speaker.wave.2");
    case MainNavigationItem::grammarPolish:
        return QStringLiteral("sparkles");
    case MainNavigationItem::shortcuts:
        return QStringLiteral("keyboard");
    case MainNavigationItem::dictionary:
        return QStringLiteral("book");
    case MainNavigationItem::settings:
        return QStringLiteral("gearshape");
    case MainNavigationItem::account:
        return QStringLiteral("person.crop.circle");
    }
    return {};
}

std::optional<QString> iconAsset(MainNavigationItem item)
{
    switch (item) {
    case MainNavigationItem::home:
        return QStringLiteral("icon.home");
    case MainNavigationItem::dictation:
        return QStringLiteral("icon.microphone");
    case MainNavigationItem::textToSpeech:
        return QStringLiteral("icon.speaker");
    case MainNavigationItem::grammarPolish:
        return QStringLiteral("icon.grammar.polish");
    case MainNavigationItem::shortcuts:
        return QStringLiteral("icon.keyboard");
    case MainNavigationItem::dictionary:
        return QStringLiteral("icon.dictionary");
    case MainNavigationItem::settings:
        return QStringLiteral("icon.settings");
    case MainNavigationItem::account:
        return std::nullopt;
    }
    return std::nullopt;
}

bool DictationModelDisplayStatus::isInstalled() const
{
    return std::holds_alternative<Updating>(value) || std::holds_alternative<Installed>(value)
        || std::holds_alternative<Preparing>(value) || std::holds_alternative<UpdateAvailable>(value);
}

const std::array<ScreenCorner, 4>& allScreenCorners()
{
    static constexpr std::array<ScreenCorner, 4> all = {ScreenCorner::topLeft, ScreenCorner::topRight,
                                                        ScreenCorner::bottomLeft, ScreenCorner::bottomRight};
    return all;
}

int rawValue(ScreenCorner corner)
{
    return static_cast<int>(corner);
}

std::optional<ScreenCorner> screenCornerFromRawValue(int raw)
{
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<ScreenCorner>(raw);
}

bool isLeft(ScreenCorner corner)
{
    return corner == ScreenCorner::topLeft || corner == ScreenCorner::bottomLeft;
}

QPointF windowOrigin(ScreenCorner corner, QSizeF size, const QRectF& frame, qreal margin)
{
    const qreal left = frame.left() + margin;
    const qreal right = frame.right() - size.width() - margin;
    const qreal top = frame.top() + margin;
    const qreal bottom = frame.bottom() - size.height() - margin;
    switch (corner) {
    case ScreenCorner::topLeft:
        return {left, top};
    case ScreenCorner::topRight:
        return {right, top};
    case ScreenCorner::bottomLeft:
        return {left, bottom};
    case ScreenCorner::bottomRight:
        return {right, bottom};
    }
    return {left, top};
}

QPointF windowOrigin(ScreenCorner corner, QSizeF size, const QScreen& screen, qreal margin)
{
    return windowOrigin(corner, size, QRectF(screen.availableGeometry()), margin);
}

ScreenCorner nearestCorner(const QRectF& window, const QRectF& container)
{
    const QPointF w = window.center();
    const QPointF c = container.center();
    const bool bottom = w.y() > c.y();
    const bool right = w.x() > c.x();
    if (bottom)
        return right ? ScreenCorner::bottomRight : ScreenCorner::bottomLeft;
    return right ? ScreenCorner::topRight : ScreenCorner::topLeft;
}

ScreenCorner nearestCorner(const QRectF& window, const QScreen& screen)
{
    return nearestCorner(window, QRectF(screen.availableGeometry()));
}

constexpr std::array<std::string_view, 3> fdnRawValues(const AppearanceMode*)
{
    return {"Auto", "Light", "Dark"};
}

const std::array<AppearanceMode, 3>& allAppearanceModes()
{
    static constexpr auto all = fdn::allCases<AppearanceMode>();
    return all;
}

QString rawValue(AppearanceMode mode)
{
    return fdn::rawValue(mode);
}

QString title(AppearanceMode mode)
{
    return rawValue(mode);
}

std::optional<AppearanceMode> appearanceModeFromRawValue(const QString& raw)
{
    return fdn::fromRawValue<AppearanceMode>(raw);
}

QString AppUpdateAvailabilityState::iconName() const
{
    switch (value.index()) {
    case 0:
        return QStringLiteral("icon.update.available");
    case 1:
        return QStringLiteral("icon.update.download");
    case 2:
        return QStringLiteral("icon.update.relaunch");
    case 3:
        return QStringLiteral("icon.update.warning");
    default:
        return QStringLiteral("icon.update.move");
    }
}

QString AppUpdateAvailabilityState::tintToken() const
{
    if (std::holds_alternative<Failed>(value))
        return QStringLiteral("commonRed");
    if (std::holds_alternative<MoveToApplications>(value))
        return QStringLiteral("commonOrange");
    return QStringLiteral("commonElectricTiny");
}

} // namespace AppUI
