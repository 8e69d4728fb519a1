#pragma once
// A light attached to a node; it shines from the node's place along the node's -z axis
// (directional and spot lights). Main thread once part of a displayed scene.

#include <QColor>
#include <QString>

namespace vv::sg {

struct Light {
    enum class Type { Ambient, Omni, Directional, Spot };

    Type type = Type::Omni;
    QString name;
    double intensity = 1000;   // lumens; 1000 is the neutral strength
    double temperature = 6500; // kelvin; 6500 is neutral white
    QColor color = Qt::white;
    double spotInnerAngle = 0;  // degrees, spot lights only
    double spotOuterAngle = 45; // degrees, spot lights only
};

} // namespace vv::sg
