// Stand-ins for the environment probe's platform sources, for tests.
#pragma once

#include "AccessibilityKit/ax_write_environment.h"

namespace AccessibilityKit {

class FakeHeldModifierProbe final : public AXHeldModifierProbing
{
public:
    QList<AXWriteModifierKey> heldModifiers() override
    {
        ++calls;
        return held;
    }

    QList<AXWriteModifierKey> held;
    int calls = 0;
};

class FakePasteboardStateSource final : public AXPasteboardStateSource
{
public:
    qint64 changeCount() override { return count; }
    qint64 plainTextLength() override { return length; }

    // Sets new text as a new owner would: the count moves on.
    void setText(const QString& text)
    {
        length = text.size();
        ++count;
    }

    qint64 count = 0;
    qint64 length = 0;
};

} // namespace AccessibilityKit
