#include "Dictation/Learning/Learning/analyze_transcript_diff_client.h"

#include "Foundation/json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <cmath>
#include <limits>

namespace vorela {

namespace {

using ClientError = AnalyzeTranscriptDiffClient::ClientError;

constexpr std::array<std::pair<const char*, EditType>, 6> kEditTypes = {{
    {"name_correction", EditType::nameCorrection},
    {"entity_correction", EditType::entityCorrection},
    {"jargon_correction", EditType::jargonCorrection},
    {"grammar_fix", EditType::grammarFix},
    {"capitalization_fix", EditType::capitalizationFix},
    {"unknown", EditType::unknown},
}};

void appendKey(QByteArray& out, const char* key)
{
    if (out.size() > 1)
        out += ',';
    fdn::appendJsonString(out, QString::fromLatin1(key));
    out += ':';
}

// The object's members by field name: "total_edits" and "totalEdits" both give "totalEdits".
QJsonObject withFieldNames(const QJsonObject& object)
{
    QJsonObject fields;
    for (auto it = object.begin(); it != object.end(); ++it)
        fields.insert(fdn::fromSnakeCase(it.key()), it.value());
    return fields;
}

std::optional<QString> stringField(const QJsonObject& object, const char* name)
{
    const QJsonValue value = object.value(QLatin1String(name));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// An integral JSON number within [low, end); doubles hold every integer the service sends exactly.
// The end is exclusive: the integer types' maxima are no doubles, their successors are.
std::optional<double> integralField(const QJsonObject& object, const char* name, double low, double end)
{
    const QJsonValue value = object.value(QLatin1String(name));
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number || number < low || number >= end)
        return std::nullopt;
    return number;
}

std::optional<MappingSuggestion> decodeSuggestion(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = withFieldNames(value.toObject());
    MappingSuggestion suggestion;
    const std::optional<QString> phrase = stringField(object, "phrase");
    const std::optional<QString> mapping = stringField(object, "mapping");
    const std::optional<QString> editType = stringField(object, "editType");
    const QJsonValue confidence = object.value(QLatin1String("confidence"));
    const QJsonValue reasoning = object.value(QLatin1String("reasoning"));
    if (!phrase || !mapping || !editType || !confidence.isDouble() || !reasoning.isArray())
        return std::nullopt;
    suggestion.phrase = *phrase;
    suggestion.mapping = *mapping;
    suggestion.confidence = confidence.toDouble();
    for (const auto& [raw, kind] : kEditTypes) {
        if (*editType == QLatin1String(raw))
            suggestion.editType = kind;
    }
    const QJsonValue label = object.value(QLatin1String("entityLabel"));
    if (label.isString())
        suggestion.entityLabel = label.toString();
    else if (!label.isNull() && !label.isUndefined())
        return std::nullopt;
    const QJsonArray reasons = reasoning.toArray();
    for (const QJsonValue& reason : reasons) {
        if (!reason.isString())
            return std::nullopt;
        suggestion.reasoning.append(reason.toString());
    }
    return suggestion;
}

QPair<QByteArray, QByteArray> header(const QByteArray& name, const QByteArray& value)
{
    return {name, value};
}

bool isAllowedForToken(const QUrl& url)
{
    return url.isValid() && !url.host().isEmpty() && fdn::isSecureOrLoopback(url);
}

} // namespace

QByteArray AnalyzeTranscriptDiffRequest::encodedJson() const
{
    QByteArray out = "{";
    appendKey(out, "original_transcript");
    fdn::appendJsonString(out, originalTranscript);
    appendKey(out, "edited_transcript");
    fdn::appendJsonString(out, editedTranscript);
    if (sessionId) {
        appendKey(out, "session_id");
        fdn::appendJsonString(out, *sessionId);
    }
    if (captureId) {
        appendKey(out, "capture_id");
        fdn::appendJsonString(out, *captureId);
    }
    appendKey(out, "log_analytics");
    out += logAnalytics ? "true" : "false";
    out += '}';
    return out;
}

std::optional<AnalyzeTranscriptDiffResponse> AnalyzeTranscriptDiffResponse::decode(const QByteArray& body)
{
    const std::optional<QJsonValue> parsed = fdn::parseJson(body);
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    const QJsonObject object = withFieldNames(parsed->toObject());
    constexpr double kInt64End = 9223372036854775808.0;
    constexpr double kUInt64End = 18446744073709551616.0;
    const std::optional<double> totalEdits = integralField(object, "totalEdits", -kInt64End, kInt64End);
    const std::optional<double> suggested = integralField(object, "suggestedMappings", -kInt64End, kInt64End);
    const std::optional<double> processing = integralField(object, "processingTimeMs", 0, kUInt64End);
    const QJsonValue suggestions = object.value(QLatin1String("suggestions"));
    if (!totalEdits || !suggested || !processing || !suggestions.isArray())
        return std::nullopt;
    AnalyzeTranscriptDiffResponse response;
    response.totalEdits = static_cast<std::int64_t>(*totalEdits);
    response.suggestedMappings = static_cast<std::int64_t>(*suggested);
    response.processingTimeMs = static_cast<std::uint64_t>(*processing);
    const QJsonArray list = suggestions.toArray();
    for (const QJsonValue& value : list) {
        std::optional<MappingSuggestion> suggestion = decodeSuggestion(value);
        if (!suggestion)
            return std::nullopt;
        response.suggestions.append(std::move(*suggestion));
    }
    return response;
}

QByteArray AnalyzeTranscriptDiffResponse::encodedJson() const
{
    QJsonArray list;
    for (const MappingSuggestion& suggestion : suggestions) {
        QJsonObject object;
        object.insert(QStringLiteral("phrase"), suggestion.phrase);
        object.insert(QStringLiteral("mapping"), suggestion.mapping);
        object.insert(QStringLiteral("confidence"), suggestion.confidence);
        for (const auto& [raw, kind] : kEditTypes) {
            if (kind == suggestion.editType)
                object.insert(QStringLiteral("edit_type"), QString::fromLatin1(raw));
        }
        if (suggestion.entityLabel)
            object.insert(QStringLiteral("entity_label"), *suggestion.entityLabel);
        object.insert(QStringLiteral("reasoning"), QJsonArray::fromStringList(suggestion.reasoning));
        list.append(object);
    }
    QJsonObject object;
    object.insert(QStringLiteral("suggestions"), list);
    object.insert(QStringLiteral("total_edits"), static_cast<qint64>(totalEdits));
    object.insert(QStringLiteral("suggested_mappings"), static_cast<qint64>(suggestedMappings));
    object.insert(QStringLiteral("processing_time_ms"), static_cast<double>(processingTimeMs));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

ClientError ClientError::network(const fdn::HttpError& error)
{
    ClientError result(Kind::networkError);
    result.m_networkKind = error.kind();
    result.m_description = QString::fromUtf8(error.what());
    return result;
}

ClientError ClientError::tokenFetchFailed(QString description)
{
    ClientError result(Kind::tokenFetchFailed);
    result.m_description = std::move(description);
    return result;
}

ClientError ClientError::encodingFailed(QString description)
{
    ClientError result(Kind::encodingFailed);
    result.m_description = std::move(description);
    return result;
}

ClientError ClientError::status(int code, QString endpoint)
{
    ClientError result(Kind::statusCode);
    result.m_statusCode = code;
    result.m_endpoint = std::move(endpoint);
    return result;
}

ClientError ClientError::invalidURL()
{
    return ClientError(Kind::invalidURL);
}

ClientError ClientError::invalidResponse()
{
    return ClientError(Kind::invalidResponse);
}

// The error carries no message of its own, as callers report failures by case.
const char* ClientError::what() const noexcept
{
    return "AnalyzeTranscriptDiffClient.ClientError";
}

AnalyzeTranscriptDiffClient::AnalyzeTranscriptDiffClient(QUrl baseURL, QString clientVersion,
                                                         TokenProvider tokenProvider, Transport transport,
                                                         std::chrono::milliseconds requestTimeout)
    : m_baseURL(std::move(baseURL))
    , m_clientVersion(std::move(clientVersion))
    , m_tokenProvider(std::move(tokenProvider))
    , m_transport(std::move(transport))
    , m_requestTimeout(requestTimeout)
{
    if (!m_transport) {
        m_transport = [](fdn::HttpRequest request) -> QCoro::Task<fdn::HttpResponse> {
            fdn::HttpClient client;
            fdn::HttpResponse response = co_await client.send(std::move(request));
            co_return response;
        };
    }
}

std::optional<QUrl> AnalyzeTranscriptDiffClient::checkedBaseURL(const QString& configured)
{
    const QUrl url(configured.trimmed(), QUrl::StrictMode);
    if (!isAllowedForToken(url) || url.isRelative())
        return std::nullopt;
    return url;
}

QString AnalyzeTranscriptDiffClient::versionText(const QString& shortVersion, const QString& build)
{
    const QString version = shortVersion.trimmed();
    const QString number = build.trimmed();
    if (version.isEmpty())
        return number;
    if (number.isEmpty())
        return version;
    return version + QStringLiteral(" (") + number + QLatin1Char(')');
}

QCoro::Task<AnalyzeTranscriptDiffClient::SendResult> AnalyzeTranscriptDiffClient::send(
    QString path, QByteArray method, fdn::HttpHeaders additionalHeaders, AnalyzeTranscriptDiffRequest request,
    std::optional<QString> token) const
{
    const QUrl url = m_baseURL.resolved(QUrl(path));
    if (!isAllowedForToken(url))
        throw ClientError::invalidURL();

    fdn::HttpRequest http;
    http.url = url;
    http.method = method;
    http.timeout = m_requestTimeout;
    http.body = request.encodedJson();
    http.headers.append(header("Content-Type", "application/json"));
    if (!m_clientVersion.isEmpty())
        http.headers.append(header("X-Vorela-Client-Version", m_clientVersion.toUtf8()));

    QString bearer;
    if (token) {
        bearer = *token;
    } else {
        QString failure;
        bool failed = false;
        try {
            if (!m_tokenProvider)
                throw std::runtime_error("no token provider");
            QCoro::Task<QString> fetching = m_tokenProvider();
            bearer = co_await std::move(fetching);
        } catch (const std::exception& error) {
            failed = true;
            failure = QString::fromUtf8(error.what());
        } catch (...) {
            failed = true;
            failure = QStringLiteral("unknown error");
        }
        if (failed)
            throw ClientError::tokenFetchFailed(failure);
    }
    http.headers.append(header("Authorization", QByteArray("Bearer ") + bearer.toUtf8()));

    // A caller's field replaces the client's of the same name.
    // Not a structured binding: clang 14 cannot capture one.
    for (const auto& field : additionalHeaders) {
        const auto& name = field.first;
        http.headers.removeIf([&name](const QPair<QByteArray, QByteArray>& h) {
            return h.first.compare(name, Qt::CaseInsensitive) == 0;
        });
        http.headers.append(header(name, field.second));
    }

    std::optional<ClientError> failure;
    fdn::HttpResponse response;
    try {
        QCoro::Task<fdn::HttpResponse> transfer = m_transport(std::move(http));
        response = co_await std::move(transfer);
    } catch (const ClientError& error) {
        failure = error;
    } catch (const fdn::HttpError& error) {
        failure = ClientError::network(error);
    } catch (...) {
        failure = ClientError::invalidResponse();
    }
    if (failure)
        throw *failure;
    if (response.status == 0)
        throw ClientError::invalidResponse();
    SendResult result;
    result.body = response.body;
    result.response = std::move(response);
    co_return result;
}

QCoro::Task<AnalyzeTranscriptDiffResponse> AnalyzeTranscriptDiffClient::analyzeTranscriptDiff(
    AnalyzeTranscriptDiffRequest request, std::optional<QString> token) const
{
    const QString path = QString::fromLatin1(kEndpoint);
    // Built before the await: temporaries inside a co_await expression are not safe here.
    QByteArray method = "POST";
    fdn::HttpHeaders noHeaders;
    QCoro::Task<SendResult> sending = send(path, std::move(method), std::move(noHeaders), std::move(request),
                                           std::move(token));
    const SendResult sent = co_await std::move(sending);
    if (sent.response.status < 200 || sent.response.status > 299)
        throw ClientError::status(sent.response.status, path);
    std::optional<AnalyzeTranscriptDiffResponse> decoded = AnalyzeTranscriptDiffResponse::decode(sent.body);
    if (!decoded)
        throw ClientError::invalidResponse();
    co_return std::move(*decoded);
}

} // namespace vorela
