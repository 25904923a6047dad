/*
 * Finds a part's index from its address alone, without comparing names.
 */
#include "model/mechanism.h"

#include <functional>

namespace kinemap {

int partNumber(const Mechanism& mechanism, const Part& part) {
    const Part* base = mechanism.parts.data();
    const Part* p = &part;
    // std::less orders unrelated pointers too, where the result of a plain < is unspecified.
    const std::less<const Part*> before;
    if (mechanism.parts.empty() || before(p, base) || !before(p, base + mechanism.parts.size()))
        return -1;
    return static_cast<int>(p - base);
}

}  // namespace kinemap
