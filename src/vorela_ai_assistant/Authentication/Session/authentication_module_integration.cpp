#include "Authentication/Session/authentication_module_integration.h"

#include "AuthenticationModule/current_user_interactor.h"
#include "OnlineServices/Identity/identity_app.h"
#include "Settings/local_settings_storage.h"
#include "Telemetry/CrashReporting/sentry_auth_telemetry.h"

#include "Foundation/actor.h"
#include "Foundation/attempt.h"
#include "Foundation/clock.h"
#include "Foundation/errors.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

namespace vorela {

using AuthenticationModule::User;
using AuthenticationModule::UserPtr;

namespace {

const QString kAnonymous = QStringLiteral("anonymous");
const QString kGetIdToken = QStringLiteral("get_id_token");
const QString kForceRefreshIdToken = QStringLiteral("force_refresh_id_token");
const QString kTokenCategory = QStringLiteral("auth.token");

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

TelemetryAttributeKey key(const char* name)
{
    return TelemetryAttributeKey(name);
}

// Type name, domain and code of whatever a token request threw.
struct Failure
{
    AuthenticationModule::ErrorDescription description;
    // What the crash reporter captures: the error itself when it is a std::exception.
    std::exception_ptr error;
};

Failure describeFailure(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return {AuthenticationModule::describeError(error), failure};
    } catch (...) {
        const QString unknown = QStringLiteral("unknown");
        return {{unknown, unknown, 0}, std::make_exception_ptr(std::runtime_error("unknown error"))};
    }
}

TelemetryAttributes failureAttributes(const QString& operation, bool isAnonymous, const Failure& failure)
{
    return {{key("auth.operation"), operation},
            {key("auth.is_anonymous"), isAnonymous},
            {key("error.type"), failure.description.typeName},
            {key("error.domain"), failure.description.domain},
            {key("error.code"), failure.description.code}};
}

TelemetryAttributes withoutUserAttributes(const QString& operation)
{
    return {{key("auth.operation"), operation},
            {key("auth.failure_reason"), QStringLiteral("user_not_found")},
            {key("auth.has_user"), false}};
}

SentryTags failureTags(const QString& stage, const QString& operation, bool isAnonymous, const Failure& failure)
{
    return {{QStringLiteral("auth_stage"), stage},
            {QStringLiteral("auth_operation"), operation},
            {QStringLiteral("auth_error_type"), failure.description.typeName},
            {QStringLiteral("is_anonymous"), flag(isAnonymous)}};
}

SentryTags failureExtras(const Failure& failure)
{
    return {{QStringLiteral("ns_error_domain"), failure.description.domain},
            {QStringLiteral("ns_error_code"), QString::number(failure.description.code)}};
}

SentryTags withoutUserTags(const QString& stage, const QString& operation)
{
    return {{QStringLiteral("auth_stage"), stage},
            {QStringLiteral("auth_operation"), operation},
            {QStringLiteral("auth_failure_reason"), QStringLiteral("user_not_found")}};
}

// The token has more than the minimum lifetime left by its own expiry, on `clock`'s wall time.
bool isFresh(const QString& token, const fdn::Clock& clock)
{
    const double now = double(clock.wallNow().toMSecsSinceEpoch()) / 1000.0;
    const std::optional<double> expiry = idTokenExpiry(token);
    return expiry && *expiry - now > AuthenticationModuleIntegration::minimumTokenLifetimeSeconds;
}

} // namespace

std::optional<double> idTokenExpiry(const QString& idToken)
{
    const QStringList parts = idToken.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() < 2)
        return std::nullopt;
    QByteArray payload = parts.at(1).toLatin1();
    payload.replace('-', '+').replace('_', '/');
    while (payload.size() % 4 != 0)
        payload.append('=');
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        payload, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*decoded, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue exp = document.object().value(QStringLiteral("exp"));
    if (!exp.isDouble())
        return std::nullopt;
    return exp.toDouble();
}

// --- creation ------------------------------------------------------------------------------

std::shared_ptr<AuthenticationModuleIntegration> AuthenticationModuleIntegration::create(Dependencies dependencies)
{
    fdn::MainActor::assertIsolated();
    auto bridge = std::make_shared<AuthenticationModuleIntegration>(Passkey{}, std::move(dependencies));
    std::weak_ptr<AuthenticationModuleIntegration> weak = bridge;
    bridge->m_settingsObservationTask = fdn::spawn(
        fdn::mainExecutor(), [weak](std::stop_token stop) { return observeSettings(weak, stop); });
    bridge->recordConfigured();
    return bridge;
}

AuthenticationModuleIntegration::AuthenticationModuleIntegration(Passkey, Dependencies dependencies)
    : m_userDefaultsStore(std::make_shared<UserDefaultsStore>(std::nullopt))
    , m_databaseAccessor(std::move(dependencies.databaseAccessor))
    , m_observability(std::move(dependencies.observability))
    , m_sentryService(std::move(dependencies.sentryService))
    , m_module(std::move(dependencies.module))
    , m_makeStorage(std::move(dependencies.makeStorage))
    , m_clock(*dependencies.clock)
    , m_logger(QStringLiteral("com.vorela.ai-assistant.AuthenticationModuleIntegration"))
{
    if (!m_module.interactor)
        throw std::invalid_argument("AuthenticationModuleIntegration: no current-user interactor");
    m_preferencesInteractor = std::make_shared<UserPreferencesInteractor>(fdn::mainExecutor(),
                                                                          std::move(dependencies.center));
}

AuthenticationModuleIntegration::~AuthenticationModuleIntegration()
{
    m_settingsObservationTask.cancel();
}

// --- the current user ----------------------------------------------------------------------

UserPtr AuthenticationModuleIntegration::currentUser() const
{
    return m_module.interactor()->currentUser();
}

std::optional<QString> AuthenticationModuleIntegration::currentUserId() const
{
    const UserPtr user = m_module.interactor()->currentUser();
    return user ? std::optional(user->uid()) : std::nullopt;
}

std::optional<QString> AuthenticationModuleIntegration::currentUserEmail() const
{
    const UserPtr user = m_module.interactor()->currentUser();
    return user ? user->email() : std::nullopt;
}

bool AuthenticationModuleIntegration::isSignedInUser(const std::optional<QString>& userId) const
{
    const UserPtr user = currentUser();
    if (!user || !userId)
        return !user && !userId;
    return user->uid() == *userId;
}

fdn::AsyncStream<UserPtr> AuthenticationModuleIntegration::currentUserStream() const
{
    fdn::MainActor::assertIsolated();
    auto [stream, continuation] = fdn::makeStream<UserPtr>(fdn::Buffering::unbounded());
    // The subject hands the present value to the new subscriber at once.
    auto subscription = std::make_shared<fdn::Subscription>(
        m_module.interactor()->currentUserSubject().subscribe([sink = continuation](const UserPtr& user) {
            fdn::MainActor::assertIsolated();
            sink.yield(user);
        }));
    continuation.onTermination([subscription](fdn::Termination) { subscription->cancel(); });
    return std::move(stream);
}

// --- settings observation ------------------------------------------------------------------

QCoro::Task<void> AuthenticationModuleIntegration::observeSettings(std::weak_ptr<AuthenticationModuleIntegration> weak,
                                                                   std::stop_token stop)
{
    // Nobody's settings are made for a user still being taken up again at launch.
    const fdn::OneShot<bool> known;
    {
        const auto self = weak.lock();
        if (!self)
            co_return;
        self->m_module.interactor()->whenUserKnown([known] { known.resolve(true); });
    }
    co_await known.wait(stop);
    fdn::AsyncStream<UserPtr> users;
    {
        const auto self = weak.lock();
        if (!self || stop.stop_requested())
            co_return;
        users = self->currentUserStream();
    }
    // One element at a time: the next is taken only once the swap this one started is over.
    while (auto element = co_await users.next(stop)) {
        if (stop.stop_requested())
            co_return;
        const auto self = weak.lock();
        if (!self)
            co_return;
        co_await self->followUser(*element, stop);
    }
}

QCoro::Task<void> AuthenticationModuleIntegration::followUser(UserPtr user, std::stop_token stop)
{
    recordUserStreamElement(user);
    const std::optional<QString> userId = user ? std::optional(user->uid()) : std::nullopt;
    if (m_hasActivatedSettingsAccessor && m_currentSettingsUserId == userId)
        co_return;
    m_authSuccessGate.reset();
    co_await replaceSettingsAccessor(userId, stop);
}

std::shared_ptr<LocalSettingsStorageType> AuthenticationModuleIntegration::makeSettingsStorage(
    const QString& ownerUserId)
{
    if (m_makeStorage)
        return m_makeStorage(ownerUserId);
    return std::make_shared<LocalSettingsStorage>(LocalSettingsStorage::databaseSource(m_databaseAccessor.get()),
                                                  ownerUserId);
}

QCoro::Task<bool> AuthenticationModuleIntegration::isSwapCurrent(std::weak_ptr<AuthenticationModuleIntegration> weak,
                                                                 qint64 generation, std::optional<QString> userId)
{
    auto check = [weak, generation, userId] {
        const auto self = weak.lock();
        return self && self->m_settingsGeneration == generation && self->isSignedInUser(userId);
    };
    co_return co_await fdn::MainActor::isolated(std::move(check));
}

QCoro::Task<void> AuthenticationModuleIntegration::replaceSettingsAccessor(std::optional<QString> forUserId,
                                                                           std::stop_token stop)
{
    fdn::MainActor::assertIsolated();
    const qint64 generation = ++m_settingsGeneration;
    m_hasActivatedSettingsAccessor = false;
    m_currentSettingsUserId.reset();

    // A language list being written finishes against the accessor it started with.
    co_await awaitPreferenceMutationsFinishedOnMain();
    if (stop.stop_requested() || !isSignedInUser(forUserId))
        co_return;

    auto accessor = std::make_shared<LocalSettingsAccessor>(makeSettingsStorage(forUserId.value_or(kAnonymous)));
    m_settingsAccessor = accessor;
    m_userDefaultsStore = std::make_shared<UserDefaultsStore>(forUserId);
    activateSettings(generation, forUserId);
    co_await m_preferencesInteractor->awaitActivation();

    if (stop.stop_requested() || m_settingsGeneration != generation || !isSignedInUser(forUserId))
        co_return;
    settingsBound(forUserId);
}

void AuthenticationModuleIntegration::activateSettings(qint64 generation, const std::optional<QString>& userId)
{
    std::weak_ptr<AuthenticationModuleIntegration> weak = weak_from_this();
    UserPreferencesInteractor::CurrencyPredicate isCurrent = [weak, generation, userId] {
        return isSwapCurrent(weak, generation, userId);
    };
    m_preferencesInteractor->activate(m_settingsAccessor, std::move(isCurrent));
}

void AuthenticationModuleIntegration::settingsBound(const std::optional<QString>& userId)
{
    m_currentSettingsUserId = userId;
    m_hasActivatedSettingsAccessor = true;
    const auto waiters = std::exchange(m_userDefaultsReadyContinuations, {});
    for (const auto& [id, waiter] : waiters)
        waiter.resolve(true);
    m_logger.info(QStringLiteral("Created settings accessor for user ") + userId.value_or(kAnonymous));
}

bool AuthenticationModuleIntegration::isSettingsReady() const
{
    return m_hasActivatedSettingsAccessor && isSignedInUser(m_currentSettingsUserId);
}

QCoro::Task<void> AuthenticationModuleIntegration::awaitUserDefaultsReady(std::stop_token stop)
{
    auto work = [self = shared_from_this(), stop] { return self->awaitUserDefaultsReadyOnMain(stop); };
    co_await fdn::MainActor::isolated(std::move(work));
}

QCoro::Task<void> AuthenticationModuleIntegration::awaitUserDefaultsReadyOnMain(std::stop_token stop)
{
    for (;;) {
        if (stop.stop_requested() || isSettingsReady())
            co_return;
        const QUuid id = QUuid::createUuid();
        const fdn::OneShot<bool> waiter;
        m_userDefaultsReadyContinuations.emplace(id, waiter);
        co_await waiter.wait(stop);
        // Still there when the wait ended by cancellation.
        m_userDefaultsReadyContinuations.erase(id);
    }
}

QCoro::Task<bool> AuthenticationModuleIntegration::waitForUserSettings(std::optional<QString> userId,
                                                                       std::stop_token stop)
{
    auto work = [self = shared_from_this(), userId, stop] { return self->waitForUserSettingsOnMain(userId, stop); };
    co_return co_await fdn::MainActor::isolated(std::move(work));
}

QCoro::Task<bool> AuthenticationModuleIntegration::waitForUserSettingsOnMain(std::optional<QString> userId,
                                                                             std::stop_token stop)
{
    // Each pass waits for a bound accessor and its activation; a swap in between starts over.
    bool readAgain = false;
    for (;;) {
        if (stop.stop_requested() || !isSignedInUser(userId))
            co_return false;
        co_await awaitUserDefaultsReadyOnMain(stop);
        if (stop.stop_requested() || !isSignedInUser(userId))
            co_return false;
        const qint64 generation = m_settingsGeneration;
        co_await m_preferencesInteractor->awaitActivation(stop);
        if (stop.stop_requested() || !isSignedInUser(userId))
            co_return false;
        if (m_settingsGeneration != generation || !isSettingsReady() || m_currentSettingsUserId != userId)
            continue;
        if (m_preferencesInteractor->isCurrentActivationSuccessful())
            co_return true;
        // Another caller's reading again is under way: its end is awaited.
        if (m_preferencesInteractor->isActivating())
            continue;
        if (readAgain)
            co_return false;
        // The stored settings could not be read, as from a database that would not open on a full
        // disk: they are read again once per call, so that room made since brings them back.
        readAgain = true;
        m_logger.info(QStringLiteral("Reading the settings of user ") + userId.value_or(kAnonymous)
                      + QStringLiteral(" again"));
        activateSettings(generation, userId);
    }
}

QCoro::Task<bool> AuthenticationModuleIntegration::mutateUserPreferences(std::vector<QString> languageCodes,
                                                                         std::optional<QString> userId,
                                                                         std::stop_token stop)
{
    auto work = [self = shared_from_this(), languageCodes = std::move(languageCodes), userId, stop] {
        return self->mutateUserPreferencesOnMain(languageCodes, userId, stop);
    };
    co_return co_await fdn::MainActor::isolated(std::move(work));
}

QCoro::Task<bool> AuthenticationModuleIntegration::mutateUserPreferencesOnMain(std::vector<QString> languageCodes,
                                                                               std::optional<QString> userId,
                                                                               std::stop_token stop)
{
    const bool ready = co_await waitForUserSettingsOnMain(userId, stop);
    if (!ready)
        co_return false;
    ++m_preferenceMutationCount;
    bool written = false;
    if (!stop.stop_requested() && isSignedInUser(userId)) {
        try {
            written = co_await m_preferencesInteractor->dictation()->selectedLanguageCodes->update(
                std::move(languageCodes));
        } catch (...) {
            written = false;
        }
    }
    const bool result = written && !stop.stop_requested() && isSignedInUser(userId);
    finishPreferenceMutation();
    co_return result;
}

QCoro::Task<void> AuthenticationModuleIntegration::awaitPreferenceMutationsFinished()
{
    auto work = [self = shared_from_this()] { return self->awaitPreferenceMutationsFinishedOnMain(); };
    co_await fdn::MainActor::isolated(std::move(work));
}

QCoro::Task<void> AuthenticationModuleIntegration::awaitPreferenceMutationsFinishedOnMain()
{
    if (m_preferenceMutationCount < 1)
        co_return;
    const fdn::OneShot<bool> waiter;
    m_preferenceMutationWaiters.push_back(waiter);
    co_await waiter.wait();
}

void AuthenticationModuleIntegration::finishPreferenceMutation()
{
    if (--m_preferenceMutationCount != 0)
        return;
    // Resolved in arrival order, each resumes in that order on the main thread.
    const auto waiters = std::exchange(m_preferenceMutationWaiters, {});
    for (const auto& waiter : waiters)
        waiter.resolve(true);
}

// --- ID tokens -----------------------------------------------------------------------------

QCoro::Task<QString> AuthenticationModuleIntegration::fetchIdToken()
{
    auto work = [self = shared_from_this()] { return self->fetchIdTokenOnMain(); };
    co_return co_await fdn::MainActor::isolated(std::move(work));
}

QCoro::Task<QString> AuthenticationModuleIntegration::fetchIdTokenOnMain()
{
    const UserPtr user = currentUser();
    if (!user) {
        reportTokenFetchWithoutUser();
        throw AuthenticationModuleIntegrationError();
    }
    co_return co_await fetchToken(user);
}

QCoro::Task<QString> AuthenticationModuleIntegration::fetchIdToken(std::optional<QString> forUserId,
                                                                   std::stop_token stop)
{
    auto work = [self = shared_from_this(), forUserId, stop] {
        return self->fetchIdTokenForUserOnMain(forUserId, stop);
    };
    co_return co_await fdn::MainActor::isolated(std::move(work));
}

QCoro::Task<QString> AuthenticationModuleIntegration::fetchIdTokenForUserOnMain(std::optional<QString> forUserId,
                                                                                std::stop_token stop)
{
    const UserPtr user = currentUser();
    if (stop.stop_requested() || !user || !forUserId || user->uid() != *forUserId)
        throw fdn::CancellationError();
    QString token = co_await fetchToken(user);
    // Signed out or switched while the request ran: that token belongs to nobody here.
    if (stop.stop_requested() || !isSignedInUser(forUserId))
        throw fdn::CancellationError();
    co_return token;
}

QCoro::Task<QString> AuthenticationModuleIntegration::fetchToken(UserPtr user)
{
    QString token;
    std::exception_ptr failure;
    bool refreshedStale = false;
    auto getIdTokenCall = [&] { return user->getIdToken(); };
    auto getIdTokenAttempt = co_await fdn::attempt(getIdTokenCall);
    failure = std::move(getIdTokenAttempt).into(token);
    if (!failure && !isFresh(token, m_clock)) {
        try {
            token = co_await user->refreshIdToken();
            refreshedStale = true;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    fdn::MainActor::assertIsolated();
    if (failure) {
        reportTokenFetchFailed(*user, failure);
        std::rethrow_exception(failure);
    }
    if (refreshedStale)
        reportStaleRefresh(*user);
    reportTokenFetchSucceeded(*user, refreshedStale);
    co_return token;
}

QCoro::Task<QString> AuthenticationModuleIntegration::forceRefreshIdToken()
{
    auto work = [self = shared_from_this()] { return self->forceRefreshIdTokenOnMain(); };
    co_return co_await fdn::MainActor::isolated(std::move(work));
}

QCoro::Task<QString> AuthenticationModuleIntegration::forceRefreshIdTokenOnMain()
{
    const UserPtr user = currentUser();
    if (!user) {
        reportTokenRefreshWithoutUser();
        throw AuthenticationModuleIntegrationError();
    }
    reportTokenRefreshStarted(*user);
    QString token;
    auto refreshIdTokenCall = [&] { return user->refreshIdToken(); };
    auto refreshIdTokenAttempt = co_await fdn::attempt(refreshIdTokenCall);
    std::exception_ptr failure = std::move(refreshIdTokenAttempt).into(token);
    fdn::MainActor::assertIsolated();
    if (failure) {
        reportTokenRefreshFailed(*user, failure);
        std::rethrow_exception(failure);
    }
    reportTokenRefreshSucceeded(*user);
    co_return token;
}

// --- sign-out ------------------------------------------------------------------------------

void AuthenticationModuleIntegration::signOut()
{
    fdn::MainActor::assertIsolated();
    const UserPtr user = currentUser();
    const bool hadUser = user != nullptr;
    const bool wasAuthenticated = user && !user->isAnonymous();
    const bool isAnonymous = user && user->isAnonymous();
    emitAuthEvent(QStringLiteral("auth.sign_out.requested"), TelemetrySeverity::info, TelemetryCardinality::low,
                  {{key("auth.had_user"), hadUser},
                   {key("auth.was_authenticated"), wasAuthenticated},
                   {key("auth.is_anonymous"), isAnonymous}});
    breadcrumb(QStringLiteral("auth.module"), QStringLiteral("auth.module.sign_out_invoked"),
               {{QStringLiteral("had_user"), flag(hadUser)},
                {QStringLiteral("was_authenticated"), flag(wasAuthenticated)},
                {QStringLiteral("is_anonymous"), flag(isAnonymous)}});
    m_module.interactor()->signOut();
}

// --- records -------------------------------------------------------------------------------

void AuthenticationModuleIntegration::emitAuthEvent(const QString& name, TelemetrySeverity severity,
                                                    TelemetryCardinality cardinality,
                                                    const TelemetryAttributes& attributes) const
{
    const ObservabilityEventSpec spec{TelemetryEventName(name), severity, TelemetryRoute::cloudSignal,
                                      TelemetryPrivacyClass::operational, cardinality};
    m_observability->makeScope(TelemetryFeatureArea::auth).emit(spec, attributes);
}

void AuthenticationModuleIntegration::breadcrumb(const QString& category, const QString& message,
                                                 const SentryTags& data) const
{
    addCrashReporterBreadcrumb(*m_sentryService, category, message, data);
}

void AuthenticationModuleIntegration::captureError(const std::exception& error, const SentryTags& tags,
                                                   const SentryTags& extras) const
{
    captureCrashReporterError(*m_sentryService, error, tags, extras);
}

void AuthenticationModuleIntegration::recordConfigured() const
{
    breadcrumb(QStringLiteral("auth.module"), QStringLiteral("auth.module.configured"),
               {{QStringLiteral("has_firebase_app"), flag(m_module.identity && m_module.identity->isConfigured())}});
}

void AuthenticationModuleIntegration::recordUserStreamElement(const UserPtr& user)
{
    const bool signedIn = user != nullptr;
    if (m_lastUserStreamSignedIn == signedIn)
        return;
    m_lastUserStreamSignedIn = signedIn;
    breadcrumb(QStringLiteral("auth.user_stream"), QStringLiteral("auth.user_stream.emitted"),
               {{QStringLiteral("signed_in"), flag(signedIn)},
                {QStringLiteral("is_anonymous"), flag(user && user->isAnonymous())}});
}

void AuthenticationModuleIntegration::reportTokenFetchSucceeded(const User& user, bool refreshedStale)
{
    if (!m_authSuccessGate.shouldEmit(user.uid(), user.isAnonymous(), kGetIdToken))
        return;
    emitAuthEvent(QStringLiteral("auth.token_fetch.succeeded"), TelemetrySeverity::info, TelemetryCardinality::medium,
                  {{key("auth.operation"), kGetIdToken},
                   {key("auth.is_anonymous"), user.isAnonymous()},
                   {key("auth.refreshed_stale"), refreshedStale}});
    breadcrumb(kTokenCategory, QStringLiteral("auth.token_fetch.succeeded"),
               {{QStringLiteral("auth_stage"), QStringLiteral("token_fetch")},
                {QStringLiteral("is_anonymous"), flag(user.isAnonymous())},
                {QStringLiteral("refreshed_stale"), flag(refreshedStale)}});
}

void AuthenticationModuleIntegration::reportStaleRefresh(const User& user) const
{
    emitAuthEvent(QStringLiteral("auth.token_fetch.stale_refresh"), TelemetrySeverity::info,
                  TelemetryCardinality::medium,
                  {{key("auth.operation"), kGetIdToken}, {key("auth.is_anonymous"), user.isAnonymous()}});
    breadcrumb(kTokenCategory, QStringLiteral("auth.token_fetch.stale_refresh"),
               {{QStringLiteral("auth_stage"), QStringLiteral("token_fetch")},
                {QStringLiteral("is_anonymous"), flag(user.isAnonymous())}});
}

void AuthenticationModuleIntegration::reportTokenFetchFailed(const User& user, std::exception_ptr failure) const
{
    const Failure described = describeFailure(std::move(failure));
    emitAuthEvent(QStringLiteral("auth.token_fetch.failed"), TelemetrySeverity::error, TelemetryCardinality::medium,
                  failureAttributes(kGetIdToken, user.isAnonymous(), described));
    try {
        std::rethrow_exception(described.error);
    } catch (const std::exception& error) {
        captureError(error, failureTags(QStringLiteral("token_fetch"), kGetIdToken, user.isAnonymous(), described),
                     failureExtras(described));
    }
}

void AuthenticationModuleIntegration::reportTokenFetchWithoutUser() const
{
    emitAuthEvent(QStringLiteral("auth.token_fetch.failed"), TelemetrySeverity::error, TelemetryCardinality::medium,
                  withoutUserAttributes(kGetIdToken));
    captureError(AuthenticationModuleIntegrationError(), withoutUserTags(QStringLiteral("token_fetch"), kGetIdToken),
                 {});
}

void AuthenticationModuleIntegration::reportTokenRefreshStarted(const User& user) const
{
    breadcrumb(kTokenCategory, QStringLiteral("auth.token_refresh.started"),
               {{QStringLiteral("auth_stage"), QStringLiteral("token_refresh")},
                {QStringLiteral("is_anonymous"), flag(user.isAnonymous())}});
}

void AuthenticationModuleIntegration::reportTokenRefreshSucceeded(const User& user)
{
    if (m_authSuccessGate.shouldEmit(user.uid(), user.isAnonymous(), kForceRefreshIdToken)) {
        emitAuthEvent(QStringLiteral("auth.token_refresh.succeeded"), TelemetrySeverity::info,
                      TelemetryCardinality::low,
                      {{key("auth.operation"), kForceRefreshIdToken}, {key("auth.is_anonymous"), user.isAnonymous()}});
    }
    breadcrumb(kTokenCategory, QStringLiteral("auth.token_refresh.succeeded"),
               {{QStringLiteral("auth_stage"), QStringLiteral("token_refresh")},
                {QStringLiteral("is_anonymous"), flag(user.isAnonymous())}});
}

void AuthenticationModuleIntegration::reportTokenRefreshFailed(const User& user, std::exception_ptr failure) const
{
    const Failure described = describeFailure(std::move(failure));
    emitAuthEvent(QStringLiteral("auth.token_refresh.failed"), TelemetrySeverity::error, TelemetryCardinality::low,
                  failureAttributes(kForceRefreshIdToken, user.isAnonymous(), described));
    try {
        std::rethrow_exception(described.error);
    } catch (const std::exception& error) {
        captureError(error,
                     failureTags(QStringLiteral("token_refresh"), kForceRefreshIdToken, user.isAnonymous(), described),
                     failureExtras(described));
    }
}

void AuthenticationModuleIntegration::reportTokenRefreshWithoutUser() const
{
    emitAuthEvent(QStringLiteral("auth.token_refresh.failed"), TelemetrySeverity::error, TelemetryCardinality::low,
                  withoutUserAttributes(kForceRefreshIdToken));
    captureError(AuthenticationModuleIntegrationError(),
                 withoutUserTags(QStringLiteral("token_refresh"), kForceRefreshIdToken), {});
}

} // namespace vorela
