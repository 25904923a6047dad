#pragma once

#include <cstddef>
#include <cstdint>

#include "model/mechanism.h"
#include "simulation/motion_script.h"
#include "simulation/trace.h"

namespace kinemap {

// Bounds on one run of the simulation, so that no script can fill memory or run without
// end. The defaults hold every real mechanism's run many times over; the fuzz harness
// passes small ones.
struct SimulationLimits {
    // Most records of the trace, the initial record included. The run ends with a
    // RecordCap diagnostic before an event that could take the trace past it.
    std::size_t maxRecords = 2'000'000;
    // Most doubles the trace and the pairs' trace paths made from it may hold together:
    // a record costs 1 + partCount doubles in the trace and 3 in the trace path of every
    // pair. With many parts or pairs this caps the records below maxRecords.
    std::size_t maxValues = 32'000'000;
    // Most steps of work of the whole run: every event costs one step per pair looked
    // at, per boundary point searched (a free configuration's region, a re-located
    // pair's regions) and per pair visited while setting rates. This bounds the events
    // that make no record too. Reaching it ends the run with a RecordCap diagnostic.
    std::uint64_t maxWork = 1'000'000'000;
    // Most diagnostics of one kind the run pushes; of more, one last diagnostic of the
    // kind tells how many were not listed.
    std::size_t maxDiagnosticsPerKind = 100;
};

// Moves the mechanism through its motion script from the initial positions, event by
// event, and fills the empty trace: a record at time 0, then one after every event that
// changes a rate or wraps a part, and at the end of every entry. A rotating part of a
// pair starts at its initial angle turned into [−π, π]. Driven parts move at their
// script rates; a part pushed through a contact gets the rate that keeps its pair's
// configuration on the boundary edge it slides along. Outside its parameter box a
// pair's parts cannot touch: the box sides are no contacts, and a configuration passes
// through them both ways. A push that cannot go on jams: into a convex corner of a free
// region, into a part that cannot give way along its own motion (unless the pusher is
// a driven part, which is then stopped), or into a part whose rate is already decided.
// A jam ends the entry at the time reached, with no further record; later entries still
// run. Leaves every part's position and rate and every pair's simulation state as they
// are at the end.
//
// Pushes into mechanism.diagnostics, in the order found: StartOverlap for a pair whose
// start configuration lies in its box but neither in a free region nor within the
// pair's curve tolerance of one (the start is kept as it is); Jam for every jam;
// EntryCutShort for an entry ended by a run of tiny events; RecordCap when a limit
// ends the run; NoFreeSpace for a pair without free space that has none yet (the run
// then stops at the initial record).
void simulate(Mechanism& mechanism, const InitialPositions& initial, const MotionScript& script,
              Trace& trace, const SimulationLimits& limits = {});

}  // namespace kinemap
