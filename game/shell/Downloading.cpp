#include "game/shell/Downloading.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/Rms.h"
#include "game/shell/ChangeSkin.h"
#include "game/shell/ExampleApp.h"
#include "game/shell/MainMenuState.h"
#include "game/shell/ShellCommon.h"
#include "game/shell/WebLoadSettings.h"
#include "game/shell/WebStream.h"
#include "host/core/Log.h"
#include "host/core/Settings.h"
#include "vuz/common/HardwareDevice.h"
#include "vuz/gui/InputInfo.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Object2D.h"
#include "vuz/legacy/Rarazuv.h"
#include "vuz/legacy/TextureManager.h"

namespace {

constexpr const char* kTag = "Downloading";
constexpr int kWhite = static_cast<int>(0xFFFFFFFFu);
constexpr int kFailedText = 330;
constexpr int kVersionText = 331;
constexpr int kProgressText = 338;

const bool kDefaults = host::Settings::DefineDefault(Downloading::kPackHostsSetting, "") &&
                       host::Settings::DefineDefault(Downloading::kLocalHostSetting, "0");

std::string PackFile(int pattern, int skin) {
  return Rms::PackName(skin, pattern);
}

// The line of the list that names the file (begins with the name and a tab), split at its tabs
// up to the line's end; false when no line names it.
bool FindLine(const char* list, const char* name, std::vector<std::string>& fields) {
  fields.clear();
  if (list == nullptr || name == nullptr || *name == '\0') return false;
  const size_t nameLength = std::strlen(name);
  const char* line = list;
  while (*line != '\0') {
    const char* end = std::strchr(line, '\n');
    const size_t length = end != nullptr ? static_cast<size_t>(end - line) : std::strlen(line);
    if (length > nameLength && std::strncmp(line, name, nameLength) == 0 && line[nameLength] == '\t') {
      std::string text(line, length);
      size_t start = 0;
      for (size_t tab = text.find('\t'); tab != std::string::npos; tab = text.find('\t', start)) {
        fields.push_back(text.substr(start, tab - start));
        start = tab + 1;
      }
      fields.push_back(text.substr(start));
      return true;
    }
    if (end == nullptr) break;
    line = end + 1;
  }
  return false;
}

char* Dup(const std::string& text) {
  auto* out = new char[text.size() + 1];
  std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

// "name:port" of an http(s) address, with its scheme; false when it is not one.
bool SplitUrl(const std::string& url, std::string& scheme, std::string& authority) {
  const size_t colon = url.find("://");
  if (colon == std::string::npos) return false;
  scheme = url.substr(0, colon);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t start = colon + 3;
  const size_t end = url.find_first_of("/?#", start);
  authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (authority.empty() || authority.find('@') != std::string::npos) return false;
  for (char c : url) {
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) return false;
  }
  return scheme == "http" || scheme == "https";
}

bool SameHost(std::string a, std::string b, bool https) {
  for (char& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : b) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string defaultPort = https ? ":443" : ":80";
  auto strip = [&](std::string& s) {
    if (s.size() > defaultPort.size() &&
        s.compare(s.size() - defaultPort.size(), defaultPort.size(), defaultPort) == 0)
      s.resize(s.size() - defaultPort.size());
  };
  strip(a);
  strip(b);
  return !a.empty() && a == b;
}

VUZ::Legacy::TextureManager* Textures() {
  ExampleApp* app = shell::App();
  return app != nullptr ? app->GetTextureManager() : nullptr;
}

}  // namespace

Downloading* Downloading::Instance() {
  static Downloading* state = new Downloading();
  (void)kDefaults;
  return state;
}

bool Downloading::PackExist(int n) {
  return Rms::PackExists(n);
}

bool Downloading::PackDelete(int n) {
  Rms::PackDelete(n);
  return true;
}

uint64_t Downloading::SizeIn(const char* list, const char* name) {
  std::vector<std::string> fields;
  if (!FindLine(list, name, fields) || fields.size() < 3) return 0;
  const std::string& digits = fields[1];
  if (digits.empty() || digits.size() > 18) return 0;
  uint64_t size = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    size = size * 10 + static_cast<uint64_t>(c - '0');
  }
  return size;
}

std::string Downloading::CrcIn(const char* list, const char* name) {
  std::vector<std::string> fields;
  if (!FindLine(list, name, fields) || fields.size() < 4) return {};
  return fields[2];
}

std::string Downloading::UrlIn(const char* list, const char* name) {
  std::vector<std::string> fields;
  if (!FindLine(list, name, fields) || fields.size() < 4) return {};
  std::string url = fields[3];
  const size_t http = url.find("http");
  if (http == std::string::npos) return {};
  url.erase(0, http);
  if (!url.empty() && url.back() == '\r') url.pop_back();
  return url;
}

bool Downloading::AcceptablePackUrl(const std::string& url) {
  std::string scheme;
  std::string authority;
  if (!SplitUrl(url, scheme, authority)) return false;
  const host::Settings& settings = host::Settings::Current();
  const bool https = scheme == "https";
  if (!https && !settings.GetBool(kLocalHostSetting, false)) return false;
  if (SameHost(authority, settings.Get(WebLoadSettings::kHostSetting), https)) return true;
  const std::string allowed = settings.Get(kPackHostsSetting);
  size_t start = 0;
  while (start <= allowed.size()) {
    size_t comma = allowed.find(',', start);
    if (comma == std::string::npos) comma = allowed.size();
    std::string entry = allowed.substr(start, comma - start);
    while (!entry.empty() && entry.front() == ' ') entry.erase(0, 1);
    while (!entry.empty() && entry.back() == ' ') entry.pop_back();
    if (SameHost(authority, entry, https)) return true;
    start = comma + 1;
  }
  return false;
}

std::string Downloading::ServerUrl(const char* path) {
  const std::string host = host::Settings::Current().Get(WebLoadSettings::kHostSetting);
  if (host.empty() || path == nullptr) return {};
  return "https://" + host + path;
}

int64_t Downloading::Percentage(int step, uint64_t total, uint64_t done, uint64_t running) {
  if (step < 2 || total == 0) return 0;
  const int64_t remaining =
      static_cast<int64_t>(total) - static_cast<int64_t>(done) - static_cast<int64_t>(running);
  const int64_t percentage = 100 - remaining * 100 / static_cast<int64_t>(total);
  return percentage < 0 ? 0 : percentage > 100 ? 100 : percentage;
}

uint64_t Downloading::GetSize(const char* name) const {
  return SizeIn(packList, name);
}

char* Downloading::GetCRC(const char* name) const {
  const std::string crc = CrcIn(packList, name);
  std::vector<std::string> fields;
  return FindLine(packList, name, fields) && fields.size() >= 4 ? Dup(crc) : nullptr;
}

char* Downloading::GetURL(const char* name) const {
  const std::string url = UrlIn(packList, name);
  return url.empty() ? nullptr : Dup(url);
}

char* Downloading::fetch(const char* path) {
  const std::string url = ServerUrl(path);
  int length = 0;
  uint8_t* body = WebStream::downloadFileWithTimeout(url.c_str(), length);
  if (length <= 0) {
    delete[] body;
    return nullptr;
  }
  // Text: the body up to its first zero byte.
  return reinterpret_cast<char*>(body);
}

void Downloading::Init() {
  downloadStep = 0;
  finished = false;
  dropStream();
  if (VUZ::Legacy::TextureManager* textures = Textures()) textures->LoadTextureIfNotAlready(kLoadingTexture);
  delete loadingBank;
  loadingBank = new VUZ::Legacy::Rarazuv("loading.bin", Stream::FT_BUNDLE);
  loadingBank->SetImage(kLoadingTexture);
  delete loadingSprite;
  loadingSprite = new VUZ::Legacy::Object2D(loadingBank, kLoadingTexture, 0);
  loadingSprite->SetAnim(0);
}

void Downloading::Cleanup() {
  if (VUZ::Legacy::TextureManager* textures = Textures()) {
    if (VUZ::Legacy::Image* image = textures->GetImage(kLoadingTexture)) textures->RemoveTexture(image);
  }
  delete loadingSprite;
  loadingSprite = nullptr;
  delete loadingBank;
  loadingBank = nullptr;
  dropStream();
  delete[] packList;
  packList = nullptr;
  delete[] themeText;
  themeText = nullptr;
}

void Downloading::Pause() {
  host::Log::Infof(kTag, "CMenuState Pause");
}

void Downloading::Resume() {
  host::Log::Infof(kTag, "CMenuState Resume");
}

void Downloading::dropStream() {
  delete stream;
  stream = nullptr;
}

void Downloading::toMenuPage(int page) {
  downloadStep = 0;
  dropStream();
  MainMenuState::Instance()->SetPageToOpen(page);
  if (ExampleApp* app = shell::App()) {
    if (app->getState() == this) app->ChangeState(MainMenuState::Instance());
  }
}

void Downloading::Update(ExampleApp* app, float seconds) {
  if (loadingSprite != nullptr) loadingSprite->Update(seconds);
  const int skin = app != nullptr ? app->skinToDownload : 0;
  switch (downloadStep) {
    case 0:
      downloadStep = 1;
      break;
    case 1:
      if (stream == nullptr) {
        totalBytes = 0;
        doneBytes = 0;
        delete[] packList;
        packList = fetch(kListPath);
        host::Log::Infof(kTag, "%s", packList != nullptr ? packList : "");
        for (int i = 0; i < 4; ++i) totalBytes += GetSize(PackFile(i, skin).c_str());
        downloadStep = packList != nullptr ? 2 : kFailedStep;
        host::Log::Infof(kTag, "Load Step : %d", downloadStep);
      }
      break;
    case 2:
      if (stream == nullptr) {
        delete[] themeText;
        themeText = fetch(kVersionsPath);
        downloadStep = 3;
        if (themeText == nullptr) {
          downloadStep = kFailedStep;
        } else {
          Rms::SaveVersion(themeText);
          const VUZ::Types::String* version =
              VUZ::Common::HardwareDevice::GetProperty(VUZ::Common::HardwareDevice::PROPERTY_APP_VERSION);
          std::string wanted =
              version != nullptr && version->toCharArray() != nullptr ? version->toCharArray() : "";
          wanted += ";";
          // A version is a whole entry: at the start or right after another entry's ';'.
          const std::string versions = themeText;
          bool listed = false;
          for (size_t at = versions.find(wanted); at != std::string::npos;
               at = versions.find(wanted, at + 1)) {
            if (at == 0 || versions[at - 1] == ';' || versions[at - 1] == '\n' || versions[at - 1] == ' ') {
              listed = true;
              break;
            }
          }
          if (!listed) downloadStep = kVersionStep;
        }
      }
      break;
    case 3:
    case 4:
    case 5:
    case 6:
      pollFile(skin);
      break;
    case kFailedStep:
      toMenuPage(19);
      break;
    case kVersionStep:
      toMenuPage(20);
      break;
    default:
      finished = true;
      if (app != nullptr) {
        app->Ostrel_LogEvent("skinChange");
        app->SetSkin(skin);
        Rms::SaveSettings(Rms::SETTINGS_SLOT);
        app->_ChangeState(ChangeSkin::Instance());
      }
      break;
  }
}

void Downloading::pollFile(int skin) {
  const std::string name = PackFile(downloadStep - 3, skin);
  if (stream == nullptr) {
    char* crc = GetCRC(name.c_str());
    char* url = GetURL(name.c_str());
    const bool usable = crc != nullptr && url != nullptr && AcceptablePackUrl(url);
    if (!usable) {
      if (url != nullptr)
        host::Log::Warningf(kTag, "%s: its address is not on an allowed host", name.c_str());
      delete[] crc;
      delete[] url;
      downloadStep = kFailedStep;
      return;
    }
    stream = new WebStream(name.c_str(), url, crc);
    stream->setExpectedSize(GetSize(name.c_str()));
    delete[] crc;
    delete[] url;
  }
  const bool present = stream->IsFileOnDisk();
  if (!present) stream->downloadFileCA();
  const int status = stream->getConnectionStatus();
  const int error = WebStream::GetError();
  if (error != -1 || status == 3 || stream->path().empty()) {
    host::Log::Warningf(kTag, "%s failed (error %d, status %d)", name.c_str(), error, status);
    dropStream();
    downloadStep = kFailedStep;
    return;
  }
  if (present) {
    doneBytes += WebStream::getDownloadedSize();
    dropStream();
    if (!finished) ++downloadStep;
  }
}

void Downloading::Paint(VUZ::Legacy::Graphics* g) {
  ExampleApp* app = shell::App();
  if (g == nullptr || app == nullptr || app->largeFont == nullptr || app->smallFont == nullptr) return;
  const int W = shell::ScreenW();
  const int H = shell::ScreenH();
  ExampleGame* game = ExampleGame::Instance();
  if (downloadStep == kFailedStep) game->paintTextBox(g, kFailedText);
  if (downloadStep == kVersionStep) {
    game->paintTextBox(g, kVersionText);
    return;
  }
  if (downloadStep < 0) return;
  const uint64_t running = stream != nullptr ? WebStream::getDownloadedSize() : 0;
  const int64_t percentage = Percentage(downloadStep, totalBytes, doneBytes, running);
  if (loadingSprite != nullptr) loadingSprite->Paint(g, W / 2.0f, H / 2.0f + 20.0f, -1);
  const VUZ::Types::String text = shell::Text(kProgressText);
  VUZ::Types::String line;
  line.Printf("%s   %lld%%", text.toCharArray() != nullptr ? text.toCharArray() : "",
              static_cast<long long>(percentage));
  app->smallFont->DrawString(g, line, W / 2, H - 10, 3, kWhite);
}

void Downloading::OnInput(VUZ::GUI::Types::InputInfo& info) {
  if (downloadStep != kFailedStep || info.action != VUZ::Managers::InputActions::IA_RELEASED) return;
  downloadStep = 0;
  dropStream();
  ExampleApp* app = shell::App();
  if (app != nullptr && app->getState() == this) app->ChangeState(MainMenuState::Instance());
}
