#pragma once
// The one-off cards that introduce a feature over the main window, who shows them and when: the
// grammar polishing announcement, shown once per installation while its remote flag is on and
// the main window is visible, never in the launch that finished onboarding. Its call to action
// switches the feature on and confirms it with a banner. Main thread only.

#include "Banners/banner_service.h"

#include "Foundation/task.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vorela {

class AnalyticsService;
class GrammarPolishRemoteGating;

struct FeatureAnnouncement
{
    struct ActivationToast
    {
        QString title;
        QString body;
        QString settingsLinkText;
        friend bool operator==(const ActivationToast&, const ActivationToast&) = default;
    };
    QString id;
    QString badgeText;
    QString title;
    QString body;
    QString lightVideoResource;
    QString darkVideoResource;
    QString videoExtension;
    QString primaryButtonTitle;
    QString secondaryButtonTitle;
    std::optional<ActivationToast> activationToast;

    static FeatureAnnouncement grammarPolishing();
    friend bool operator==(const FeatureAnnouncement&, const FeatureAnnouncement&) = default;
};

enum class AnnouncementDismissSource { secondaryButton, closeIcon, signedOut };
// "secondary_button", "close_icon", "signed_out".
QString rawValue(AnnouncementDismissSource source);

// What lays the card over the main window; it refuses while one is up or there is no window.
class AnnouncementOverlay
{
public:
    struct Actions
    {
        std::function<void()> primary;
        std::function<void()> secondary;
        std::function<void()> close;
    };
    virtual ~AnnouncementOverlay() = default;
    virtual bool present(const FeatureAnnouncement& announcement, Actions actions) = 0;
    virtual void dismiss() = 0;
};

class AnnouncementPresenting
{
public:
    virtual ~AnnouncementPresenting() = default;
    virtual bool presentIfNeeded(const FeatureAnnouncement& announcement) = 0;
    virtual void dismiss(const FeatureAnnouncement& announcement, AnnouncementDismissSource source) = 0;
};

class AnnouncementPresenter final : public AnnouncementPresenting,
                                    public std::enable_shared_from_this<AnnouncementPresenter>
{
public:
    struct Dependencies
    {
        std::shared_ptr<AnnouncementOverlay> overlay;
        std::shared_ptr<AnalyticsService> analytics;
        // Sets the signed-in user's grammar polish setting; runs in a main-thread job of its own.
        std::function<void(bool)> setPolishEnabled;
        // Sets "didSeeGrammarPolishAnnouncement".
        std::function<void()> markSeen;
        std::function<std::shared_ptr<BannerServiceType>()> banners;
        // The toast's link: the main window, forward, on the Grammar Polish page.
        std::function<void()> openGrammarPolishPage;
    };
    explicit AnnouncementPresenter(Dependencies dependencies);

    bool presentIfNeeded(const FeatureAnnouncement& announcement) override;
    void dismiss(const FeatureAnnouncement& announcement, AnnouncementDismissSource source) override;
    const std::optional<FeatureAnnouncement>& presentedAnnouncement() const { return m_presented; }

private:
    void callToAction(const FeatureAnnouncement& announcement);
    void send(const QString& event, const FeatureAnnouncement& announcement, const QString& source = {});

    Dependencies m_deps;
    std::optional<FeatureAnnouncement> m_presented;
};

class GrammarPolishAnnouncementTrigger final : public std::enable_shared_from_this<GrammarPolishAnnouncementTrigger>
{
public:
    GrammarPolishAnnouncementTrigger(std::shared_ptr<GrammarPolishRemoteGating> gate,
                                     std::function<bool()> isWindowVisible, std::function<bool()> present,
                                     std::function<bool()> hasSeen);
    ~GrammarPolishAnnouncementTrigger();

    // `finishedOnboardingThisLaunch`: the user finished onboarding in this very launch.
    void arm(bool finishedOnboardingThisLaunch);
    // Tries now (the main window was shown or restored).
    void evaluate();
    bool isArmed() const { return m_armed; }

private:
    bool tryPresent();

    std::shared_ptr<GrammarPolishRemoteGating> m_gate;
    std::function<bool()> m_isWindowVisible;
    std::function<bool()> m_present;
    std::function<bool()> m_hasSeen;
    bool m_armed = false;
    bool m_flagEnabled = false;
    fdn::TaskHandle<void> m_task;
};

} // namespace vorela
