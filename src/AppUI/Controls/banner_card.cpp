#include "AppUI/Controls/banner_card.h"

#include "VRLDesignKit/engine_clock.h"

#include "Foundation/l10n.h"

#include <algorithm>
#include <cmath>

namespace AppUI {

namespace {

QString escaped(QStringView text)
{
    QString html = text.toString().toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return html;
}

} // namespace

QString bannerLinkedBody(const QString& body, const QString& phrase, const QString& linkID)
{
    const qsizetype at = phrase.isEmpty() ? -1 : body.indexOf(phrase, 0, Qt::CaseSensitive);
    if (at < 0)
        return escaped(body);
    // The id goes into an attribute: percent-encode everything outside the unreserved set.
    const QString href = QStringLiteral("banner-link://") + QString::fromLatin1(QUrl::toPercentEncoding(linkID));
    QString html = escaped(QStringView(body).left(at));
    html += QStringLiteral("<a href=\"") + href + QStringLiteral("\">");
    html += escaped(QStringView(body).mid(at, phrase.size()));
    html += QStringLiteral("</a>");
    html += escaped(QStringView(body).mid(at + phrase.size()));
    return html;
}

QString QmlBannerText::appString(const QString& key) const
{
    return fdn::l10n::string(QStringLiteral("Vorela"), key);
}

double progressArcEndAngle(double progress)
{
    if (!std::isfinite(progress) && !(progress > 1))
        progress = 0;
    if (progress > 1)
        return 270;
    return std::max(progress, 0.0) * 360 - 90;
}

BannerCountdown::BannerCountdown(QObject* parent) : QObject(parent) {}

BannerCountdown::BannerCountdown(fdn::Clock& clock, QObject* parent) : QObject(parent), m_clock(&clock) {}

void BannerCountdown::classBegin()
{
    if (!m_clock)
        m_clock = &VRLDesignKit::engineClock(this);
}

fdn::Clock& BannerCountdown::clock() const
{
    return m_clock ? *m_clock : VRLDesignKit::engineClock(this);
}

BannerCountdown::~BannerCountdown()
{
    stop();
}

void BannerCountdown::setAutoDismissAfter(double seconds)
{
    if (seconds == m_after || (std::isnan(seconds) && std::isnan(m_after)))
        return;
    m_after = seconds;
    Q_EMIT autoDismissAfterChanged();
    if (m_shown && !isRunning())
        start();
}

void BannerCountdown::setHovering(bool hovering)
{
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    Q_EMIT hoveringChanged();
}

void BannerCountdown::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    Q_EMIT shownChanged();
    if (m_shown)
        start();
    else
        stop();
}

void BannerCountdown::start()
{
    stop();
    if (!(m_after > 0) || !std::isfinite(m_after))
        return;
    if (m_progress >= 1) {
        // Shown again after finishing: dismiss again at once (from the event loop, not inside
        // the caller's property write).
        m_timer = clock().after(fdn::Duration::zero(), [this] { Q_EMIT autoDismiss(); });
        return;
    }
    m_timer = clock().after(step, [this] { tick(); });
}

void BannerCountdown::stop()
{
    m_timer.cancel();
    m_timer = {};
}

void BannerCountdown::tick()
{
    if (!m_hovering) {
        m_progress = std::min(1.0, m_progress + 0.1 / m_after);
        Q_EMIT progressChanged();
    }
    if (m_progress < 1) {
        m_timer = clock().after(step, [this] { tick(); });
        return;
    }
    m_timer = {};
    Q_EMIT autoDismiss();
}

} // namespace AppUI
