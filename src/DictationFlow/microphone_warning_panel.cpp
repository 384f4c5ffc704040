#include "DictationFlow/microphone_warning_panel.h"

#include "AppUI/floating_panel.h"
#include "AppUI/panel_form.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQuickItem>

#include <algorithm>
#include <cmath>

namespace DictationFlow {

namespace {
const QUrl panelView{
    QStringLiteral("qrc:/qt-project.org/imports/Vorela/DictationFlow/DictationMicrophoneWarningPanelRootView.qml")};

// Positioners compute their implicit size when polished, just before the next frame: settle the
// tree now, innermost first, so the size read below is the card's final one.
void polishTree(QQuickItem& item)
{
    for (QQuickItem* child : item.childItems())
        polishTree(*child);
    item.ensurePolished();
}
} // namespace

QString microphoneWarningName(DictationMicrophoneWarning warning)
{
    switch (warning) {
    case DictationMicrophoneWarning::clamshellModeBuiltInMicrophone:
        return QStringLiteral("clamshellModeBuiltInMicrophone");
    case DictationMicrophoneWarning::mutedInputDevice:
        return QStringLiteral("mutedInputDevice");
    case DictationMicrophoneWarning::savedMicrophoneUnavailable:
        return QStringLiteral("savedMicrophoneUnavailable");
    case DictationMicrophoneWarning::microphonePermissionDenied:
        return QStringLiteral("microphonePermissionDenied");
    case DictationMicrophoneWarning::noInputDeviceAvailable:
        return QStringLiteral("noInputDeviceAvailable");
    }
    return {};
}

DictationMicrophoneWarningPanelModel::DictationMicrophoneWarningPanelModel(QObject* parent) : QObject(parent) {}

void DictationMicrophoneWarningPanelModel::setWarning(std::optional<DictationMicrophoneWarning> warning)
{
    if (m_warning == warning)
        return;
    m_warning = warning;
    Q_EMIT warningChanged();
}

void DictationMicrophoneWarningPanelModel::setCountdownProgress(double progress)
{
    // NaN is never equal to itself, so it always notifies.
    if (m_countdownProgress == progress)
        return;
    m_countdownProgress = progress;
    Q_EMIT countdownChanged();
}

void DictationMicrophoneWarningPanelModel::setCountdownPaused(bool paused)
{
    if (m_isCountdownPaused == paused)
        return;
    m_isCountdownPaused = paused;
    Q_EMIT countdownChanged();
}

void DictationMicrophoneWarningPanelModel::primaryAction()
{
    if (const Action action = onPrimaryAction)
        action();
}

void DictationMicrophoneWarningPanelModel::dismiss()
{
    if (const Action action = onDismiss)
        action();
}

DictationMicrophoneWarningPanel::DictationMicrophoneWarningPanel(AppUI::PanelForm::Services forms, QQmlEngine* engine)
    : FloatingPanel(QCoreApplication::translate("Vorela", "Microphone warning"), AppUI::floatingOverlayFlags,
                    engine ? engine : forms.engine, nullptr)
{
    setColor(Qt::transparent);
    setResizeMode(QQuickView::SizeRootObjectToView);
    setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(static_cast<QObject*>(&m_model))}});
    AppUI::followAppearance(*this, forms);
    setSource(panelView);
    // Cut to the card while no compositing manager runs.
    new AppUI::PanelForm(*this, forms);
    // The model's actions reach the owner's through the panel while it exists.
    QPointer<DictationMicrophoneWarningPanel> self(this);
    m_model.onPrimaryAction = [self] {
        if (self && self->onPrimaryActionTapped)
            self->onPrimaryActionTapped();
    };
    m_model.onDismiss = [self] {
        if (self && self->onDismissTapped)
            self->onDismissTapped();
    };
    layOut(std::nullopt);
}

void DictationMicrophoneWarningPanel::update(std::optional<DictationMicrophoneWarning> warning,
                                             double countdownProgress, bool isCountdownPaused)
{
    m_model.setWarning(warning);
    m_model.setCountdownProgress(countdownProgress);
    m_model.setCountdownPaused(isCountdownPaused);
    if (warning != m_warning)
        layOut(warning);
}

void DictationMicrophoneWarningPanel::updateCountdown(double progress, bool isPaused)
{
    if (!m_warning)
        return;
    m_model.setCountdownProgress(progress);
    m_model.setCountdownPaused(isPaused);
}

void DictationMicrophoneWarningPanel::layOut(std::optional<DictationMicrophoneWarning> warning)
{
    m_warning = warning;
    QSizeF content(1, 1);
    if (QQuickItem* root = rootObject()) {
        polishTree(*root);
        content = {root->implicitWidth(), root->implicitHeight()};
    }
    const QSize size(std::max(1, int(std::ceil(content.width()))), std::max(1, int(std::ceil(content.height()))));
    // The owner places the panel after each re-size; until then it keeps its position.
    setGeometry(QRect(position(), size));
}

} // namespace DictationFlow
