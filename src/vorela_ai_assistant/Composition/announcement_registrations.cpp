#include "Composition/announcement_registrations.h"

#include "Announcements/feature_announcement.h"

#include "Analytics/analytics_service.h"
#include "Banners/banner_service.h"
#include "MainShell/app_overlay_manager.h"
#include "MainShell/main_shell.h"
#include "MainShell/main_window_controller.h"
#include "MainShellPages/grammar_polish_remote_gate.h"
#include "Settings/current_user_observing_service.h"
#include "Settings/dictation_user_settings.h"
#include "Settings/one_time_actions.h"
#include "Settings/user_preferences_interactor.h"

#include "Foundation/executor.h"
#include "Foundation/notification_center_key.h"
#include "Foundation/task.h"
#include "Foundation/user_defaults_key.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace vorela {

namespace {

std::optional<bool> onboardedAtLaunch;

QQuickItem* findItem(QQuickItem* item, const QString& name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, name))
            return found;
    return nullptr;
}

class AnnouncementActionsRelay final : public QObject
{
    Q_OBJECT

public:
    AnnouncementActionsRelay(AnnouncementOverlay::Actions actions, QObject* parent)
        : QObject(parent)
        , m_actions(std::move(actions))
    {
    }

public Q_SLOTS:
    void primary() { run(m_actions.primary); }
    void secondary() { run(m_actions.secondary); }
    void close() { run(m_actions.close); }

private:
    // The action takes the overlay down: it runs after the QML handler has returned.
    void run(const std::function<void()>& action)
    {
        if (action)
            QMetaObject::invokeMethod(this, action, Qt::QueuedConnection);
    }
    AnnouncementOverlay::Actions m_actions;
};

// The card in the main window's overlay, made in the window's own engine.
class MainWindowAnnouncementOverlay final : public AnnouncementOverlay
{
public:
    explicit MainWindowAnnouncementOverlay(std::weak_ptr<MainShell> shell) : m_shell(std::move(shell)) {}

    bool present(const FeatureAnnouncement& announcement, Actions actions) override
    {
        const auto shell = m_shell.lock();
        const auto controller = shell
            ? std::dynamic_pointer_cast<ShellMainWindowController>(shell->mainWindowController())
            : nullptr;
        QQmlEngine* engine = controller && controller->rootView() ? qmlEngine(controller->rootView()) : nullptr;
        if (!engine || !controller->window())
            return false;
        auto* component = new QQmlComponent(engine, engine);
        component->setData("import Vorela.MainShellPages\nFeatureAnnouncementView {}",
                           QUrl(QStringLiteral("qrc:/vorela/feature_announcement.qml")));
        AppOverlayManager& overlay = shell->overlayManager();
        if (!overlay.present(component)) {
            delete component;
            return false;
        }
        QQuickItem* view = findItem(controller->window()->contentItem(), QStringLiteral("featureAnnouncementView"));
        if (!view) {
            overlay.dismiss();
            return false;
        }
        component->setParent(view);
        view->setProperty("announcement",
                          QVariantMap{{QStringLiteral("badgeText"), announcement.badgeText},
                                      {QStringLiteral("title"), announcement.title},
                                      {QStringLiteral("body"), announcement.body},
                                      {QStringLiteral("primaryButtonTitle"), announcement.primaryButtonTitle},
                                      {QStringLiteral("secondaryButtonTitle"), announcement.secondaryButtonTitle}});
        view->forceActiveFocus();
        auto* relay = new AnnouncementActionsRelay(std::move(actions), view);
        QObject::connect(view, SIGNAL(primary()), relay, SLOT(primary()));
        QObject::connect(view, SIGNAL(secondary()), relay, SLOT(secondary()));
        QObject::connect(view, SIGNAL(closeRequested()), relay, SLOT(close()));
        return true;
    }
    void dismiss() override
    {
        if (const auto shell = m_shell.lock())
            shell->overlayManager().dismiss();
    }

private:
    std::weak_ptr<MainShell> m_shell;
};

struct AnnouncementState
{
    std::shared_ptr<AnnouncementPresenter> presenter;
    std::shared_ptr<GrammarPolishAnnouncementTrigger> trigger;
};

} // namespace

void rememberOnboardingStateAtLaunch(const fdn::UserDefaults& defaults, bool handedOverByOnboarding)
{
    // A start the onboarding handed over to finishes that onboarding, though the flag is set.
    if (!onboardedAtLaunch)
        onboardedAtLaunch = !handedOverByOnboarding
            && OneTimeActions::isDone(OneTimeAction::didFinishWithOnboarding, defaults);
}

MainShellAnnouncementHooks makeAnnouncementHooks(fdn::ServiceContainer& container)
{
    auto state = std::make_shared<AnnouncementState>();
    fdn::ServiceContainer* c = &container;
    const std::shared_ptr<fdn::UserDefaults> defaults = container.resolve(fdn::standardDefaultsKey);
    MainShellAnnouncementHooks hooks;
    hooks.started = [state] {
        if (state->trigger)
            state->trigger->arm(onboardedAtLaunch.has_value() && !*onboardedAtLaunch);
    };
    hooks.windowRevealed = [state] {
        if (state->trigger)
            state->trigger->evaluate();
    };
    hooks.contentTearingDown = [state] {
        if (state->presenter && state->presenter->presentedAnnouncement())
            state->presenter->dismiss(*state->presenter->presentedAnnouncement(), AnnouncementDismissSource::signedOut);
    };
    hooks.bind = [state, c, defaults](const std::shared_ptr<MainShell>& shell) {
        std::weak_ptr<MainShell> weak = shell;
        AnnouncementPresenter::Dependencies deps;
        deps.overlay = std::make_shared<MainWindowAnnouncementOverlay>(weak);
        deps.analytics = c->resolve(analyticsServiceKey);
        deps.setPolishEnabled = [c](bool on) {
            const auto settings = c->resolve(currentUserObserverKey)->preferencesInteractor()->dictation();
            auto write = [settings, on]() -> QCoro::Task<void> {
                QCoro::Task<void> writing = settings->polishEnabled->set(on);
                co_await std::move(writing);
            };
            fdn::spawn(fdn::mainExecutor(), std::move(write));
        };
        deps.markSeen = [defaults, center = c->resolve(fdn::notificationCenterKey)] {
            OneTimeActions::markDone(OneTimeAction::didSeeGrammarPolishAnnouncement, *defaults, *center);
        };
        deps.banners = [c] { return c->resolve(bannerServiceKey); };
        deps.openGrammarPolishPage = [weak] {
            if (const auto alive = weak.lock())
                alive->show(AppRoute::grammarPolish);
        };
        state->presenter = std::make_shared<AnnouncementPresenter>(std::move(deps));
        std::weak_ptr<AnnouncementPresenter> presenter = state->presenter;
        state->trigger = std::make_shared<GrammarPolishAnnouncementTrigger>(
            c->resolve(grammarPolishRemoteGateKey),
            [weak] {
            const auto alive = weak.lock();
            const auto window = alive ? alive->mainWindowController() : nullptr;
            return window && window->isWindowVisible();
            },
            [presenter] {
            const auto alive = presenter.lock();
            return alive && alive->presentIfNeeded(FeatureAnnouncement::grammarPolishing());
        },
        [defaults] { return OneTimeActions::isDone(OneTimeAction::didSeeGrammarPolishAnnouncement, *defaults); });
    };
    return hooks;
}

} // namespace vorela

#include "announcement_registrations.moc"
