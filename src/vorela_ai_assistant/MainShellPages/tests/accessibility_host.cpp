// The grammar polish page, the help dialog, the report dialog and a failed report's toast for the
// accessibility walk: shows them and says "ready" once they are exposed.
#include "MainShellPages/grammar_polish_page_view_model.h"
#include "MainShellPages/help_dialog_model.h"
#include "MainShellPages/report_problem_view_model.h"

#include "page_test_doubles.h"

#include "Analytics/analytics_service.h"
#include "Platform/Accessibility/tests/accessibility_host_ready.h"
#include "Settings/tests/fake_current_user_observer.h"

#include "Foundation/testing/run.h"

#include <QFont>
#include <QGuiApplication>
#include <QQuickView>
#include <QUrl>

namespace {

using namespace std::chrono_literals;

bool showView(QQuickView& view, const char* file, QObject* model, QSize size)
{
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(size);
    view.setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(model)}});
    view.setSource(QUrl(QStringLiteral("qrc:/qt-project.org/imports/Vorela/MainShellPages/") + QLatin1String(file)));
    if (view.status() != QQuickView::Ready)
        return false;
    view.show();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace vorela;
    QGuiApplication app(argc, argv);
    QGuiApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));

    auto gate = std::make_shared<pages_testing::FakeRemoteGate>();
    gate->ambientRail = true;
    GrammarPolishPageViewModel page(gate, std::make_shared<pages_testing::RecordingGrammarPolishAnalytics>(),
                                    std::make_shared<AnalyticsService>(),
                                    std::make_shared<settings_testing::FakeCurrentUserObserver>());
    HelpDialogModel help(std::make_shared<pages_testing::RecordingLinks>());
    ReportProblemViewModel report(std::make_shared<pages_testing::FailingReportProblemService>(), 6s,
                                  std::make_shared<pages_testing::RecordingLinks>());
    report.setUserMessage(QStringLiteral("It froze"));
    report.submit();
    fdn::testing::runUntilIdle();

    QQuickView pageView;
    QQuickView helpView;
    QQuickView reportView;
    QQuickView toastView;
    if (!showView(pageView, "GrammarPolishPage.qml", &page, {640, 400})
        || !showView(helpView, "HelpDialogView.qml", &help, {420, 440})
        || !showView(reportView, "ReportProblemDialogView.qml", &report, {400, 320})
        || !showView(toastView, "ReportProblemToastView.qml", &report, {360, 200}))
        return 3;
    Platform::Accessibility::testing::sayReadyWhenExposed({&pageView, &helpView, &reportView, &toastView});
    return app.exec();
}
