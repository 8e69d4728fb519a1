/*
 * Wraps a function as an ImageFilter: outputImage passes the picture and the current level to it.
 * Only the key "inputLevel" is known; for any other key value gives nothing and setValue returns
 * false.
 */
#pragma once
// An image filter for tests: a function of the picture and one input, "inputLevel".

#include "platform/sg/ImageFilter.h"

#include <functional>

namespace vv::test {

class TestFilter : public sg::ImageFilter {
public:
    using Apply = std::function<QImage(QImage, double level)>;
    TestFilter(QString name, Apply apply, double level = 0)
        : ImageFilter(std::move(name)), apply_(std::move(apply)), level_(level) {}
    std::optional<double> value(const QString &key) const override {
        return key == QLatin1String("inputLevel") ? std::optional(level_) : std::nullopt;
    }
    bool setValue(const QString &key, double value) override {
        if (key != QLatin1String("inputLevel"))
            return false;
        level_ = value;
        return true;
    }
    QImage outputImage(const QImage &input) const override { return apply_(input, level_); }
    // The clone carries the same function and the current level but has its own level afterwards.
    sg::ImageFilterPtr clone() const override {
        return std::make_shared<TestFilter>(name(), apply_, level_);
    }

private:
    Apply apply_;
    double level_;
};

} // namespace vv::test
