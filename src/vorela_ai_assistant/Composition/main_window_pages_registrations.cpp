#include "Composition/main_window_pages_registrations.h"

#include "Composition/main_shell_registrations.h"
#include "Composition/problem_report_registrations.h"

#include "MainShell/app_overlay_manager.h"
#include "MainShell/main_content_view_model.h"
#include "MainShell/main_shell.h"
#include "MainShell/main_window_controller.h"
#include "MainShellPages/grammar_polish_page_view_model.h"
#include "MainShellPages/grammar_polish_remote_gate.h"
#include "MainShellPages/help_dialog_model.h"
#include "MainShellPages/report_problem_service.h"
#include "MainShellPages/report_problem_view_model.h"
#include "MainShellPages/support_links.h"

#include "Analytics/analytics_service.h"
#include "Analytics/environment_constants.h"
#include "Analytics/growth_book_service.h"
#include "Settings/current_user_observing_service.h"

#include "Platform/Browser/system_web_browser.h"

#include "Foundation/log.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace vorela {
namespace {

using namespace std::chrono_literals;

const fdn::Logger& logger()
{
    static const fdn::Logger instance(QStringLiteral("MainWindowPages"));
    return instance;
}

class ProductGrammarPolishAnalytics final : public GrammarPolishKit::GrammarPolishAnalyticsTracking
{
public:
    explicit ProductGrammarPolishAnalytics(std::shared_ptr<AnalyticsService> analytics)
        : m_analytics(std::move(analytics))
    {
    }
    void track(const GrammarPolishKit::GrammarPolishAnalyticsEvent& event) override
    {
        AnalyticsProperties properties;
        for (auto it = event.properties.cbegin(); it != event.properties.cend(); ++it)
            properties.emplace(it.key(), AnalyticsValue(it.value()));
        m_analytics->logRawEvent(event.name, properties);
    }
    void setUserProperty(const QString& name, bool value) override
    {
        m_analytics->updateUserProperties(AnalyticsUserProperty::custom(name),
                                          value ? QStringLiteral("true") : QStringLiteral("false"));
    }

private:
    std::shared_ptr<AnalyticsService> m_analytics;
};

class ReportProblemModel final : public ReportProblemStarting
{
public:
    explicit ReportProblemModel(std::unique_ptr<ReportProblemViewModel> model) : m_model(std::move(model)) {}
    QObject* object() override { return m_model.get(); }
    void prepareReport(std::optional<QUuid> sessionId) override { m_model->resetDraft(sessionId); }
    void pageShown(const QString& page) override { m_model->setPage(page); }

private:
    std::unique_ptr<ReportProblemViewModel> m_model;
};

// Where the report's bundles are written: the only files "Show file" reveals.
QString supportBundleFolder()
{
    return SupportBundleFolders::standard(std::nullopt).exportsFolder();
}

// One for the process, made on first use (the help centre's address is read then).
std::shared_ptr<SupportLinkOpening> supportLinks()
{
    static const std::shared_ptr<SupportLinkOpening> links = std::make_shared<DesktopSupportLinks>(
        std::make_shared<Platform::SystemWebBrowser>(), EnvironmentConstants::supportHelpCenterURL(),
        supportBundleFolder());
    return links;
}

// The item a maker returns: made in the content's engine, owned by the slot.
QQuickItem* createItem(const MainContentContext& context, const char* qml, const QVariantMap& properties)
{
    QQmlComponent component(&context.engine);
    component.setData(QByteArray(qml), QUrl(QStringLiteral("qrc:/vorela/main_window_pages.qml")));
    QObject* made = component.createWithInitialProperties(properties);
    auto* item = qobject_cast<QQuickItem*>(made);
    if (!item) {
        logger().error(QStringLiteral("A main window page could not be made: ") + component.errorString());
        delete made;
        return nullptr;
    }
    item->setParent(context.parent);
    item->setParentItem(context.parent);
    return item;
}

QQuickItem* findItem(QQuickItem* item, const QString& objectName)
{
    if (!item)
        return nullptr;
    if (item->objectName() == objectName)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, objectName))
            return found;
    return nullptr;
}

// Carries a QML signal to a function: the overlay manager is no QObject.
class CloseRelay final : public QObject
{
    Q_OBJECT

public:
    CloseRelay(std::function<void()> close, QObject* parent) : QObject(parent), m_close(std::move(close)) {}

public Q_SLOTS:
    void close() { m_close(); }

private:
    std::function<void()> m_close;
};

struct GrammarPolishPage
{
    std::unique_ptr<GrammarPolishPageViewModel> model;
    QPointer<QQuickItem> item;
    QPointer<QQmlEngine> engine;
};

void presentHowItWorks(fdn::ServiceContainer& container, GrammarPolishPage& page)
{
    std::shared_ptr<MainShellCoordinator> entry = container.resolve(mainShellCoordinatorKey);
    // The container holds the forwarder to the running shell, which owns the overlay.
    if (const auto forwarder = std::dynamic_pointer_cast<CurrentMainShell>(entry))
        entry = forwarder->current();
    auto* shell = dynamic_cast<MainShellCoordinating*>(entry.get());
    if (!shell || !page.engine || !page.item || !page.item->window())
        return;
    AppOverlayManager& overlay = shell->overlayManager();
    auto* component = new QQmlComponent(page.engine, page.engine);
    component->setData("import Vorela.MainShellPages\nGrammarPolishHowItWorksModal {}",
                       QUrl(QStringLiteral("qrc:/vorela/how_it_works.qml")));
    if (!overlay.present(component)) {
        delete component;
        return;
    }
    QQuickItem* modal = findItem(page.item->window()->contentItem(), QStringLiteral("grammarPolishHowItWorksModal"));
    if (!modal) {
        overlay.dismiss();
        return;
    }
    component->setParent(modal);
    auto* relay = new CloseRelay([&overlay] { overlay.dismiss(); }, modal);
    QObject::connect(modal, SIGNAL(closeRequested()), relay, SLOT(close()));
}

} // namespace

void registerMainWindowPagesServices(fdn::ServiceContainer& container)
{
    container.replace<ReportProblemServicing>(reportProblemServiceKey, makeReportProblemService);
    container.replace<GrammarPolishRemoteGating>(grammarPolishRemoteGateKey, [](fdn::ServiceContainer& c) {
        return std::make_shared<GrammarPolishRemoteGate>(c.resolve(remoteFeaturesKey));
    });
    container.replace<GrammarPolishKit::GrammarPolishAnalyticsTracking>(grammarPolishAnalyticsKey,
                                                                        [](fdn::ServiceContainer& c) {
        return std::make_shared<ProductGrammarPolishAnalytics>(c.resolve(analyticsServiceKey));
    });
    const std::shared_ptr<MainShellSlotMakers> makers = container.resolve(mainShellSlotMakersKey);
    addMainWindowPages(makers->slots, container);
    fdn::ServiceContainer* services = &container;
    makers->reportProblem = [services] { return makeReportProblem(*services); };
    makers->isGrammarPolishAvailable = [services] {
        return services->resolve(grammarPolishRemoteGateKey)->isEnabled();
    };
    makers->grammarPolishAvailability = [services] {
        return services->resolve(grammarPolishRemoteGateKey)->availabilityUpdates();
    };
}

std::shared_ptr<ReportProblemStarting> makeReportProblem(fdn::ServiceContainer& container)
{
    return std::make_shared<ReportProblemModel>(
        std::make_unique<ReportProblemViewModel>(container.resolve(reportProblemServiceKey), 6s, supportLinks()));
}

void addMainWindowPages(MainContentSlots& slots, fdn::ServiceContainer& container)
{
    auto page = std::make_shared<GrammarPolishPage>();
    fdn::ServiceContainer* services = &container;
    slots.grammarPolish = [page, services](const MainContentContext& context) -> QQuickItem* {
        if (!page->model) {
            page->model = std::make_unique<GrammarPolishPageViewModel>(
                services->resolve(grammarPolishRemoteGateKey), services->resolve(grammarPolishAnalyticsKey),
                services->resolve(analyticsServiceKey), services->resolve(currentUserObserverKey));
            GrammarPolishPage* raw = page.get();
            page->model->presentHowItWorks = [services, raw] { presentHowItWorks(*services, *raw); };
        }
        page->engine = &context.engine;
        page->item = createItem(context, "import Vorela.MainShellPages\nGrammarPolishPage {}",
                                {{QStringLiteral("model"), QVariant::fromValue<QObject*>(page->model.get())}});
        return page->item;
    };

    slots.helpDialog = [](const MainContentContext& context) -> QQuickItem* {
        auto help = std::make_unique<HelpDialogModel>(supportLinks());
        QPointer<MainContentViewModel> content(&context.viewModel);
        help->onReportProblem = [content] {
            if (content)
                content->reportProblemFromHelp();
        };
        help->onOptionClicked = [content](const QString& option) {
            if (content)
                content->helpOptionClicked(option);
        };
        help->close = [content] {
            if (content)
                content->setShowHelpDialog(false);
        };
        QQuickItem* item = createItem(
            context, R"(
            import QtQuick
            import Vorela.MainShellPages
            MainWindowDialogOverlay {
                id: overlay
                property var contentModel
                property var helpModel
                presented: contentModel.showHelpDialog
                onDismissRequested: contentModel.showHelpDialog = false
                accessibleName: MainShellPagesViews.text("main.help.title")
                card: Component { HelpDialogView { model: overlay.helpModel } }
            }
        )",
            {{QStringLiteral("contentModel"), QVariant::fromValue<QObject*>(&context.viewModel)},
             {QStringLiteral("helpModel"), QVariant::fromValue<QObject*>(help.get())}});
        if (item)
            help.release()->setParent(item);
        return item;
    };

    slots.reportProblemDialog = [](const MainContentContext& context) -> QQuickItem* {
        return createItem(context, R"(
            import QtQuick
            import Vorela.MainShellPages
            MainWindowDialogOverlay {
                id: overlay
                property var contentModel
                presented: contentModel.showReportProblemDialog
                onDismissRequested: contentModel.showReportProblemDialog = false
                accessibleName: MainShellPagesViews.text("reportProblem.dialog.title")
                card: Component {
                    ReportProblemDialogView {
                        model: overlay.contentModel.reportProblemViewModel
                        onCloseRequested: overlay.contentModel.showReportProblemDialog = false
                    }
                }
            }
        )",
                          {{QStringLiteral("contentModel"), QVariant::fromValue<QObject*>(&context.viewModel)}});
    };

    slots.reportProblemToast = [](const MainContentContext& context) -> QQuickItem* {
        return createItem(context, R"(
            import QtQuick
            import Vorela.MainShellPages
            ReportProblemToastOverlay {
                property var contentModel
                model: contentModel.reportProblemViewModel
            }
        )",
                          {{QStringLiteral("contentModel"), QVariant::fromValue<QObject*>(&context.viewModel)}});
    };
}

} // namespace vorela

#include "main_window_pages_registrations.moc"
