#pragma once
// The answers a stand-in gives its requests in turn: a standing answer, the queued next ones
// before it, and the responders of answers that hang, kept open for as long as the stand-in lives.
// Safe from the stand-in's thread and the test's.

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QHttpServerResponder;

namespace Platform::ServiceFakes {

// `Answer` has a `bool hang`: that request is kept open and never answered.
template<typename Answer>
class ScriptedAnswers
{
public:
    // Every later request gets this answer.
    void setStanding(Answer answer)
    {
        std::lock_guard lock(m_mutex);
        m_standing = std::move(answer);
    }
    // The next requests get these in turn, then the standing one again.
    void queue(std::vector<Answer> answers)
    {
        std::lock_guard lock(m_mutex);
        m_queued.insert(m_queued.end(), answers.begin(), answers.end());
    }
    // The answer of this request; nothing when it hangs, and `responder` is kept open.
    std::optional<Answer> next(const std::shared_ptr<QHttpServerResponder>& responder)
    {
        std::lock_guard lock(m_mutex);
        Answer answer = m_standing;
        if (!m_queued.empty()) {
            answer = std::move(m_queued.front());
            m_queued.pop_front();
        }
        if (answer.hang) {
            m_held.push_back(responder);
            return std::nullopt;
        }
        return answer;
    }

private:
    std::mutex m_mutex;
    Answer m_standing{};
    std::deque<Answer> m_queued;
    std::vector<std::shared_ptr<QHttpServerResponder>> m_held;
};

} // namespace Platform::ServiceFakes
