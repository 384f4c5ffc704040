#pragma once
// The offers a compositor's data-control device introduces, and the selections they become, as
// its events tell them: internal to the Wayland clipboard, shared with its fuzz target. `Offer`
// is the protocol's offer handle; the caller destroys each handle this hands back.

#include <QByteArray>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace Platform::DataControl {

template<typename Offer>
class Offers
{
public:
    enum Which { clipboard = 0, primary = 1 };
    struct Selection
    {
        Offer offer{};
        std::vector<QByteArray> types;
    };

    // data_offer: a new offer, its types to follow.
    void introduce(Offer offer) { m_introduced[offer]; }

    // offer: a type of an introduced offer.
    void addType(Offer offer, const QByteArray& type)
    {
        if (auto found = m_introduced.find(offer); found != m_introduced.end())
            found->second.push_back(type);
    }

    // selection, primary_selection: `offer` (none: empty) becomes that selection. Answers the
    // offer it replaces, for the caller to destroy, unless the other selection still holds it: a
    // compositor that sends one offer for both must not make us destroy it while it is read.
    std::optional<Offer> select(Which which, Offer offer)
    {
        Selection& selection = m_current[which];
        const Selection& other = m_current[which == clipboard ? primary : clipboard];
        std::optional<Offer> replaced;
        if (selection.offer && selection.offer != offer && selection.offer != other.offer)
            replaced = selection.offer;
        if (selection.offer == offer)
            return replaced;
        if (auto found = m_introduced.find(offer); offer && found != m_introduced.end()) {
            selection = {offer, std::move(found->second)};
            m_introduced.erase(found);
        } else if (offer && offer == other.offer) {
            selection = other;
        } else {
            selection = {offer, {}};
        }
        return replaced;
    }

    const Selection& current(Which which) const { return m_current[which]; }

    // Every offer held (selections and those introduced but not yet selected), emptied: for
    // the caller to destroy as the device goes.
    std::vector<Offer> takeAll()
    {
        std::vector<Offer> all;
        for (Selection& selection : m_current) {
            if (selection.offer && std::find(all.begin(), all.end(), selection.offer) == all.end())
                all.push_back(selection.offer);
            selection = {};
        }
        for (auto& [offer, types] : m_introduced)
            all.push_back(offer);
        m_introduced.clear();
        return all;
    }

private:
    std::map<Offer, std::vector<QByteArray>> m_introduced;
    Selection m_current[2];
};

} // namespace Platform::DataControl
