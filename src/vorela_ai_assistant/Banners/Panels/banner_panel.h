#pragma once
// The floating window of one banner and the presenter that fills it with the shared banner card.
// The window never takes the focus and floats above full-screen windows. Main thread only.

#include "Banners/Panels/banner_queue.h"

#include "AppUI/floating_panel.h"
#include "AppUI/panel_form.h"

#include <QList>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSizeF>

#include <map>
#include <memory>

class QQmlEngine;

namespace vorela {

struct BannerScreen
{
    QRectF frame;
    QRectF visibleFrame;
};

// The first screen whose frame holds the point, else the primary one, else the first, else none.
std::optional<BannerScreen> bannerScreenContaining(QPointF point, const QList<BannerScreen>& screens,
                                                   std::optional<qsizetype> primary);
// Top left of a window of `size` centred above `anchor`, its card (10 inside the window's edge)
// `gap` above the anchor's top, kept 8 inside the visible frame's left, right and top and 8
// above the full frame's bottom; the top bound wins when both can't hold. No screen: no clamping.
QPointF bannerOriginAboveRect(QSizeF size, QRectF anchor, double gap, const std::optional<BannerScreen>& screen);
// 6 inside the top right corner of the visible frame; moved down to 6 below `keepClear` where it
// would cover it, as far as the visible frame's bottom lets it.
QPointF bannerOriginTopRight(QSizeF size, const BannerScreen& screen, const std::optional<QRectF>& keepClear = {});
// The desktop's screens as they are now.
QList<BannerScreen> desktopBannerScreens(std::optional<qsizetype>& primary);

// Hands the card's QML signals to the presenter.
class BannerCardRelay final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    std::function<void()> primary;
    std::function<void()> secondary;
    std::function<void()> close;
    std::function<void()> autoDismiss;
    std::function<void()> bodyLink;

public Q_SLOTS:
    void onPrimary() { run(primary); }
    void onSecondary() { run(secondary); }
    void onClose() { run(close); }
    void onAutoDismiss() { run(autoDismiss); }
    void onBodyLink() { run(bodyLink); }

private:
    static void run(const std::function<void()>& f)
    {
        if (f)
            f();
    }
};

class BannerPanelWindow final : public AppUI::FloatingPanel<QQuickWindow>
{
    Q_OBJECT

public:
    explicit BannerPanelWindow(AppUI::PanelForm::Services forms);
    ~BannerPanelWindow() override;

    // Puts the card item (already built) in the window and sizes the window to it.
    void setCard(QQuickItem* root);
    QQuickItem* card() const { return m_root; }
    void reposition(QRectF anchor, double gap);

private:
    AppUI::PanelForm::Services m_forms;
    QPointer<QQuickItem> m_root;
};

class PanelBannerPresenter final : public BannerPresenter
{
public:
    // The cards are built in the forms' engine (required): the process's one.
    explicit PanelBannerPresenter(AppUI::PanelForm::Services forms);
    ~PanelBannerPresenter() override;

    void present(const QString& id, const BannerContent& content, const BannerPlacement& placement,
                 std::function<void(BannerDismissReason)> onDismiss) override;
    void dismiss(const QString& id, BannerDismissReason reason) override;
    bool reposition(const QString& id, QRectF anchor, double gap) override;

    BannerPanelWindow* panel(const QString& id) const;
    // Where the pointer is; tests put their own.
    std::function<QPointF()> pointerLocation;

private:
    struct ActivePanel
    {
        std::unique_ptr<BannerPanelWindow> panel;
        std::function<void(BannerDismissReason)> onDismiss;
    };

    AppUI::PanelForm::Services m_forms;

    fdn::Logger m_logger{QStringLiteral("com.vorela.ai-assistant.PanelBannerPresenter")};
    std::map<QString, ActivePanel> m_active;
};

} // namespace vorela
