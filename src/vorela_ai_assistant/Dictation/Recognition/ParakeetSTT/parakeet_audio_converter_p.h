#pragma once

// What the Parakeet audio converter reads of a file before it decodes it: internal to the
// module, shared with its fuzz target.

#include <QByteArray>

namespace vorela {

// A RIFF/WAVE file whose format chunk is followed by an empty data chunk: a chunk recorded without
// samples, which the decoder refuses but which is simply silence here.
bool isEmptyWav(const QByteArray& bytes);

} // namespace vorela
