// Fixture of the service client's tests: a manual-clock main loop (so no request really leaves),
// settings pointing discovery at a closed local port, a recording player profile, and helpers
// that hand a scripted reply to a messenger's completion function.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/core/Clock.h"
#include "host/core/RunLoop.h"
#include "host/core/Settings.h"
#include "net/NetworkManager.h"
#include "net/service/PraxaClient.h"

namespace servicetest {

// Records every call the service client makes on the player profile.
class RecordingProfile : public PlayerProfile {
 public:
  void setFace(int face) override { calls.push_back("setFace " + std::to_string(face)); }
  int getFace() override { return face; }
  void deserializeString(const std::string& record) override { calls.push_back("deserialize " + record); }
  std::string getSerializedString() override { return serialized; }
  unsigned getHS() override { return highScore; }
  void clearAchievements() override { calls.push_back("clearAchievements"); }
  void getList(int* out) override {
    calls.push_back("getList");
    for (int i = 0; i < kAchievementInts; ++i) out[i] = list[i];
  }

  std::vector<std::string> calls;
  int face = 3;
  unsigned highScore = 0;
  std::string serialized = "rec";
  int list[kAchievementInts] = {};
};

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<host::ManualClock>();
    host::RunLoop::SetMain(std::make_shared<host::RunLoop>(clock_));
    previousSettings_ = host::Settings::SetCurrent(std::make_shared<host::Settings>());
    host::Settings::Current().Set(praxa_settings::kDiscoveryUrl,
                                  "https://127.0.0.1:1/web_http_app/server/findAvailableServer/");
    Praxa_ResetForTests();
    NetworkManager::ResetInstance();
    Praxa_SetPlayerProfile(&profile_);
    Praxa_Init();
  }
  void TearDown() override {
    Praxa_SetPlayerProfile(nullptr);
    Praxa_ResetForTests();
    NetworkManager::ResetInstance();
    host::Settings::SetCurrent(previousSettings_);
    host::RunLoop::SetMain(nullptr);
  }

  // Hands (status, body) to messenger's completion as if the exchange had ended.
  static void Reply(TovanNet::HTTPMessenger* m, int status, const std::string& body, bool second = false) {
    m->setResponse(status, body);
    if (second) {
      HTTPTestCallback2(m, TovanNet::HTTP_ERROR_NONE);
    } else {
      HTTPTestCallback(m, TovanNet::HTTP_ERROR_NONE);
    }
  }
  static std::string Url(TovanNet::HTTPMessenger* m) {
    return m->preparedRequest() ? m->preparedRequest()->url : std::string();
  }
  static std::string Body(TovanNet::HTTPMessenger* m) {
    if (!m->preparedRequest()) return {};
    const auto& b = m->preparedRequest()->body;
    return std::string(b.begin(), b.end());
  }
  static std::string Header(TovanNet::HTTPMessenger* m, const char* name) {
    return m->preparedRequest() ? m->preparedRequest()->headers.GetOr(name) : std::string();
  }

  // Discovery answered with an https host, then a successful login.
  void LogIn(const std::string& profileXml = "") {
    m_LoginEmail = "ann@example.invalid";
    m_LoginPassword = "pw";
    bool discover = !m_HasServerURL;
    PraxaLogin();
    if (discover) {
      Reply(m_Praxa_http_messenger, 200,
            "<appserver><server type='https' host='svc.invalid/s/'/>"
            "<server type='socket' host='127.0.0.1' port='9999'/></appserver>");
    }
    Reply(m_Praxa_http_messenger, 200,
          "<appserver><result id='0'/><session_id>00ab</session_id><user_id>user-1</user_id>"
          "<user_name>ann</user_name>" +
              profileXml + "</appserver>");
    ASSERT_TRUE(Praxa_IsLoggedIn());
    Praxa_ClearStatus();
    profile_.calls.clear();
  }

  std::shared_ptr<host::ManualClock> clock_;
  std::shared_ptr<host::Settings> previousSettings_;
  RecordingProfile profile_;
};

}  // namespace servicetest
