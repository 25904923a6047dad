// kinemap: reads a mechanism file, computes every pair's configuration space, runs the
// motion script and shows the result.

#include <iostream>
#include <string>
#include <vector>

#include "model/driver.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    kinemap::Session session;
    const kinemap::PhaseResult result =
        kinemap::runPhases(args, std::cin, std::cout, std::cerr, session);
    return result.exitStatus;
}
