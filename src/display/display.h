#pragma once

#include <string>
#include <vector>

#include "model/mechanism.h"
#include "simulation/motion_script.h"
#include "simulation/trace.h"

namespace kinemap {

// Shows the mechanism: the parts window and one configuration-space window per pair,
// the shared menu, keys and mouse, until the user ends the program (menu "Exit", key q,
// or closing a window). arguments are the whole command line, program name first; they
// go to the window system's initialisation. The mechanism and trace must outlive the
// call; the mechanism's parts get their outlines and drawables, its pairs their contact
// zones when asked for. Without a usable display, writes one line to standard error
// naming kinemap-report as the way to analyse without a display, and returns 1 (within
// about a third of a second of trying, for a display that resets just then);
// otherwise returns 0 when the user ends the program.
int startDisplay(Mechanism& mechanism, const ViewBox& view,
                 const std::vector<std::string>& arguments, const Trace& trace);

}  // namespace kinemap
