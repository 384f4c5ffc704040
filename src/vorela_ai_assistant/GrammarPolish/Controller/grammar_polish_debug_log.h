#pragma once
// A developer aid beside grammar polish: an in-memory log of what it did with an optional
// transcript file, the switch that says the aid is on, and an analytics tracker that copies
// each event into the log while handing everything on unchanged. Nothing of the product's
// behaviour depends on it, and no window shows the log yet.

#include "GrammarPolishKit/grammar_polish_analytics_event.h"

#include "Foundation/raw_value.h"

#include <QDateTime>
#include <QFile>
#include <QList>
#include <QObject>
#include <QUuid>

#include <array>
#include <memory>
#include <mutex>
#include <string_view>

namespace vorela::grammarpolish {

// Whether the aid is on, off until something turns it on; read and written from any thread.
class GrammarPolishDebugHUDActivation
{
public:
    bool isEnabled() const;
    void setEnabled(bool enabled);

private:
    mutable std::mutex m_lock;
    bool m_storage = false;
};

// Main thread only.
class GrammarPolishDebugLog final : public QObject
{
    Q_OBJECT

public:
    enum class Kind { analytics, lifecycle, accessibility };

    struct Entry
    {
        QUuid id;
        QDateTime at;
        Kind kind = Kind::lifecycle;
        QString title;
        QString detail;
        bool isDestructive = false;
    };

    // The newest ones kept; older entries drop out first.
    static constexpr qsizetype maximumEntries = 500;

    // Oldest first.
    const QList<Entry>& entries() const { return m_entries; }
    bool hasTranscript() const { return m_transcript != nullptr; }

    void record(Kind kind, const QString& title, const QString& detail, bool isDestructive = false);
    // Appends one line per later entry to the file at `path` (made when missing); false when it
    // cannot be opened, and the earlier transcript, if any, is closed either way.
    bool openTranscript(const QString& path);
    void closeTranscript();

Q_SIGNALS:
    void entriesChanged();

private:
    QList<Entry> m_entries;
    std::unique_ptr<QFile> m_transcript;
};

constexpr std::array<std::string_view, 3> fdnRawValues(const GrammarPolishDebugLog::Kind*)
{
    return {"analytics", "lifecycle", "accessibility"};
}

inline size_t qHash(GrammarPolishDebugLog::Kind kind, size_t seed = 0)
{
    return qHash(fdn::rawValue(kind), seed);
}

// Stands in front of the real tracker while the aid is on: every call goes on to `wrapped`
// unchanged and in order, and a copy becomes an analytics entry of `log`, which the tee keeps.
class GrammarPolishDebugAnalyticsTee final : public GrammarPolishKit::GrammarPolishAnalyticsTracking
{
public:
    GrammarPolishDebugAnalyticsTee(std::shared_ptr<GrammarPolishKit::GrammarPolishAnalyticsTracking> wrapped,
                                   std::shared_ptr<GrammarPolishDebugLog> log);

    void track(const GrammarPolishKit::GrammarPolishAnalyticsEvent& event) override;
    void setUserProperty(const QString& name, bool value) override;

private:
    void recordAnalytics(const QString& title, const QString& detail);

    std::shared_ptr<GrammarPolishKit::GrammarPolishAnalyticsTracking> m_wrapped;
    std::shared_ptr<GrammarPolishDebugLog> m_log;
};

} // namespace vorela::grammarpolish
