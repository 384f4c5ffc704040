#pragma once

// What a person sees as one character (an extended grapheme cluster, as Qt's boundary finder
// finds them over the whole text): how the product counts a text's length in characters.
// The finder reads the attributes of all it is given when made (about a tenth of a second for
// 1 MB): a long text's count on the main thread wants a walk over its plain runs instead (the
// playback service's, `Playback/reading_text_p.h`).

#include <QStringView>

namespace fdn {

qsizetype userPerceivedCharacterCount(QStringView text);

} // namespace fdn
