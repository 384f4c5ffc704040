#include "ReadAloud/Panels/tooltip_services.h"

#include <QCoreApplication>
#include <QQuickItem>
#include <QUrl>

#include <cmath>

namespace vorela::readaloud {

namespace {
const QUrl tooltipLabelUrl()
{
    return QUrl(QStringLiteral("qrc:/qt-project.org/imports/Vorela/ReadAloudPanels/TooltipLabel.qml"));
}
} // namespace

QString speedTooltipText(float speed, bool showWPM, const QLocale& locale)
{
    const double value = static_cast<double>(speed);
    if (showWPM)
        return QString::number(static_cast<qint64>(std::llround(value * 200))) + QStringLiteral(" WPM");
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    QString number = plain.toString(value, 'f', 2);
    const QString decimal = plain.decimalPoint();
    if (number.contains(decimal)) {
        const QString zero = plain.zeroDigit();
        while (number.endsWith(zero))
            number.chop(zero.size());
        if (number.endsWith(decimal))
            number.chop(decimal.size());
    }
    return number + QChar(0x00D7);
}

QString latencyTooltipText(double milliseconds)
{
    const qint64 whole = std::isfinite(milliseconds) ? static_cast<qint64>(std::trunc(milliseconds)) : 0;
    return QCoreApplication::translate("LatencyTooltip", "%1ms").arg(whole);
}

SpeedTooltipPanel::SpeedTooltipPanel(AppUI::PanelForm::Services forms) : FloatingTooltipPanel(tooltipLabelUrl(), forms)
{
    setObjectName(QStringLiteral("speedTooltipPanel"));
    refresh();
}

QString SpeedTooltipPanel::text() const
{
    return rootObject() ? rootObject()->property("text").toString() : QString();
}

void SpeedTooltipPanel::setDisplayedSpeed(float speed)
{
    m_displayedSpeed = speed;
    refresh();
}

void SpeedTooltipPanel::setShowWPM(bool showWPM)
{
    m_showWPM = showWPM;
    refresh();
}

void SpeedTooltipPanel::refresh()
{
    setContentProperty("text", speedTooltipText(m_displayedSpeed, m_showWPM));
    positionAtTopRight();
}

LatencyTooltipPanel::LatencyTooltipPanel(AppUI::PanelForm::Services forms)
    : FloatingTooltipPanel(tooltipLabelUrl(), forms)
{
    setObjectName(QStringLiteral("latencyTooltipPanel"));
    setDisplayedLatency(0);
}

QString LatencyTooltipPanel::text() const
{
    return rootObject() ? rootObject()->property("text").toString() : QString();
}

void LatencyTooltipPanel::setDisplayedLatency(double milliseconds)
{
    m_displayedLatency = milliseconds;
    setContentProperty("text", latencyTooltipText(milliseconds));
    positionAtTopRight();
}

SpeedTooltipService::SpeedTooltipService(TooltipSwitch showSpeedTooltip, AppUI::PanelForm::Services forms,
                                         fdn::Clock& clock, QObject* parent)
    : QObject(parent)
    , m_forms(forms)
    , m_animator(clock)
    , m_showSpeedTooltip(std::move(showSpeedTooltip))
{
}

SpeedTooltipService::~SpeedTooltipService() = default;

void SpeedTooltipService::show(float speed, bool showWPM)
{
    if (!m_showSpeedTooltip || !m_showSpeedTooltip())
        return;
    if (!m_panel)
        m_panel = std::make_unique<SpeedTooltipPanel>(m_forms);
    m_panel->setDisplayedSpeed(speed);
    m_panel->setShowWPM(showWPM);
    m_animator.show(m_panel.get());
    m_animator.scheduleDismiss(m_panel.get(), visibleSeconds);
}

LatencyTooltipService::LatencyTooltipService(TooltipSwitch showLatencyTooltip, LatencyTrackerCore& readAloud,
                                             DictationLatencyTracker& dictation, AppUI::PanelForm::Services forms,
                                             fdn::Clock& clock, QObject* parent)
    : QObject(parent)
    , m_forms(forms)
    , m_animator(clock)
    , m_showLatencyTooltip(std::move(showLatencyTooltip))
{
    // Both signals are emitted on the main thread, synchronously inside the trackers' calls.
    connect(&readAloud, &LatencyTrackerCore::latencySubject, this, &LatencyTooltipService::latencyMeasured,
            Qt::DirectConnection);
    connect(&dictation, &DictationLatencyTracker::sessionStartedSubject, this, &LatencyTooltipService::dictationStarted,
            Qt::DirectConnection);
}

LatencyTooltipService::~LatencyTooltipService() = default;

LatencyTooltipPanel& LatencyTooltipService::ensurePanel()
{
    if (!m_panel)
        m_panel = std::make_unique<LatencyTooltipPanel>(m_forms);
    return *m_panel;
}

void LatencyTooltipService::latencyMeasured(double milliseconds)
{
    if (!m_showLatencyTooltip || !m_showLatencyTooltip())
        return;
    LatencyTooltipPanel& panel = ensurePanel();
    panel.setDisplayedLatency(milliseconds);
    m_animator.show(&panel);
    m_animator.scheduleDismiss(&panel, visibleSeconds);
}

void LatencyTooltipService::dictationStarted()
{
    m_animator.scheduleDismiss(&ensurePanel(), 0);
}

} // namespace vorela::readaloud
