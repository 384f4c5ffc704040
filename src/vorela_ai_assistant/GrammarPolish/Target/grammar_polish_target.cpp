#include "GrammarPolish/Target/grammar_polish_target.h"

namespace vorela::grammar_polish {

QString rawValue(GrammarPolishDiscoverySource source)
{
    return source == GrammarPolishDiscoverySource::pointer ? QStringLiteral("pointer")
                                                           : QStringLiteral("focused_fallback");
}

QString rawValue(GrammarPolishAmbientWriteProof proof)
{
    switch (proof) {
    case GrammarPolishAmbientWriteProof::exactMarker:
        return QStringLiteral("exactMarker");
    case GrammarPolishAmbientWriteProof::authoritativeSelectionRange:
        return QStringLiteral("authoritativeSelectionRange");
    case GrammarPolishAmbientWriteProof::requiresRematerialization:
        return QStringLiteral("requiresRematerialization");
    }
    return {};
}

std::optional<GrammarPolishAmbientWriteProof> ambientWriteProofFromRawValue(const QString& raw)
{
    for (const auto proof :
         {GrammarPolishAmbientWriteProof::exactMarker, GrammarPolishAmbientWriteProof::authoritativeSelectionRange,
          GrammarPolishAmbientWriteProof::requiresRematerialization}) {
        if (rawValue(proof) == raw)
            return proof;
    }
    return std::nullopt;
}

bool isPointOverOwnWindow(const QList<GrammarPolishWindowServerWindow>& frontToBack, QPointF point, qint32 ownPid)
{
    for (const GrammarPolishWindowServerWindow& window : frontToBack) {
        if (!(window.alpha > 0.01) || window.bounds.isEmpty())
            continue;
        if (window.bounds.contains(point))
            return window.ownerProcessIdentifier == ownPid;
    }
    return false;
}

QString rawValue(GrammarPolishReplacePath path)
{
    switch (path) {
    case GrammarPolishReplacePath::accessibility:
        return QStringLiteral("accessibility");
    case GrammarPolishReplacePath::paste:
        return QStringLiteral("paste");
    case GrammarPolishReplacePath::typing:
        return QStringLiteral("typing");
    case GrammarPolishReplacePath::failed:
        return QStringLiteral("failed");
    }
    return {};
}

QString rangeDescription(const std::optional<GrammarPolishUTF16Range>& range)
{
    if (!range)
        return QStringLiteral("none");
    return QString::number(range->location) + QLatin1Char(':') + QString::number(range->length);
}

} // namespace vorela::grammar_polish
