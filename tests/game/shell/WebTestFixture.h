// Shared set-up of the web and configuration tests: fresh settings and data folders, a bundle
// folder, the loopback configuration server over HTTPS trusted through the test authority.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "host/core/Paths.h"
#include "host/core/RunLoop.h"
#include "host/core/Settings.h"
#include "host/net/HttpClient.h"
#include "tests/peers/ConfigServerPeer.h"
#include "tests/support/TempDir.h"

class WebTestFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    previousSettings_ = host::Settings::SetCurrent(std::make_shared<host::Settings>());
    std::filesystem::create_directories(bundleDir());
    previousPaths_ = host::Paths::SetCurrent(std::make_shared<host::Paths>((dir_ / "data").string(), bundleDir()));
    host::net::HttpClient::SetExtraCAFile(peer_.caFile());
  }
  void TearDown() override {
    host::net::HttpClient::SetExtraCAFile("");
    host::Paths::SetCurrent(previousPaths_);
    host::Settings::SetCurrent(previousSettings_);
  }

  std::string bundleDir() const { return (dir_ / "bundle").string(); }
  std::string documentsFile(const std::string& name) { return host::Paths::Current().documents() + "/" + name; }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // Runs the main loop until pred holds (at most limitMs of real time).
  static bool RunUntil(const std::function<bool()>& pred, double limitMs = 5000) {
    return host::RunLoop::Main().RunUntil(pred, limitMs);
  }

  testsupport::TempDir dir_;
  testpeers::ConfigServerPeer peer_;

 private:
  std::shared_ptr<host::Settings> previousSettings_;
  std::shared_ptr<host::Paths> previousPaths_;
};
