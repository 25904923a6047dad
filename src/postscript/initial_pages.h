#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "postscript/pages.h"
#include "simulation/session.h"

namespace kinemap {

// The positions of every part in the first record of the session's trace (the
// positions the windows show at their start), or the initial positions when the trace
// has no record.
std::vector<double> firstRecordPositions(const Session& session);

// The file name of the configuration-space page of pair number index:
// "pair-<index>-<first part's name>-<second part's name>" followed by suffix (".ps" for
// the PostScript page, ".png", ".svg", or a frame number and an extension). A '/' in a
// name, which would lead into a directory, and control characters become '_'. Names too
// long for the whole to fit in 255 bytes are cut (never inside a UTF-8 sequence), each
// to half of the room left, a shorter name leaving the rest of its half to the other.
// The name never starts with '.' or '-', and the index keeps it unique among the pages.
// Precondition: suffix is shorter than 200 bytes.
std::string pairPageName(int index, const Pair& pair, std::string_view suffix = ".ps");

// Writes, without a window, the pages the windows show at their start: dir/parts.ps
// (the parts filled, at the first trace record, in the file's viewing box) and one
// configuration-space page per pair (in the pair's box, with the trace path and the
// first record's configuration; with the contact zones the pairs hold when zonesShown,
// as the window shows them after z, else without). dir is created when missing.
// Stops at the first page that cannot be written and returns its failure; the message
// names the directory when it cannot be created. A view or pair box that pageBoxProblem
// refuses fails before any page is written, naming that page and the box.
PageFileResult writeInitialPages(const Session& session, const std::string& dir,
                                 bool zonesShown = false);

}  // namespace kinemap
