// In-memory PRIMARY selection for tests: an owner and its text, set by the test.
#pragma once

#include "Platform/Clipboard/primary_selection.h"

namespace Platform::Clipboard {

class FakePrimarySelection final : public PrimarySelection
{
public:
    QCoro::Task<std::optional<SelectionText>> read(OwnerFilter wanted) override
    {
        ++reads;
        if (!owner)
            co_return std::nullopt;
        SelectionText found{*owner, std::nullopt};
        if (wanted && wanted(*owner)) {
            ++textReads;
            found.text = text;
        }
        co_return found;
    }

    // A program (its window, process and class) selects `selected`.
    void select(SelectionOwner by, std::optional<QString> selected)
    {
        owner = by;
        text = std::move(selected);
    }

    std::optional<SelectionOwner> owner;
    std::optional<QString> text;
    int reads = 0;
    // Reads that fetched the text (the owner was wanted).
    int textReads = 0;
};

} // namespace Platform::Clipboard
