#pragma once
// The words the word highlight's benchmarks draw their windows and pages from.
#include <QStringList>

namespace bench {

inline const QStringList& wordHighlightVocabulary()
{
    static const QStringList words = {u"meeting"_qs,  u"release"_qs, u"the"_qs,    u"build"_qs,  u"deploy"_qs,
                                      u"tomorrow"_qs, u"review"_qs,  u"branch"_qs, u"merged"_qs, u"tests"_qs,
                                      u"failing"_qs,  u"again"_qs,   u"please"_qs, u"check"_qs,  u"logs"_qs,
                                      u"server"_qs,   u"restart"_qs, u"window"_qs, u"update"_qs, u"notes"_qs};
    return words;
}

} // namespace bench
