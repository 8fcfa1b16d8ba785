// The main of the end-to-end tests: each test process gets its own folders
// (testing_support::PrivatePlaces) before its test runs, kept when it fails.
#include <gtest/gtest.h>

#include <memory>

#include "tests/support/isolation.h"

namespace {

class PrivatePlacesForTheTest : public testing::Environment {
 public:
  void SetUp() override {
    places_ = std::make_unique<testing_support::PrivatePlaces>();
    ASSERT_FALSE(places_->root().empty()) << "no private folder for the test";
  }
  void TearDown() override {
    if (testing::UnitTest::GetInstance()->failed_test_count() > 0) places_->keep();
    places_.reset();
  }

 private:
  std::unique_ptr<testing_support::PrivatePlaces> places_;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new PrivatePlacesForTheTest);
  return RUN_ALL_TESTS();
}
