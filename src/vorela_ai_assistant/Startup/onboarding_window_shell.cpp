#include "Startup/onboarding_window_shell.h"

#include "Composition/accessibility_registrations.h"
#include "Composition/app_relaunching.h"
#include "Composition/app_ui_adapters.h"
#include "Composition/onboarding_permissions_registrations.h"
#include "Composition/onboarding_registrations.h"

#include "AccessibilityKit/accessibility_trust_monitor.h"
#include "AppUI/termination_policy.h"
#include "OnboardingFlow/flow_graph_loader.h"
#include "OnboardingFlow/onboarding_flow_coordinator.h"

#include "Foundation/executor.h"
#include "Foundation/log.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

namespace vorela {
namespace {

using namespace OnboardingFlow;

// A plain design-kit window with the flow's root view; closed when the flow ends.
class OnboardingWindowShell final : public OnboardingShellCoordinator
{
public:
    explicit OnboardingWindowShell(fdn::ServiceContainer& services) : m_services(services) {}
    ~OnboardingWindowShell() override { close(); }

    void start(bool reauthMode) override
    {
        if (m_window) {
            m_logger.info(QStringLiteral("Onboarding: raising the open window"));
            m_window->show();
            m_window->raise();
            m_window->requestActivate();
            return;
        }
        try {
            fdn::ServiceContainer* services = &m_services;
            // The application quits and starts again; the flow resumes at its checkpoint.
            auto relaunch = [services] {
                if (!services->resolve(appRelauncherKey)->relaunch())
                    fdn::Logger(QStringLiteral("OnboardingShell")).error(QStringLiteral("Onboarding: relaunch failed"));
            };
            OnboardingFlowConfiguration configuration = OnboardingFlowConfiguration::make(
                makeOnboardingServices(m_services), nullptr, relaunch, std::nullopt, onboardingFlowGraphName,
                reauthMode, {},
                std::make_shared<AccessibilityPermittingAdapter>(m_services.resolve(accessibilityMonitorKey)));
            configuration.permissionsServices = *m_services.resolve(onboardingPermissionsServicesKey);
            m_coordinator = std::make_unique<OnboardingFlowCoordinator>(std::move(configuration));
        } catch (const std::exception& error) {
            m_logger.error(
                QStringLiteral("Onboarding: the flow graph cannot be used: %1").arg(QString::fromUtf8(error.what())));
            return;
        }
        QObject::connect(m_coordinator.get(), &OnboardingFlowCoordinator::checkpointStored, m_coordinator.get(),
                         [this](const QString& node) {
            m_logger.info(QStringLiteral("Onboarding: checkpoint %1 stored").arg(node));
        });
        openWindow();
        followCompletion();
    }

    void dismiss() override
    {
        m_completion.cancel();
        close();
    }

private:
    void openWindow()
    {
        m_engine = std::make_unique<QQmlEngine>();
        auto* window = new QQuickWindow();
        window->setObjectName(QStringLiteral("onboardingWindow"));
        window->setTitle(QCoreApplication::translate("Vorela", "Vorela"));
        window->setMinimumSize(QSize(880, 600));
        window->resize(QSize(1100, 720));
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(0, 0), window->size());
            frame.moveCenter(screen->availableGeometry().center());
            window->setPosition(frame.topLeft());
        }
        AppUI::allowAppTermination(window);
        m_window = window;

        QQmlComponent component(
            m_engine.get(),
            QUrl(QStringLiteral("qrc:/qt-project.org/imports/Vorela/OnboardingFlow/OnboardingFlowView.qml")));
        // Qt 6.4 crashes creating a component that failed to load: ask first.
        if (component.status() != QQmlComponent::Ready) {
            m_logger.error(QStringLiteral("Onboarding: the root view cannot be made: %1").arg(component.errorString()));
            close();
            return;
        }
        QObject* made = component.createWithInitialProperties(
            {{QStringLiteral("coordinator"), QVariant::fromValue(static_cast<QObject*>(m_coordinator.get()))}});
        auto* root = qobject_cast<QQuickItem*>(made);
        if (!root) {
            m_logger.error(QStringLiteral("Onboarding: the root view cannot be made: %1").arg(component.errorString()));
            delete made;
            close();
            return;
        }
        // The window owns its content: it goes first, then the engine and the coordinator it used.
        root->setParent(window);
        root->setParentItem(window->contentItem());
        root->setSize(window->contentItem()->size());
        QObject::connect(window->contentItem(), &QQuickItem::widthChanged, root,
                         [root, window] { root->setWidth(window->contentItem()->width()); });
        QObject::connect(window->contentItem(), &QQuickItem::heightChanged, root,
                         [root, window] { root->setHeight(window->contentItem()->height()); });
        window->show();
        window->requestActivate();
        m_logger.info(QStringLiteral("Onboarding: window shown"));
    }

    void followCompletion()
    {
        auto stream = std::make_shared<fdn::AsyncStream<bool>>(std::move(m_coordinator->flowCompleted()));
        m_completion.replace(fdn::mainExecutor(), [this, stream](std::stop_token token) -> QCoro::Task<void> {
            while (auto ended = co_await stream->next()) {
                if (token.stop_requested())
                    co_return;
                if (*ended)
                    break;
            }
            if (token.stop_requested())
                co_return;
            m_logger.info(QStringLiteral("Onboarding: flow ended"));
            close();
        });
    }

    void close()
    {
        QObject* coordinator = m_coordinator.release();
        QObject* engine = m_engine.release();
        auto dropRest = [coordinator, engine] {
            delete coordinator;
            delete engine;
        };
        if (QQuickWindow* window = m_window.data()) {
            m_window.clear();
            window->hide();
            QObject::connect(window, &QObject::destroyed, dropRest);
            window->deleteLater();
        } else {
            dropRest();
        }
    }

    fdn::ServiceContainer& m_services;
    fdn::Logger m_logger{QStringLiteral("OnboardingShell")};
    std::unique_ptr<QQmlEngine> m_engine;
    QPointer<QQuickWindow> m_window;
    std::unique_ptr<OnboardingFlowCoordinator> m_coordinator;
    fdn::TaskSlot m_completion;
};

} // namespace

std::shared_ptr<OnboardingShellCoordinator> makeOnboardingWindowShell(fdn::ServiceContainer& services)
{
    return std::make_shared<OnboardingWindowShell>(services);
}

} // namespace vorela
