// Any bytes a peer sends, split at the first byte's value into two arrivals: whatever the split,
// the verdict and the count of whole requests are those of the bytes taken at once, and a
// verdict other than fine never turns fine again.
#include "Foundation/fuzz/fuzz_support.h"
#include "OnlineServiceStandIns/request_bounds.h"

#include <algorithm>
#include <cstdint>

using Platform::ServiceFakes::RequestBounds;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArrayView input(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    const qsizetype split = std::min<qsizetype>(data[0], input.size());
    const RequestBounds::Limits limits{256, 512};

    RequestBounds whole(limits);
    const RequestBounds::Verdict once = whole.take(input);
    RequestBounds pieces(limits);
    const RequestBounds::Verdict first = pieces.take(input.first(split));
    const RequestBounds::Verdict second = pieces.take(input.sliced(split));
    if (first != RequestBounds::Verdict::fine && second != first)
        fdn::fuzz::fail("a verdict changed");
    if (second != once)
        fdn::fuzz::fail("the split changed the verdict");
    if (once == RequestBounds::Verdict::fine && pieces.completeRequests() != whole.completeRequests())
        fdn::fuzz::fail("the split changed the count of requests");
    return 0;
}
