#include "Announcements/feature_announcement.h"

#include "Analytics/analytics_service.h"
#include "MainShellPages/grammar_polish_remote_gate.h"

#include "Foundation/executor.h"

namespace vorela {

FeatureAnnouncement FeatureAnnouncement::grammarPolishing()
{
    return {QStringLiteral("grammar_polishing"),
            QStringLiteral("NEW"),
            QStringLiteral("Vorela Grammar Polishing"),
            QStringLiteral("Highlight text to get instant suggestions, rephrasing, translations, and more"),
            QStringLiteral("grammar-polish-demo"),
            QStringLiteral("grammar-polish-demo-dark-remotion"),
            QStringLiteral("mp4"),
            QStringLiteral("Try it out"),
            QStringLiteral("Close"),
            ActivationToast{QStringLiteral("Grammar Polish Activated"),
                            QStringLiteral("You can manage this feature anytime in the Grammar Polish page."),
                            QStringLiteral("Grammar Polish")}};
}

QString rawValue(AnnouncementDismissSource source)
{
    switch (source) {
    case AnnouncementDismissSource::secondaryButton:
        return QStringLiteral("secondary_button");
    case AnnouncementDismissSource::closeIcon:
        return QStringLiteral("close_icon");
    case AnnouncementDismissSource::signedOut:
        return QStringLiteral("signed_out");
    }
    return {};
}

AnnouncementPresenter::AnnouncementPresenter(Dependencies dependencies) : m_deps(std::move(dependencies)) {}

void AnnouncementPresenter::send(const QString& event, const FeatureAnnouncement& announcement, const QString& source)
{
    if (!m_deps.analytics)
        return;
    AnalyticsProperties properties{{QStringLiteral("announcement_id"), AnalyticsValue(announcement.id)}};
    if (!source.isEmpty())
        properties.emplace(QStringLiteral("dismiss_source"), AnalyticsValue(source));
    m_deps.analytics->logRawEvent(event, properties);
}

bool AnnouncementPresenter::presentIfNeeded(const FeatureAnnouncement& announcement)
{
    std::weak_ptr<AnnouncementPresenter> weak = weak_from_this();
    AnnouncementOverlay::Actions actions{[weak, announcement] {
        if (const auto self = weak.lock())
            self->callToAction(announcement);
                                         },
                                         [weak, announcement] {
        if (const auto self = weak.lock())
            self->dismiss(announcement, AnnouncementDismissSource::secondaryButton);
    },
        [weak, announcement] {
        if (const auto self = weak.lock())
            self->dismiss(announcement, AnnouncementDismissSource::closeIcon);
        }};
    if (!m_deps.overlay || !m_deps.overlay->present(announcement, std::move(actions)))
        return false;
    m_presented = announcement;
    if (m_deps.markSeen)
        m_deps.markSeen();
    send(QStringLiteral("Announcement Shown"), announcement);
    return true;
}

void AnnouncementPresenter::callToAction(const FeatureAnnouncement& announcement)
{
    send(QStringLiteral("Announcement Cta Clicked"), announcement);
    m_presented.reset();
    m_deps.overlay->dismiss();
    if (m_deps.setPolishEnabled)
        fdn::mainExecutor().post([enable = m_deps.setPolishEnabled] { enable(true); });
    const auto banners = m_deps.banners ? m_deps.banners() : nullptr;
    if (!announcement.activationToast || !banners)
        return;
    BannerContent content;
    content.title = announcement.activationToast->title;
    content.body = announcement.activationToast->body;
    content.isDismissible = true;
    content.autoDismissAfter = 6;
    content.bodyLink = BannerContent::Link{announcement.activationToast->settingsLinkText,
                                           QStringLiteral("open_settings"), m_deps.openGrammarPolishPage};
    banners->show(std::move(content), QStringLiteral("grammar_polish_activated"),
                  BannerPlacement::topRightOfCursorScreen);
}

void AnnouncementPresenter::dismiss(const FeatureAnnouncement& announcement, AnnouncementDismissSource source)
{
    m_presented.reset();
    send(QStringLiteral("Announcement Dismissed"), announcement, rawValue(source));
    if (m_deps.overlay)
        m_deps.overlay->dismiss();
}

GrammarPolishAnnouncementTrigger::GrammarPolishAnnouncementTrigger(std::shared_ptr<GrammarPolishRemoteGating> gate,
                                                                   std::function<bool()> isWindowVisible,
                                                                   std::function<bool()> present,
                                                                   std::function<bool()> hasSeen)
    : m_gate(std::move(gate))
    , m_isWindowVisible(std::move(isWindowVisible))
    , m_present(std::move(present))
    , m_hasSeen(std::move(hasSeen))
{
}

GrammarPolishAnnouncementTrigger::~GrammarPolishAnnouncementTrigger()
{
    m_task.cancel();
}

bool GrammarPolishAnnouncementTrigger::tryPresent()
{
    if (m_hasSeen() || !m_isWindowVisible() || !m_present())
        return false;
    m_armed = false;
    m_task.cancel();
    return true;
}

void GrammarPolishAnnouncementTrigger::arm(bool finishedOnboardingThisLaunch)
{
    if (finishedOnboardingThisLaunch || m_hasSeen() || m_armed)
        return;
    m_armed = true;
    std::weak_ptr<GrammarPolishAnnouncementTrigger> weak = weak_from_this();
    auto follow = [weak]() -> QCoro::Task<void> {
        fdn::AsyncStream<bool> values = [&weak] {
            const auto self = weak.lock();
            return self ? self->m_gate->flagChanges() : fdn::AsyncStream<bool>();
        }();
        while (auto value = co_await values.next()) {
            const auto self = weak.lock();
            if (!self)
                co_return;
            self->m_flagEnabled = *value;
            if (*value && self->m_armed)
                self->tryPresent();
            if (!self->m_armed)
                co_return;
        }
    };
    m_task = fdn::spawn(fdn::mainExecutor(), std::move(follow));
}

void GrammarPolishAnnouncementTrigger::evaluate()
{
    if (m_armed && m_flagEnabled)
        tryPresent();
}

} // namespace vorela
