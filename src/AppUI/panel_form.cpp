#include "AppUI/panel_form.h"

#include "VRLDesignKit/engine_appearance.h"

#include <QQmlListReference>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

namespace AppUI {

namespace {

// The opacity the item is drawn with, its ancestors' included.
qreal drawnOpacity(const QQuickItem& item)
{
    qreal opacity = 1;
    for (const QQuickItem* at = &item; at; at = at->parentItem())
        opacity *= at->opacity();
    return opacity;
}

std::optional<FormPart> partOf(const QQuickItem& item)
{
    if (!item.isVisible() || drawnOpacity(item) <= 0 || item.width() <= 0 || item.height() <= 0)
        return std::nullopt;
    qreal radius = 0;
    for (const char* name : {"formRadius", "radius"}) {
        const QVariant value = item.property(name);
        if (value.isValid()) {
            radius = value.toReal();
            break;
        }
    }
    return FormPart{item.mapRectToScene(QRectF(0, 0, item.width(), item.height())), radius};
}

} // namespace

QRegion formRegion(const std::vector<FormPart>& parts)
{
    QRegion region;
    for (const FormPart& part : parts) {
        const int left = qRound(part.rect.left());
        const int right = qRound(part.rect.right());
        const int top = qRound(part.rect.top());
        const int bottom = qRound(part.rect.bottom());
        if (right <= left || bottom <= top)
            continue;
        const qreal radius = std::clamp(part.radius, qreal(0), std::min(right - left, bottom - top) / qreal(2));
        // Rows of equal width become one rectangle: only the corners' rows differ.
        int spanStart = top;
        int spanInset = -1;
        auto close = [&](int row) {
            if (spanInset >= 0 && row > spanStart && right - left > 2 * spanInset)
                region += QRect(left + spanInset, spanStart, right - left - 2 * spanInset, row - spanStart);
        };
        for (int row = top; row < bottom; ++row) {
            const qreal centre = row + 0.5;
            const qreal into = std::max({qreal(0), top + radius - centre, centre - (bottom - radius)});
            const int inset = into > 0 ? qRound(radius - std::sqrt(std::max(qreal(0), radius * radius - into * into)))
                                       : 0;
            if (inset != spanInset) {
                close(row);
                spanStart = row;
                spanInset = inset;
            }
        }
        close(bottom);
    }
    return region;
}

std::vector<FormPart> visibleFormParts(QQuickItem& root)
{
    std::vector<FormPart> parts;
    const QQmlListReference declared(&root, "formParts");
    if (!declared.isValid()) {
        if (std::optional<FormPart> part = partOf(root))
            parts.push_back(*part);
        return parts;
    }
    for (qsizetype i = 0; i < declared.count(); ++i)
        if (const auto* item = qobject_cast<const QQuickItem*>(declared.at(i)))
            if (std::optional<FormPart> part = partOf(*item))
                parts.push_back(*part);
    return parts;
}

PanelForm::PanelForm(QQuickWindow& window, Services services, QQuickItem* content)
    : QObject(&window)
    , m_window(&window)
    , m_content(content)
    , m_services(services)
{
    m_composited = m_services.watch->isCompositing();
    m_changes = m_services.watch->observeChanges([this](bool compositing) { apply(compositing); });
    // Every frame may move or resize a part; the form follows before the next one.
    connect(&window, &QQuickWindow::afterAnimating, this, &PanelForm::refresh);
    if (auto* view = qobject_cast<QQuickView*>(&window))
        connect(view, &QQuickView::statusChanged, this, [this] {
            tellContent();
            refresh();
        });
    tellContent();
    refresh();
}

void PanelForm::apply(bool composited)
{
    if (composited == m_composited)
        return;
    m_composited = composited;
    tellContent();
    refresh();
    if (m_window)
        m_window->update();
}

QQuickItem* PanelForm::contentRoot() const
{
    if (m_content)
        return m_content;
    if (auto* view = qobject_cast<QQuickView*>(m_window.data()))
        return view->rootObject();
    return m_window ? m_window->contentItem() : nullptr;
}

void PanelForm::tellContent()
{
    QQuickItem* root = contentRoot();
    if (root && root->metaObject()->indexOfProperty("composited") >= 0)
        root->setProperty("composited", m_composited);
}

void PanelForm::refresh()
{
    if (!m_window)
        return;
    if (m_composited) {
        if (m_form) {
            m_services.shaper->clearForm(*m_window);
            m_form.reset();
        }
        return;
    }
    QQuickItem* root = contentRoot();
    const QRegion form = root ? formRegion(visibleFormParts(*root)) : QRegion();
    // A window made anew has lost its shape.
    const WId id = m_window->winId();
    if (m_form == form && m_shapedWindow == id)
        return;
    m_services.shaper->setForm(*m_window, form);
    m_form = form;
    m_shapedWindow = m_window->winId();
}

void followAppearance(QQuickView& view, const PanelForm::Services& services)
{
    if (services.appearance)
        VRLDesignKit::setEngineAppearance(*view.engine(), *services.appearance);
}

} // namespace AppUI
