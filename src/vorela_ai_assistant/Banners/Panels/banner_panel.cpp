#include "Banners/Panels/banner_panel.h"

#include "AppUI/floating_panel.h"
#include "AppUI/panel_form.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace vorela {

namespace {

// The card with 10 of padding on every edge; the plate is the window's visible form.
constexpr char cardQml[] = R"(
import QtQuick
import Vorela.AppUI.Controls
Item {
    id: root
    property var content: ({})
    property bool composited: true
    property list<Item> formParts: [form]
    signal primaryAction()
    signal secondaryAction()
    signal close()
    signal autoDismiss()
    signal bodyLink()
    implicitWidth: card.implicitWidth + 20
    implicitHeight: card.implicitHeight + 20
    BannerCardView {
        id: card
        objectName: "bannerCard"
        x: 10; y: 10
        content: root.content
        onPrimaryAction: root.primaryAction()
        onSecondaryAction: root.secondaryAction()
        onClose: root.close()
        onAutoDismiss: root.autoDismiss()
        onBodyLinkActivated: root.bodyLink()
    }
    Item { id: form; x: card.x; y: card.y; width: card.width; height: card.height; property real formRadius: 20 }
}
)";

QVariantMap cardContent(const BannerContent& content)
{
    QVariantMap map;
    if (content.badge) {
        QVariantMap badge{{QStringLiteral("text"), content.badge->text},
                          {QStringLiteral("style"),
                           content.badge->style == BannerContent::Badge::Style::error ? QStringLiteral("error")
                                                                                      : QStringLiteral("neutral")}};
        if (!content.badge->icon.isEmpty())
            badge.insert(QStringLiteral("icon"), QVariantMap{{QStringLiteral("system"), content.badge->icon}});
        map.insert(QStringLiteral("badge"), badge);
    }
    map.insert(QStringLiteral("title"), content.title);
    map.insert(QStringLiteral("body"), content.body);
    if (content.primaryAction)
        map.insert(QStringLiteral("primaryAction"),
                   QVariantMap{{QStringLiteral("id"), content.primaryAction->id},
                               {QStringLiteral("label"), content.primaryAction->label}});
    if (content.secondaryAction)
        map.insert(QStringLiteral("secondaryAction"),
                   QVariantMap{{QStringLiteral("id"), content.secondaryAction->id},
                               {QStringLiteral("label"), content.secondaryAction->label}});
    map.insert(QStringLiteral("isDismissible"), content.isDismissible);
    if (content.autoDismissAfter)
        map.insert(QStringLiteral("autoDismissAfter"), *content.autoDismissAfter);
    if (content.bodyLink)
        map.insert(QStringLiteral("bodyLink"),
                   QVariantMap{{QStringLiteral("id"), content.bodyLink->id},
                               {QStringLiteral("text"), content.bodyLink->text}});
    return map;
}

std::optional<BannerScreen> currentScreenFor(QPointF point)
{
    std::optional<qsizetype> primary;
    return bannerScreenContaining(point, desktopBannerScreens(primary), primary);
}

} // namespace

std::optional<BannerScreen> bannerScreenContaining(QPointF point, const QList<BannerScreen>& screens,
                                                   std::optional<qsizetype> primary)
{
    for (const BannerScreen& screen : screens) {
        const QRectF& f = screen.frame;
        if (point.x() >= f.left() && point.x() < f.right() && point.y() >= f.top() && point.y() < f.bottom())
            return screen;
    }
    if (primary && *primary >= 0 && *primary < screens.size())
        return screens[*primary];
    if (!screens.isEmpty())
        return screens.first();
    return std::nullopt;
}

QPointF bannerOriginAboveRect(QSizeF size, QRectF anchor, double gap, const std::optional<BannerScreen>& screen)
{
    const double w = size.width();
    const double h = size.height();
    // The card's bottom edge (10 inside the window's) sits `gap` above the anchor's top.
    double x = anchor.center().x() - w / 2;
    double y = anchor.top() - gap + 10 - h;
    if (screen) {
        const QRectF& visible = screen->visibleFrame;
        x = std::min(std::max(x, visible.left() + 8), visible.right() - w - 8);
        y = std::max(std::min(y, screen->frame.bottom() - h - 8), visible.top() + 8);
    }
    return {x, y};
}

QPointF bannerOriginTopRight(QSizeF size, const BannerScreen& screen, const std::optional<QRectF>& keepClear)
{
    QPointF origin(screen.visibleFrame.right() - size.width() - 6, screen.visibleFrame.top() + 6);
    if (keepClear && QRectF(origin, size).intersects(*keepClear))
        origin.setY(std::min(keepClear->bottom() + 6, screen.visibleFrame.bottom() - size.height()));
    return origin;
}

QList<BannerScreen> desktopBannerScreens(std::optional<qsizetype>& primary)
{
    QList<BannerScreen> screens;
    const QList<QScreen*> all = QGuiApplication::screens();
    for (qsizetype i = 0; i < all.size(); ++i) {
        screens.append({QRectF(all[i]->geometry()), QRectF(all[i]->availableGeometry())});
        if (all[i] == QGuiApplication::primaryScreen())
            primary = i;
    }
    return screens;
}

BannerPanelWindow::BannerPanelWindow(AppUI::PanelForm::Services forms)
    : FloatingPanel(QCoreApplication::translate("Vorela", "Notice"), AppUI::floatingOverlayFlags)
    , m_forms(forms)
{
    setColor(Qt::transparent);
    resize(340, 200);
}

BannerPanelWindow::~BannerPanelWindow()
{
    delete m_root;
}

void BannerPanelWindow::setCard(QQuickItem* root)
{
    m_root = root;
    root->setParentItem(contentItem());
    const QSize size(std::max(1, int(std::ceil(root->implicitWidth()))),
                     std::max(1, int(std::ceil(root->implicitHeight()))));
    root->setSize(size);
    resize(size);
    new AppUI::PanelForm(*this, m_forms, root);
}

void BannerPanelWindow::reposition(QRectF anchor, double gap)
{
    const QPointF origin = bannerOriginAboveRect(QSizeF(size()), anchor, gap, currentScreenFor(anchor.center()));
    setPosition(QPoint(int(std::round(origin.x())), int(std::round(origin.y()))));
}

PanelBannerPresenter::PanelBannerPresenter(AppUI::PanelForm::Services forms) : m_forms(forms)
{
    Q_ASSERT(m_forms.engine);
    pointerLocation = [] { return QPointF(QCursor::pos()); };
}

PanelBannerPresenter::~PanelBannerPresenter()
{
    // The windows go before the engine their cards came from.
    m_active.clear();
}

void PanelBannerPresenter::present(const QString& id, const BannerContent& content, const BannerPlacement& placement,
                                   std::function<void(BannerDismissReason)> onDismiss)
{
    if (auto it = m_active.find(id); it != m_active.end()) {
        ActivePanel old = std::move(it->second);
        m_active.erase(it);
        old.panel->hide();
        if (old.onDismiss)
            old.onDismiss(BannerDismissReason::replaced);
    }
    if (!AppUI::canShowFloatingPanel(QStringLiteral("Notice"))) {
        if (onDismiss)
            onDismiss(BannerDismissReason::contextEnded);
        return;
    }
    auto panel = std::make_unique<BannerPanelWindow>(m_forms);
    QQmlComponent component(m_forms.engine);
    component.setData(QByteArray(cardQml), QUrl(QStringLiteral("qrc:/vorela/banner/BannerPanel.qml")));
    QObject* object = component.createWithInitialProperties({{QStringLiteral("content"), cardContent(content)}});
    auto* root = qobject_cast<QQuickItem*>(object);
    if (!root) {
        delete object;
        m_logger.error(QStringLiteral("Banner card could not be built: ") + component.errorString());
        if (onDismiss)
            onDismiss(BannerDismissReason::contextEnded);
        return;
    }
    BannerPanelWindow* window = panel.get();
    m_active[id] = ActivePanel{std::move(panel), std::move(onDismiss)};

    // Each runs after the card's signal handler has returned to the relay.
    auto* relay = new BannerCardRelay(root);
    const auto primary = content.primaryAction ? content.primaryAction->handler : std::function<void()>();
    relay->primary = [this, id, primary] {
        if (primary)
            primary();
        dismiss(id, BannerDismissReason::primaryAction);
    };
    if (content.secondaryAction) {
        const auto secondary = content.secondaryAction->handler;
        relay->secondary = [this, id, secondary] {
            if (secondary)
                secondary();
            dismiss(id, BannerDismissReason::secondaryAction);
        };
    }
    relay->close = [this, id] { dismiss(id, BannerDismissReason::closeButton); };
    relay->autoDismiss = [this, id] { dismiss(id, BannerDismissReason::autoDismiss); };
    if (content.bodyLink && content.bodyLink->handler)
        relay->bodyLink = content.bodyLink->handler;
    QObject::connect(root, SIGNAL(primaryAction()), relay, SLOT(onPrimary()));
    QObject::connect(root, SIGNAL(secondaryAction()), relay, SLOT(onSecondary()));
    QObject::connect(root, SIGNAL(close()), relay, SLOT(onClose()));
    QObject::connect(root, SIGNAL(autoDismiss()), relay, SLOT(onAutoDismiss()));
    QObject::connect(root, SIGNAL(bodyLink()), relay, SLOT(onBodyLink()));
    window->setCard(root);

    if (placement.kind == BannerPlacement::Kind::aboveRect) {
        window->reposition(placement.anchorRect, placement.gap);
    } else if (const auto screen = currentScreenFor(pointerLocation())) {
        const QPointF origin = bannerOriginTopRight(QSizeF(window->size()), *screen, placement.keepClear);
        window->setPosition(QPoint(int(std::round(origin.x())), int(std::round(origin.y()))));
    }
    window->show();
}

void PanelBannerPresenter::dismiss(const QString& id, BannerDismissReason reason)
{
    auto it = m_active.find(id);
    if (it == m_active.end())
        return;
    ActivePanel entry = std::move(it->second);
    m_active.erase(it);
    entry.panel->hide();
    if (entry.onDismiss)
        entry.onDismiss(reason);
    // The card may still be inside one of its own signal handlers.
    entry.panel.release()->deleteLater();
}

bool PanelBannerPresenter::reposition(const QString& id, QRectF anchor, double gap)
{
    const auto it = m_active.find(id);
    if (it == m_active.end())
        return false;
    it->second.panel->reposition(anchor, gap);
    return true;
}

BannerPanelWindow* PanelBannerPresenter::panel(const QString& id) const
{
    const auto it = m_active.find(id);
    return it == m_active.end() ? nullptr : it->second.panel.get();
}

} // namespace vorela
