#include "SettingsPages/settings_pages.h"

#include "SettingsPages/settings_view_model.h"

#include "Foundation/log.h"
#include "Resources/generated_asset_symbols.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRegularExpression>

namespace vorela::settings_pages {

namespace {

const fdn::Logger& logger()
{
    static const fdn::Logger log(QStringLiteral("com.vorela.ai-assistant.SettingsPages"));
    return log;
}

QPointer<SettingsViewModel>& currentModel()
{
    static QPointer<SettingsViewModel> model;
    return model;
}

std::vector<SettingsPagesModel*>& singletons()
{
    static std::vector<SettingsPagesModel*> all;
    return all;
}

QQuickItem* createPage(QQmlEngine& engine, QQuickItem* parent, const QString& file, const QVariantMap& properties)
{
    // The pages' glyphs are the application's images.
    resources::addImageProvider(engine);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt-project.org/imports/Vorela/SettingsPages/") + file));
    // Qt 6.4 crashes making a component that is not ready.
    QObject* object = component.isReady() ? component.createWithInitialProperties(properties) : nullptr;
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item) {
        logger().error(QStringLiteral("The page could not be made"),
                       {{QStringLiteral("file"), file}, {QStringLiteral("error"), component.errorString()}});
        delete object;
        return nullptr;
    }
    item->setParent(parent);
    item->setParentItem(parent);
    return item;
}

} // namespace

QQuickItem* createSettingsPage(QQmlEngine& engine, QQuickItem* parent, SettingsViewModel& model)
{
    return createPage(engine, parent, QStringLiteral("SettingsView.qml"),
                      {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(&model)}});
}

QQuickItem* createAccountPage(QQmlEngine& engine, QQuickItem* parent, SettingsViewModel& model,
                              std::function<void()> openAccountSettings)
{
    auto* actions = new AccountPageActions(std::move(openAccountSettings));
    QQuickItem* page = createPage(engine, parent, QStringLiteral("AccountView.qml"),
                                  {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(&model)},
                                   {QStringLiteral("actions"), QVariant::fromValue<QObject*>(actions)}});
    if (!page) {
        delete actions;
        return nullptr;
    }
    actions->setParent(page);
    return page;
}

QQmlComponent* createSpokenLanguagesRowComponent(QQmlEngine& engine, QObject* parent, SettingsViewModel& model)
{
    SettingsPagesModel::setModel(&model);
    auto* component = new QQmlComponent(&engine, parent);
    component->setData(
        QByteArrayLiteral("import QtQuick\n"
                          "import Vorela.SettingsPages\n"
                          "SpokenLanguagesRow {\n"
                          "    readonly property var settingsModel: SettingsPagesModel.model\n"
                          "    selectedCodes: settingsModel ? settingsModel.spokenLanguageCodes : []\n"
                          "    isAutoDetect: settingsModel ? settingsModel.isSpokenLanguageAutoDetect : false\n"
                          "    onToggle: code => settingsModel.toggleSpokenLanguage(code)\n"
                          "    onSelectAutoDetect: settingsModel.selectSpokenLanguageAutoDetect()\n"
                          "}\n"),
        QUrl(QStringLiteral("qrc:/settings-pages/SpokenLanguagesRowSlot.qml")));
    if (component->isError())
        logger().error(QStringLiteral("The spoken-languages row could not be made"),
                       {{QStringLiteral("error"), component->errorString()}});
    return component;
}

std::optional<QUrl> accountSettingsURL(const QString& host)
{
    static const QRegularExpression bareHost(QStringLiteral(
        "^[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$"));
    if (host.size() > 253 || !bareHost.match(host).hasMatch())
        return std::nullopt;
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host);
    url.setPath(QStringLiteral("/settings"));
    if (!url.isValid())
        return std::nullopt;
    return url;
}

AccessibilitySheetState::AccessibilitySheetState(Actions actions, QObject* parent)
    : QObject(parent)
    , m_actions(std::move(actions))
{
    if (m_actions.watch)
        m_watch = m_actions.watch([this] { refresh(); });
    refresh();
}

void AccessibilitySheetState::grant()
{
    if (m_actions.grant)
        m_actions.grant();
    refresh();
}

void AccessibilitySheetState::relaunch()
{
    if (m_actions.relaunch)
        m_actions.relaunch();
    refresh();
}

void AccessibilitySheetState::refresh()
{
    const bool presented = m_actions.isPresented && m_actions.isPresented();
    const bool relaunchOffered = m_actions.shouldOfferRelaunch && m_actions.shouldOfferRelaunch();
    if (presented == m_isPresented && relaunchOffered == m_shouldOfferRelaunch)
        return;
    m_isPresented = presented;
    m_shouldOfferRelaunch = relaunchOffered;
    Q_EMIT changed();
}

QQuickItem* createAccessibilitySheet(QQmlEngine& engine, QQuickItem* parent, AccessibilitySheetState::Actions actions)
{
    auto* state = new AccessibilitySheetState(std::move(actions));
    QQuickItem* sheet = createPage(engine, parent, QStringLiteral("AccessibilityPermissionSheet.qml"),
                                   {{QStringLiteral("state"), QVariant::fromValue<QObject*>(state)}});
    if (!sheet) {
        delete state;
        return nullptr;
    }
    state->setParent(sheet);
    return sheet;
}

QObject* SettingsPagesModel::model() const
{
    return currentModel().data();
}

void SettingsPagesModel::setModel(SettingsViewModel* model)
{
    if (currentModel() == model)
        return;
    currentModel() = model;
    for (SettingsPagesModel* singleton : singletons())
        Q_EMIT singleton->modelChanged();
}

SettingsPagesModel::SettingsPagesModel(QObject* parent) : QObject(parent)
{
    singletons().push_back(this);
}

SettingsPagesModel::~SettingsPagesModel()
{
    std::erase(singletons(), this);
}

} // namespace vorela::settings_pages
