#pragma once
// The handheld devices the inspector shows at the viewer's place: a phone and a tablet of our own,
// built in code as simple slabs with a screen and a camera bump, and a yellow view ray along the
// device's line of sight (-z). The models are looked up by node name in a library tree, as they
// would be in a model file, so a library without them still gives the view ray.
// New nodes only: callable from any thread.

#include "platform/sg/Node.h"

namespace vv {

enum class DeviceKind { phone, tablet };

// The names the builders look for: "Phone" and "Tablet".
QString deviceModelName(DeviceKind kind);

// A tree that holds one node per device kind under its model name, at any depth.
sg::NodePtr makeDeviceLibrary();

// Node "📱Handheld": the view ray "⩤— View ray" from (0, 0, 0) to (0, 0, -10), then the model of
// the kind found in `library` (taken out of it). When the library lacks it, prints "Oops: phone
// device model not found" (or "tablet") and holds only the view ray.
sg::NodePtr makeHandheldDevice(DeviceKind kind, const sg::NodePtr &library);
// The same from a library of its own.
sg::NodePtr makeHandheldDevice(DeviceKind kind);

} // namespace vv
