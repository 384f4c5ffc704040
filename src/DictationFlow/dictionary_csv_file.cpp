#include "DictationFlow/dictionary_csv_file.h"

#include "Foundation/serial_queue.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DictationFlow::DictionaryCSVFile {

namespace {

bool isAcceptedField(const QString& field)
{
    if (field.size() > maximumFieldLength)
        return false;
    for (const QChar c : field) {
        const char16_t u = c.unicode();
        if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r')
            return false;
    }
    return true;
}

Contents refused(Refusal refusal)
{
    Contents contents;
    contents.refusal = refusal;
    return contents;
}

class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Process-wide and never destroyed: a read stalled on a dead mount must not hold up the exit.
fdn::SerialQueue& readingQueue()
{
    static fdn::SerialQueue* queue = new fdn::SerialQueue(QStringLiteral("com.vorela.DictationFlow.DictionaryImport"));
    return *queue;
}

} // namespace

Contents fromBytes(const QByteArray& bytes)
{
    if (bytes.size() > maximumBytes)
        return refused(Refusal::tooLarge);
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return refused(Refusal::invalidEncoding);
    QList<DictionaryCSVParser::Row> rows = DictionaryCSVParser::parse(text);
    if (rows.size() > maximumRows)
        return refused(Refusal::tooManyRows);
    Contents contents;
    contents.rows.reserve(rows.size());
    for (DictionaryCSVParser::Row& row : rows) {
        if (isAcceptedField(row.word) && (!row.replacement || isAcceptedField(*row.replacement)))
            contents.rows.append(std::move(row));
        else
            ++contents.refusedRowCount;
    }
    return contents;
}

Contents readBlocking(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    // Without O_NONBLOCK opening a FIFO waits for a writer.
    const Descriptor file(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0)
        return refused(Refusal::unreadable);
    struct stat status = {};
    if (::fstat(file.get(), &status) != 0)
        return refused(Refusal::unreadable);
    if (!S_ISREG(status.st_mode))
        return refused(Refusal::notRegularFile);
    if (status.st_size > maximumBytes)
        return refused(Refusal::tooLarge);
    // Read to one byte over the bound: the file may have grown since fstat, and some files report
    // no size at all.
    QByteArray bytes;
    bytes.reserve(qsizetype(status.st_size) + 1);
    char chunk[64 * 1024];
    while (bytes.size() <= maximumBytes) {
        const size_t wanted = size_t(std::min<qint64>(qint64(sizeof chunk), maximumBytes + 1 - bytes.size()));
        const ssize_t got = ::read(file.get(), chunk, wanted);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return refused(Refusal::unreadable);
        }
        if (got == 0)
            break;
        bytes.append(chunk, qsizetype(got));
    }
    if (bytes.size() > maximumBytes)
        return refused(Refusal::tooLarge);
    return fromBytes(bytes);
}

QCoro::Task<Contents> read(QString path)
{
    auto reading = [path = std::move(path)] { return readBlocking(path); };
    co_return co_await readingQueue().run(std::move(reading));
}

} // namespace DictationFlow::DictionaryCSVFile
