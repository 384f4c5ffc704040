// Sign-in at start-up: from a session kept by an earlier run to the signed-in user's valid ID
// token, without network. Measures what a start does: the identity client reads the kept
// public fields (user defaults file) and the kept tokens (secret store), the adapter and the
// current-user interactor are made, and the user's token is asked for.
// Arg 0: the in-memory secret store (our code alone); arg 1: the desktop's Secret Service
// through libsecret (skipped when none answers).
#include "AuthenticationModule/current_user_interactor_integration.h"
#include "AuthenticationModule/firebase_auth_service.h"

#include "OnlineServices/Identity/rest_identity_auth.h"
#include "Platform/Secrets/in_memory_secret_store.h"
#include "Platform/Secrets/libsecret_secret_store.h"

#include "Foundation/executor.h"
#include "Foundation/user_defaults.h"

#include <QAbstractEventDispatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <optional>

namespace {

using namespace AuthenticationModule;

const QString kSuite = QStringLiteral("identity-bench");
const Platform::SecretKey kKey{QStringLiteral("com.vorela.ai-assistant.identity"), QStringLiteral("vorela-bench"),
                               QString()};

template<typename Done>
void pumpUntil(Done&& done)
{
    auto* dispatcher = QThread::currentThread()->eventDispatcher();
    while (!done()) {
        fdn::mainExecutor().runPending();
        dispatcher->processEvents(QEventLoop::AllEvents);
    }
}

template<typename R>
R run(QCoro::Task<R> task)
{
    std::optional<R> result;
    std::exception_ptr failure;
    auto body = [&]() -> QCoro::Task<void> {
        try {
            result.emplace(co_await task);
        } catch (...) {
            failure = std::current_exception();
        }
    };
    auto outer = body();
    pumpUntil([&] { return result.has_value() || failure; });
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*result);
}

QByteArray keptSecret(const QDateTime& expiresAt)
{
    // A JWT-shaped token: three base64url parts of a size like the service's.
    const QByteArray token = QByteArray(36, 'h') + '.' + QByteArray(560, 'p') + '.' + QByteArray(43, 's');
    return QJsonDocument(QJsonObject{{QStringLiteral("uid"), QStringLiteral("bench-user")},
                                     {QStringLiteral("refreshToken"), QString(QByteArray(180, 'r'))},
                                     {QStringLiteral("idToken"), QString::fromLatin1(token)},
                                     {QStringLiteral("idTokenExpiresAt"), expiresAt.toMSecsSinceEpoch()}})
        .toJson(QJsonDocument::Compact);
}

void BM_StartWithKeptSessionToIdToken(benchmark::State& state)
{
    // The user's own configuration folder stays untouched.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());

    std::shared_ptr<Platform::SecretStore> secrets;
    if (state.range(0) == 0) {
        secrets = std::make_shared<Platform::InMemorySecretStore>();
    } else {
        secrets = std::make_shared<Platform::LibsecretSecretStore>(
            QStringLiteral("com.vorela.ai-assistant.BenchSecret"));
        try {
            run(secrets->read(kKey));
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            return;
        }
    }
    auto write = secrets->write(kKey, QStringLiteral("Vorela benchmark"),
                                keptSecret(QDateTime::currentDateTimeUtc().addSecs(3000)));
    pumpUntil([&] { return write.isReady(); });
    {
        fdn::UserDefaults defaults(kSuite);
        defaults.set(Platform::RestIdentityAuth::signedInUserKey,
                     QJsonObject{{QStringLiteral("uid"), QStringLiteral("bench-user")},
                                 {QStringLiteral("email"), QStringLiteral("bench@example.com")},
                                 {QStringLiteral("projectId"), QStringLiteral("vorela-bench")},
                                 {QStringLiteral("accessGroup"), QString()}});
    }
    const Platform::IdentityOptions options{QUrl(QStringLiteral("http://127.0.0.1:9/")),
                                            QUrl(QStringLiteral("http://127.0.0.1:9/")), QString(),
                                            QStringLiteral("vorela-bench")};
    const auto telemetry = std::make_shared<NoopAuthTelemetry>();

    for (auto _ : state) {
        Platform::RestIdentityAuthEnvironment environment;
        environment.secrets = secrets;
        environment.defaults = std::make_shared<fdn::UserDefaults>(kSuite);
        auto auth = Platform::RestIdentityAuth::create(options, environment);
        auto service = std::make_shared<FirebaseAuthServiceIntegration>(auth, telemetry);
        CurrentUserInteractorIntegration interactor(service, telemetry);
        const QString token = run(interactor.currentUser()->getIdToken());
        benchmark::DoNotOptimize(token.size());
        if (token.size() < 600) {
            state.SkipWithError("no kept token");
            break;
        }
        state.PauseTiming();
        auth.reset();
        service.reset();
        fdn::mainExecutor().runPending();
        state.ResumeTiming();
    }
    auto remove = secrets->remove(kKey);
    pumpUntil([&] { return remove.isReady(); });
}
BENCHMARK(BM_StartWithKeptSessionToIdToken)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
