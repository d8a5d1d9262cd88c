// Every test of this program works on halvik.dll: it is loaded once before any test runs
// (ctest runs each test in a process of its own).
#include <gtest/gtest.h>

#include "shell/win/resource_library.h"

namespace {

class HalvikEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(nv::LoadHalvik()) << "halvik.dll beside the test program"; }
  void TearDown() override { nv::FreeHalvik(); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new HalvikEnvironment);

}  // namespace
