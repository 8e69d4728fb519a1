#pragma once
// Number texts of the scene's descriptions, always in the C locale (the desktop's locale must not
// change a printed or stored number). Pure functions: any thread.

#include "platform/sg/Vector.h"

#include <QString>

namespace vv::sg {

// "%.2f": two decimals ("0.00", "-1.25").
QString fixed2(double value);
// Three values in "%.2f %.2f %.2f".
QString fixed2(const Vec3 &v);
// The shortest text that reads back as the same float, with ".0" added to whole numbers
// ("1.0", "0.5", "1e+20"; "nan" and "inf" as they are).
QString shortestFloat(float value);
// The same for doubles ("0.1", "2.0").
QString shortestDouble(double value);

} // namespace vv::sg
