#include "OnlineServices/Identity/fake_identity_auth.h"

#include "Foundation/clock.h"
#include "Foundation/errors.h"

#include <atomic>

namespace Platform {

namespace {

std::atomic<quint64> nextFakeSession{1000};

// Sleeps on the default clock until the stop token fires; FakeClock tests cancel it.
QCoro::Task<void> hangUntilStopped(std::stop_token stop)
{
    while (true)
        co_await fdn::sleep(std::chrono::hours(24), stop);
}

// Texts built outside the coroutines: g++ 12 miscompiles some literals inside them.
QString tokenText(const QString& uid, bool forceRefresh)
{
    return uid + (forceRefresh ? QStringLiteral("-token-refreshed") : QStringLiteral("-token"));
}

QString tokenCallArgument(const QString& uid, bool forceRefresh)
{
    return uid + (forceRefresh ? QStringLiteral(" forced") : QStringLiteral(" cached"));
}

QString generatedUid(int n)
{
    return QStringLiteral("uid-%1").arg(n);
}

const QString kIdToken = QStringLiteral("idToken");
const QString kSendPasswordReset = QStringLiteral("sendPasswordReset");

IdentityProfile profileFor(const QString& uid, std::optional<QString> email, bool isAnonymous)
{
    IdentityProfile profile;
    profile.uid = uid;
    profile.email = std::move(email);
    profile.isAnonymous = isAnonymous;
    return profile;
}

} // namespace

IdentityUserPtr FakeIdentityAuth::makeUser(const QString& uid, std::optional<QString> email, bool isAnonymous)
{
    return std::make_shared<const IdentityUser>(profileFor(uid, std::move(email), isAnonymous), nextFakeSession++);
}

void FakeIdentityAuth::setCurrentUser(IdentityUserPtr user)
{
    std::lock_guard lock(m_mutex);
    m_current = std::move(user);
}

void FakeIdentityAuth::answerNext(Outcome outcome)
{
    std::lock_guard lock(m_mutex);
    m_outcomes.push_back(std::move(outcome));
}

void FakeIdentityAuth::setSignOutError(std::exception_ptr error)
{
    std::lock_guard lock(m_mutex);
    m_signOutError = std::move(error);
}

void FakeIdentityAuth::setIdTokenError(std::exception_ptr error)
{
    std::lock_guard lock(m_mutex);
    m_idTokenError = std::move(error);
}

void FakeIdentityAuth::hangIdToken(bool hang)
{
    std::lock_guard lock(m_mutex);
    m_hangIdToken = hang;
}

std::vector<FakeIdentityAuth::Call> FakeIdentityAuth::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

int FakeIdentityAuth::signOutCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(std::count_if(m_calls.begin(), m_calls.end(),
                                          [](const Call& call) { return call.operation == QLatin1String("signOut"); }));
}

QString FakeIdentityAuth::accessGroup() const
{
    std::lock_guard lock(m_mutex);
    return m_accessGroup;
}

void FakeIdentityAuth::record(QString operation, QString argument)
{
    std::lock_guard lock(m_mutex);
    m_calls.push_back({std::move(operation), std::move(argument)});
}

IdentityUserPtr FakeIdentityAuth::currentUser() const
{
    std::lock_guard lock(m_mutex);
    return m_current;
}

QCoro::Task<IdentitySignInResult> FakeIdentityAuth::answer(QString operation, QString argument, std::stop_token stop)
{
    record(operation, argument);
    Outcome outcome = IdentitySignInResult();
    bool scripted = false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_outcomes.empty()) {
            outcome = std::move(m_outcomes.front());
            m_outcomes.pop_front();
            scripted = true;
        }
    }
    if (std::holds_alternative<Hang>(outcome))
        co_await hangUntilStopped(stop);
    if (const auto* error = std::get_if<std::exception_ptr>(&outcome))
        std::rethrow_exception(*error);
    IdentitySignInResult result = std::get<IdentitySignInResult>(outcome);
    if (!scripted) {
        std::lock_guard lock(m_mutex);
        result.user = makeUser(generatedUid(++m_signedIn));
        result.isNewUser = false;
    }
    if (result.user) {
        std::lock_guard lock(m_mutex);
        m_current = result.user;
    }
    co_return result;
}

QCoro::Task<IdentitySignInResult> FakeIdentityAuth::signIn(IdentityCredential credential, std::stop_token stop)
{
    return answer(QStringLiteral("signInWithCredential"), credential.providerId, stop);
}

QCoro::Task<IdentitySignInResult> FakeIdentityAuth::signInWithCustomToken(QString token, std::stop_token stop)
{
    return answer(QStringLiteral("signInWithCustomToken"), token, stop);
}

QCoro::Task<IdentitySignInResult> FakeIdentityAuth::signIn(QString email, QString, std::stop_token stop)
{
    return answer(QStringLiteral("signIn"), email, stop);
}

QCoro::Task<IdentitySignInResult> FakeIdentityAuth::createUser(QString email, QString, std::stop_token stop)
{
    return answer(QStringLiteral("createUser"), email, stop);
}

void FakeIdentityAuth::signOut()
{
    record(QStringLiteral("signOut"), QString());
    std::exception_ptr error;
    {
        std::lock_guard lock(m_mutex);
        error = m_signOutError;
        if (!error)
            m_current = nullptr;
    }
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<void> FakeIdentityAuth::sendPasswordReset(QString email, std::stop_token stop)
{
    co_await answer(kSendPasswordReset, email, stop);
}

QCoro::Task<QString> FakeIdentityAuth::idToken(IdentityUserPtr user, bool forceRefresh, std::stop_token stop)
{
    record(kIdToken, tokenCallArgument(user->uid(), forceRefresh));
    std::exception_ptr error;
    bool hang = false;
    {
        std::lock_guard lock(m_mutex);
        error = m_idTokenError;
        hang = m_hangIdToken;
    }
    if (hang)
        co_await hangUntilStopped(stop);
    if (error)
        std::rethrow_exception(error);
    co_return tokenText(user->uid(), forceRefresh);
}

void FakeIdentityAuth::useAccessGroup(const QString& group)
{
    std::lock_guard lock(m_mutex);
    m_accessGroup = group;
}

} // namespace Platform
