#include "Dictation/Learning/Dictionary/tests/dictionary_test_support.h"

#include "DatabaseKit/database_kit_error.h"

namespace vorela::dictionary_testing {

namespace {

class LabellingHandler final : public fdn::LogHandler
{
public:
    explicit LabellingHandler(QString label) : fdn::LogHandler(fdn::LogLevel::trace), m_label(std::move(label)) {}

    void log(fdn::LogLevel, const QString& message, const fdn::LogMetadata&, const QString&, const char*, const char*,
             int) override
    {
        LabelledLines::shared().append(m_label + QLatin1Char(' ') + message);
    }

private:
    QString m_label;
};

} // namespace

LabelledLines& LabelledLines::shared()
{
    static LabelledLines* const instance = [] {
        auto* lines = new LabelledLines();
        fdn::LoggingSystem::bootstrap([](const QString& label) { return std::make_unique<LabellingHandler>(label); });
        return lines;
    }();
    return *instance;
}

void LabelledLines::append(QString line)
{
    std::lock_guard lock(m_mutex);
    m_lines.append(std::move(line));
}

QStringList LabelledLines::lines() const
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

void LabelledLines::clear()
{
    std::lock_guard lock(m_mutex);
    m_lines.clear();
}

std::shared_ptr<DatabaseKit::SQLiteDatabaseManager> DictionaryDatabaseTest::openDatabase(const QString& userId)
{
    auto& slot = m_databases[userId];
    if (!slot) {
        auto manager = std::make_shared<DatabaseKit::SQLiteDatabaseManager>();
        run([](std::shared_ptr<DatabaseKit::SQLiteDatabaseManager> m,
               DatabaseKit::DatabaseConfiguration c) -> QCoro::Task<bool> {
            co_await m->openDatabase(std::move(c));
            co_return true;
        }(manager, configuration(userId)));
        slot = manager;
    }
    return slot;
}

std::shared_ptr<DatabaseAccessor> DictionaryDatabaseTest::accessor(
    std::shared_ptr<AuthenticationModule::CurrentUserInteractor> users, QStringList failing)
{
    DatabaseAccessor::Opener opener = [this, failing](QString userId) -> QCoro::Task<DatabaseAccessor::DatabasePtr> {
        if (failing.contains(userId))
            throw DatabaseKit::DatabaseKitError::openFailed(userId,
                                                            DatabaseKit::makeError(QStringLiteral("disk gone")));
        co_return openDatabase(userId);
    };
    return std::make_shared<DatabaseAccessor>(std::move(users), std::move(opener));
}

bool DictionaryDatabaseTest::logged(const QString& text) const
{
    const QStringList lines = LabelledLines::shared().lines();
    for (const QString& line : lines) {
        if (line.contains(text))
            return true;
    }
    return false;
}

QStringList DictionaryDatabaseTest::storeLines() const
{
    return linesOf(QStringLiteral("com.vorela.ai-assistant.DictationDictionaryStorage"));
}

QStringList DictionaryDatabaseTest::linesOf(const QString& label) const
{
    QStringList found;
    const QStringList lines = LabelledLines::shared().lines();
    for (const QString& line : lines) {
        if (line.startsWith(label + QLatin1Char(' ')))
            found.append(line.mid(label.size() + 1));
    }
    return found;
}

} // namespace vorela::dictionary_testing
