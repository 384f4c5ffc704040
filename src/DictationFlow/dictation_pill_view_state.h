#pragma once
// What the pill view draws, derived from its view model: the body's size and content, the
// delayed reveal of that content once the capsule has grown, which tooltip shows with which
// texts and action, and the clicks and drags the view hands back. The QML view only lays this
// out and animates it. Main thread; the reveal waits on an fdn clock and does nothing once this
// object is gone.

#include "DictationFlow/dictation_pill_view_model.h"

#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace DictationFlow {

enum class DictationMicrophoneWarning;

// The tooltip above the body: which view shows it ("" for none, else "cancelled", "instruction",
// "popover", "noSpeech", "error", "actionableError" or "copyOffer"), its texts, its
// accessibility identifier and the callback its button runs.
struct PillTooltipContent
{
    QString view;
    QString text;
    TooltipSeverity severity = TooltipSeverity::info;
    QString buttonTitle;
    QString identifier;
    std::optional<DictationPillViewModel::Callback> action;

    friend bool operator==(const PillTooltipContent&, const PillTooltipContent&) = default;
};

PillTooltipContent pillTooltipContent(const DictationPillViewModel& model);
// What `tooltip` says where no pill can show it (a desktop notice): its sentence, for a
// dictation not copied where its words wait, and the tooltip's button.
struct PillNoticeButton
{
    QString title;
    DictationPillViewModel::Callback action;
};
struct PillNoticeText
{
    QString summary;
    QString body;
    std::optional<PillNoticeButton> button;
};
PillNoticeText pillNoticeText(const DictationPillViewModel& model, const DictationTooltip& tooltip);
QString secureInputMessage(SecureInputCause cause);

// The body's content by look: "wave" (education: flat bars), "mic", "drag", "handsFree", "hold",
// "processing" or "" (nothing).
QString pillContentKind(const DictationPillViewModel& model);
// The body's size, education's idle pill included.
QSizeF pillBodySize(const DictationPillViewModel& model);
qreal pillContentOpacity(const DictationPillViewModel& model, bool isExpanded);

// The microphone warning card's content in the banner card's form: badge, title, body, primary
// action and dismissible, looked up in the string table now.
QVariantMap microphoneWarningCardContent(DictationMicrophoneWarning warning);

class DictationPillViewState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* viewModel READ viewModelObject WRITE setViewModelObject NOTIFY viewModelChanged)
    Q_PROPERTY(QString visualState READ visualStateName NOTIFY lookChanged)
    Q_PROPERTY(QString stateWord READ stateWord NOTIFY lookChanged)
    Q_PROPERTY(qreal bodyWidth READ bodyWidth NOTIFY lookChanged)
    Q_PROPERTY(qreal bodyHeight READ bodyHeight NOTIFY lookChanged)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius NOTIFY lookChanged)
    Q_PROPERTY(QString content READ content NOTIFY lookChanged)
    Q_PROPERTY(double waveLevel READ waveLevel NOTIFY levelChanged)
    Q_PROPERTY(bool waveConnecting READ waveConnecting NOTIFY levelChanged)
    Q_PROPERTY(bool takesClicks READ takesClicks NOTIFY lookChanged)
    Q_PROPERTY(bool isExpanded READ isExpanded NOTIFY lookChanged)
    // False for the instant hide on a return to the collapsed look.
    Q_PROPERTY(bool animatesExpansion READ animatesExpansion NOTIFY lookChanged)
    Q_PROPERTY(qreal contentOpacity READ contentOpacity NOTIFY lookChanged)
    Q_PROPERTY(QString tooltipView READ tooltipView NOTIFY tooltipChanged)
    Q_PROPERTY(QString tooltipText READ tooltipText NOTIFY tooltipChanged)
    Q_PROPERTY(QString tooltipSeverity READ tooltipSeverity NOTIFY tooltipChanged)
    Q_PROPERTY(QString tooltipButtonTitle READ tooltipButtonTitle NOTIFY tooltipChanged)
    Q_PROPERTY(QString tooltipIdentifier READ tooltipIdentifier NOTIFY tooltipChanged)
    Q_PROPERTY(bool tooltipHasButton READ tooltipHasButton NOTIFY tooltipChanged)

public:
    static constexpr std::chrono::milliseconds revealDelay{120};

    // The reveal waits on the view model's clock: the panel's.
    explicit DictationPillViewState(QObject* parent = nullptr);
    ~DictationPillViewState() override;

    DictationPillViewModel* viewModel() const { return m_model; }
    void setViewModel(DictationPillViewModel* model);
    QObject* viewModelObject() const { return m_model; }
    void setViewModelObject(QObject* model) { setViewModel(qobject_cast<DictationPillViewModel*>(model)); }

    QString visualStateName() const;
    QString stateWord() const;
    qreal bodyWidth() const { return m_body.width(); }
    qreal bodyHeight() const { return m_body.height(); }
    qreal cornerRadius() const { return PillLayout::cornerRadius(m_body); }
    QString content() const { return m_content; }
    double waveLevel() const { return m_waveLevel; }
    bool waveConnecting() const { return m_waveConnecting; }
    bool takesClicks() const;
    bool isExpanded() const { return m_isExpanded; }
    bool animatesExpansion() const { return m_animatesExpansion; }
    qreal contentOpacity() const;
    QString tooltipView() const { return m_tooltip.view; }
    QString tooltipText() const { return m_tooltip.text; }
    QString tooltipSeverity() const;
    QString tooltipButtonTitle() const { return m_tooltip.buttonTitle; }
    QString tooltipIdentifier() const { return m_tooltip.identifier; }
    bool tooltipHasButton() const { return m_tooltip.action.has_value(); }

    // A click on the body (only where the look takes clicks) and the hands-free buttons.
    Q_INVOKABLE void micTap();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void accept();
    // The button of the tooltip shown now.
    Q_INVOKABLE void tooltipAction();
    // Every change of the body's drag gesture, y down; ignored unless the pill may be dragged.
    Q_INVOKABLE void dragChanged(qreal width, qreal height);

Q_SIGNALS:
    void viewModelChanged();
    // The body's look, size and reveal.
    void lookChanged();
    // The meter's input, with every level.
    void levelChanged();
    void tooltipChanged();

private:
    void run(DictationPillViewModel::Callback which) const;
    void refresh();
    void handleVisualStateChange(PillVisualState from, PillVisualState to);
    void setExpanded(bool expanded, bool animated);

    QPointer<DictationPillViewModel> m_model;
    std::vector<QMetaObject::Connection> m_inputConnections;
    PillVisualState m_visualState = PillVisualState::inactive;
    QSizeF m_body = PillLayout::size(PillVisualState::inactive, true);
    QString m_content;
    double m_waveLevel = 0;
    bool m_waveConnecting = false;
    bool m_isExpanded = false;
    bool m_animatesExpansion = true;
    PillTooltipContent m_tooltip;
    fdn::TaskHandle<void> m_expansionTask;
};

// Texts of the module's string table and the warning card's content, for the tooltip views.
class DictationFlowTexts : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE QString text(const QString& key) const;
    // `warning` by its case name; an unknown name gives an empty map.
    Q_INVOKABLE QVariantMap microphoneWarningCard(const QString& warning) const;
};

} // namespace DictationFlow
