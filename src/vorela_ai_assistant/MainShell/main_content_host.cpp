#include "MainShell/main_content_host.h"

#include "MainShell/header_breadcrumb.h"
#include "MainShell/main_content_view_model.h"

#include "MainShellContracts/dictation_flow_integrating.h"

#include "DictationFlow/dictation_service_contracts.h"

#include <QPropertyAnimation>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>

namespace vorela {

namespace {

const QString modulePath = QStringLiteral("qrc:/qt-project.org/imports/Vorela/MainShell/");

// Keeps `item` the size of `slot`.
void fill(QQuickItem* item, QQuickItem* slot)
{
    item->setParentItem(slot);
    item->setPosition({0, 0});
    item->setSize(slot->size());
    QObject::connect(slot, &QQuickItem::widthChanged, item, [item, slot] { item->setWidth(slot->width()); });
    QObject::connect(slot, &QQuickItem::heightChanged, item, [item, slot] { item->setHeight(slot->height()); });
}

QQuickItem* createFrom(QQmlEngine& engine, const QUrl& url, const QVariantMap& properties, QObject* owner,
                       const fdn::Logger& logger)
{
    QQmlComponent component(&engine, url);
    QObject* made = component.createWithInitialProperties(properties);
    auto* item = qobject_cast<QQuickItem*>(made);
    if (!item) {
        delete made;
        logger.error("Main window view could not be built",
                     {{"url", url.toString()}, {"error", component.errorString()}});
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    item->setParent(owner);
    return item;
}

} // namespace

QQuickItem* MainContentHost::make(QQmlEngine& engine, QQuickItem* parent, MainContentViewModel& viewModel,
                                  MainContentSlots slots, std::shared_ptr<DictationFlowIntegrating> dictation)
{
    const fdn::Logger logger(QStringLiteral("MainContentView"));
    QQuickItem* root = createFrom(engine, QUrl(modulePath + QStringLiteral("MainContentView.qml")),
                                  {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(&viewModel)}}, parent,
                                  logger);
    if (!root)
        return nullptr;
    root->setParentItem(parent);
    // Parented to the root: goes with the content.
    new MainContentHost(engine, root, viewModel, std::move(slots), std::move(dictation));
    return root;
}

MainContentHost::MainContentHost(QQmlEngine& engine, QQuickItem* root, MainContentViewModel& viewModel,
                                 MainContentSlots slots, std::shared_ptr<DictationFlowIntegrating> dictation)
    : QObject(root)
    , m_engine(engine)
    , m_root(root)
    , m_viewModel(viewModel)
    , m_slots(std::move(slots))
    , m_dictation(std::move(dictation))
    , m_pageSlot(root->findChild<QQuickItem*>(QStringLiteral("pageSlot")))
    , m_accessorySlot(root->findChild<QQuickItem*>(QStringLiteral("headerAccessorySlot")))
    , m_overlaySlot(root->findChild<QQuickItem*>(QStringLiteral("overlaySlot")))
{
    setObjectName(QStringLiteral("mainContentHost"));
    connect(&m_viewModel, &MainContentViewModel::routeChanged, this, &MainContentHost::showCurrentPage);
    showCurrentPage();
    makeOverlays();
}

void MainContentHost::showCurrentPage()
{
    if (!m_pageSlot)
        return;
    const QString item = m_viewModel.currentItem();
    if (item == m_pageItem && m_page)
        return;
    m_pageItem = item;
    delete m_accessory.data();
    QQuickItem* previous = m_page.data();
    if (previous) {
        // The page that goes takes no more input while it fades under the new one.
        previous->setEnabled(false);
        auto* fadeOut = fade(previous, 0.0);
        connect(fadeOut, &QAbstractAnimation::finished, previous, &QObject::deleteLater);
    }
    m_page = makePage(m_pageSlot);
    if (!m_page)
        return;
    fill(m_page, m_pageSlot);
    if (previous) {
        m_page->setOpacity(0.0);
        fade(m_page, 1.0);
    }
}

QAbstractAnimation* MainContentHost::fade(QQuickItem* page, qreal to)
{
    auto* animation = new QPropertyAnimation(page, "opacity", page);
    animation->setDuration(static_cast<int>(pageTransition.count()));
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setEndValue(to);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

QQuickItem* MainContentHost::makePage(QQuickItem* slot)
{
    const AppRoute route = m_viewModel.navigation().currentRoute();
    const MainContentContext context{m_engine, slot, m_viewModel};
    const auto made = [&](const MainContentItemMaker& maker) -> QQuickItem* {
        QQuickItem* page = maker ? maker(context) : nullptr;
        return page ? page : makeEmptyPage(slot, routeTitle(route));
    };
    switch (route.kind()) {
    case AppRoute::Kind::home: {
        QQuickItem* page = made(m_slots.home);
        if (m_slots.homeHeaderAccessory && m_accessorySlot) {
            m_accessory = m_slots.homeHeaderAccessory(MainContentContext{m_engine, m_accessorySlot, m_viewModel});
            if (m_accessory)
                m_accessory->setParentItem(m_accessorySlot);
        }
        return page;
    }
    case AppRoute::Kind::dictation: {
        QQuickItem* page = m_dictation ? m_dictation->content(route.subRoute(), m_engine) : nullptr;
        if (!page)
            return makeEmptyPage(slot, routeTitle(route));
        page->setParent(slot);
        if (!route.subRoute()) {
            if (m_slots.spokenLanguagesRow) {
                if (QQmlComponent* row = m_slots.spokenLanguagesRow(context))
                    page->setProperty("spokenLanguagesSlot", QVariant::fromValue(row));
            }
            return page;
        }
        if (auto* accessory = page->property("accessory").value<QQmlComponent*>(); accessory && m_accessorySlot) {
            QObject* object = accessory->create(qmlContext(page));
            m_accessory = qobject_cast<QQuickItem*>(object);
            if (m_accessory) {
                QQmlEngine::setObjectOwnership(m_accessory, QQmlEngine::CppOwnership);
                m_accessory->setParent(m_accessorySlot);
                m_accessory->setParentItem(m_accessorySlot);
            } else {
                delete object;
            }
        }
        return page;
    }
    case AppRoute::Kind::textToSpeech:
        return made(m_slots.textToSpeech);
    case AppRoute::Kind::grammarPolish:
        return made(m_slots.grammarPolish);
    case AppRoute::Kind::shortcuts:
        return made(m_slots.shortcuts);
    case AppRoute::Kind::settings:
        return made(m_slots.settings);
    case AppRoute::Kind::account:
        return made(m_slots.account);
    }
    return makeEmptyPage(slot, routeTitle(route));
}

QQuickItem* MainContentHost::makeEmptyPage(QQuickItem* slot, const QString& title)
{
    return createFrom(m_engine, QUrl(modulePath + QStringLiteral("EmptyPageView.qml")),
                      {{QStringLiteral("title"), title}}, slot, m_logger);
}

void MainContentHost::makeOverlays()
{
    if (!m_overlaySlot)
        return;
    const MainContentContext context{m_engine, m_overlaySlot, m_viewModel};
    for (const MainContentItemMaker* maker :
         {&m_slots.helpDialog, &m_slots.reportProblemDialog, &m_slots.accessibilitySheet, &m_slots.reportProblemToast,
          &m_slots.updateRequiredModal}) {
        if (!*maker)
            continue;
        if (QQuickItem* overlay = (*maker)(context))
            fill(overlay, m_overlaySlot);
    }
}

} // namespace vorela
