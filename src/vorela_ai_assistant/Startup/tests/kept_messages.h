#pragma once
// A log handler for the plug-ins' tests: the messages alone, in order.

#include "Foundation/log.h"

#include <QStringList>

#include <memory>

namespace vorela::startup_testing {

class KeptMessages final : public fdn::LogHandler
{
public:
    explicit KeptMessages(std::shared_ptr<QStringList> messages)
        : fdn::LogHandler(fdn::LogLevel::trace)
        , m_messages(std::move(messages))
    {
    }
    void log(fdn::LogLevel, const QString& message, const fdn::LogMetadata&, const QString&, const char*, const char*,
             int) override
    {
        m_messages->push_back(message);
    }

private:
    std::shared_ptr<QStringList> m_messages;
};

} // namespace vorela::startup_testing
