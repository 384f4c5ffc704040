// Any bytes: the first one picks what the onboarding reads back from a file a user may have
// changed (the flow graph, the answers, the finished nodes), the rest is its text. What decodes
// writes a form that decodes to the same value and writes unchanged; what does not decode is
// refused with the engine's own errors, never a crash.
#include "Foundation/fuzz/fuzz_support.h"
#include "OnboardingFlow/flow_error.h"
#include "OnboardingFlow/flow_graph.h"
#include "OnboardingFlow/flow_graph_loader.h"
#include "OnboardingFlow/flow_session_state.h"
#include "OnboardingFlow/user_personalization_model.h"

#include "Foundation/json.h"

#include <QCoreApplication>

#include <cstdint>

namespace {

using fdn::fuzz::fail;
using namespace OnboardingFlow;

void graphRoundTrip(const QByteArray& text)
{
    OnboardingFlowGraph graph;
    try {
        graph = FlowGraphLoader().decode(text);
    } catch (const OnboardingFlowError& error) {
        if (error.errorCase() != OnboardingFlowError::Case::graphLoadFailed || error.reason().isEmpty())
            fail("refused with another error", text);
        return;
    }
    const QByteArray once = fdn::JsonWriter().write(encodeFlowGraph(graph));
    OnboardingFlowGraph again;
    try {
        again = FlowGraphLoader().decode(once);
    } catch (const OnboardingFlowError& error) {
        fail("written graph does not decode", error.reason());
    }
    if (!(again == graph))
        fail("round trip changed the graph", once);
    if (fdn::JsonWriter().write(encodeFlowGraph(again)) != once)
        fail("written graph is not stable", once);
}

template<typename T>
void storedRoundTrip(const QByteArray& text)
{
    const std::optional<T> value = T::fromJsonBytes(text);
    if (!value)
        return;
    const QByteArray once = value->toJsonBytes();
    const std::optional<T> again = T::fromJsonBytes(once);
    if (!again)
        fail("written form does not decode", once);
    if (!(*again == *value))
        fail("round trip changed the value", once);
    if (again->toJsonBytes() != once)
        fail("written form is not stable", once);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray text(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    switch (data[0] % 3) {
    case 0:
        graphRoundTrip(text);
        break;
    case 1:
        storedRoundTrip<UserPersonalizationModel>(text);
        break;
    default:
        storedRoundTrip<FlowSessionState>(text);
        break;
    }
    return 0;
}
