#include "OnlineServiceStandIns/identity_service_fake.h"

#include "OnlineServiceStandIns/request_bodies_p.h"

#include "Foundation/private_files.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QDir>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QUrlQuery>

#include <openssl/evp.h>

#include <algorithm>

namespace Platform::ServiceFakes {

namespace {

QByteArray base64Url(const QByteArray& data)
{
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QString randomText(const char* prefix)
{
    QByteArray bytes(24, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return QLatin1String(prefix) + QString::fromLatin1(base64Url(bytes));
}

// What current guidance asks of PBKDF2-SHA256; a digest of fewer is redone at the next sign-in.
constexpr int passwordIterations = 600000;
// Longer than any address a mail system delivers to (254), or than any password a person types.
constexpr qsizetype maxEmailLength = 254;
constexpr qsizetype maxPasswordLength = 4096;
// Refresh tokens kept for each account: the newest, one per signed-in device and a few spare.
constexpr std::size_t maxRefreshTokensPerAccount = 10;
// Threads of each kind of digest work: sign-ups and sign-ins never wait for each other.
constexpr int digestThreads = 2;
// Wrong passwords (or unknown e-mails) forgiven before each further one makes the next attempt
// wait, twice as long each time, up to the longest wait.
constexpr int freeFailures = 5;
constexpr qint64 longestWaitSeconds = 15 * 60;
const QString accountsFile = QStringLiteral("accounts.json");
const QString refreshTokensFile = QStringLiteral("refresh-tokens.json");
const QString signingKeyFile = QStringLiteral("signing-key");

// The same PBKDF2-HMAC-SHA256 as QPasswordDigestor's, a good deal faster at these iterations.
QByteArray digestOf(const QString& password, const QByteArray& salt, int iterations)
{
    const QByteArray secret = password.toUtf8();
    QByteArray digest(32, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(secret.constData(), int(secret.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()), iterations,
                          EVP_sha256(), int(digest.size()), reinterpret_cast<unsigned char*>(digest.data()))
        != 1)
        return {};
    return digest;
}

// Every byte compared, so the time taken tells nothing of where two digests differ.
bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

QByteArray randomBytes(qsizetype count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = static_cast<char>(QRandomGenerator::system()->bounded(256));
    return bytes;
}

// nullopt when the file does not exist; an empty array with `error` set when it cannot be read.
std::optional<QByteArray> readKept(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        *error = path + QStringLiteral(": ") + file.errorString();
        return QByteArray();
    }
    return file.readAll();
}

std::optional<QJsonObject> keptObject(const QString& path, const QByteArray& bytes, QString* error)
{
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parse);
    if (!document.isObject()) {
        *error = path + QStringLiteral(": not a file of the identity stand-in");
        return std::nullopt;
    }
    return document.object();
}

} // namespace

IdentityServiceFake::IdentityServiceFake(QString projectId, QString apiKey, const LoopbackPorts& ports)
    : LoopbackService(ports)
    , m_projectId(std::move(projectId))
    , m_apiKey(std::move(apiKey))
    , m_signingKey(base64Url(randomBytes(32)))
    , m_now([] { return QDateTime::currentDateTimeUtc(); })
    , m_signUpDigests(std::make_unique<QThreadPool>())
    , m_signInDigests(std::make_unique<QThreadPool>())
{
    for (auto* pool : {m_signUpDigests.get(), m_signInDigests.get()}) {
        pool->setMaxThreadCount(digestThreads);
        pool->setObjectName(QStringLiteral("identity-digests"));
    }
    server().route(QStringLiteral("/v1/<arg>"), QHttpServerRequest::Method::Post,
                   [this](const QString& method, const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        record(request);
        auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
        const QPointer<QTcpSocket> connection = connectionBeingRead();
        const bool known = !connection.isNull();
        handle(method, request, [held, connection, known](const RawAnswer& answer) {
            // An answer worked out later goes nowhere once its client has gone.
            if (known && (!connection || connection->state() != QAbstractSocket::ConnectedState))
                return;
            held->write(answer.body, answer.contentType, static_cast<QHttpServerResponder::StatusCode>(answer.status));
        });
    });
}

IdentityServiceFake::~IdentityServiceFake()
{
    // Digests not begun are not worked out for an answer nobody will get.
    m_signUpDigests->clear();
    m_signInDigests->clear();
}

template<typename Work, typename Done>
void IdentityServiceFake::offServingThread(QThreadPool& pool, Work work, Done done)
{
    QObject* servingThread = &server();
    pool.start([servingThread, work = std::move(work), done = std::move(done)] {
        auto result = work();
        auto report = [done, result] { done(result); };
        QMetaObject::invokeMethod(servingThread, report, Qt::QueuedConnection);
    });
}

void IdentityServiceFake::setClock(std::function<QDateTime()> now)
{
    m_now = std::move(now);
}

void IdentityServiceFake::setTokenLifetime(qint64 seconds)
{
    m_lifetime = seconds;
}

IdentityServiceFake::Account& IdentityServiceFake::makeAccount(const QString& uid, const QString& email)
{
    m_accounts.push_back(Account{uid, email, {}, {}, 0, QString(), false});
    return m_accounts.back();
}

void IdentityServiceFake::setPassword(Account& account, const QString& password)
{
    if (password.isEmpty())
        return;
    account.passwordSalt = randomBytes(16);
    account.passwordIterations = passwordIterations;
    account.passwordDigest = digestOf(password, account.passwordSalt, account.passwordIterations);
}

QString IdentityServiceFake::addUser(const QString& email, const QString& password, const QString& displayName)
{
    Account& account = makeAccount(QStringLiteral("user-%1").arg(m_nextUid++), email);
    setPassword(account, password);
    account.displayName = displayName;
    const QString uid = account.uid;
    save();
    return uid;
}

bool IdentityServiceFake::keepIn(const QString& folder, QString* error)
{
    QString reason;
    if (!fdn::files::makePrivateFolder(folder, &reason) || !load(folder, &reason)) {
        if (error)
            *error = reason;
        return false;
    }
    m_folder = folder;
    save();
    return true;
}

bool IdentityServiceFake::load(const QString& folder, QString* error)
{
    const QDir dir(folder);
    const QString keyPath = dir.filePath(signingKeyFile);
    const QString accountsPath = dir.filePath(accountsFile);
    const QString tokensPath = dir.filePath(refreshTokensFile);
    const std::optional<QByteArray> key = readKept(keyPath, error);
    const std::optional<QByteArray> accountsBytes = readKept(accountsPath, error);
    const std::optional<QByteArray> tokensBytes = readKept(tokensPath, error);
    if (!error->isEmpty())
        return false;
    if (key && key->trimmed().size() < 32) {
        *error = keyPath + QStringLiteral(": not a file of the identity stand-in");
        return false;
    }
    std::vector<Account> accounts;
    int nextUid = 1;
    if (accountsBytes) {
        const auto object = keptObject(accountsPath, *accountsBytes, error);
        if (!object)
            return false;
        nextUid = std::max(1, object->value(QStringLiteral("nextUid")).toInt(1));
        for (const QJsonValue& value : object->value(QStringLiteral("accounts")).toArray()) {
            const QJsonObject kept = value.toObject();
            Account account;
            account.uid = kept.value(QStringLiteral("uid")).toString();
            account.email = kept.value(QStringLiteral("email")).toString();
            account.displayName = kept.value(QStringLiteral("displayName")).toString();
            account.disabled = kept.value(QStringLiteral("disabled")).toBool();
            account.passwordSalt = QByteArray::fromBase64(
                kept.value(QStringLiteral("passwordSalt")).toString().toLatin1());
            account.passwordDigest = QByteArray::fromBase64(
                kept.value(QStringLiteral("passwordDigest")).toString().toLatin1());
            account.passwordIterations = kept.value(QStringLiteral("passwordIterations")).toInt();
            if (account.uid.isEmpty()) {
                *error = accountsPath + QStringLiteral(": an account without its uid");
                return false;
            }
            accounts.push_back(std::move(account));
        }
    }
    QHash<QString, QString> refreshTokens;
    if (tokensBytes) {
        const auto object = keptObject(tokensPath, *tokensBytes, error);
        if (!object)
            return false;
        for (auto it = object->begin(); it != object->end(); ++it)
            refreshTokens.insert(it.key(), it.value().toString());
    }
    m_tokensOfUid.clear();
    for (auto it = refreshTokens.begin(); it != refreshTokens.end();) {
        const bool known = std::any_of(accounts.begin(), accounts.end(),
                                       [&](const Account& account) { return account.uid == it.value(); });
        if (known) {
            m_tokensOfUid[it.value()].push_back(it.key());
            ++it;
        } else {
            it = refreshTokens.erase(it);
        }
    }
    if (key)
        m_signingKey = key->trimmed();
    m_accounts = std::move(accounts);
    m_nextUid = nextUid;
    m_refreshTokens = std::move(refreshTokens);
    for (auto& [uid, tokens] : m_tokensOfUid)
        pruneTokensOf(uid);
    return true;
}

void IdentityServiceFake::save()
{
    if (m_folder.isEmpty())
        return;
    QJsonArray accounts;
    for (const Account& account : m_accounts) {
        accounts.append(
            QJsonObject{{QStringLiteral("uid"), account.uid},
                        {QStringLiteral("email"), account.email},
                        {QStringLiteral("displayName"), account.displayName},
                        {QStringLiteral("disabled"), account.disabled},
                        {QStringLiteral("passwordSalt"), QString::fromLatin1(account.passwordSalt.toBase64())},
                        {QStringLiteral("passwordDigest"), QString::fromLatin1(account.passwordDigest.toBase64())},
                        {QStringLiteral("passwordIterations"), account.passwordIterations}});
    }
    QJsonObject tokens;
    for (auto it = m_refreshTokens.cbegin(); it != m_refreshTokens.cend(); ++it)
        tokens.insert(it.key(), it.value());
    const QDir dir(m_folder);
    const QJsonObject accountsObject{{QStringLiteral("nextUid"), m_nextUid}, {QStringLiteral("accounts"), accounts}};
    const std::pair<QString, QByteArray> files[] = {
        {signingKeyFile, m_signingKey},
        {accountsFile, QJsonDocument(accountsObject).toJson(QJsonDocument::Compact)},
        {refreshTokensFile, QJsonDocument(tokens).toJson(QJsonDocument::Compact)}};
    for (const auto& [name, bytes] : files) {
        QString reason;
        if (!fdn::files::writePrivateFile(dir.filePath(name), bytes, &reason))
            qWarning("identity stand-in: %s not kept: %s", qUtf8Printable(name), qUtf8Printable(reason));
    }
}

IdentityServiceFake::Account* IdentityServiceFake::findByEmail(const QString& email)
{
    for (Account& account : m_accounts) {
        if (!account.email.isEmpty() && account.email.compare(email, Qt::CaseInsensitive) == 0)
            return &account;
    }
    return nullptr;
}

IdentityServiceFake::Account* IdentityServiceFake::findByUid(const QString& uid)
{
    for (Account& account : m_accounts) {
        if (account.uid == uid)
            return &account;
    }
    return nullptr;
}

void IdentityServiceFake::disableUser(const QString& uid)
{
    if (Account* account = findByUid(uid))
        account->disabled = true;
    save();
}

void IdentityServiceFake::deleteUser(const QString& uid)
{
    // Its refresh tokens stay until the next load, so a refresh meets the service's own
    // answer for a deleted account.
    std::erase_if(m_accounts, [&](const Account& account) { return account.uid == uid; });
    save();
}

void IdentityServiceFake::revokeRefreshTokens(const QString& uid)
{
    if (const auto found = m_tokensOfUid.find(uid); found != m_tokensOfUid.end()) {
        for (const QString& token : found->second)
            m_refreshTokens.remove(token);
        m_tokensOfUid.erase(found);
    }
    save();
}

void IdentityServiceFake::pruneTokensOf(const QString& uid)
{
    const auto found = m_tokensOfUid.find(uid);
    if (found == m_tokensOfUid.end())
        return;
    std::deque<QString>& tokens = found->second;
    while (tokens.size() > maxRefreshTokensPerAccount) {
        m_refreshTokens.remove(tokens.front());
        tokens.pop_front();
    }
}

int IdentityServiceFake::keptRefreshTokenCount() const
{
    return int(m_refreshTokens.size());
}

QString IdentityServiceFake::createCustomToken(const QString& uid)
{
    const QString token = randomText("custom-");
    m_customTokens.insert(token, uid);
    return token;
}

QString IdentityServiceFake::createProviderToken(const QString& providerId, const QString& email)
{
    const QString token = randomText("provider-") + QLatin1Char('.') + providerId;
    m_providerTokens.insert(token, email);
    return token;
}

void IdentityServiceFake::answerNext(RawAnswer answer)
{
    m_scripted.push_back(std::move(answer));
}

void IdentityServiceFake::failNext(const QString& errorName, int status)
{
    m_scripted.push_back(error(errorName, status));
}

void IdentityServiceFake::setUnavailable(bool unavailable)
{
    m_unavailable = unavailable;
}

QStringList IdentityServiceFake::issuedIdTokens() const
{
    return m_idTokens;
}

QStringList IdentityServiceFake::issuedRefreshTokens() const
{
    return m_issuedRefreshTokens;
}

QStringList IdentityServiceFake::passwordResetsSentTo() const
{
    return m_passwordResets;
}

int IdentityServiceFake::refreshCount() const
{
    return m_refreshes;
}

IdentityServiceFake::RawAnswer IdentityServiceFake::json(const QJsonObject& object)
{
    return RawAnswer{200, "application/json", QJsonDocument(object).toJson(QJsonDocument::Compact)};
}

IdentityServiceFake::RawAnswer IdentityServiceFake::error(const QString& name, int status)
{
    const QJsonObject detail{{QStringLiteral("message"), name},
                             {QStringLiteral("domain"), QStringLiteral("global")},
                             {QStringLiteral("reason"), QStringLiteral("invalid")}};
    const QJsonObject body{{QStringLiteral("error"),
                            QJsonObject{{QStringLiteral("code"), status},
                                        {QStringLiteral("message"), name},
                                        {QStringLiteral("errors"), QJsonArray{detail}}}}};
    RawAnswer answer = json(body);
    answer.status = status;
    return answer;
}

void IdentityServiceFake::handle(const QString& method, const QHttpServerRequest& request, const Reply& reply)
{
    if (!m_scripted.empty()) {
        RawAnswer answer = std::move(m_scripted.front());
        m_scripted.pop_front();
        reply(answer);
        return;
    }
    if (m_unavailable) {
        reply(RawAnswer{503, "text/html", "<html><body>Service Unavailable</body></html>"});
        return;
    }
    if (!m_apiKey.isEmpty() && request.query().queryItemValue(QStringLiteral("key")) != m_apiKey) {
        const QJsonObject body{
            {QStringLiteral("error"),
             QJsonObject{{QStringLiteral("code"), 400},
                         {QStringLiteral("message"), QStringLiteral("API key not valid. Please pass a valid API key.")},
                         {QStringLiteral("status"), QStringLiteral("INVALID_ARGUMENT")},
                         {QStringLiteral("details"),
                          QJsonArray{QJsonObject{{QStringLiteral("reason"), QStringLiteral("API_KEY_INVALID")}}}}}}};
        RawAnswer answer = json(body);
        answer.status = 400;
        reply(answer);
        return;
    }
    const QJsonObject body = requestObject(request.body());
    if (method == QLatin1String("accounts:signInWithPassword"))
        signInWithPassword(body, reply);
    else if (method == QLatin1String("accounts:signUp"))
        signUp(body, reply);
    else if (method == QLatin1String("accounts:signInWithCustomToken"))
        reply(signInWithCustomToken(body));
    else if (method == QLatin1String("accounts:signInWithIdp"))
        reply(signInWithIdp(body));
    else if (method == QLatin1String("accounts:lookup"))
        reply(lookup(body));
    else if (method == QLatin1String("accounts:sendOobCode"))
        reply(sendOobCode(body));
    else if (method == QLatin1String("token"))
        reply(refresh(request.body()));
    else
        reply(RawAnswer{404, "text/html", "<html><body>Not Found</body></html>"});
}

QString IdentityServiceFake::issueIdToken(const Account& account)
{
    const qint64 now = m_now().toSecsSinceEpoch();
    QJsonObject claims{
        {QStringLiteral("iss"), QString(QStringLiteral("https://securetoken.google.com/") + m_projectId)},
        {QStringLiteral("aud"), m_projectId},
        {QStringLiteral("sub"), account.uid},
        {QStringLiteral("user_id"), account.uid},
        {QStringLiteral("iat"), now},
        {QStringLiteral("auth_time"), now},
        {QStringLiteral("exp"), now + m_lifetime}};
    if (!account.email.isEmpty())
        claims.insert(QStringLiteral("email"), account.email);
    const QByteArray header = base64Url(R"({"alg":"HS256","typ":"JWT"})");
    const QByteArray payload = base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    const QByteArray signature = base64Url(
        QMessageAuthenticationCode::hash(header + '.' + payload, m_signingKey, QCryptographicHash::Sha256));
    const QString token = QString::fromLatin1(header + '.' + payload + '.' + signature);
    if (keepsRequests())
        m_idTokens.append(token);
    return token;
}

QString IdentityServiceFake::issueRefreshToken(const Account& account)
{
    const QString token = randomText("refresh-");
    m_refreshTokens.insert(token, account.uid);
    m_tokensOfUid[account.uid].push_back(token);
    pruneTokensOf(account.uid);
    if (keepsRequests())
        m_issuedRefreshTokens.append(token);
    save();
    return token;
}

std::optional<QJsonObject> IdentityServiceFake::verify(const QString& idToken) const
{
    const QList<QByteArray> parts = idToken.toLatin1().split('.');
    if (parts.size() != 3)
        return std::nullopt;
    const QByteArray expected = base64Url(
        QMessageAuthenticationCode::hash(parts[0] + '.' + parts[1], m_signingKey, QCryptographicHash::Sha256));
    if (expected != parts[2])
        return std::nullopt;
    const QJsonDocument claims = QJsonDocument::fromJson(
        QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    if (!claims.isObject())
        return std::nullopt;
    return claims.object();
}

IdentityServiceFake::RawAnswer IdentityServiceFake::signedIn(const Account& account, bool isNewUser, bool withLocalId)
{
    QJsonObject answer{{QStringLiteral("idToken"), issueIdToken(account)},
                       {QStringLiteral("refreshToken"), issueRefreshToken(account)},
                       {QStringLiteral("expiresIn"), QString::number(m_lifetime)},
                       {QStringLiteral("isNewUser"), isNewUser}};
    if (withLocalId) {
        answer.insert(QStringLiteral("localId"), account.uid);
        if (!account.email.isEmpty())
            answer.insert(QStringLiteral("email"), account.email);
        answer.insert(QStringLiteral("registered"), !isNewUser);
    }
    return json(answer);
}

void IdentityServiceFake::signInWithPassword(const QJsonObject& body, const Reply& reply)
{
    const QString email = body.value(QStringLiteral("email")).toString();
    if (email.size() > maxEmailLength)
        return reply(error(QStringLiteral("INVALID_EMAIL")));
    // Checked before the digest is worked out, so a flood of guesses costs this stand-in nothing.
    const QString failureKey = email.toLower();
    const qint64 now = m_now().toSecsSinceEpoch();
    if (const auto failures = m_failures.constFind(failureKey);
        failures != m_failures.constEnd() && now < failures->notBefore)
        return reply(error(QStringLiteral("TOO_MANY_ATTEMPTS_TRY_LATER : Access to this account has been temporarily "
                                          "disabled due to many failed login attempts. You can try again later.")));
    Account* account = findByEmail(email);
    if (!account) {
        noteFailure(failureKey, now);
        return reply(error(QStringLiteral("EMAIL_NOT_FOUND")));
    }
    if (account->disabled)
        return reply(error(QStringLiteral("USER_DISABLED")));
    const QString password = body.value(QStringLiteral("password")).toString();
    // Wrong until found right: guesses sent side by side meet the wait as those sent in turn do.
    noteFailure(failureKey, now);
    if (account->passwordDigest.isEmpty() || account->passwordIterations <= 0 || password.size() > maxPasswordLength)
        return reply(error(QStringLiteral("INVALID_PASSWORD")));
    struct Checked
    {
        bool matches = false;
        // A digest of today's iterations when the kept one has fewer.
        QByteArray salt;
        QByteArray digest;
    };
    const QByteArray salt = account->passwordSalt;
    const QByteArray kept = account->passwordDigest;
    const int iterations = account->passwordIterations;
    auto check = [password, salt, kept, iterations] {
        Checked checked;
        checked.matches = sameBytes(kept, digestOf(password, salt, iterations));
        if (checked.matches && iterations < passwordIterations) {
            checked.salt = randomBytes(16);
            checked.digest = digestOf(password, checked.salt, passwordIterations);
        }
        return checked;
    };
    auto answer = [this, uid = account->uid, kept, failureKey, reply](const Checked& checked) {
        Account* checkedAccount = findByUid(uid);
        // Its password may have changed, or the account gone, while the digest was worked out.
        if (!checkedAccount || checkedAccount->passwordDigest != kept || !checked.matches)
            return reply(error(QStringLiteral("INVALID_PASSWORD")));
        if (checkedAccount->disabled)
            return reply(error(QStringLiteral("USER_DISABLED")));
        m_failures.remove(failureKey);
        if (!checked.digest.isEmpty()) {
            checkedAccount->passwordSalt = checked.salt;
            checkedAccount->passwordDigest = checked.digest;
            checkedAccount->passwordIterations = passwordIterations;
            save();
        }
        reply(signedIn(*checkedAccount, false, true));
    };
    offServingThread(*m_signInDigests, std::move(check), std::move(answer));
}

void IdentityServiceFake::noteFailure(const QString& key, qint64 now)
{
    // Addresses nobody tries any more are forgotten, so guessed ones cannot fill the memory.
    if (m_failures.size() > 10000) {
        for (auto it = m_failures.begin(); it != m_failures.end();)
            it = now >= it->notBefore + longestWaitSeconds ? m_failures.erase(it) : std::next(it);
    }
    Failures& failures = m_failures[key];
    ++failures.count;
    if (failures.count > freeFailures) {
        const int doublings = std::min(failures.count - freeFailures - 1, 20);
        failures.notBefore = now + std::min<qint64>(qint64(1) << doublings, longestWaitSeconds);
    }
}

void IdentityServiceFake::signUp(const QJsonObject& body, const Reply& reply)
{
    const QString email = body.value(QStringLiteral("email")).toString();
    const QString password = body.value(QStringLiteral("password")).toString();
    if (!email.contains(QLatin1Char('@')) || email.size() > maxEmailLength)
        return reply(error(QStringLiteral("INVALID_EMAIL")));
    // An address being signed up is taken: two sign-ups of it side by side make one account.
    if (findByEmail(email) || m_signingUp.contains(email.toLower()))
        return reply(error(QStringLiteral("EMAIL_EXISTS")));
    if (password.size() < 6)
        return reply(error(QStringLiteral("WEAK_PASSWORD : Password should be at least 6 characters")));
    if (password.size() > maxPasswordLength)
        return reply(error(QStringLiteral("WEAK_PASSWORD : Password should be at most 4096 characters")));
    m_signingUp.insert(email.toLower());
    auto digest = [password] {
        const QByteArray salt = randomBytes(16);
        return std::make_pair(salt, digestOf(password, salt, passwordIterations));
    };
    auto answer = [this, email, reply](const std::pair<QByteArray, QByteArray>& digested) {
        m_signingUp.remove(email.toLower());
        // A test may have added the address meanwhile.
        if (findByEmail(email))
            return reply(error(QStringLiteral("EMAIL_EXISTS")));
        Account& account = makeAccount(QStringLiteral("user-%1").arg(m_nextUid++), email);
        account.passwordSalt = digested.first;
        account.passwordDigest = digested.second;
        account.passwordIterations = passwordIterations;
        save();
        // The service's sign-up answer carries no new-user flag: a sign-up always makes one.
        RawAnswer made = signedIn(account, true, true);
        QJsonObject object = requestObject(made.body);
        object.remove(QStringLiteral("isNewUser"));
        reply(json(object));
    };
    offServingThread(*m_signUpDigests, std::move(digest), std::move(answer));
}

IdentityServiceFake::RawAnswer IdentityServiceFake::signInWithCustomToken(const QJsonObject& body)
{
    const QString uid = m_customTokens.value(body.value(QStringLiteral("token")).toString());
    if (uid.isEmpty())
        return error(QStringLiteral("INVALID_CUSTOM_TOKEN"));
    bool isNew = false;
    Account* account = findByUid(uid);
    if (!account) {
        account = &makeAccount(uid, QString());
        isNew = true;
    }
    if (account->disabled)
        return error(QStringLiteral("USER_DISABLED"));
    return signedIn(*account, isNew, false);
}

IdentityServiceFake::RawAnswer IdentityServiceFake::signInWithIdp(const QJsonObject& body)
{
    const QUrlQuery post(body.value(QStringLiteral("postBody")).toString());
    const QString token = QUrl::fromPercentEncoding(
        post.queryItemValue(QStringLiteral("id_token"), QUrl::FullyEncoded).toLatin1());
    const QString email = m_providerTokens.value(token);
    if (email.isEmpty())
        return error(QStringLiteral("INVALID_IDP_RESPONSE : the provider's token is not valid"));
    bool isNew = false;
    Account* account = findByEmail(email);
    if (!account) {
        account = &makeAccount(QStringLiteral("user-%1").arg(m_nextUid++), email);
        isNew = true;
    }
    if (account->disabled)
        return error(QStringLiteral("USER_DISABLED"));
    return signedIn(*account, isNew, true);
}

IdentityServiceFake::RawAnswer IdentityServiceFake::lookup(const QJsonObject& body)
{
    const auto claims = verify(body.value(QStringLiteral("idToken")).toString());
    if (!claims)
        return error(QStringLiteral("INVALID_ID_TOKEN"));
    if (claims->value(QStringLiteral("exp")).toInteger() <= m_now().toSecsSinceEpoch())
        return error(QStringLiteral("TOKEN_EXPIRED"));
    const Account* account = findByUid(claims->value(QStringLiteral("sub")).toString());
    if (!account)
        return error(QStringLiteral("USER_NOT_FOUND"));
    QJsonObject user{{QStringLiteral("localId"), account->uid}};
    if (!account->email.isEmpty())
        user.insert(QStringLiteral("email"), account->email);
    if (!account->displayName.isEmpty())
        user.insert(QStringLiteral("displayName"), account->displayName);
    return json(QJsonObject{{QStringLiteral("users"), QJsonArray{user}}});
}

IdentityServiceFake::RawAnswer IdentityServiceFake::sendOobCode(const QJsonObject& body)
{
    if (body.value(QStringLiteral("requestType")).toString() != QLatin1String("PASSWORD_RESET"))
        return error(QStringLiteral("INVALID_REQ_TYPE"));
    const QString email = body.value(QStringLiteral("email")).toString();
    if (!findByEmail(email))
        return error(QStringLiteral("EMAIL_NOT_FOUND"));
    if (keepsRequests())
        m_passwordResets.append(email);
    return json(QJsonObject{{QStringLiteral("email"), email}});
}

IdentityServiceFake::RawAnswer IdentityServiceFake::refresh(const QByteArray& formBody)
{
    ++m_refreshes;
    const RefreshForm form = readRefreshForm(formBody);
    if (!form.refreshGrant)
        return error(QStringLiteral("INVALID_GRANT_TYPE"));
    const QString& token = form.refreshToken;
    const QString uid = m_refreshTokens.value(token);
    if (uid.isEmpty())
        return error(QStringLiteral("INVALID_REFRESH_TOKEN"));
    const Account* account = findByUid(uid);
    if (!account)
        return error(QStringLiteral("USER_NOT_FOUND"));
    if (account->disabled)
        return error(QStringLiteral("USER_DISABLED"));
    return json(QJsonObject{{QStringLiteral("id_token"), issueIdToken(*account)},
                            {QStringLiteral("refresh_token"), token},
                            {QStringLiteral("expires_in"), QString::number(m_lifetime)},
                            {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                            {QStringLiteral("user_id"), uid},
                            {QStringLiteral("project_id"), m_projectId}});
}

} // namespace Platform::ServiceFakes
