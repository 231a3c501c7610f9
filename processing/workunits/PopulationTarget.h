#pragma once

// What a background population needs of the node it fills; the node tree's
// nodes implement it.

#include <QString>

namespace Threads {

// The node library keeps a least population tag of its own under the same
// name; this namespace keeps the two apart at link time.
inline namespace Work {
class NodeTag;
}

// Marks of a node's attribute word that a population sets and clears.
enum PopulationMark : quint32 { NodeQueued = 0x200000, NodeBusy = 0x400000 };

class IPopulationTarget {
public:
    virtual ~IPopulationTarget() = default;
    // Creates or refreshes the node's children in the calling worker thread.
    // Contract: leave a populated node alone unless the tag is forced; at
    // depth 0 call tag->beginPopulation; after each child call
    // tag->childDone() and stop when it answers false; when recursive,
    // populate each child with the same tag one level deeper (enterChild /
    // leaveChild). A failure throws GenericError.
    virtual void populate(NodeTag* tag) = 0;
    // Sets or clears marks of the node's attribute word.
    virtual void setPopulationMarks(quint32 marks, bool on) = 0;
    // The node's name, for the population's title.
    virtual QString populationName() const = 0;
};

}
