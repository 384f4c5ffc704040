#include "ShortcutsKit/secure_input_holder.h"

#include "Platform/Workspace/workspace_system_reader.h"

#include "Foundation/actor.h"

#include <QFile>

#include <limits>

namespace ShortcutsKit {
namespace {

QByteArray readProcFile(qint32 pid, const char* name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

std::optional<SecureInputHolder> SecureInputHolder::current(const HolderPidProvider& holderPid,
                                                            const ApplicationLookup& lookup)
{
    fdn::MainActor::assertIsolated();
    const std::optional<std::int64_t> raw = holderPid ? holderPid() : std::nullopt;
    if (!raw || *raw <= 0 || *raw > std::numeric_limits<qint32>::max())
        return std::nullopt;
    SecureInputHolder holder{qint32(*raw), std::nullopt, std::nullopt};
    if (const auto record = lookup ? lookup(holder.pid) : std::nullopt) {
        holder.bundleIdentifier = record->bundleIdentifier;
        holder.localizedName = record->localizedName;
    }
    return holder;
}

std::optional<SecureInputHolder::ApplicationRecord> SecureInputHolder::runningApplication(qint32 pid)
{
    const QByteArray name = readProcFile(pid, "comm").trimmed();
    if (name.isEmpty())
        return std::nullopt;
    return ApplicationRecord{Platform::applicationIdFromControlGroups(readProcFile(pid, "cgroup")),
                             QString::fromUtf8(name)};
}

QString SecureInputHolder::summary() const
{
    QString text = localizedName.value_or(QStringLiteral("unknown process")) + QLatin1String(" (pid ")
        + QString::number(pid);
    if (bundleIdentifier)
        text += QLatin1String(", ") + *bundleIdentifier;
    text += QLatin1Char(')');
    return text;
}

} // namespace ShortcutsKit
