#pragma once
// The highlight look of a picture: a glow around what the picture shows, with the picture itself
// drawn unchanged over it. The glow is a bloom of the picture: the picture with a blurred copy of
// itself added, `radius` pixels wide and `intensity` strong (0 gives none), so around the outline
// of a node drawn on a clear background it shows as a soft halo of the node's colours.
// Pure functions: callable from any thread; a HighlightFilter on a node of a shown scene is
// changed on the main thread.

#include "platform/sg/ImageFilter.h"

#include <QImage>

namespace vv {

// The picture with its blur (reaching about `radius` pixels) added `intensity` times, channels
// kept within the picture's range. Null for a null picture; otherwise the same size,
// premultiplied ARGB.
QImage bloomImage(const QImage &input, double intensity, double radius);

// The picture laid unchanged over its bloom. Null for a null picture; otherwise the same size,
// premultiplied ARGB.
QImage highlightImage(const QImage &input, double intensity, double radius);

// The highlight as an image filter for nodes, with the inputs "inputIntensity" and
// "inputRadius".
class HighlightFilter : public sg::ImageFilter {
public:
    explicit HighlightFilter(QString name, double intensity = 1, double radius = 10)
        : ImageFilter(std::move(name)), intensity_(intensity), radius_(radius) {}

    double intensity() const { return intensity_; }
    double radius() const { return radius_; }

    std::optional<double> value(const QString &key) const override;
    bool setValue(const QString &key, double value) override;
    QImage outputImage(const QImage &input) const override;
    sg::ImageFilterPtr clone() const override;

private:
    double intensity_, radius_;
};

} // namespace vv
