#pragma once
// Reading the application's own resource files (compiled in under ":/"): texts such as the sample
// library and JSON templates, and pictures. A resource is named by its path inside resources/
// without extension ("samples/samples") and its type, the extension with or without a leading
// period ("json" or ".json").
//
// Threads: any thread (the resource system is read-only).

#include <QImage>
#include <QString>

namespace vv {

// The resource path ":/<name>.<type>" (":/<name>" for an empty type).
QString bundlePath(const QString &name, const QString &type);

// The text of a resource file (UTF-8). A missing resource gives the name itself, silently; a
// resource that exists but cannot be read prints "content could not be loaded" and gives the name
// as well, so the caller cannot tell either from a text that equals the name.
QString bundleText(const QString &name, const QString &type);

// The picture of a resource file; when there is none (or it holds no picture), the icon of that
// name from our icon set (":/icons/<name>.svg"); a null image when neither exists.
QImage bundleImage(const QString &name, const QString &type);

} // namespace vv
