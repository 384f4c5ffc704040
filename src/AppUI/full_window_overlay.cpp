#include "AppUI/full_window_overlay.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariant>

#include <cmath>

namespace AppUI {

qreal FullWindowOverlay::cornerRadius(const QWindow* window)
{
    if (!window)
        return defaultCornerRadius;
    bool ok = false;
    const qreal value = window->property("cornerRadius").toReal(&ok);
    if (!ok || !std::isfinite(value) || value < 0)
        return defaultCornerRadius;
    return value;
}

FullWindowOverlayState::FullWindowOverlayState(fdn::Clock& clock) : m_clock(clock) {}

FullWindowOverlayState::~FullWindowOverlayState()
{
    m_focusTimer.cancel();
    for (const auto& timer : m_removalTimers)
        timer.cancel();
    if (m_current)
        m_current->remove();
    for (const auto& surface : m_leaving)
        surface->remove();
}

void FullWindowOverlayState::setPresented(bool presented)
{
    if (presented == m_presented)
        return;
    m_presented = presented;
    synchronize();
}

void FullWindowOverlayState::setHost(OverlaySurfaceFactory factory)
{
    const bool wasKnown = bool(m_host);
    m_host = std::move(factory);
    if (wasKnown != bool(m_host))
        synchronize();
}

void FullWindowOverlayState::backgroundClicked(bool dismissOnTapBackground)
{
    if (dismissOnTapBackground && m_current)
        writePresented(false);
}

void FullWindowOverlayState::disappear()
{
    dismiss(false);
    if (m_presented)
        writePresented(false);
}

void FullWindowOverlayState::writePresented(bool presented)
{
    if (presented == m_presented)
        return;
    m_presented = presented;
    if (m_presentedChanged)
        m_presentedChanged(presented);
    synchronize();
}

void FullWindowOverlayState::synchronize()
{
    if (m_presented && !m_current && m_host)
        present();
    else if (!m_presented && m_current)
        dismiss(true);
}

void FullWindowOverlayState::present()
{
    auto surface = m_host();
    if (!surface)
        return;
    m_current = std::move(surface);
    m_current->fadeTo(1, FullWindowOverlay::fadeInMs);
    OverlaySurface* shown = m_current.get();
    // Focus only if this presentation is still the one shown when its fade-in ends.
    m_focusTimer = m_clock.after(std::chrono::milliseconds(FullWindowOverlay::fadeInMs), [this, shown] {
        if (m_current.get() == shown)
            m_current->takeFocus();
    });
}

void FullWindowOverlayState::dismiss(bool animated)
{
    if (!m_current)
        return;
    std::unique_ptr<OverlaySurface> surface = std::move(m_current);
    m_focusTimer.cancel();
    if (!animated) {
        surface->remove();
        return;
    }
    surface->fadeTo(0, FullWindowOverlay::fadeOutMs);
    OverlaySurface* leaving = surface.get();
    m_leaving.push_back(std::move(surface));
    std::erase_if(m_removalTimers, [](const fdn::TaskHandle<void>& t) { return t.isFinished(); });
    m_removalTimers.push_back(m_clock.after(std::chrono::milliseconds(FullWindowOverlay::fadeOutMs), [this, leaving] {
        const auto it = std::find_if(m_leaving.begin(), m_leaving.end(),
                                     [leaving](const auto& s) { return s.get() == leaving; });
        if (it == m_leaving.end())
            return;
        (*it)->remove();
        m_leaving.erase(it);
    }));
}

namespace {

// The container of the module Vorela.AppUI (FullWindowOverlayContainer.qml).
const QUrl containerUrl(QStringLiteral("qrc:/qt-project.org/imports/Vorela/AppUI/FullWindowOverlayContainer.qml"));

class OverlayDismissRelay final : public QObject
{
    Q_OBJECT

public:
    OverlayDismissRelay(std::function<void()> fn, QObject* parent) : QObject(parent), m_fn(std::move(fn)) {}

public Q_SLOTS:
    void relay()
    {
        if (m_fn)
            m_fn();
    }

private:
    std::function<void()> m_fn;
};

class QuickOverlaySurface final : public OverlaySurface
{
public:
    explicit QuickOverlaySurface(QQuickItem* item) : m_item(item) {}
    ~QuickOverlaySurface() override { remove(); }

    void fadeTo(qreal opacity, int durationMs) override
    {
        if (!m_item)
            return;
        const QVariantList inOut = {0.42, 0.0, 0.58, 1.0, 1.0, 1.0};
        const QVariantList out = {0.0, 0.0, 0.58, 1.0, 1.0, 1.0};
        m_item->setProperty("fadeCurve", opacity > 0 ? inOut : out);
        m_item->setProperty("fadeDuration", durationMs);
        m_item->setProperty("opacity", opacity);
    }
    void takeFocus() override
    {
        if (m_item)
            m_item->forceActiveFocus();
    }
    void remove() override
    {
        if (!m_item)
            return;
        QQuickItem* item = m_item;
        m_item = nullptr;
        item->setVisible(false);
        item->setParentItem(nullptr);
        item->deleteLater();
    }

private:
    QPointer<QQuickItem> m_item;
};

} // namespace

OverlaySurfaceFactory quickOverlaySurfaceFactory(QQuickWindow* window, QQmlComponent* content,
                                                 std::function<void()> onBackgroundClicked, bool dismissOnTapBackground)
{
    QPointer<QQuickWindow> host(window);
    QPointer<QQmlComponent> card(content);
    return [host, card, onBackgroundClicked, dismissOnTapBackground]() -> std::unique_ptr<OverlaySurface> {
        if (!host || !card || !card->engine())
            return nullptr;
        QQmlEngine* engine = card->engine();
        QQmlComponent container(engine, containerUrl);
        QObject* made = container.beginCreate(engine->rootContext());
        auto* item = qobject_cast<QQuickItem*>(made);
        if (!item) {
            delete made;
            return nullptr;
        }
        item->setParentItem(host->contentItem());
        item->setProperty("cornerRadius", FullWindowOverlay::cornerRadius(host));
        item->setProperty("dismissOnTapBackground", dismissOnTapBackground);
        container.completeCreate();
        auto* cardItem = qobject_cast<QQuickItem*>(card->create(engine->rootContext()));
        if (cardItem) {
            cardItem->setParent(item);
            item->setProperty("card", QVariant::fromValue(cardItem));
        }
        if (onBackgroundClicked) {
            auto* relay = new OverlayDismissRelay(onBackgroundClicked, item);
            QObject::connect(item, SIGNAL(dismissRequested()), relay, SLOT(relay()));
        }
        return std::make_unique<QuickOverlaySurface>(item);
    };
}

WindowOverlayPresenter::WindowOverlayPresenter(QQuickWindow* window, fdn::Clock& clock)
    : m_window(window)
    , m_state(clock)
{
}

bool WindowOverlayPresenter::present(QQmlComponent* content)
{
    if (!m_window || m_state.isPresented() || m_state.isShown())
        return false;
    m_state.setHost(quickOverlaySurfaceFactory(m_window, content, nullptr, false));
    m_state.setPresented(true);
    if (!m_state.isShown()) {
        m_state.setPresented(false);
        return false;
    }
    return true;
}

void WindowOverlayPresenter::dismiss()
{
    m_state.setPresented(false);
}

} // namespace AppUI

#include "full_window_overlay.moc"
