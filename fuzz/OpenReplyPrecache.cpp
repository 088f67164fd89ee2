// Fuzz target for the ad service's answer to the open report: any bytes, as the reply body, go
// through the open request's reply handling to the precache queue. The queue may take only
// strings the content rule allows, never more than kMaxPrecacheEntries, and the request ends.
// The loads it starts are let run against a loopback port that refuses every connection (bound,
// never listening), so the queue's start, refusal and next start are reached too, with no peer.
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/Pasteboard.h"
#include "host/core/Paths.h"
#include "host/core/RunLoop.h"
#include "host/core/Settings.h"
#include "host/core/UserDefaults.h"
#include "vuz/Velmora/SDK/JSON/TKJsonParser.h"
#include "vuz/Velmora/SDK/VLAPIRequest.h"
#include "vuz/Velmora/SDK/VLCommon.h"
#include "vuz/Velmora/SDK/VLPublisherOpenRequest.h"

namespace {

constexpr const char* kToken = "6b8b0a5d4f8c6f769b4b6a0e6a2d5d39";
constexpr const char* kSecret = "3a8f1c6e9b2d4f7a0e5c8b1d6f3a9e24";
// The longest a run of the queue's loads may take before the input's leftovers are dropped.
constexpr double kDrainLimitMs = 2000;

// The service's address in the run and in the seeds. Its port, below the range the system hands
// out to other programs' sockets, is bound for the run and never listened on, so connections to
// it are refused; other runs of the target share it.
constexpr int kRefusingPort = 29871;
constexpr const char* kServiceBase = "https://127.0.0.1:29871";

void HoldRefusingPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(kRefusingPort);
  if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0 ||
      bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::fprintf(stderr, "OpenReplyPrecache: 127.0.0.1:%d is taken by another program\n", kRefusingPort);
    std::exit(1);
  }
  // The socket stays open for the run.
}

// The run's data folder, removed when the run ends.
std::string gFolder;

bool SetUpOnce() {
  HoldRefusingPort();
  char folder[] = "/tmp/openreplyprecache-XXXXXX";
  if (mkdtemp(folder) == nullptr) abort();
  gFolder = folder;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(gFolder, ignored);
  });
  host::Paths::SetCurrent(std::make_shared<host::Paths>(gFolder));
  host::UserDefaults::SetStandard(host::UserDefaults::InMemory());
  host::PasteboardStore::SetCurrent(host::PasteboardStore::InMemory());
  host::Settings::Current().Set(velmora::kApiBaseUrlSetting, kServiceBase);
  host::Settings::Current().Set(velmora::kMediaBaseUrlSetting, kServiceBase);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = SetUpOnce();
  (void)ready;
  TKJsonParser parser;
  const auto reply = parser.objectWithString(std::string_view(reinterpret_cast<const char*>(data), size));
  const host::Value body = reply ? *reply : host::Value();

  // What the queue may take: the strings of the list that the content rule allows, up to its size.
  size_t allowed = 0;
  const host::Value list =
      body.isDictionary() && body["error"].isNull() ? body["response"]["precache"] : host::Value();
  const host::net::UrlRule rule = velmora::ContentUrlRule();
  for (const host::Value& entry : list.asArray())
    allowed += entry.isString() && rule.Allows(entry.asString()) ? 1 : 0;
  const size_t expected = std::min(allowed, VLPublisherOpenRequest::kMaxPrecacheEntries);

  auto request = VLPublisherOpenRequest::requestForApp(kToken, kSecret);
  request->processRequestResponse(body, 200);
  if (request->precacheCount() != expected) abort();
  if (VLPublisherOpenRequest::precachePending() != expected) abort();
  if (!VLAPIRequest::allRequests().empty()) abort();  // answered: the request has ended
  request.reset();

  // The loads run and are refused, a few at a time, until the queue is empty.
  host::RunLoop::Main().RunUntil([] { return VLPublisherOpenRequest::precachePending() == 0; },
                                 kDrainLimitMs);
  if (VLPublisherOpenRequest::precacheBytesReceived() != 0) abort();
  VLPublisherOpenRequest::ResetPrecacheForTesting();
  host::RunLoop::Main().RunUntilIdle();
  return 0;
}

// Open replies as the service gives them: a precache list of pages on the service's host (more
// than the queue takes in one), with entries of other hosts, schemes and types among them.
std::vector<std::vector<uint8_t>> FuzzSeeds() {
  const std::string base = kServiceBase;
  std::string many;
  for (int i = 0; i < 40; ++i)
    many += std::string(i ? "," : "") + "\"" + base + "/media/" + std::to_string(i) + ".html\"";
  const std::string replies[] = {
      R"({"response":{"session":"s-1","precache":[")" + base +
          R"(/media/unit.html", 7, "ftp://x/y", "http://127.0.0.1:29871/a", null, {"u":1}]}})",
      R"({"response":{"precache":[)" + many + R"(]}})",
      R"({"response":{"session":"s-2"}})",
      R"({"error":{"code":3},"response":{"precache":[")" + base + R"(/a"]}})",
  };
  std::vector<std::vector<uint8_t>> seeds;
  for (const std::string& reply : replies) seeds.emplace_back(reply.begin(), reply.end());
  return seeds;
}
