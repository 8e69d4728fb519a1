#pragma once
// A named image filter on a node: the renderer draws the node and everything below it into a
// picture of its own, passes that picture through the node's filters in order and lays the
// result over the frame. A filter has numeric inputs named by keys ("inputIntensity"), which
// animations reach through the node's key path "filters.<filter name>.<input>".
//
// Threads: a filter on a node of a displayed scene is read and changed on the main thread; its
// output is pure and may be computed on any thread.

#include <QImage>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vv::sg {

class Node;

class ImageFilter {
public:
    explicit ImageFilter(QString name) : name_(std::move(name)) {}
    virtual ~ImageFilter() = default;

    const QString &name() const { return name_; }
    void setName(const QString &name) { name_ = name; }

    // The input `key`; none when the filter has no input of that name.
    virtual std::optional<double> value(const QString &key) const = 0;
    // Sets the input `key`; false (and nothing changed) when there is none of that name.
    virtual bool setValue(const QString &key, double value) = 0;
    // The filtered picture of `input` (both premultiplied ARGB, of one size); null for a null
    // input.
    virtual QImage outputImage(const QImage &input) const = 0;
    // A filter of the same kind, name and inputs.
    virtual std::shared_ptr<ImageFilter> clone() const = 0;

private:
    QString name_;
};

using ImageFilterPtr = std::shared_ptr<ImageFilter>;

// The key path by which animations reach the input `key` of the filter named `filter`.
QString filterKeyPath(const QString &filter, const QString &key);

// The node's filters as they show at `now` (animation clock): copies with the values of the
// node's running animations of filter inputs, each animation applied in the order they were added
// so that the last one added wins. Filters without running animations are the node's own.
std::vector<ImageFilterPtr> presentedFilters(const Node &node, double now);

} // namespace vv::sg
