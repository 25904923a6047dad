/*
 * Resolves body, loop and element indices to a stored element, its recorded source or a printable
 * name. Both lookups share the same range checks, and the name takes its form from the source
 * lookup's result, so a bad ref still gets a name.
 */
#include "cspace/contact_names.h"

#include "model/diagnostic.h"

namespace kinemap {

namespace {

// The loop ref names, or null when its body or loop is out of range.
const Loop* refLoop(const Part& part, ElementRef ref) {
    if (ref.body < 0 || static_cast<std::size_t>(ref.body) >= part.bodies.size()) return nullptr;
    const Body& body = part.bodies[static_cast<std::size_t>(ref.body)];
    if (ref.loop < 0 || static_cast<std::size_t>(ref.loop) >= body.loops.size()) return nullptr;
    return &body.loops[static_cast<std::size_t>(ref.loop)];
}

bool holdsElement(const Loop& loop, ElementRef ref) {
    return ref.element >= 0 && static_cast<std::size_t>(ref.element) < loop.elements.size();
}

}  // namespace

// The result points into part's own storage, so it must not outlive part or a change to that
// loop's elements.
const Element* referencedElement(const Part& part, ElementRef ref) {
    const Loop* loop = refLoop(part, ref);
    if (!loop || !holdsElement(*loop, ref)) return nullptr;
    return &loop->elements[static_cast<std::size_t>(ref.element)];
}

ElementSource elementSource(const Part& part, ElementRef ref) {
    const Loop* loop = refLoop(part, ref);
    // Sources pair with elements by index, so a size mismatch discards them all, even where the
    // index would fit.
    if (!loop || !holdsElement(*loop, ref) || loop->sources.size() != loop->elements.size())
        return {};
    return loop->sources[static_cast<std::size_t>(ref.element)];
}

std::string elementShortName(const Part& part, ElementRef ref) {
    std::string name = shownPartName(part.name) + ":b" + std::to_string(ref.body) + ".l" +
                       std::to_string(ref.loop) + ".";
    const ElementSource source = elementSource(part, ref);
    // The ref's indices are printed as given, even out of range: body 0, loop 1, element 4 ends in
    // "b0.l1.k4".
    if (source.element < 0) return name + "k" + std::to_string(ref.element);
    name += "e" + std::to_string(source.element) + "#" + std::to_string(source.copy);
    if (source.corner)
        name += "+e" + std::to_string(source.nextElement) + "#" + std::to_string(source.nextCopy);
    return name;
}

}  // namespace kinemap
