#pragma once

namespace kinemap {

// The rectangle of a pair's configuration plane that its analysis covers.
struct ParamBox {
    double xmin = 0.0;
    double xmax = 0.0;
    double ymin = 0.0;
    double ymax = 0.0;
};

}  // namespace kinemap
