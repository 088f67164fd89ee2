// Shared by the stage tests of mkbundle (music, sounds, texts): a fixture that builds one stage into
// a temporary folder once for the whole suite, and reading back the files a stage wrote. Stands on
// tests/support/TempDir and host/core/AtomicFile.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/core/AtomicFile.h"
#include "tests/support/TempDir.h"

namespace mkbundle {

// The bytes of a file the test expects to read (a failure to read fails the test).
inline host::Bytes ReadBytes(const std::filesystem::path& path) {
  host::Bytes bytes;
  EXPECT_EQ(host::ReadFile(path.string(), bytes), nullptr) << path;
  return bytes;
}

// Runs Stage::Build(outDir, &error) once before the suite's first test into built_; every test
// fails at once if that build failed.
template <typename Stage>
class BuiltStage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    built_ = new testsupport::TempDir;
    buildOk_ = Stage::Build(built_->str(), &buildError_);
  }
  static void TearDownTestSuite() {
    delete built_;
    built_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(buildOk_) << buildError_; }

  static inline testsupport::TempDir* built_ = nullptr;
  static inline bool buildOk_ = false;
  static inline std::string buildError_;
};

}  // namespace mkbundle
