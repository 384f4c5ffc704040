#include "VRLDesignKit/engine_appearance.h"

#include "VRLDesignKit/appearance.h"

#include <QPointer>
#include <QQmlEngine>

namespace VRLDesignKit {
namespace {

// A child of the engine, so it goes with the engine and is found without a table of engines.
class EngineAppearanceHolder : public QObject
{
public:
    explicit EngineAppearanceHolder(QQmlEngine& engine) : QObject(&engine) {}

    static EngineAppearanceHolder& of(QQmlEngine& engine)
    {
        for (QObject* child : engine.children()) {
            if (auto* holder = dynamic_cast<EngineAppearanceHolder*>(child))
                return *holder;
        }
        return *new EngineAppearanceHolder(engine);
    }

    QPointer<Appearance> given;
    QPointer<Appearance> own;
};

} // namespace

void setEngineAppearance(QQmlEngine& engine, Appearance& appearance)
{
    EngineAppearanceHolder::of(engine).given = &appearance;
}

Appearance& engineAppearance(QQmlEngine& engine)
{
    EngineAppearanceHolder& holder = EngineAppearanceHolder::of(engine);
    if (holder.given)
        return *holder.given;
    if (!holder.own)
        holder.own = new Appearance(&holder);
    return *holder.own;
}

} // namespace VRLDesignKit
