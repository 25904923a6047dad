#pragma once

#include <string>

#include "cspace/pair.h"
#include "model/part.h"

namespace kinemap {

// The source of the element ref of part, as the reader recorded it; a default
// ElementSource (element -1) when the ref names no element or the loop has no sources.
ElementSource elementSource(const Part& part, ElementRef ref);

// The element ref names in part, or null when it names none.
const Element* referencedElement(const Part& part, ElementRef ref);

// A readable name of an element of part: "NAME:bB.lL.eE#C" (body, loop, element as read,
// copy), for a corner the reader added "NAME:bB.lL.eE#C+eE2#C2" (the corner between the
// two elements), and "NAME:bB.lL.kK" (element K as stored) for a loop without sources
// or a ref that names no element of part. NAME is the part's name as diagnostics show it
// (shortened and escaped).
std::string elementShortName(const Part& part, ElementRef ref);

}  // namespace kinemap
