#pragma once
// An edit-analysis outbox double: keeps the jobs it is given with their owners and answers the
// set words; keeps the handlers it is given and counts drains. Main thread.

#include "Dictation/Learning/Learning/edit_analysis_outbox.h"

#include <vector>

namespace vorela {

class FakeEditAnalysisOutbox final : public EditAnalysisOutbox
{
public:
    struct Enqueued
    {
        EditAnalysisJob job;
        std::optional<QString> ownerUserId;
    };

    QList<DictionaryLearnedEntry> answer;
    std::vector<Enqueued> enqueued;
    int drains = 0;
    ResponseHandler responseHandler;
    DeferredDeliveryHandler deferredDeliveryHandler;

    QCoro::Task<QList<DictionaryLearnedEntry>> enqueue(EditAnalysisJob job, std::optional<QString> ownerUserId) override
    {
        enqueued.push_back({std::move(job), std::move(ownerUserId)});
        const QList<DictionaryLearnedEntry> words = answer;
        co_return words;
    }
    QCoro::Task<void> drain() override
    {
        ++drains;
        co_return;
    }
    void setResponseHandler(ResponseHandler handler) override { responseHandler = std::move(handler); }
    void setDeferredDeliveryHandler(DeferredDeliveryHandler handler) override
    {
        deferredDeliveryHandler = std::move(handler);
    }
};

} // namespace vorela
