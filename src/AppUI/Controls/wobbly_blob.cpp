#include "AppUI/Controls/wobbly_blob.h"

#include "VRLDesignKit/engine_clock.h"

#include <array>
#include <cmath>
#include <numbers>

namespace AppUI {

double applyEasing(PowerEasing easing, double x)
{
    switch (easing) {
    case PowerEasing::linear:
        return x;
    case PowerEasing::easeIn:
        return x * x;
    case PowerEasing::easeOut:
        return 1 - (1 - x) * (1 - x);
    case PowerEasing::easeInOut:
        return x < 0.5 ? 2 * x * x : 1 - 2 * (1 - x) * (1 - x);
    }
    return x;
}

double blobPowerScale(double power, double ratio, PowerEasing easing)
{
    double x = power * ratio;
    if (!std::isfinite(x))
        x = 0;
    const double scale = 1 + applyEasing(easing, x);
    return std::isfinite(scale) ? scale : 1;
}

double wobblyTangentCoefficient(int points)
{
    return 4.0 / 3.0 * std::tan(std::numbers::pi / (2.0 * points));
}

WobblyPath wobblyPath(const AnimatableVector& offsets, double width, double height)
{
    WobblyPath path;
    const int n = static_cast<int>(offsets.size());
    if (n == 0)
        return path;
    const double coefficient = wobblyTangentCoefficient(n);
    const double r = std::min(width / 2, height / 2);
    const QPointF c(width / 2, height / 2);
    auto rim = [&](int i) {
        const double angle = 2 * std::numbers::pi * i / n;
        const QPointF base(c.x() + r * std::sin(angle), c.y() + r * std::cos(angle));
        const double d = offsets[static_cast<std::size_t>(i < n ? i : 0)];
        const QPointF radial(std::sin(angle), std::cos(angle));
        return base + d * radial;
    };
    auto tangent = [&](QPointF p) {
        const QPointF toCentre = c - p;
        return point::unitNormal(toCentre) * (point::length(toCentre) * coefficient);
    };
    QPointF previous = rim(0);
    path.start = previous;
    for (int i = 1; i <= n; ++i) {
        const QPointF next = rim(i);
        path.segments.append({previous + tangent(previous), next - tangent(next), next});
        previous = next;
    }
    return path;
}

QString toSvgPath(const WobblyPath& path)
{
    if (path.segments.isEmpty())
        return {};
    auto number = [](double v) { return QString::number(std::isfinite(v) ? v : 0, 'f', 3); };
    QString svg = QStringLiteral("M ") + number(path.start.x()) + QLatin1Char(' ') + number(path.start.y());
    for (const CubicSegment& s : path.segments) {
        svg += QStringLiteral(" C ") + number(s.control1.x()) + QLatin1Char(' ') + number(s.control1.y());
        svg += QLatin1Char(' ') + number(s.control2.x()) + QLatin1Char(' ') + number(s.control2.y());
        svg += QLatin1Char(' ') + number(s.end.x()) + QLatin1Char(' ') + number(s.end.y());
    }
    svg += QStringLiteral(" Z");
    return svg;
}

WobblyCircleModel::WobblyCircleModel(QObject* parent) : WobblyCircleModel(nullptr, parent) {}

WobblyCircleModel::WobblyCircleModel(fdn::Clock& clock, QObject* parent) : WobblyCircleModel(&clock, parent) {}

WobblyCircleModel::WobblyCircleModel(fdn::Clock* clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_engine(std::random_device{}())
    , m_from(static_cast<std::size_t>(m_points))
    , m_to(static_cast<std::size_t>(m_points))
{
}

WobblyCircleModel::~WobblyCircleModel()
{
    m_timer.cancel();
}

void WobblyCircleModel::classBegin()
{
    if (!m_clock)
        m_clock = &VRLDesignKit::engineClock(this);
}

void WobblyCircleModel::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    Q_EMIT activeChanged();
    update();
}

void WobblyCircleModel::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    Q_EMIT shownChanged();
    update();
}

void WobblyCircleModel::setWobbleRange(double range)
{
    const double stored = range > 0 && std::isfinite(range) ? range : 0;
    if (stored == m_range)
        return;
    m_range = stored;
    Q_EMIT wobbleRangeChanged();
}

void WobblyCircleModel::setPoints(int points)
{
    points = std::max(points, 1);
    if (points == m_points)
        return;
    m_points = points;
    Q_EMIT pointsChanged();
    // A new count starts from a plain circle of that many points.
    m_from = m_to = AnimatableVector(static_cast<std::size_t>(m_points));
    Q_EMIT pathChanged();
    if (isTimerRunning())
        startTimer();
}

void WobblyCircleModel::setDuration(double seconds)
{
    if (!(seconds > 0) || !std::isfinite(seconds) || seconds == m_duration)
        return;
    m_duration = seconds;
    Q_EMIT durationChanged();
    if (isTimerRunning())
        startTimer();
}

void WobblyCircleModel::setSeed(quint32 seed)
{
    m_seed = seed;
    m_engine.seed(seed);
    Q_EMIT seedChanged();
}

void WobblyCircleModel::setProgress(double progress)
{
    if (!std::isfinite(progress))
        progress = 1;
    if (progress == m_progress)
        return;
    m_progress = progress;
    Q_EMIT pathChanged();
}

void WobblyCircleModel::setWidth(double width)
{
    if (width == m_width)
        return;
    m_width = width;
    Q_EMIT pathChanged();
}

void WobblyCircleModel::setHeight(double height)
{
    if (height == m_height)
        return;
    m_height = height;
    Q_EMIT pathChanged();
}

QString WobblyCircleModel::path() const
{
    return toSvgPath(wobblyPath(current(), m_width, m_height));
}

AnimatableVector WobblyCircleModel::current() const
{
    return m_from + (m_to - m_from) * m_progress;
}

void WobblyCircleModel::update()
{
    if (m_active && m_shown)
        startTimer();
    else if (isTimerRunning() || !(m_to == AnimatableVector(static_cast<std::size_t>(m_points))))
        stopTimer();
}

void WobblyCircleModel::startTimer()
{
    stopTimer();
    fire(); // the first offsets at once
}

void WobblyCircleModel::stopTimer()
{
    m_timer.cancel();
    m_timer = {};
    retarget(AnimatableVector(static_cast<std::size_t>(m_points)));
}

void WobblyCircleModel::fire()
{
    AnimatableVector offsets = AnimatableVector::random(static_cast<std::size_t>(m_points), 0.5, m_engine);
    offsets.scale(m_range);
    retarget(std::move(offsets));
    const auto interval = std::chrono::duration_cast<fdn::Duration>(
        std::chrono::duration<double>(m_duration / changesPerCycle));
    fdn::Clock& clock = m_clock ? *m_clock : VRLDesignKit::engineClock(this);
    m_timer = clock.after(interval, [this] { fire(); });
}

void WobblyCircleModel::retarget(AnimatableVector target)
{
    m_from = current();
    m_to = std::move(target);
    m_progress = 0;
    Q_EMIT retargeted();
    Q_EMIT pathChanged();
}

void BlobScale::setMeter(AudioMeter* meter)
{
    if (meter == m_meter)
        return;
    if (m_meter)
        disconnect(m_meter, nullptr, this, nullptr);
    m_meter = meter;
    if (m_meter) {
        connect(m_meter, &AudioMeter::averagePowerChanged, this, &BlobScale::scaleChanged);
        connect(m_meter, &AudioMeter::peakPowerChanged, this, &BlobScale::scaleChanged);
        connect(m_meter, &QObject::destroyed, this, &BlobScale::scaleChanged);
    }
    Q_EMIT scaleChanged();
}

namespace {

constexpr std::array<const char16_t*, 4> easingNames = {u"linear", u"easeIn", u"easeOut", u"easeInOut"};

} // namespace

QString BlobScale::powerTypeName() const
{
    return m_type == PowerType::average ? QStringLiteral("average") : QStringLiteral("peak");
}

void BlobScale::setPowerTypeName(const QString& name)
{
    if (name == u"average")
        m_type = PowerType::average;
    else if (name == u"peak")
        m_type = PowerType::peak;
    else
        return;
    Q_EMIT scaleChanged();
}

QString BlobScale::powerEasingName() const
{
    return QString::fromUtf16(easingNames[static_cast<std::size_t>(m_easing)]);
}

void BlobScale::setPowerEasingName(const QString& name)
{
    for (std::size_t i = 0; i < easingNames.size(); ++i) {
        if (name == QStringView(easingNames[i])) {
            m_easing = static_cast<PowerEasing>(i);
            Q_EMIT scaleChanged();
            return;
        }
    }
}

void BlobScale::setRatio(double ratio)
{
    if (ratio == m_ratio)
        return;
    m_ratio = ratio;
    Q_EMIT scaleChanged();
}

double BlobScale::scale() const
{
    if (!m_meter)
        return 1;
    const double power = m_type == PowerType::average ? m_meter->averagePower() : m_meter->peakPower();
    return blobPowerScale(power, m_ratio, m_easing);
}

} // namespace AppUI
