#include "OnlineServices/Identity/rest_identity_auth.h"

#include "OnlineServices/Identity/kept_tokens_p.h"

#include "Platform/Secrets/secret_store.h"

#include "Foundation/oneshot.h"
#include "Foundation/user_defaults.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace Platform {

namespace {

const QString kSecretService = QStringLiteral("com.vorela.ai-assistant.identity");
const QString kSecretLabel = QStringLiteral("Vorela sign-in");

bool isRevocation(int code)
{
    using namespace IdentityErrorCode;
    return code == userTokenExpired || code == invalidUserToken || code == userDisabled || code == userNotFound
        || code == userMismatch;
}

bool isUsableAccessGroup(const QString& group)
{
    if (group.isEmpty() || group.size() > 256)
        return false;
    for (const QChar c : group) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'.' && c != u'-' && c != u'_')
            return false;
    }
    return true;
}

IdentityError signedOutError()
{
    return IdentityError(IdentityErrorCode::nullUser, IdentityErrorName::signedOut);
}

IdentityError secretStoreError()
{
    return IdentityError(IdentityErrorCode::keychainError, IdentityErrorName::secretStoreUnavailable);
}

IdentityError mismatchError()
{
    return IdentityError(IdentityErrorCode::userMismatch, QStringLiteral("USER_MISMATCH"));
}

// Log lines name what failed, never a token, an address or a URL.
void logSecretFailure(const fdn::Logger& logger, const char* what, const SecretStoreError& error)
{
    logger.warning(QStringLiteral("Could not %1 the kept sign-in session: %2")
                       .arg(QLatin1String(what), QString::fromUtf8(error.what())));
}

void logRetry(const fdn::Logger& logger, const IdentityError& error, fdn::Duration wait)
{
    logger.info(QStringLiteral("Identity token refresh failed (%1), next try in %2 s")
                    .arg(error.name())
                    .arg(std::chrono::duration_cast<std::chrono::seconds>(wait).count()));
}

KeyringAccess accessAfter(SecretStoreError::Kind failure)
{
    return failure == SecretStoreError::Kind::locked ? KeyringAccess::locked : KeyringAccess::noKeyring;
}

// A sign-out's removal, awaited on the client's executor; what the keyring could not do now is
// left to do once it changes.
QCoro::Task<void> removeSecret(std::weak_ptr<RestIdentityAuth> weak, std::shared_ptr<SecretStore> secrets,
                               SecretKey key, fdn::Logger logger, std::function<void(RestIdentityAuth&)> later)
{
    std::optional<SecretStoreError::Kind> failure;
    try {
        co_await secrets->remove(std::move(key));
    } catch (const SecretStoreError& error) {
        logSecretFailure(logger, "remove", error);
        failure = error.kind();
    }
    if (failure && *failure != SecretStoreError::Kind::failed) {
        if (const auto self = weak.lock())
            later(*self);
    }
}

IdentitySignInResult makeResult(IdentityUserPtr user, std::optional<bool> isNewUser)
{
    IdentitySignInResult result;
    result.user = std::move(user);
    result.isNewUser = isNewUser;
    return result;
}

} // namespace

struct RestIdentityAuth::Session
{
    quint64 id = 0;
    IdentityUserPtr user;
    bool loaded = false; // tokens read from the secret service
    bool ended = false;
    // Taken up from the keyring without the service's word: its refresh token and public fields
    // are confirmed once the service answers.
    bool unconfirmed = false;
    // Tokens newer than the keyring holds: it could not be written to when they came.
    bool unkept = false;
    QString idToken;
    QString refreshToken;
    QDateTime idTokenExpiresAt; // this machine's clock
};

const QString RestIdentityAuth::signedInUserKey = QStringLiteral("com.vorela.identity.signedInUser");

namespace {

const QString kUnconfirmedKey = QStringLiteral("unconfirmed");

QJsonObject encodeProfile(const IdentityProfile& profile, const QString& projectId, const QString& accessGroup,
                          bool unconfirmed)
{
    QJsonObject object{{QStringLiteral("uid"), profile.uid},
                       {QStringLiteral("isAnonymous"), profile.isAnonymous},
                       {QStringLiteral("projectId"), projectId},
                       {QStringLiteral("accessGroup"), accessGroup}};
    // A run that ends before the service confirms the session leaves the next one to confirm it.
    if (unconfirmed)
        object.insert(kUnconfirmedKey, true);
    if (profile.email)
        object.insert(QStringLiteral("email"), *profile.email);
    if (profile.displayName)
        object.insert(QStringLiteral("displayName"), *profile.displayName);
    if (profile.photoURL)
        object.insert(QStringLiteral("photoURL"), profile.photoURL->toString(QUrl::FullyEncoded));
    return object;
}

std::optional<IdentityProfile> decodeProfile(const std::optional<QJsonObject>& object, const QString& projectId,
                                             const QString& accessGroup)
{
    if (!object || object->value(QStringLiteral("projectId")).toString() != projectId
        || object->value(QStringLiteral("accessGroup")).toString() != accessGroup)
        return std::nullopt;
    const auto uid = nonEmptyText(*object, QStringLiteral("uid"));
    if (!uid)
        return std::nullopt;
    IdentityProfile profile;
    profile.uid = *uid;
    profile.email = nonEmptyText(*object, QStringLiteral("email"));
    profile.displayName = nonEmptyText(*object, QStringLiteral("displayName"));
    if (const auto photo = nonEmptyText(*object, QStringLiteral("photoURL")))
        profile.photoURL = QUrl(*photo);
    profile.isAnonymous = object->value(QStringLiteral("isAnonymous")).toBool();
    return profile;
}

} // namespace

std::shared_ptr<RestIdentityAuth> RestIdentityAuth::create(IdentityOptions options,
                                                           RestIdentityAuthEnvironment environment)
{
    std::shared_ptr<RestIdentityAuth> auth(new RestIdentityAuth(std::move(options), std::move(environment)));
    fdn::Executor* executor = &auth->m_actor.executor();
    auth->m_keyringChanges = auth->m_secrets->keyringChanged().subscribe(
        [weak = auth->weak_from_this(), executor](const KeyringChange&) {
        executor->post([weak] {
            if (const auto self = weak.lock())
                self->keyringChanged();
        });
    });
    auth->restore();
    return auth;
}

RestIdentityAuth::RestIdentityAuth(IdentityOptions options, RestIdentityAuthEnvironment environment)
    : m_options(std::move(options))
    , m_secrets(std::move(environment.secrets))
    , m_defaults(std::move(environment.defaults))
    , m_clock(environment.clock ? environment.clock : &fdn::defaultClock())
    , m_limits(environment.limits)
    , m_actor(fdn::Executor::current() ? *fdn::Executor::current() : fdn::mainExecutor())
    , m_logger(QStringLiteral("com.vorela.ai-assistant.IdentityClient"))
    , m_client(std::make_shared<IdentityToolkitClient>(m_options, environment.clientLimits))
{
}

RestIdentityAuth::~RestIdentityAuth() = default;

SecretKey RestIdentityAuth::secretKey() const
{
    return SecretKey{kSecretService, m_options.projectId, m_accessGroup};
}

IdentityUserPtr RestIdentityAuth::currentUser() const
{
    std::lock_guard lock(m_userMutex);
    return m_user;
}

void RestIdentityAuth::setUser(IdentityUserPtr user)
{
    std::lock_guard lock(m_userMutex);
    m_user = std::move(user);
}

void RestIdentityAuth::restore()
{
    m_actor.assertIsolated();
    const std::optional<QJsonObject> kept = m_defaults->dictionary(signedInUserKey);
    const auto profile = decodeProfile(kept, m_options.projectId, m_accessGroup);
    if (!profile) {
        // Nobody to restore, but the keyring's secret stays: a defaults file that could not be
        // read (moved aside) or a profile of another group is no sign-out. Only signing out and
        // a refresh refused for good remove it.
        setUser(nullptr);
        const QList<fdn::UserDefaults::SetAsideFile> lost = fdn::UserDefaults::setAsideFiles();
        const bool defaultsLost = std::any_of(
            lost.begin(), lost.end(), [this](const auto& file) { return file.suiteName == m_defaults->suiteName(); });
        // The user is asked for again from the service with the kept refresh token.
        if (defaultsLost) {
            m_restoring = true;
            m_recovery.replace(m_actor.executor(), [weak = weak_from_this()](std::stop_token stop) {
                return recoverFromKeptSecret(weak, std::move(stop));
            });
        }
        return;
    }
    auto session = std::make_shared<Session>();
    session->id = ++m_lastSessionId;
    session->user = std::make_shared<const IdentityUser>(*profile, session->id);
    session->unconfirmed = kept->value(kUnconfirmedKey).toBool();
    m_session = session;
    setUser(session->user);
    startRefreshLoop(session);
}

QCoro::Task<void> RestIdentityAuth::recoverFromKeptSecret(std::weak_ptr<RestIdentityAuth> weak, std::stop_token stop)
{
    IdentityUserPtr restored = co_await takeUpKeptSecret(weak, std::move(stop));
    if (const auto self = weak.lock())
        self->settleRestore(std::move(restored));
}

void RestIdentityAuth::settleRestore(IdentityUserPtr restored)
{
    if (m_restoring.exchange(false))
        m_sessionRestored.send(restored);
}

QCoro::Task<IdentityUserPtr> RestIdentityAuth::takeUpKeptSecret(std::weak_ptr<RestIdentityAuth> weak,
                                                                std::stop_token stop)
{
    std::shared_ptr<IdentityToolkitClient> client;
    std::optional<KeptTokens> tokens;
    QString uid;
    {
        const auto self = weak.lock();
        if (!self)
            co_return IdentityUserPtr();
        client = self->m_client;
        std::optional<QByteArray> secret;
        try {
            const SecretRead read = co_await self->readKeptSecret();
            secret = read.value();
        } catch (const IdentityError&) {
            // Locked or gone for now: the secret stays for a later start; the person can also
            // sign in again.
            co_return IdentityUserPtr();
        }
        uid = keptTokensUid(secret).value_or(QString());
        tokens = decodeKeptTokens(secret, uid);
        if (!tokens || self->m_session)
            co_return IdentityUserPtr();
        // Everything the session needs is at hand: the user is signed in at once, with or
        // without the service, which confirms the session once it answers.
        if (tokens->profile)
            co_return self->adoptUnconfirmed(*tokens);
    }
    const fdn::Logger logger(QStringLiteral("com.vorela.ai-assistant.IdentityClient"));
    IdentityRefreshAnswer answer;
    IdentityProfile profile;
    try {
        answer = co_await client->refresh(tokens->refreshToken, stop);
        if (answer.userId != uid)
            co_return IdentityUserPtr();
        profile = co_await client->lookup(answer.tokens.idToken, stop);
    } catch (const IdentityError& error) {
        if (isRevocation(error.code())) {
            // The secret stays for a later start; the person can also sign in again.
            logger.warning("Kept session could not be taken up again", {{"error", error.name()}});
            co_return IdentityUserPtr();
        }
        // A service that does not answer (or answers with a failure of its own) is no reason to
        // sign the user out: as on any start without network, the kept session is used.
        logger.info("Kept session taken up without the service", {{"error", error.name()}});
        const auto self = weak.lock();
        if (!self || self->m_session || stop.stop_requested())
            co_return IdentityUserPtr();
        tokens->profile = IdentityProfile();
        tokens->profile->uid = uid;
        co_return self->adoptUnconfirmed(*tokens);
    } catch (const fdn::CancellationError&) {
        co_return IdentityUserPtr();
    }
    const auto self = weak.lock();
    if (!self || self->m_session || profile.uid != uid || stop.stop_requested())
        co_return IdentityUserPtr();
    auto session = std::make_shared<Session>();
    session->idToken = answer.tokens.idToken;
    session->refreshToken = answer.tokens.refreshToken;
    session->idTokenExpiresAt = self->m_clock->wallNow().addSecs(answer.tokens.expiresInSeconds);
    session->loaded = true;
    try {
        co_await self->m_secrets->write(
            self->secretKey(), kSecretLabel,
            encodeKeptTokens(uid, session->idToken, session->refreshToken, session->idTokenExpiresAt, profile));
    } catch (const SecretStoreError& error) {
        logSecretFailure(self->m_logger, "keep", error);
        co_return IdentityUserPtr();
    }
    if (self->m_session)
        co_return IdentityUserPtr();
    session->id = ++self->m_lastSessionId;
    session->user = std::make_shared<const IdentityUser>(std::move(profile), session->id);
    self->adopt(session);
    self->m_logger.info(QStringLiteral("Kept session taken up again after its user was lost"));
    // Copied first: `co_return session->user;` would move the session's own user out.
    IdentityUserPtr user = session->user;
    co_return user;
}

IdentityUserPtr RestIdentityAuth::adoptUnconfirmed(const KeptTokens& tokens)
{
    auto session = std::make_shared<Session>();
    session->idToken = tokens.idToken;
    session->refreshToken = tokens.refreshToken;
    session->idTokenExpiresAt = tokens.expiresAt;
    session->loaded = true;
    session->unconfirmed = true;
    session->id = ++m_lastSessionId;
    session->user = std::make_shared<const IdentityUser>(tokens.profile.value(), session->id);
    adopt(session);
    m_logger.info(QStringLiteral("Kept session taken up again after its user was lost, to be confirmed"));
    return session->user;
}

void RestIdentityAuth::checkAnswerFor(const std::shared_ptr<Session>& session, const QString& uid)
{
    // Ended meanwhile, or an answer about another account, which ends the session.
    if (session->ended)
        throw signedOutError();
    if (uid != session->user->uid()) {
        const IdentityError mismatch = mismatchError();
        endSession(session, mismatch, KeptSecret::remove);
        throw mismatch;
    }
}

QCoro::Task<void> RestIdentityAuth::confirm(std::shared_ptr<Session> session, std::stop_token stop)
{
    const auto client = m_client;
    IdentityProfile profile;
    try {
        profile = co_await client->lookup(session->idToken, stop);
    } catch (const IdentityError& error) {
        if (isRevocation(error.code()) && !session->ended)
            endSession(session, error, KeptSecret::remove);
        throw;
    }
    checkAnswerFor(session, profile.uid);
    session->unconfirmed = false;
    const bool changed = profile != session->user->profile();
    if (changed) {
        // The same session (its tokens still answer holders of the user before), with the
        // fields the service gives.
        session->user = std::make_shared<const IdentityUser>(std::move(profile), session->id);
        setUser(session->user);
    }
    m_defaults->set(signedInUserKey,
                    encodeProfile(session->user->profile(), m_options.projectId, m_accessGroup, session->unconfirmed));
    m_logger.info(QStringLiteral("Kept session confirmed by the identity service"));
    if (!changed)
        co_return;
    co_await keepInSecret(session);
    if (session == m_session && !session->ended)
        m_sessionRestored.send(session->user);
}

void RestIdentityAuth::adopt(std::shared_ptr<Session> session)
{
    dropCurrent();
    m_session = session;
    setUser(session->user);
    m_defaults->set(signedInUserKey,
                    encodeProfile(session->user->profile(), m_options.projectId, m_accessGroup, session->unconfirmed));
    startRefreshLoop(session);
}

// Lets go of the current session here; what is kept stays as it is.
void RestIdentityAuth::dropCurrent()
{
    m_refreshLoop.cancel();
    if (m_session)
        m_session->ended = true;
    m_session.reset();
    setUser(nullptr);
    // No session waits for the keyring any more.
    m_keyringAccess.set(KeyringAccess::readable);
}

void RestIdentityAuth::forgetKept()
{
    // A sign-out is never undone by a session taken up again meanwhile.
    m_recovery.cancel();
    settleRestore(nullptr);
    m_defaults->remove(signedInUserKey);
    removeKeptSecret();
}

void RestIdentityAuth::removeKeptSecret()
{
    m_removalPending = false;
    // Fire and forget: the user is signed out here whatever the secret service does. A locked
    // keyring keeps the secret until it is unlocked, unless a new session replaced it by then.
    auto remove = [weak = weak_from_this(), secrets = m_secrets, key = secretKey(), logger = m_logger] {
        return removeSecret(weak, secrets, key, logger, [](RestIdentityAuth& self) {
            if (!self.m_session)
                self.m_removalPending = true;
        });
    };
    fdn::spawn(m_actor.executor(), std::move(remove));
}

void RestIdentityAuth::requestKeyringUnlock()
{
    m_secrets->requestUnlock();
}

void RestIdentityAuth::noteKeyring(KeyringAccess access)
{
    if (!m_keyringAccess.set(access))
        return;
    switch (access) {
    case KeyringAccess::readable:
        m_logger.info(QStringLiteral("The keyring that keeps the sign-in can be read again"));
        break;
    case KeyringAccess::locked:
        m_logger.warning(QStringLiteral("The keyring that keeps the sign-in is locked: the user stays signed in, "
                                        "and the desktop is asked to unlock it"));
        m_secrets->requestUnlock();
        break;
    case KeyringAccess::noKeyring:
        m_logger.warning(QStringLiteral("No keyring answers for the sign-in: the user stays signed in until one does"));
        break;
    }
}

void RestIdentityAuth::keyringChanged()
{
    m_actor.assertIsolated();
    if (m_removalPending && !m_session)
        removeKeptSecret();
    const std::shared_ptr<Session> session = m_session;
    // The loop's next turn reads what could not be read and writes what could not be written.
    if (session && !session->ended && (!session->loaded || session->unkept))
        startRefreshLoop(session);
}

QCoro::Task<bool> RestIdentityAuth::keyringChange(fdn::Duration bound, std::stop_token stop)
{
    const fdn::OneShot<bool> changed;
    const fdn::Subscription subscription = m_secrets->keyringChanged().subscribe(
        [changed](const KeyringChange&) { changed.resolve(true); });
    const fdn::TaskHandle<void> timer = m_clock->after(bound, [changed] { changed.resolve(false); });
    const std::optional<bool> result = co_await changed.wait(stop);
    co_return result.value_or(false);
}

QCoro::Task<void> RestIdentityAuth::writeSignInSecret(QByteArray secret, std::stop_token stop)
{
    // A new session's secret replaces whatever a sign-out left to remove; a sign-in that fails
    // leaves that removal to do.
    const bool removalWasPending = std::exchange(m_removalPending, false);
    const fdn::UptimeInstant giveUp = m_clock->uptimeNow() + m_limits.signInUnlockWait;
    bool asked = false;
    while (true) {
        std::optional<SecretStoreError::Kind> failure;
        try {
            co_await m_secrets->write(secretKey(), kSecretLabel, secret);
        } catch (const SecretStoreError& error) {
            logSecretFailure(m_logger, "keep", error);
            failure = error.kind();
        }
        if (!failure) {
            noteKeyring(KeyringAccess::readable);
            co_return;
        }
        // Without its secret the session would be lost at the next start: no sign-in then,
        // unless the person unlocks the keyring at the desktop's prompt meanwhile.
        const fdn::Duration left = giveUp - m_clock->uptimeNow();
        bool changed = false;
        if (*failure == SecretStoreError::Kind::locked && left > fdn::Duration::zero() && !stop.stop_requested()) {
            if (!std::exchange(asked, true)) {
                // Told at once, so that the sign-in screen can say what it waits for.
                if (m_keyringAccess.set(KeyringAccess::locked))
                    m_logger.warning(QStringLiteral("The keyring is locked: the sign-in waits until it is unlocked"));
                m_secrets->requestUnlock();
            }
            changed = co_await keyringChange(left, stop);
        }
        if (!changed) {
            m_removalPending = removalWasPending && !m_session;
            throw secretStoreError();
        }
    }
}

QCoro::Task<SecretRead> RestIdentityAuth::readKeptSecret()
{
    SecretRead read;
    try {
        read = co_await m_secrets->read(secretKey());
    } catch (const SecretStoreError& error) {
        logSecretFailure(m_logger, "read", error);
        throw secretStoreError();
    }
    if (read.answer == SecretRead::Answer::cannotReadNow) {
        noteKeyring(read.hindrance == SecretRead::Hindrance::locked ? KeyringAccess::locked : KeyringAccess::noKeyring);
        throw secretStoreError();
    }
    noteKeyring(KeyringAccess::readable);
    co_return read;
}

void RestIdentityAuth::endSession(const std::shared_ptr<Session>& session, const IdentityError& reason,
                                  KeptSecret keptSecret)
{
    if (session != m_session || session->ended)
        return;
    const QString uid = session->user->uid();
    dropCurrent();
    if (keptSecret == KeptSecret::remove)
        forgetKept();
    else
        m_defaults->remove(signedInUserKey);
    m_logger.notice(QStringLiteral("The identity service ended the session (") + reason.name() + QStringLiteral(")"));
    m_sessionEnded.send(IdentitySessionEnd{uid, reason.code(), reason.name()});
}

void RestIdentityAuth::signOut()
{
    // Signed out for every reader at once; the rest happens on the client's executor.
    setUser(nullptr);
    auto self = shared_from_this();
    auto work = [self] { self->signOutHere(); };
    if (m_actor.isIsolated())
        work();
    else
        m_actor.executor().post(std::move(work));
}

void RestIdentityAuth::signOutHere()
{
    dropCurrent();
    forgetKept();
}

void RestIdentityAuth::useAccessGroup(const QString& group)
{
    m_actor.assertIsolated();
    if (!isUsableAccessGroup(group))
        throw IdentityError(IdentityErrorCode::keychainError, IdentityErrorName::invalidAccessGroup);
    if (group == m_accessGroup)
        return;
    dropCurrent();
    m_accessGroup = group;
    restore();
}

bool RestIdentityAuth::isFresh(const Session& session) const
{
    if (!session.loaded || session.idToken.isEmpty() || !session.idTokenExpiresAt.isValid())
        return false;
    const qint64 left = m_clock->wallNow().msecsTo(session.idTokenExpiresAt);
    return std::chrono::milliseconds(left) > m_limits.refreshMargin;
}

fdn::Duration RestIdentityAuth::nextRefreshDelay(const Session& session) const
{
    const fdn::Duration left = std::chrono::milliseconds(m_clock->wallNow().msecsTo(session.idTokenExpiresAt));
    return std::max(left - m_limits.refreshMargin, m_limits.minimumRefreshInterval);
}

fdn::Duration RestIdentityAuth::retryDelay(int failures) const
{
    fdn::Duration delay = m_limits.firstRetryDelay;
    for (int i = 0; i < failures && delay < m_limits.maxRetryDelay; ++i)
        delay *= 2;
    return std::min(delay, m_limits.maxRetryDelay);
}

void RestIdentityAuth::startRefreshLoop(const std::shared_ptr<Session>& session)
{
    auto loop = [weak = weak_from_this(), weakSession = std::weak_ptr<Session>(session), clock = m_clock](
                    std::stop_token stop) { return keepFresh(weak, weakSession, clock, std::move(stop)); };
    m_refreshLoop.replace(m_actor.executor(), std::move(loop));
}

QCoro::Task<void> RestIdentityAuth::keepFresh(std::weak_ptr<RestIdentityAuth> weak, std::weak_ptr<Session> weakSession,
                                              fdn::Clock* clock, std::stop_token stop)
{
    int failures = 0;
    while (!stop.stop_requested()) {
        fdn::Duration wait{};
        {
            const auto self = weak.lock();
            const auto session = weakSession.lock();
            if (!self || !session || session->ended)
                co_return;
            try {
                co_await self->load(session);
                if (session->unkept)
                    co_await self->keepInSecret(session);
                if (!self->isFresh(*session) || session->unconfirmed)
                    co_await self->refresh(session, stop);
                if (session->unconfirmed)
                    co_await self->confirm(session, stop);
                failures = 0;
                wait = self->nextRefreshDelay(*session);
            } catch (const fdn::CancellationError&) {
                co_return;
            } catch (const IdentityError& error) {
                if (session->ended)
                    co_return;
                wait = self->retryDelay(failures++);
                logRetry(self->m_logger, error, wait);
            }
        }
        try {
            co_await clock->sleep(wait, stop);
        } catch (const fdn::CancellationError&) {
            co_return;
        }
    }
}

QCoro::Task<void> RestIdentityAuth::load(std::shared_ptr<Session> session)
{
    if (session->loaded)
        co_return;
    // Only an answer of the keyring's own signs the user out: one it cannot give now throws here.
    const SecretRead read = co_await readKeptSecret();
    if (session->loaded)
        co_return;
    if (session->ended)
        throw signedOutError();
    const auto tokens = decodeKeptTokens(read.value(), session->user->uid());
    if (!tokens) {
        const IdentityError missing(IdentityErrorCode::keychainError, IdentityErrorName::sessionSecretMissing);
        // A secret that is not this user's is not ours to remove.
        endSession(session, missing, KeptSecret::keep);
        throw missing;
    }
    session->idToken = tokens->idToken;
    session->refreshToken = tokens->refreshToken;
    session->idTokenExpiresAt = tokens->expiresAt;
    session->loaded = true;
}

QCoro::Task<QString> RestIdentityAuth::refresh(std::shared_ptr<Session> session, std::stop_token stop)
{
    const QString used = session->refreshToken;
    const auto client = m_client;
    IdentityRefreshAnswer answer;
    try {
        answer = co_await client->refresh(used, stop);
    } catch (const IdentityError& error) {
        // Refused for good: ending the session beats retrying forever. A refresh token that
        // changed meanwhile was replaced by a newer answer, which wins.
        if (isRevocation(error.code()) && !session->ended && session->refreshToken == used)
            endSession(session, error, KeptSecret::remove);
        throw;
    }
    checkAnswerFor(session, answer.userId);
    session->idToken = answer.tokens.idToken;
    session->refreshToken = answer.tokens.refreshToken;
    session->idTokenExpiresAt = m_clock->wallNow().addSecs(answer.tokens.expiresInSeconds);
    const QString idToken = session->idToken;
    // The secret service runs requests in order, so a sign-out's removal or a new session's
    // write issued after this one still wins. Not kept: the token in hand is good, and the next
    // start refreshes with the refresh token kept before.
    co_await keepInSecret(session);
    co_return idToken;
}

QCoro::Task<void> RestIdentityAuth::keepInSecret(std::shared_ptr<Session> session)
{
    std::optional<SecretStoreError::Kind> failure;
    try {
        co_await m_secrets->write(secretKey(), kSecretLabel,
                                  encodeKeptTokens(session->user->uid(), session->idToken, session->refreshToken,
                                                   session->idTokenExpiresAt, session->user->profile()));
    } catch (const SecretStoreError& error) {
        logSecretFailure(m_logger, "keep", error);
        failure = error.kind();
    }
    // Held in memory only, until the keyring takes them: never written anywhere else.
    session->unkept = failure.has_value();
    if (!failure)
        noteKeyring(KeyringAccess::readable);
    else if (*failure != SecretStoreError::Kind::failed && session == m_session)
        noteKeyring(accessAfter(*failure));
}

QCoro::Task<IdentitySignInResult> RestIdentityAuth::completeSignIn(IdentitySignInAnswer answer, std::stop_token stop)
{
    const auto client = m_client;
    IdentityProfile profile = co_await client->lookup(answer.tokens.idToken, stop);
    if (!answer.localId.isEmpty() && answer.localId != profile.uid)
        throw IdentityError(IdentityErrorCode::internalError, IdentityErrorName::malformedResponse);
    auto session = std::make_shared<Session>();
    session->idToken = answer.tokens.idToken;
    session->refreshToken = answer.tokens.refreshToken;
    session->idTokenExpiresAt = m_clock->wallNow().addSecs(answer.tokens.expiresInSeconds);
    session->loaded = true;
    co_await writeSignInSecret(
        encodeKeptTokens(profile.uid, session->idToken, session->refreshToken, session->idTokenExpiresAt, profile),
        stop);
    session->id = ++m_lastSessionId;
    session->user = std::make_shared<const IdentityUser>(std::move(profile), session->id);
    adopt(session);
    co_return makeResult(session->user, answer.isNewUser);
}

QCoro::Task<IdentitySignInResult> RestIdentityAuth::passwordSignIn(QString email, QString password,
                                                                   std::stop_token stop)
{
    const auto client = m_client;
    IdentitySignInAnswer answer = co_await client->signInWithPassword(email, password, stop);
    co_return co_await completeSignIn(std::move(answer), stop);
}

QCoro::Task<IdentitySignInResult> RestIdentityAuth::passwordSignUp(QString email, QString password,
                                                                   std::stop_token stop)
{
    const auto client = m_client;
    IdentitySignInAnswer answer = co_await client->signUp(email, password, stop);
    co_return co_await completeSignIn(std::move(answer), stop);
}

QCoro::Task<IdentitySignInResult> RestIdentityAuth::customTokenSignIn(QString token, std::stop_token stop)
{
    const auto client = m_client;
    IdentitySignInAnswer answer = co_await client->signInWithCustomToken(token, stop);
    co_return co_await completeSignIn(std::move(answer), stop);
}

QCoro::Task<IdentitySignInResult> RestIdentityAuth::credentialSignIn(IdentityCredential credential,
                                                                     std::stop_token stop)
{
    const auto client = m_client;
    IdentitySignInAnswer answer = co_await client->signInWithIdp(credential, stop);
    co_return co_await completeSignIn(std::move(answer), stop);
}

QCoro::Task<void> RestIdentityAuth::passwordReset(QString email, std::stop_token stop)
{
    const auto client = m_client;
    co_await client->sendPasswordResetEmail(email, stop);
}

QCoro::Task<QString> RestIdentityAuth::tokenFor(IdentityUserPtr user, bool forceRefresh, std::stop_token stop)
{
    const auto session = m_session;
    if (!user || !session || session->ended || session->id != user->sessionId())
        throw signedOutError();
    co_await load(session);
    if (!forceRefresh && isFresh(*session)) {
        // Copied first: g++ 12 moves from `co_return session->idToken;`, emptying the session.
        const QString token = session->idToken;
        co_return token;
    }
    co_return co_await refresh(session, stop);
}

QCoro::Task<IdentitySignInResult> RestIdentityAuth::signIn(QString email, QString password, std::stop_token stop)
{
    auto work = [self = shared_from_this(), email = std::move(email), password = std::move(password), stop] {
        return self->passwordSignIn(email, password, stop);
    };
    co_return co_await m_actor.isolated(std::move(work));
}

QCoro::Task<IdentitySignInResult> RestIdentityAuth::createUser(QString email, QString password, std::stop_token stop)
{
    auto work = [self = shared_from_this(), email = std::move(email), password = std::move(password), stop] {
        return self->passwordSignUp(email, password, stop);
    };
    co_return co_await m_actor.isolated(std::move(work));
}

QCoro::Task<IdentitySignInResult> RestIdentityAuth::signInWithCustomToken(QString token, std::stop_token stop)
{
    auto work = [self = shared_from_this(), token = std::move(token), stop] {
        return self->customTokenSignIn(token, stop);
    };
    co_return co_await m_actor.isolated(std::move(work));
}

QCoro::Task<IdentitySignInResult> RestIdentityAuth::signIn(IdentityCredential credential, std::stop_token stop)
{
    auto work = [self = shared_from_this(), credential = std::move(credential), stop] {
        return self->credentialSignIn(credential, stop);
    };
    co_return co_await m_actor.isolated(std::move(work));
}

QCoro::Task<void> RestIdentityAuth::sendPasswordReset(QString email, std::stop_token stop)
{
    auto work = [self = shared_from_this(), email = std::move(email), stop] {
        return self->passwordReset(email, stop);
    };
    co_await m_actor.isolated(std::move(work));
}

QCoro::Task<QString> RestIdentityAuth::idToken(IdentityUserPtr user, bool forceRefresh, std::stop_token stop)
{
    auto work = [self = shared_from_this(), user = std::move(user), forceRefresh, stop] {
        return self->tokenFor(user, forceRefresh, stop);
    };
    co_return co_await m_actor.isolated(std::move(work));
}

} // namespace Platform
