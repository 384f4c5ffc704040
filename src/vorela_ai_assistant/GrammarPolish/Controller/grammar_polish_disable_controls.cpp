#include "GrammarPolish/Controller/grammar_polish_disable_controls.h"

#include "DictationFlow/pill_toast_panel.h"
#include "GrammarPolishKit/grammar_polish_anchor_stabilizer.h"

#include <QQuickItem>

namespace vorela::grammarpolish {

using GrammarPolishKit::GrammarPolishAnalyticsEvent;

namespace {

QString kindText(GrammarPolishDisableKind kind)
{
    return kind == GrammarPolishDisableKind::pausedHour ? QStringLiteral("pause_1h") : QStringLiteral("all_sessions");
}

GrammarPolishKit::GrammarPolishDisableType disableTypeOf(GrammarPolishDisableKind kind)
{
    return kind == GrammarPolishDisableKind::pausedHour ? GrammarPolishKit::GrammarPolishDisableType::pauseHour
                                                        : GrammarPolishKit::GrammarPolishDisableType::turnOff;
}

} // namespace

GrammarPolishDisableControls::GrammarPolishDisableControls(Services services, Hooks hooks,
                                                           GrammarPolishOverlayPanels& panels,
                                                           GrammarPolishGates& gates)
    : m_services(std::move(services))
    , m_hooks(std::move(hooks))
    , m_panels(panels)
    , m_gates(gates)
{
}

GrammarPolishDisableControls::~GrammarPolishDisableControls()
{
    m_lifeline.release();
}

void GrammarPolishDisableControls::select(GrammarPolishDisableKind kind)
{
    const QString platform = m_hooks.platform();
    m_services.observability->disabled(kindText(kind), platform);
    m_services.analytics->track(GrammarPolishAnalyticsEvent::disabled(
        disableTypeOf(kind), GrammarPolishKit::GrammarPolishDisableSource::cardPowerMenu,
        m_hooks.sessionId().toString(QUuid::WithoutBraces).toUpper(), platform));
    m_logger.info(QStringLiteral("Grammar polish disabled from card kind=") + kindText(kind));
    m_hooks.hideCard();
    showToast(kind);
    if (kind == GrammarPolishDisableKind::allSessions)
        m_gates.turnOff();
    else
        m_gates.applyPause(m_services.clock->wallNow().addSecs(3600));
}

void GrammarPolishDisableControls::showToast(GrammarPolishDisableKind kind)
{
    m_panels.viewModel().setDisabledToast(kind);
    if (!m_services.makeDisabledToastPanel)
        return;
    const std::weak_ptr<GrammarPolishDisableControls*> weak = m_lifeline.weak();
    if (!m_toastPanel) {
        m_toastPanel = m_services.makeDisabledToastPanel();
        m_toastPanel->setOnUndo([weak] {
            if (const auto self = weak.lock())
                (**self).undo();
        });
        m_toastPanel->setOnDismiss([weak] {
            if (const auto self = weak.lock())
                (**self).hideToast();
        });
        m_toastPanel->setOnHintLink([show = m_services.showGrammarPolishPage] {
            if (show)
                show();
        });
    }
    const bool off = kind == GrammarPolishDisableKind::allSessions;
    m_toastPanel->setMessage(off ? QStringLiteral("Grammar Correction turned off")
                                 : QStringLiteral("Grammar Correction off for 1 hour"));
    m_toastPanel->setShowsUndo(true);
    m_toastPanel->setHint(off ? QStringLiteral("You can turn it back on anytime in")
                              : QStringLiteral("You can resume anytime in"),
                          QStringLiteral("Grammar Polish"));
    m_toastPanel->updateFrame();
    m_toastPanel->fadeIn();
    m_toastPanel->show(std::chrono::duration<double>(5), [weak] {
        if (const auto self = weak.lock())
            (**self).hideToast();
    });
}

void GrammarPolishDisableControls::hideToast()
{
    if (!m_panels.viewModel().disabledToast())
        return;
    m_panels.viewModel().setDisabledToast(std::nullopt);
    if (m_toastPanel) {
        m_toastPanel->cancelCountdown();
        m_toastPanel->fadeOut();
    }
}

void GrammarPolishDisableControls::undo()
{
    const std::optional<GrammarPolishDisableKind> kind = m_panels.viewModel().disabledToast();
    if (!kind)
        return;
    const QString platform = m_hooks.platform();
    m_services.observability->disableUndone(kindText(*kind), platform);
    m_services.analytics->track(GrammarPolishAnalyticsEvent::reEnabled(
        GrammarPolishKit::GrammarPolishReEnableMethod::undoToast, disableTypeOf(*kind), platform));
    m_logger.info(QStringLiteral("Grammar polish disable undone kind=") + kindText(*kind));
    hideToast();
    if (*kind == GrammarPolishDisableKind::pausedHour)
        m_gates.applyPause(GrammarPolishKit::GrammarPolishSnooze::notPausedDate());
    else
        m_gates.turnBackOn();
}

void GrammarPolishDisableControls::showMenu()
{
    if (!m_panels.isShowing(GrammarPolishSurface::card))
        return;
    GrammarPolishPanel& menu = m_panels.panel(GrammarPolishSurface::disableMenu);
    QSizeF size(224, 160);
    if (QQuickItem* root = menu.rootObject(); root && root->implicitWidth() > 0 && root->implicitHeight() > 0)
        size = QSizeF(root->implicitWidth(), root->implicitHeight());
    // Y-down: its right edge on the card's, its top 32 points below the card's top.
    const QRect card = m_panels.panel(GrammarPolishSurface::card).geometry();
    m_panels.orderFront(menu,
                        QRectF(card.x() + card.width() - size.width(), card.y() + 32, size.width(), size.height()));
    m_isMenuOpen = true;
}

void GrammarPolishDisableControls::closeMenu()
{
    if (!m_isMenuOpen)
        return;
    m_isMenuOpen = false;
    m_panels.panel(GrammarPolishSurface::disableMenu).hide();
}

} // namespace vorela::grammarpolish
