#pragma once
// Doubles and a fixture for the account session tests: users with scripted ID tokens, the
// module's fake current-user interactor, recording telemetry and crash reporter, in-memory
// settings snapshots, and every log line kept.

#include "Authentication/Session/authentication_module_integration.h"

#include "AuthenticationModule/module_assembly.h"
#include "OnlineServices/Identity/identity_app.h"
#include "AuthenticationModule/testing/fake_current_user_interactor.h"
#include "Telemetry/CrashReporting/sentry_service.h"
#include "Telemetry/testing/recording_sentry.h"
#include "Telemetry/Service/observability.h"

#include "Foundation/json.h"
#include "Foundation/log.h"
#include "Foundation/oneshot.h"
#include "Foundation/paths.h"
#include "Foundation/testing/run.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <source_location>
#include <stdexcept>
#include <vector>

namespace vorela::account_testing {

using AuthenticationModule::User;
using AuthenticationModule::UserPtr;

// A JWT-shaped text whose payload holds `payload`.
inline QString tokenWithPayload(const QByteArray& payload)
{
    const auto encode = [](const QByteArray& bytes) {
        return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    return encode(R"({"alg":"RS256","kid":"k1"})") + QLatin1Char('.') + encode(payload)
        + QStringLiteral(".c2lnbmF0dXJl");
}

// An ID token that expires at `exp` (seconds since 1970) and says who it is for.
inline QString idToken(double exp, const QString& tag = QStringLiteral("t"))
{
    QJsonObject claims{{QStringLiteral("exp"), exp}, {QStringLiteral("jti"), tag}};
    return tokenWithPayload(QJsonDocument(claims).toJson(QJsonDocument::Compact));
}

// Answers a user's token requests as told, recording whether each was forced.
class ScriptedTokenSource final : public AuthenticationModule::UserTokenSource
{
public:
    QCoro::Task<QString> idToken(bool forceRefresh) override
    {
        requests.push_back(forceRefresh);
        if (hold) {
            const fdn::OneShot<bool> gate = *hold;
            co_await gate.wait();
        }
        const std::exception_ptr error = forceRefresh ? refreshError : tokenError;
        if (error)
            std::rethrow_exception(error);
        // A copy: g++ 12 moves a member named in co_return.
        const QString answer = forceRefresh ? refreshedToken : token;
        co_return answer;
    }

    QString token;
    QString refreshedToken;
    std::exception_ptr tokenError;
    std::exception_ptr refreshError;
    // While set, requests wait for it.
    std::optional<fdn::OneShot<bool>> hold;
    std::vector<bool> requests;
};

inline UserPtr makeUser(const QString& uid,
                        std::shared_ptr<ScriptedTokenSource> source = std::make_shared<ScriptedTokenSource>(),
                        bool isAnonymous = false, std::optional<QString> email = std::nullopt)
{
    return std::make_shared<User>(uid, std::move(email), std::nullopt, std::nullopt, isAnonymous, false,
                                  std::move(source));
}

class RecordingTelemetry final : public AppTelemetry
{
public:
    void track(const TelemetryEvent& event) override { events.push_back(event); }
    void recordMetric(const TelemetryMetric&) override {}
    std::shared_ptr<TelemetrySpanHandle> startSpan(const TelemetrySpanStart&) override { return nullptr; }
    QCoro::Task<void> trackAsync(TelemetryEvent event, TelemetryFlushReason) override
    {
        events.push_back(std::move(event));
        co_return;
    }
    QCoro::Task<void> flush(TelemetryFlushReason) override { co_return; }
    void startPeriodicFlush() override {}

    std::vector<TelemetryEvent> named(const QString& name) const
    {
        std::vector<TelemetryEvent> found;
        for (const TelemetryEvent& event : events) {
            if (event.name().rawValue == name)
                found.push_back(event);
        }
        return found;
    }

    std::vector<TelemetryEvent> events;
};

// A crash reporter that keeps its captures; breadcrumbs land in its (unstarted) client's scope.
using testing::RecordingSentry;

// Users' snapshot rows in memory, kept across the storages of one user.
class MemorySettingsRows
{
public:
    class Storage final : public LocalSettingsStorageType
    {
    public:
        Storage(std::shared_ptr<MemorySettingsRows> rows, QString owner)
            : m_rows(std::move(rows))
            , m_owner(std::move(owner))
        {
        }

        QCoro::Task<void> saveSnapshot(SettingsMap settings) override
        {
            const auto rows = m_rows;
            const QString owner = m_owner;
            ++rows->saves[owner];
            if (const auto gate = rows->holdSavesFor.find(owner); gate != rows->holdSavesFor.end()) {
                const fdn::OneShot<bool> shot = gate->second;
                co_await shot.wait();
            }
            if (rows->failSavesFor.contains(owner))
                throw std::runtime_error("disk I/O error");
            rows->rows[owner] = fdn::JsonEncoder{}.encode(settings);
        }
        QCoro::Task<std::optional<SettingsMap>> loadSnapshot() override
        {
            const auto rows = m_rows;
            const QString owner = m_owner;
            ++rows->loads[owner];
            if (const auto gate = rows->holdLoadsFor.find(owner); gate != rows->holdLoadsFor.end()) {
                const fdn::OneShot<bool> shot = gate->second;
                co_await shot.wait();
            }
            if (rows->failLoadsFor.contains(owner))
                throw std::runtime_error("database is locked");
            const auto row = rows->rows.find(owner);
            if (row == rows->rows.end())
                co_return std::nullopt;
            co_return fdn::JsonDecoder{}.decode<SettingsMap>(row->second);
        }

    private:
        std::shared_ptr<MemorySettingsRows> m_rows;
        QString m_owner;
    };

    static AuthenticationModuleIntegration::SettingsStorageMaker maker(std::shared_ptr<MemorySettingsRows> rows)
    {
        return [rows](const QString& owner) -> std::shared_ptr<LocalSettingsStorageType> {
            rows->owners.push_back(owner);
            return std::make_shared<Storage>(rows, owner);
        };
    }

    std::map<QString, QByteArray> rows;
    std::map<QString, int> loads;
    std::map<QString, int> saves;
    std::map<QString, fdn::OneShot<bool>> holdLoadsFor;
    std::map<QString, fdn::OneShot<bool>> holdSavesFor;
    std::set<QString> failLoadsFor;
    std::set<QString> failSavesFor;
    std::vector<QString> owners; // every storage made, in order
};

struct LogLine
{
    QString label;
    fdn::LogLevel level;
    QString message;
};

class CapturingLogHandler final : public fdn::LogHandler
{
public:
    CapturingLogHandler(QString label, std::shared_ptr<std::vector<LogLine>> lines, std::shared_ptr<std::mutex> mutex)
        : fdn::LogHandler(fdn::LogLevel::trace)
        , m_label(std::move(label))
        , m_lines(std::move(lines))
        , m_mutex(std::move(mutex))
    {
    }
    void log(fdn::LogLevel level, const QString& message, const fdn::LogMetadata& metadata, const QString&, const char*,
             const char*, int) override
    {
        QString line = message;
        for (const auto& [key, value] : mergedMetadata(metadata))
            line += QLatin1Char(' ') + key + QLatin1Char('=') + value.description();
        std::lock_guard lock(*m_mutex);
        m_lines->push_back({m_label, level, line});
    }

private:
    QString m_label;
    std::shared_ptr<std::vector<LogLine>> m_lines;
    std::shared_ptr<std::mutex> m_mutex;
};

// A bridge over the module's fake interactor, with recording telemetry and crash reporter, in a
// private folder tree; every log line is kept.
class AccountSessionTest : public fdn::testing::FakeClockTest
{
protected:
    static constexpr double kNow = 1700000000.0;

    AccountSessionTest()
    {
        clock.setWallTime(QDateTime::fromSecsSinceEpoch(qint64(kNow), Qt::UTC));
        fdn::LoggingSystem::resetForTesting();
        fdn::LoggingSystem::bootstrap([lines = m_lines, mutex = m_linesMutex](const QString& label) {
            return std::make_unique<CapturingLogHandler>(label, lines, mutex);
        });
    }
    ~AccountSessionTest() override
    {
        bridge.reset();
        fdn::testing::runUntilIdle(clock);
        databaseAccessor.reset();
        fdn::LoggingSystem::resetForTesting();
    }

    // Made and settled: its first settings swap has bound the present user's settings.
    std::shared_ptr<AuthenticationModuleIntegration>& makeBridge(bool withMemoryRows = true)
    {
        bridge = AuthenticationModuleIntegration::create(
            dependencies(withMemoryRows ? MemorySettingsRows::maker(rows) : nullptr));
        run(bridge->awaitUserDefaultsReady());
        return bridge;
    }

    // What the bridge is handed: the recording telemetry and crash reporter, and one database
    // accessor over the fake interactor, made at the first bridge's first use and kept for the test.
    AuthenticationModuleIntegration::Dependencies dependencies(
        AuthenticationModuleIntegration::SettingsStorageMaker makeStorage = {})
    {
        AuthenticationModuleIntegration::Dependencies made;
        made.module = module();
        made.databaseAccessor = [this] {
            if (!databaseAccessor)
                databaseAccessor = std::make_shared<DatabaseAccessor>(interactor);
            return databaseAccessor;
        };
        made.observability = [observability = std::make_shared<DefaultAppObservability>(telemetry)] {
            return std::static_pointer_cast<AppObservability>(observability);
        };
        made.sentryService = [sentry = sentry] { return std::static_pointer_cast<SentryServicing>(sentry); };
        made.center = center;
        made.makeStorage = std::move(makeStorage);
        made.clock = &clock;
        return made;
    }

    // The module as the bridge is handed it: the fake interactor and an identity client never
    // configured.
    AuthenticationModuleAccess module() const
    {
        return {[interactor = interactor] { return interactor; }, identity};
    }

    template<typename R>
    R run(QCoro::Task<R> task)
    {
        return fdn::testing::runTask(std::move(task), clock);
    }
    void waitUntil(const std::function<bool()>& done, std::source_location where = std::source_location::current())
    {
        SCOPED_TRACE(where.line());
        fdn::testing::detail::pumpUntil(done, fdn::testing::Guard{.clock = &clock});
        fdn::testing::runUntilIdle(clock);
    }

    QStringList logMessages(
        const QString& label = QStringLiteral("com.vorela.ai-assistant.AuthenticationModuleIntegration")) const
    {
        std::lock_guard lock(*m_linesMutex);
        QStringList messages;
        for (const LogLine& line : *m_lines) {
            if (line.label == label)
                messages.append(line.message);
        }
        return messages;
    }
    QStringList allLogLines() const
    {
        std::lock_guard lock(*m_linesMutex);
        QStringList messages;
        for (const LogLine& line : *m_lines)
            messages.append(line.label + QLatin1Char(' ') + line.message);
        return messages;
    }

    QTemporaryDir root;
    fdn::paths::ScopedRootOverride paths{root.path()};
    std::shared_ptr<AuthenticationModule::FakeCurrentUserInteractor> interactor =
        std::make_shared<AuthenticationModule::FakeCurrentUserInteractor>();
    std::shared_ptr<RecordingTelemetry> telemetry = std::make_shared<RecordingTelemetry>();
    std::shared_ptr<RecordingSentry> sentry = std::make_shared<RecordingSentry>();
    std::shared_ptr<MemorySettingsRows> rows = std::make_shared<MemorySettingsRows>();
    std::shared_ptr<Platform::IdentityApp> identity = std::make_shared<Platform::IdentityApp>();
    std::shared_ptr<fdn::NotificationCenter> center = std::make_shared<fdn::NotificationCenter>();
    std::shared_ptr<DatabaseAccessor> databaseAccessor;
    std::shared_ptr<AuthenticationModuleIntegration> bridge;

private:
    std::shared_ptr<std::vector<LogLine>> m_lines = std::make_shared<std::vector<LogLine>>();
    std::shared_ptr<std::mutex> m_linesMutex = std::make_shared<std::mutex>();
};

inline const TelemetryValue* attribute(const TelemetryEvent& event, const char* name)
{
    const auto found = event.attributes().find(TelemetryAttributeKey(name));
    return found == event.attributes().end() ? nullptr : &found->second;
}

} // namespace vorela::account_testing
