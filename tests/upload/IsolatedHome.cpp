// Every process of these tests gets a home folder of its own, so the settings one test changes
// (the script time limit) never reach a test running beside it.
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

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

[[maybe_unused]] auto *const environment = ::testing::AddGlobalTestEnvironment(new IsolatedHome);

} // namespace
