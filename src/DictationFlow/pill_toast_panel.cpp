#include "DictationFlow/pill_toast_panel.h"

#include "AppUI/floating_panel.h"
#include "AppUI/panel_form.h"
#include "DictationFlow/dictation_flow_strings.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QQuickItem>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace DictationFlow {

namespace {

const QUrl toastView{QStringLiteral("qrc:/qt-project.org/imports/Vorela/DictationFlow/PillToastView.qml")};

// Whole pixels that hold the content; at least 1 by 1.
QSize frameSize(QSizeF content)
{
    return {std::max(1, int(std::ceil(content.width()))), std::max(1, int(std::ceil(content.height())))};
}

// Frame differences up to this much are the ring's re-rendering, not a new size.
constexpr double sizeTolerance = 0.5;

QList<ToastScreen> desktopScreens(std::optional<qsizetype>& primary)
{
    QList<ToastScreen> screens;
    const QList<QScreen*> all = QGuiApplication::screens();
    for (qsizetype i = 0; i < all.size(); ++i) {
        screens.append({QRectF(all[i]->geometry()), QRectF(all[i]->availableGeometry())});
        if (all[i] == QGuiApplication::primaryScreen())
            primary = i;
    }
    return screens;
}

} // namespace

std::optional<QPointF> toastOrigin(QSizeF size, QPointF pointer, const QList<ToastScreen>& screens,
                                   std::optional<qsizetype> primary)
{
    if (screens.isEmpty())
        return std::nullopt;
    const auto under = std::find_if(screens.begin(), screens.end(), [&](const ToastScreen& screen) {
        // Closed on the far edges too, as the pointer may rest on a screen's last pixel row.
        const QRectF& f = screen.frame;
        return pointer.x() >= f.left() && pointer.x() <= f.right() && pointer.y() >= f.top()
            && pointer.y() <= f.bottom();
    });
    const ToastScreen& screen = under != screens.end()          ? *under
        : primary && *primary >= 0 && *primary < screens.size() ? screens[*primary]
                                                                : screens.first();
    const QRectF& visible = screen.visibleFrame;
    return QPointF(visible.center().x() - size.width() / 2,
                   visible.bottom() - PillToastPanel::bottomGap - size.height());
}

PillToastPanel::PillToastPanel(AppUI::PanelForm::Services forms, const QString& accessibilityPrefix,
                               const QString& undoAccessibilityLabel, const QString& dismissAccessibilityLabel,
                               QQmlEngine* engine, fdn::Clock& clock)
    // Override-redirect: above full-screen windows, on every desktop, exactly where put.
    : FloatingPanel(QCoreApplication::translate("Vorela", "Dictation message"), AppUI::floatingOverlayFlags,
                    engine ? engine : forms.engine, nullptr)
    , m_clock(clock)
{
    setColor(Qt::transparent);
    setResizeMode(QQuickView::SizeRootObjectToView);
    setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(static_cast<QObject*>(&m_model))},
                          {QStringLiteral("accessibilityPrefix"), accessibilityPrefix},
                          {QStringLiteral("undoAccessibilityLabel"), undoAccessibilityLabel},
                          {QStringLiteral("dismissAccessibilityLabel"), dismissAccessibilityLabel},
                          {QStringLiteral("undoText"), dictationString(QStringLiteral("dictation.pill.undo"))}});
    AppUI::followAppearance(*this, forms);
    setSource(toastView);
    // Cut to the capsule, drawn opaque, while no compositing manager runs.
    new AppUI::PanelForm(*this, forms);
    if (QQuickItem* root = rootObject()) {
        connect(root, &QQuickItem::implicitWidthChanged, this, &PillToastPanel::scheduleContentSizeSync);
        connect(root, &QQuickItem::implicitHeightChanged, this, &PillToastPanel::scheduleContentSizeSync);
    }
    pointerLocation = [] { return QPointF(QCursor::pos()); };
}

PillToastPanel::~PillToastPanel()
{
    *m_alive = false;
    // The view goes before the model it reads.
    setSource(QUrl());
    if (m_fade)
        m_fade->stop();
}

std::unique_ptr<PillToastPanel> PillToastPanel::makeDictionaryAutoAdd(AppUI::PanelForm::Services forms,
                                                                      QQmlEngine* engine, fdn::Clock& clock)
{
    return std::make_unique<PillToastPanel>(
        forms, QStringLiteral("dictation.dictionary.autoadd"),
        dictationString(QStringLiteral("dictation.dictionary.autoadd.accessibility.undo")),
        dictationString(QStringLiteral("dictation.dictionary.autoadd.accessibility.dismiss")), engine, clock);
}

std::unique_ptr<PillToastPanel> PillToastPanel::showPunctuationNudge(AppUI::PanelForm::Services forms,
                                                                     QQmlEngine* engine, fdn::Clock& clock)
{
    auto panel = std::make_unique<PillToastPanel>(
        forms, QStringLiteral("dictation.punctuation.nudge"), QStringLiteral("Undo"),
        dictationString(QStringLiteral("dictation.punctuation_nudge.accessibility.dismiss")), engine, clock);
    panel->setShowsUndo(false);
    return panel;
}

void PillToastPanel::showDictionaryWordAdded(const QString& word)
{
    const QString key = QStringLiteral("dictation.dictionary.autoadd.title %@");
    m_model.setMessage(dictationFormat(key, {word}));
    m_model.setTruncatingTitle(
        PillToastTruncatingTitle::fromFormat(dictationString(key), word, dictionaryWordMaxWidth));
}

QSizeF PillToastPanel::contentSize() const
{
    if (const QQuickItem* root = rootObject())
        return {root->implicitWidth(), root->implicitHeight()};
    return QSizeF(size());
}

void PillToastPanel::updateFrame()
{
    const QSize size = frameSize(contentSize());
    std::optional<qsizetype> primary;
    const QList<ToastScreen> screens = desktopScreens(primary);
    const std::optional<QPointF> origin = toastOrigin(QSizeF(size), pointerLocation(), screens, primary);
    if (!origin)
        return;
    setGeometry(QRect(origin->toPoint(), size));
    m_hasAppliedInitialFrame = true;
}

void PillToastPanel::scheduleContentSizeSync()
{
    if (!m_hasAppliedInitialFrame || m_isContentSizeSyncScheduled)
        return;
    m_isContentSizeSyncScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
        m_isContentSizeSyncScheduled = false;
        syncFrameToContentSize();
        },
        Qt::QueuedConnection);
}

void PillToastPanel::syncFrameToContentSize()
{
    if (!m_hasAppliedInitialFrame)
        return;
    // Against the whole pixels the frame was given.
    const QSize measured = frameSize(contentSize());
    if (std::abs(measured.width() - width()) > sizeTolerance || std::abs(measured.height() - height()) > sizeTolerance)
        updateFrame();
}

void PillToastPanel::fadeIn()
{
    if (isVisible())
        return;
    if (m_fade)
        m_fade->stop();
    AppUI::setPanelOpacity(*this, 0);
    QQuickView::show();
    auto* fade = new QVariantAnimation(this);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setDuration(fadeInMs);
    connect(fade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { AppUI::setPanelOpacity(*this, value.toReal()); });
    m_fade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void PillToastPanel::fadeOut()
{
    if (m_fade)
        m_fade->stop();
    auto* fade = new QVariantAnimation(this);
    fade->setStartValue(AppUI::panelOpacity(*this));
    fade->setEndValue(0.0);
    fade->setDuration(fadeOutMs);
    connect(fade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { AppUI::setPanelOpacity(*this, value.toReal()); });
    // Only a fade that ran to its end hides the panel; one stopped by a later fade does not.
    connect(fade, &QVariantAnimation::finished, this, [this, fade] {
        if (fade->currentTime() >= fade->duration())
            hide();
    });
    m_fade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void PillToastPanel::show(std::chrono::duration<double> duration, std::function<void()> onExpired)
{
    m_countdown.cancel();
    m_model.setDismissProgress(0);
    const fdn::UptimeInstant start = m_clock.uptimeNow();
    const double seconds = duration.count();
    std::weak_ptr<bool> alive = m_alive;
    fdn::Clock* clock = &m_clock;
    m_countdown.replace(
        fdn::mainExecutor(),
        [this, alive, clock, start, seconds,
         onExpired = std::move(onExpired)](std::stop_token stop) -> QCoro::Task<void> {
            while (!stop.stop_requested()) {
                const double elapsed = std::chrono::duration<double>(clock->uptimeNow() - start).count();
                // Zero, negative or NaN durations end at the first turn in which time has passed.
                const double progress = seconds > 0 ? std::min(1.0, elapsed / seconds) : (elapsed > 0 ? 1.0 : 0.0);
                if (const auto live = alive.lock(); live && *live)
                    m_model.setDismissProgress(progress);
                if (progress >= 1) {
                    if (onExpired)
                        onExpired();
                    co_return;
                }
                try {
                    QCoro::Task<void> sleeping = clock->sleep(countdownTick, stop);
                    co_await std::move(sleeping);
                } catch (const fdn::CancellationError&) {
                    co_return;
                }
            }
        });
}

void PillToastPanel::cancelCountdown()
{
    m_countdown.cancel();
}

} // namespace DictationFlow
