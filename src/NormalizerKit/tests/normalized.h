#pragma once

#include "NormalizerKit/normalizer.h"

#include <gtest/gtest.h>

#include <utility>

namespace NormalizerKit {

inline QString normalized(const char* utf8)
{
    return Normalizer().normalize(QString::fromUtf8(utf8), Normalizer::Language::english).normalizedText;
}

// Each case: the input and the text the normalizer makes of it.
template<std::size_t N>
void expectNormalized(const std::pair<const char*, const char*> (&cases)[N])
{
    for (const auto& [input, output] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(normalized(input).toStdString(), output);
    }
}

} // namespace NormalizerKit
