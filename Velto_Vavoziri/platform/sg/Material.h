#pragma once
// How a geometry's surface is drawn. Materials are shared between geometries (and between the
// nodes of clones) through shared_ptr, so a change shows everywhere the material is used.
// Main thread once the material is part of a displayed scene; builders may fill new materials on
// any thread.

#include <QColor>
#include <QImage>
#include <QString>
#include <QUrl>

#include <memory>
#include <variant>

namespace vv::sg {

// What a material channel shows: nothing, a colour, an image, an image file given by a path
// text, or an image given by a URL.
using Contents = std::variant<std::monostate, QColor, QImage, QString, QUrl>;

enum class WrapMode {
    Clamp = 1,
    Repeat = 2,
    ClampToBorder = 3,
    Mirror = 4,
};

struct MaterialProperty {
    Contents contents;
    double intensity = 1.0;
    WrapMode wrapS = WrapMode::Clamp;
    WrapMode wrapT = WrapMode::Clamp;

    bool hasContents() const { return !std::holds_alternative<std::monostate>(contents); }
    const QColor *color() const { return std::get_if<QColor>(&contents); }
};

enum class LightingModel {
    Constant, // unlit: the diffuse contents as they are
    Lambert,  // diffuse light only
    Blinn,    // diffuse and a specular highlight around the half vector
    Phong,    // diffuse and a specular highlight around the mirrored light
};

// Bit mask of the colour channels a material writes.
enum ColorMask : unsigned {
    ColorMaskNone = 0,
    ColorMaskRed = 1,
    ColorMaskGreen = 2,
    ColorMaskBlue = 4,
    ColorMaskAlpha = 8,
    ColorMaskAll = 15,
};

class Material {
public:
    QString name;
    // A new material shows white, as an unset diffuse channel draws.
    MaterialProperty diffuse{QColor(Qt::white)};
    MaterialProperty emission{QColor(Qt::black)};
    MaterialProperty specular{QColor(Qt::black)};
    // What a mirror would show; kept for the model, not drawn (the renderer has no environment).
    MaterialProperty reflective;
    // The sharpness of specular highlights: the renderer raises by 100 times this value, so 0.5
    // is an exponent of 50.
    double shininess = 1.0;
    // 1 is opaque, 0 invisible; multiplies the alpha of the diffuse contents.
    double transparency = 1.0;
    bool doubleSided = false;
    LightingModel lightingModel = LightingModel::Blinn;
    unsigned colorBufferWriteMask = ColorMaskAll;
    bool writesToDepthBuffer = true;
    bool readsFromDepthBuffer = true;

    static std::shared_ptr<Material> make() { return std::make_shared<Material>(); }
    static std::shared_ptr<Material> withColor(const QColor &color) {
        auto m = make();
        m->diffuse.contents = color;
        return m;
    }
};

} // namespace vv::sg
