#pragma once
// The main window shell as the rest of the application reaches it: its pages (`AppRoute`), its
// one navigation model, the window, and the page requests. The shell implements the coordinator.

#include "DictationFlow/dictation_service_contracts.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vorela {

// One page of the main window. `dictation` carries the dictation page's optional sub-route.
class AppRoute
{
public:
    enum class Kind { home, dictation, textToSpeech, grammarPolish, shortcuts, settings, account };

    static const AppRoute home;
    static const AppRoute textToSpeech;
    static const AppRoute grammarPolish;
    static const AppRoute shortcuts;
    static const AppRoute settings;
    static const AppRoute account;
    static constexpr AppRoute dictation(std::optional<DictationFlow::DictationSubRoute> subRoute = std::nullopt)
    {
        return AppRoute(Kind::dictation, subRoute);
    }

    constexpr Kind kind() const { return m_kind; }
    constexpr std::optional<DictationFlow::DictationSubRoute> subRoute() const { return m_subRoute; }

    // The main navigation item's raw value ("home", "dictation", "dictionary", ...): the sidebar's
    // and the tab analytics' name of the page.
    QString itemName() const;
    // The route an item name opens; none for an unknown name.
    static std::optional<AppRoute> fromItemName(const QString& name);

    friend constexpr bool operator==(const AppRoute&, const AppRoute&) = default;

private:
    constexpr explicit AppRoute(Kind kind, std::optional<DictationFlow::DictationSubRoute> subRoute = std::nullopt)
        : m_kind(kind)
        , m_subRoute(kind == Kind::dictation ? subRoute : std::nullopt)
    {
    }

    Kind m_kind;
    std::optional<DictationFlow::DictationSubRoute> m_subRoute;
};

inline constexpr AppRoute AppRoute::home{Kind::home};
inline constexpr AppRoute AppRoute::textToSpeech{Kind::textToSpeech};
inline constexpr AppRoute AppRoute::grammarPolish{Kind::grammarPolish};
inline constexpr AppRoute AppRoute::shortcuts{Kind::shortcuts};
inline constexpr AppRoute AppRoute::settings{Kind::settings};
inline constexpr AppRoute AppRoute::account{Kind::account};

// The main window's page, its visit history (at most `maxHistory` pages) and the page the header
// offers as breadcrumb parent. Only the two operations change it; an equal value notifies nobody.
// Main thread.
class AppNavigationModel : public QObject
{
    Q_OBJECT

public:
    static constexpr std::size_t maxHistory = 50;

    explicit AppNavigationModel(QObject* parent = nullptr);

    // The history's entry at the index; `home` should the index be outside it.
    AppRoute currentRoute() const;
    const std::vector<AppRoute>& history() const { return m_history; }
    std::ptrdiff_t historyIndex() const { return m_historyIndex; }
    const std::optional<AppRoute>& trailParent() const { return m_trailParent; }

    // Sets the trail parent (none when it equals the route), then moves to the route unless it is
    // current already, dropping the pages stepped back from.
    void navigate(const AppRoute& route, std::optional<AppRoute> trailParent = std::nullopt);
    // The breadcrumb parent's click: steps back when the page before is the parent, else
    // navigates to it.
    void navigateToTrailParent();

Q_SIGNALS:
    void historyChanged();
    void historyIndexChanged();
    void trailParentChanged();
    // Any of the three changed the current route.
    void currentRouteChanged();

private:
    void setTrailParent(std::optional<AppRoute> parent);
    void setHistoryIndex(std::ptrdiff_t index, bool notifyAlways);

    std::vector<AppRoute> m_history{AppRoute::home};
    std::ptrdiff_t m_historyIndex = 0;
    std::optional<AppRoute> m_trailParent;
};

// Main thread.
class MainWindowController
{
public:
    virtual ~MainWindowController() = default;
    // Creates the main window on first use or reveals the existing one.
    virtual void showWindow() = 0;
    // The window exists and is shown (not hidden, not minimised).
    virtual bool isWindowVisible() const = 0;
};

// Main thread.
class MainShellCoordinator
{
public:
    virtual ~MainShellCoordinator() = default;
    // None until the shell has built its window controller.
    virtual std::shared_ptr<MainWindowController> mainWindowController() const = 0;
    virtual AppNavigationModel& navigation() = 0;
    // Sends "settings_opened" and "settings_tab_opened".
    virtual void trackSettingsOpened() = 0;
    // trackSettingsOpened, the window shown, then the settings page.
    virtual void openSettings() = 0;
    // The window shown, then the page (no trail parent).
    virtual void show(const AppRoute& route) = 0;
    // The listening page with its voice picker opened (again); the window is the caller's.
    virtual void openVoicePicker() = 0;
    // The window shown and the Dictation page, with its microphone picker revealed when asked.
    virtual void openDictationPage(bool revealMicrophonePicker) = 0;
};

} // namespace vorela
