#pragma once
// A camera attached to a node; it looks along the node's -z axis with y up. Main thread once part
// of a displayed scene.

#include <QString>

namespace vv::sg {

struct Camera {
    QString name;
    double fieldOfView = 60; // degrees, vertical
    double zNear = 1;        // metres
    double zFar = 100;       // metres
};

} // namespace vv::sg
