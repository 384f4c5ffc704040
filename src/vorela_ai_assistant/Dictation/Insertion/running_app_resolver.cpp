#include "Dictation/Insertion/running_app_resolver.h"

#include "DictationSession/dictation_startup_trace.h"

namespace vorela {

namespace {

QString timingLine(std::int64_t queryMs, std::int64_t nameMs, const QString& context, const QString& bundleId,
                   std::size_t matches, bool resolved)
{
    return QStringLiteral("localizedName timing (MAC-3527): queryMs=") + QString::number(queryMs)
        + QStringLiteral(" nameMs=") + QString::number(nameMs) + QStringLiteral(" totalMs=")
        + QString::number(queryMs + nameMs) + QStringLiteral(" context=") + context + QStringLiteral(" bundleId=")
        + bundleId + QStringLiteral(" matches=") + QString::number(matches) + QStringLiteral(" resolved=")
        + (resolved ? QStringLiteral("true") : QStringLiteral("false"));
}

std::optional<QString> nonEmpty(std::optional<QString> text)
{
    if (text && text->trimmed().isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

RunningAppResolver::RunningAppResolver(std::shared_ptr<Platform::RunningApplicationsReader> reader,
                                       AccessibilityName accessibilityName, fdn::Logger logger, const fdn::Clock& clock)
    : m_reader(std::move(reader))
    , m_accessibilityName(std::move(accessibilityName))
    , m_logger(std::move(logger))
    , m_clock(clock)
{
}

const fdn::Logger& RunningAppResolver::sharedLogger()
{
    // Never destroyed: callers may log until the process ends.
    static const auto* const instance = new fdn::Logger(QStringLiteral("com.vorela.ai-assistant.RunningAppResolver"));
    return *instance;
}

RunningAppResolver::AccessibilityName RunningAppResolver::accessibilityNameThrough(
    AccessibilityKit::AXImmediateElementAccess access)
{
    return [access = std::move(access)](qint32 processIdentifier) -> std::optional<QString> {
        const std::optional<AccessibilityKit::AXElementRef> application = access.applicationElement(processIdentifier);
        if (!application)
            return std::nullopt;
        return access.stringAttribute(AccessibilityKit::AXAttribute::title, *application);
    };
}

std::optional<QString> RunningAppResolver::nameOf(const Platform::RunningApplicationEntry& application)
{
    if (auto name = nonEmpty(m_reader->desktopEntryName(application.applicationId)))
        return name;
    if (m_accessibilityName) {
        if (auto name = nonEmpty(m_accessibilityName(application.processIdentifier)))
            return name;
    }
    return nonEmpty(application.windowClass);
}

std::optional<QString> RunningAppResolver::localizedName(const QString& bundleId, const QString& context)
{
    const ParkBenchTimer query = ParkBenchTimer::started(QStringLiteral("runningApp.query"), m_clock);
    const std::vector<Platform::RunningApplicationEntry> applications = m_reader->runningApplications(bundleId);
    const std::int64_t queryMs = query.elapsedMilliseconds(m_clock);

    const ParkBenchTimer naming = ParkBenchTimer::started(QStringLiteral("runningApp.name"), m_clock);
    // Later entries are never asked: the first one names the application.
    const std::optional<QString> name = applications.empty() ? std::nullopt : nameOf(applications.front());
    const std::int64_t nameMs = naming.elapsedMilliseconds(m_clock);

    if (m_logger.isEnabled(fdn::LogLevel::info))
        m_logger.info(timingLine(queryMs, nameMs, context, bundleId, applications.size(), name.has_value()));
    return name;
}

} // namespace vorela
