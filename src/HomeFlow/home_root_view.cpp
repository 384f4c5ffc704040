#include "HomeFlow/home_root_view.h"

#include "HomeFlow/home_history_list_model.h"
#include "HomeFlow/home_page_model.h"
#include "HomeFlow/home_view_model.h"

#include "Foundation/log.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

namespace HomeFlow {

namespace {

QQuickItem* build(QQmlEngine& engine, const QString& file, const QVariantMap& properties, QObject* owned)
{
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt-project.org/imports/Vorela/HomeFlow/") + file));
    // Qt 6.4 crashes creating a component that did not load.
    QObject* made = component.isReady() ? component.createWithInitialProperties(properties) : nullptr;
    auto* item = qobject_cast<QQuickItem*>(made);
    if (!item) {
        delete made;
        delete owned;
        qWarning("Home view %s could not be built: %s", qPrintable(file), qPrintable(component.errorString()));
        fdn::Logger(QStringLiteral("HomeFlow"))
            .error("Home view could not be built", {{"view", file}, {"error", component.errorString()}});
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    if (owned)
        owned->setParent(item);
    return item;
}

} // namespace

QQuickItem* createHomeRootView(QQmlEngine& engine, HomeViewModel& viewModel,
                               const std::shared_ptr<HomeUpdateAvailabilityProviding>& updateAvailability,
                               const HomeRootViewOptions& options)
{
    // Both models live with the page; the list model's parent is the page model.
    auto* page = new HomePageModel(viewModel, updateAvailability);
    auto* history = new HomeHistoryListModel(viewModel, page);
    page->setDisplayName(options.displayName);
    page->setNotices(options.notices);
    if (options.prepare)
        options.prepare(*page);
    return build(engine, QStringLiteral("HomeRootView.qml"),
                 {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(&viewModel)},
                  {QStringLiteral("pageModel"), QVariant::fromValue<QObject*>(page)},
                  {QStringLiteral("historyModel"), QVariant::fromValue<QObject*>(history)}},
                 page);
}

QQuickItem* createHomeHeaderAccessory(QQmlEngine& engine, HomeViewModel& viewModel)
{
    auto* page = new HomePageModel(viewModel, nullptr);
    return build(engine, QStringLiteral("HomeHeaderAccessoryView.qml"),
                 {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(&viewModel)},
                  {QStringLiteral("pageModel"), QVariant::fromValue<QObject*>(page)}},
                 page);
}

} // namespace HomeFlow
