#include "OnlineServiceStandIns/speech_service_fake.h"

#include "Platform/Espeak/espeak_engine.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <mutex>

namespace Platform::ServiceFakes {

namespace {

// --- protobuf wire form, written by hand so the stand-in shares no code with the client ---

QByteArray tag(int field, int wireType)
{
    return SpeechServiceFake::varint(quint64((field << 3) | wireType));
}

void putVarintField(QByteArray& out, int field, qint64 value)
{
    if (value == 0)
        return;
    out += tag(field, 0) + SpeechServiceFake::varint(quint64(value));
}

void putBytesField(QByteArray& out, int field, const QByteArray& bytes, bool evenWhenEmpty = false)
{
    if (bytes.isEmpty() && !evenWhenEmpty)
        return;
    out += tag(field, 2) + SpeechServiceFake::varint(quint64(bytes.size())) + bytes;
}

void putDoubleField(QByteArray& out, int field, double value)
{
    if (value == 0)
        return;
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    out += tag(field, 1);
    for (int i = 0; i < 8; ++i)
        out += char((bits >> (8 * i)) & 0xff);
}

// --- audio ---

struct MemoryFile
{
    QByteArray bytes;
    sf_count_t position = 0;
};

sf_count_t fileLength(void* user)
{
    return static_cast<MemoryFile*>(user)->bytes.size();
}

sf_count_t fileSeek(sf_count_t offset, int whence, void* user)
{
    auto* file = static_cast<MemoryFile*>(user);
    sf_count_t base = whence == SEEK_CUR ? file->position : whence == SEEK_END ? file->bytes.size() : 0;
    file->position = std::max<sf_count_t>(0, base + offset);
    return file->position;
}

sf_count_t fileRead(void* out, sf_count_t count, void* user)
{
    auto* file = static_cast<MemoryFile*>(user);
    const sf_count_t available = std::max<sf_count_t>(0, file->bytes.size() - file->position);
    const sf_count_t n = std::min(count, available);
    std::memcpy(out, file->bytes.constData() + file->position, size_t(n));
    file->position += n;
    return n;
}

sf_count_t fileWrite(const void* data, sf_count_t count, void* user)
{
    auto* file = static_cast<MemoryFile*>(user);
    const sf_count_t end = file->position + count;
    if (end > file->bytes.size())
        file->bytes.resize(qsizetype(end));
    std::memcpy(file->bytes.data() + file->position, data, size_t(count));
    file->position = end;
    return count;
}

sf_count_t fileTell(void* user)
{
    return static_cast<MemoryFile*>(user)->position;
}

// The samples as a file of `format`; empty when libsndfile cannot write it.
QByteArray encodeSamples(const std::vector<std::int16_t>& samples, int rate, int format)
{
    SF_INFO info{};
    info.channels = 1;
    info.samplerate = rate;
    info.format = format;
    if (!sf_format_check(&info))
        return {};
    SF_VIRTUAL_IO io{fileLength, fileSeek, fileRead, fileWrite, fileTell};
    MemoryFile file;
    SNDFILE* sound = sf_open_virtual(&io, SFM_WRITE, &info, &file);
    if (!sound)
        return {};
    sf_writef_short(sound, samples.data(), sf_count_t(samples.size()));
    sf_close(sound);
    return file.bytes;
}

// Mp3 when this libsndfile writes it, else WAV.
std::pair<QByteArray, QString> encodeSpeech(const std::vector<std::int16_t>& samples, int rate)
{
    QByteArray mp3 = encodeSamples(samples, rate, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
    if (!mp3.isEmpty())
        return {mp3, QStringLiteral("mp3")};
    return {encodeSamples(samples, rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16), QStringLiteral("wav")};
}

struct Word
{
    int start = 0;
    int end = 0;
};

QList<Word> wordsOf(const QString& text)
{
    QList<Word> words;
    static const QRegularExpression word(QStringLiteral("\\S+"));
    auto it = word.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        words.append({int(match.capturedStart()), int(match.capturedEnd())});
    }
    return words;
}

QByteArray base64Url(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

int durationMsOf(qint64 samples, int rate)
{
    return rate > 0 ? int(samples * 1000 / rate) : 0;
}

} // namespace

QByteArray SpeechServiceFake::varint(quint64 value)
{
    QByteArray out;
    do {
        quint8 byte = value & 0x7f;
        value >>= 7;
        if (value)
            byte |= 0x80;
        out += char(byte);
    } while (value);
    return out;
}

QByteArray SpeechServiceFake::frame(const QByteArray& message)
{
    return varint(quint64(message.size())) + message;
}

QByteArray SpeechServiceFake::streamChunkMessage(int chunkIndex, const Audio& audio, bool isFinal,
                                                 const std::optional<QString>& error)
{
    QByteArray out;
    putVarintField(out, 1, chunkIndex);
    putBytesField(out, 2, audio.data);
    putBytesField(out, 3, audio.format.toUtf8());
    putVarintField(out, 4, audio.durationMs);
    for (const Mark& mark : audio.marks) {
        QByteArray m;
        putBytesField(m, 1, mark.value.toUtf8());
        putVarintField(m, 2, mark.start);
        putVarintField(m, 3, mark.end);
        putVarintField(m, 4, mark.startTimeMs);
        putVarintField(m, 5, mark.endTimeMs);
        putBytesField(out, 5, m, true);
    }
    putVarintField(out, 6, isFinal ? 1 : 0);
    if (error)
        putBytesField(out, 8, error->toUtf8(), true);
    return out;
}

QByteArray SpeechServiceFake::synthesisResponseMessage(const Audio& audio)
{
    QByteArray marks;
    putBytesField(marks, 1, QByteArrayLiteral("sentence"));
    for (const Mark& mark : audio.marks) {
        QByteArray m;
        putBytesField(m, 1, QByteArrayLiteral("word"));
        putDoubleField(m, 2, mark.startTimeMs);
        putDoubleField(m, 3, mark.endTimeMs);
        putVarintField(m, 4, mark.start);
        putVarintField(m, 5, mark.end);
        putBytesField(m, 6, mark.value.toUtf8());
        putBytesField(marks, 7, m, true);
    }
    QByteArray out;
    putBytesField(out, 1, audio.data);
    putBytesField(out, 2, audio.format.toUtf8());
    putBytesField(out, 3, marks, true);
    return out;
}

QString SpeechServiceFake::textOfSsml(const QString& ssml)
{
    static const QRegularExpression markup(QStringLiteral("<[^>]*>"));
    QString text = ssml;
    text.remove(markup);
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&apos;"), QStringLiteral("'"))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text;
}

QString SpeechServiceFake::makeToken(const QByteArray& payloadJson)
{
    const QByteArray header = base64Url(R"({"alg":"HS256","typ":"JWT"})");
    const QByteArray payload = base64Url(payloadJson);
    const QByteArray signature = base64Url(
        QMessageAuthenticationCode::hash(header + '.' + payload, "speech-fake", QCryptographicHash::Sha256));
    return QString::fromLatin1(header + '.' + payload + '.' + signature);
}

namespace {
// espeak-ng's American English speech of `text`; none when espeak-ng cannot start.
std::optional<Platform::EspeakEngine::Synthesis> espeakSpeech(const QString& text, const QByteArray& voice)
{
    auto engine = Platform::EspeakEngine::acquire();
    if (!engine)
        return std::nullopt;
    auto session = engine->lock();
    if (!session.setVoice(voice))
        return std::nullopt;
    return session.synthesize(text);
}

std::optional<Platform::EspeakEngine::Synthesis> americanSpeech(const QString& text)
{
    return espeakSpeech(text, "en-us");
}
} // namespace

QByteArray SpeechServiceFake::espeakAudioFile(const QString& text, bool mp3, const QByteArray& voice)
{
    const std::optional<Platform::EspeakEngine::Synthesis> spoken = espeakSpeech(text, voice);
    return spoken ? encodeSamples(spoken->samples, spoken->sampleRate, mp3) : QByteArray();
}

QByteArray SpeechServiceFake::encodeSamples(const std::vector<std::int16_t>& samples, int rate, bool mp3)
{
    return Platform::ServiceFakes::encodeSamples(
        samples, rate, mp3 ? SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III : SF_FORMAT_WAV | SF_FORMAT_PCM_16);
}

SpeechServiceFake::AudioProducer SpeechServiceFake::espeakProducer()
{
    return [](const QString& text, const QString&, const QString&) -> Audio {
        const std::optional<Platform::EspeakEngine::Synthesis> spoken = americanSpeech(text);
        if (!spoken)
            return {};
        const Platform::EspeakEngine::Synthesis& synthesis = *spoken;
        // WORD events count code points; marks count UTF-16 units.
        QList<int> utf16At;
        for (int i = 0; i < text.size(); ++i) {
            if (!(text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate()))
                utf16At.append(i);
        }
        utf16At.append(int(text.size()));
        auto toUtf16 = [&](int codePoint) { return utf16At[std::clamp(codePoint, 0, int(utf16At.size()) - 1)]; };

        Audio audio;
        const auto [bytes, format] = encodeSpeech(synthesis.samples, synthesis.sampleRate);
        audio.data = bytes;
        audio.format = format;
        audio.durationMs = durationMsOf(qint64(synthesis.samples.size()), synthesis.sampleRate);
        for (size_t i = 0; i < synthesis.words.size(); ++i) {
            const auto& word = synthesis.words[i];
            Mark mark;
            mark.start = toUtf16(word.textPosition);
            mark.end = toUtf16(word.textPosition + word.length);
            mark.value = text.mid(mark.start, mark.end - mark.start);
            mark.startTimeMs = word.audioPositionMs;
            mark.endTimeMs = i + 1 < synthesis.words.size() ? synthesis.words[i + 1].audioPositionMs : audio.durationMs;
            audio.marks.append(mark);
        }
        return audio;
    };
}

SpeechServiceFake::AudioProducer SpeechServiceFake::toneProducer(double frequency, int msPerWord)
{
    return [frequency, msPerWord](const QString& text, const QString&, const QString&) -> Audio {
        constexpr int rate = 22050;
        const QList<Word> words = wordsOf(text);
        const int durationMs = std::max<int>(1, int(words.size())) * msPerWord;
        std::vector<std::int16_t> samples(size_t(qint64(durationMs) * rate / 1000));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = std::int16_t(8000 * std::sin(2 * M_PI * frequency * double(i) / rate));
        Audio audio;
        audio.data = encodeSamples(samples, rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        audio.format = QStringLiteral("wav");
        audio.durationMs = durationMs;
        for (int i = 0; i < words.size(); ++i)
            audio.marks.append({text.mid(words[i].start, words[i].end - words[i].start), words[i].start, words[i].end,
                                i * msPerWord, (i + 1) * msPerWord});
        return audio;
    };
}

struct SpeechServiceFake::State
{
    mutable std::mutex mutex;
    AudioProducer producer = SpeechServiceFake::toneProducer();
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    qint64 tokenLifetime = 3600;
    int wordsPerChunk = 3;
    qsizetype pieceSize = 64;
    std::chrono::milliseconds pieceInterval{2};
    std::chrono::milliseconds signDelay{0};
    std::function<bool(const QString&)> acceptsIdToken;
    std::map<Endpoint, std::deque<RawAnswer>> answers;
    std::deque<QByteArray> streamBodies;
    QStringList issued;
    QStringList idTokens;
    QStringList texts;
    std::map<Endpoint, int> counts;
    // Streams and delayed answers in progress; stopped with the stand-in.
    std::vector<std::pair<std::shared_ptr<QHttpServerResponder>, std::shared_ptr<QTimer>>> running;
    // A responder writes into its connection without checking that the connection still
    // exists. A streamed answer learns its connection from the read that made the request, and
    // stops writing once the client has gone.
    std::vector<std::shared_ptr<QPointer<QTcpSocket>>> awaitingConnection;

    std::optional<RawAnswer> takeAnswer(Endpoint endpoint)
    {
        std::lock_guard lock(mutex);
        ++counts[endpoint];
        auto& queue = answers[endpoint];
        if (queue.empty())
            return std::nullopt;
        RawAnswer answer = queue.front();
        queue.pop_front();
        return answer;
    }

    // The error answer when the request carries no valid token of ours.
    std::optional<RawAnswer> checkBearer(const QHttpServerRequest& request)
    {
        const QByteArray authorization = request.value("Authorization");
        const QString token = QString::fromUtf8(authorization.mid(7));
        std::lock_guard lock(mutex);
        if (!authorization.startsWith("Bearer ") || !issued.contains(token))
            return RawAnswer{401, "application/json", R"({"error":"unauthorized"})"};
        const QStringList parts = token.split(QLatin1Char('.'));
        const QJsonObject claims = QJsonDocument::fromJson(
                                       QByteArray::fromBase64(parts.value(1).toLatin1(), QByteArray::Base64UrlEncoding))
                                       .object();
        if (claims.value(QStringLiteral("exp")).toDouble() <= double(now().toSecsSinceEpoch()))
            return RawAnswer{401, "application/json", R"({"error":"token expired"})"};
        return std::nullopt;
    }
};

namespace {

void send(QHttpServerResponder& responder, const SpeechServiceFake::RawAnswer& answer)
{
    responder.write(answer.body, answer.contentType, static_cast<QHttpServerResponder::StatusCode>(answer.status));
}

} // namespace

SpeechServiceFake::SpeechServiceFake(const LoopbackPorts& ports)
    : LoopbackService(ports)
    , m_state(std::make_shared<State>())
{
    std::weak_ptr<State> weak = m_state;
    server().route(QStringLiteral("/v1/auth/sign"), QHttpServerRequest::Method::Get,
                   [this, weak](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        record(request);
        auto state = weak.lock();
        if (auto answer = state->takeAnswer(Endpoint::sign)) {
            send(responder, *answer);
            return;
        }
        const QString idToken = request.query().queryItemValue(QStringLiteral("id_token"), QUrl::FullyDecoded);
        RawAnswer answer;
        {
            std::lock_guard lock(state->mutex);
            if (idToken.isEmpty() || request.value("Authorization") != idToken.toUtf8()
                || (state->acceptsIdToken && !state->acceptsIdToken(idToken))) {
                answer = {401, "application/json", R"({"error":"invalid id token"})"};
            } else {
                state->idTokens.append(idToken);
                const qint64 exp = state->now().toSecsSinceEpoch() + state->tokenLifetime;
                const QString token = makeToken(QStringLiteral(R"({"sub":"user","exp":%1})").arg(exp).toUtf8());
                state->issued.append(token);
                answer = {200, "application/json",
                          QJsonDocument(QJsonObject{{QStringLiteral("token"), token}}).toJson(QJsonDocument::Compact)};
            }
        }
        if (state->signDelay.count() == 0) {
            send(responder, answer);
            return;
        }
        auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
        auto timer = std::make_shared<QTimer>();
        timer->setSingleShot(true);
        QObject::connect(timer.get(), &QTimer::timeout, [held, answer] { send(*held, answer); });
        timer->start(state->signDelay);
        state->running.emplace_back(held, timer);
    });
    watchConnections();

    server().route(QStringLiteral("/v3/synthesis/get"), QHttpServerRequest::Method::Post,
                   [this, weak](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        record(request);
        auto state = weak.lock();
        if (auto answer = state->takeAnswer(Endpoint::synthesis)) {
            send(responder, *answer);
            return;
        }
        if (auto refused = state->checkBearer(request)) {
            send(responder, *refused);
            return;
        }
        const QJsonObject body = QJsonDocument::fromJson(request.body()).object();
        const QString text = textOfSsml(body.value(QStringLiteral("ssml")).toString());
        AudioProducer producer;
        {
            std::lock_guard lock(state->mutex);
            state->texts.append(text);
            producer = state->producer;
        }
        const Audio audio = producer(text, body.value(QStringLiteral("voice")).toString(),
                                     body.value(QStringLiteral("forcedAudioFormat")).toString());
        send(responder, {200, "application/x-protobuf", synthesisResponseMessage(audio)});
    });

    server().route(QStringLiteral("/v3/synthesis/stream"), QHttpServerRequest::Method::Post,
                   [this, weak](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        record(request);
        auto state = weak.lock();
        if (auto answer = state->takeAnswer(Endpoint::stream)) {
            send(responder, *answer);
            return;
        }
        QByteArray body;
        {
            std::lock_guard lock(state->mutex);
            if (!state->streamBodies.empty()) {
                body = state->streamBodies.front();
                state->streamBodies.pop_front();
            }
        }
        if (body.isNull()) {
            if (auto refused = state->checkBearer(request)) {
                send(responder, *refused);
                return;
            }
            const QJsonObject json = QJsonDocument::fromJson(request.body()).object();
            const QString text = textOfSsml(json.value(QStringLiteral("ssml")).toString());
            const QString voice = json.value(QStringLiteral("voice")).toString();
            const QString format = json.value(QStringLiteral("forcedAudioFormat")).toString();
            AudioProducer producer;
            int perChunk = 3;
            {
                std::lock_guard lock(state->mutex);
                state->texts.append(text);
                producer = state->producer;
                perChunk = std::max(1, state->wordsPerChunk);
            }
            // Each chunk speaks a run of words; its marks keep offsets into the whole text and
            // times from the start of the whole streamed audio.
            const QList<Word> words = wordsOf(text);
            int elapsedMs = 0;
            int index = 0;
            for (int first = 0; first < words.size() || (words.isEmpty() && index == 0); first += perChunk) {
                const int last = std::min<int>(int(words.size()), first + perChunk) - 1;
                const int from = words.isEmpty() ? 0 : words[first].start;
                const int to = words.isEmpty() ? int(text.size()) : words[last].end;
                Audio audio = producer(text.mid(from, to - from), voice, format);
                for (Mark& mark : audio.marks) {
                    mark.start += from;
                    mark.end += from;
                    mark.startTimeMs += elapsedMs;
                    mark.endTimeMs += elapsedMs;
                }
                elapsedMs += audio.durationMs;
                const bool isFinal = last + 1 >= words.size();
                body += frame(streamChunkMessage(index++, audio, isFinal));
                if (words.isEmpty())
                    break;
            }
        }
        auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
        // Written with the first piece, once the connection is known.
        bool headerWritten = false;
        auto timer = std::make_shared<QTimer>();
        qsizetype pieceSize = 64;
        {
            std::lock_guard lock(state->mutex);
            pieceSize = std::max<qsizetype>(1, state->pieceSize);
            timer->setInterval(state->pieceInterval);
        }
        auto sent = std::make_shared<qsizetype>(0);
        auto connection = std::make_shared<QPointer<QTcpSocket>>();
        state->awaitingConnection.push_back(connection);
        QTimer* rawTimer = timer.get();
        QObject::connect(rawTimer, &QTimer::timeout,
                         [held, body, sent, pieceSize, rawTimer, connection, headerWritten]() mutable {
            if (!*connection || (*connection)->state() != QAbstractSocket::ConnectedState) {
                rawTimer->stop();
                return;
            }
            if (!headerWritten) {
                headerWritten = true;
                held->writeStatusLine(QHttpServerResponder::StatusCode::Ok);
                held->writeHeaders({{"Content-Type", "application/x-protobuf"}, {"Transfer-Encoding", "chunked"}});
            }
            if (*sent >= body.size()) {
                held->writeBody("0\r\n\r\n");
                rawTimer->stop();
                return;
            }
            const QByteArray piece = body.mid(*sent, pieceSize);
            *sent += piece.size();
            held->writeBody(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
        });
        timer->start();
        state->running.emplace_back(held, timer);
    });
}

void SpeechServiceFake::watchConnections()
{
    std::weak_ptr<State> weak = m_state;
    for (QTcpServer* listener : server().servers()) {
        QObject::connect(listener, &QTcpServer::newConnection, listener, [listener, weak] {
            for (QTcpSocket* socket : listener->findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly)) {
                if (socket->property("speechFakeWatched").toBool())
                    continue;
                socket->setProperty("speechFakeWatched", true);
                // Runs right after the server's own read, which routed the request.
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, weak] {
                    auto state = weak.lock();
                    if (!state)
                        return;
                    for (auto& waiting : state->awaitingConnection)
                        *waiting = socket;
                    state->awaitingConnection.clear();
                });
            }
        });
    }
}

SpeechServiceFake::~SpeechServiceFake()
{
    for (auto& [responder, timer] : m_state->running)
        timer->stop();
}

void SpeechServiceFake::setAudioProducer(AudioProducer producer)
{
    std::lock_guard lock(m_state->mutex);
    m_state->producer = std::move(producer);
}

void SpeechServiceFake::setIdTokenCheck(std::function<bool(const QString& idToken)> accepts)
{
    std::lock_guard lock(m_state->mutex);
    m_state->acceptsIdToken = std::move(accepts);
}

void SpeechServiceFake::setClock(std::function<QDateTime()> now)
{
    std::lock_guard lock(m_state->mutex);
    m_state->now = std::move(now);
}

void SpeechServiceFake::setTokenLifetime(qint64 seconds)
{
    std::lock_guard lock(m_state->mutex);
    m_state->tokenLifetime = seconds;
}

void SpeechServiceFake::setWordsPerStreamChunk(int words)
{
    std::lock_guard lock(m_state->mutex);
    m_state->wordsPerChunk = words;
}

void SpeechServiceFake::setStreamPieces(qsizetype pieceSize, std::chrono::milliseconds interval)
{
    std::lock_guard lock(m_state->mutex);
    m_state->pieceSize = pieceSize;
    m_state->pieceInterval = interval;
}

void SpeechServiceFake::setSignDelay(std::chrono::milliseconds delay)
{
    std::lock_guard lock(m_state->mutex);
    m_state->signDelay = delay;
}

void SpeechServiceFake::answerNext(Endpoint endpoint, RawAnswer answer)
{
    std::lock_guard lock(m_state->mutex);
    m_state->answers[endpoint].push_back(std::move(answer));
}

void SpeechServiceFake::streamNext(QByteArray body)
{
    std::lock_guard lock(m_state->mutex);
    m_state->streamBodies.push_back(body.isNull() ? QByteArray("") : std::move(body));
}

QStringList SpeechServiceFake::issuedTokens() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->issued;
}

QStringList SpeechServiceFake::receivedIdTokens() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->idTokens;
}

int SpeechServiceFake::requestCount(Endpoint endpoint) const
{
    std::lock_guard lock(m_state->mutex);
    auto it = m_state->counts.find(endpoint);
    return it == m_state->counts.end() ? 0 : it->second;
}

QStringList SpeechServiceFake::synthesizedTexts() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->texts;
}

} // namespace Platform::ServiceFakes
