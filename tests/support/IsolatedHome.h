#pragma once
// Include from exactly one file of a test executable: every process of that executable then gets
// a home folder of its own, so the TLS folder, the certificate authority and the settings of one
// test never meet those of a test running beside it.
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace vv::test {

class IsolatedHome : public ::testing::Environment {
public:
    void SetUp() override {
        home_ = std::make_unique<QTemporaryDir>();
        qputenv("HOME", home_->path().toLocal8Bit());
    }
    void TearDown() override { home_.reset(); }

private:
    std::unique_ptr<QTemporaryDir> home_;
};

inline ::testing::Environment *const isolatedHome =
    ::testing::AddGlobalTestEnvironment(new IsolatedHome);

} // namespace vv::test
