#include "Telemetry/Service/app_environment.h"

#include "Foundation/bundle.h"
#include "Platform/ProcessInfo/process_info_source.h"

namespace vorela {
namespace {

const QString kUnknown = QStringLiteral("unknown");

std::optional<QString> textEntry(const AppBundleInfo& bundle, const char* key)
{
    if (!bundle.infoDictionary)
        return std::nullopt;
    const auto found = bundle.infoDictionary->constFind(QString::fromLatin1(key));
    if (found == bundle.infoDictionary->constEnd() || found->typeId() != QMetaType::QString)
        return std::nullopt;
    return found->toString();
}

} // namespace

AppBundleInfo AppBundleInfo::main()
{
    AppBundleInfo info;
    info.infoDictionary = QVariantMap{
        {QStringLiteral("CFBundleShortVersionString"), fdn::Bundle::version()},
        {QStringLiteral("CFBundleVersion"), fdn::Bundle::buildNumber()},
    };
    const QString identifier = fdn::Bundle::identifier();
    if (!identifier.isEmpty())
        info.identifier = identifier;
    return info;
}

AppEnvironmentContext currentAppEnvironment(const QString& installId, const AppBundleInfo& bundle,
                                            Platform::ProcessInfoSource& process)
{
    AppEnvironmentContext context;
    context.appVersion = textEntry(bundle, "CFBundleShortVersionString").value_or(kUnknown);
    context.buildNumber = textEntry(bundle, "CFBundleVersion").value_or(kUnknown);
    context.bundleId = bundle.identifier.value_or(kUnknown);
    const auto os = process.operatingSystemVersion();
    context.macosVersion = QStringLiteral("%1.%2.%3").arg(os.major).arg(os.minor).arg(os.patch);

    QByteArray model = process.hardwareModel();
    if (const qsizetype nul = model.indexOf('\0'); nul >= 0)
        model.truncate(nul);
    context.hardwareClass = model.isEmpty() ? kUnknown : QString::fromUtf8(model);
    context.installId = installId;
    return context;
}

AppEnvironmentContext currentAppEnvironment(const QString& installId)
{
    return currentAppEnvironment(installId, AppBundleInfo::main(), Platform::systemProcessInfo());
}

TelemetryAttributes environmentTelemetryAttributes(const AppEnvironmentContext& context)
{
    return {
        {TelemetryAttributeKey("app_version"), TelemetryValue(context.appVersion)},
        {TelemetryAttributeKey("build"), TelemetryValue(context.buildNumber)},
        {TelemetryAttributeKey("os_version"), TelemetryValue(context.macosVersion)},
        {TelemetryAttributeKey("hardware_class"), TelemetryValue(context.hardwareClass)},
    };
}

std::optional<QString> readAppVersion(const AppBundleInfo& bundle)
{
    return textEntry(bundle, "CFBundleShortVersionString");
}

QString readVersionAndBuild(const AppBundleInfo& bundle)
{
    const QString version = readAppVersion(bundle).value_or(QString()).trimmed();
    const QString build = textEntry(bundle, "CFBundleVersion").value_or(QString()).trimmed();
    if (version.isEmpty())
        return build;
    if (build.isEmpty())
        return version;
    return version + QStringLiteral(" (") + build + QLatin1Char(')');
}

} // namespace vorela
