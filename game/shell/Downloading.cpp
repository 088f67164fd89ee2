#include "game/shell/Downloading.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/Rms.h"
#include "game/gameplay/ThemePacks.h"
#include "game/shell/ChangeSkin.h"
#include "game/shell/ExampleApp.h"
#include "game/shell/Loading.h"
#include "game/shell/MainMenuState.h"
#include "game/shell/ShellCommon.h"
#include "game/shell/WebLoadSettings.h"
#include "game/shell/WebStream.h"
#include "host/core/AtomicFile.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/SerialQueue.h"
#include "host/core/Settings.h"
#include "vuz/common/HardwareDevice.h"
#include "vuz/gui/Desktop.h"
#include "vuz/gui/InputInfo.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/ImageDecoder.h"
#include "vuz/legacy/Object2D.h"
#include "vuz/legacy/Rarazuv.h"
#include "vuz/legacy/TextureManager.h"
#include "vuz/types/Stream.h"

namespace {

constexpr const char* kTag = "Downloading";
constexpr int kWhite = static_cast<int>(0xFFFFFFFFu);
constexpr int kFailedText = 330;
constexpr int kVersionText = 331;
constexpr int kProgressText = 338;

const bool kDefaults = host::Settings::DefineDefault(Downloading::kPackHostsSetting, "") &&
                       host::Settings::DefineDefault(Downloading::kLocalHostSetting, "0");

std::string PackFile(int pattern, int skin) {
  return ThemePacks::PackName(skin, pattern);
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
  return ThemePacks::PackExists(n);
}

bool Downloading::PackDelete(int n) {
  ThemePacks::PackDelete(n);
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
  // The same rule the transfer applies again to every redirect.
  return WebStream::ServerRule().Allows(url);
}

std::string Downloading::ServerUrl(const char* path) {
  const std::string host = host::Settings::Current().Get(WebLoadSettings::kHostSetting);
  if (host.empty() || path == nullptr) return {};
  return "https://" + host + path;
}

int64_t Downloading::Percentage(int step, uint64_t total, uint64_t done, uint64_t running) {
  if (step < 2 || total == 0) return 0;
  // In 128 bits: done + running and the product by 100 fit for any 64-bit sizes.
  using Wide = unsigned __int128;
  const Wide got = static_cast<Wide>(done) + running;
  if (got >= total) return 100;
  return static_cast<int64_t>(got * 100 / total);
}

namespace {

// Theme n's texture pack weighed from its headers: `pack` gets its directory, `headers` (when
// given) the header of every picture. False, with the reason, once a header does not read or the
// pictures pass the budget.
bool WeighPack(int n, VUZ::Legacy::TextureManager& pack, std::vector<VUZ::Legacy::DecodedImage>* headers,
               std::string* why) {
  auto fail = [why](const std::string& reason) {
    if (why != nullptr) *why = reason;
    return false;
  };
  const std::string name = ThemePacks::PackName(n, 2);
  if (!pack.OpenBinaryPack(name.c_str(), Stream::FT_DOCUMENTS))
    return fail(name + ": its directory is damaged");
  uint64_t total = 0;
  for (int i = 0; i < pack.GetCount(); ++i) {
    VUZ::Legacy::DecodedImage header;
    std::string error;
    if (!pack.PeekEntry(i, &header, &error))
      return fail(name + ": picture " + std::to_string(i) + " does not read: " + error);
    total += header.DecodedBytes();
    if (total > Downloading::kMaxThemeDecodedBytes) {
      return fail(name + ": its pictures decode to more than " +
                  std::to_string(Downloading::kMaxThemeDecodedBytes) + " bytes (picture " +
                  std::to_string(i) + " of " + std::to_string(pack.GetCount()) + " passes it)");
    }
    if (headers != nullptr) headers->push_back(std::move(header));
  }
  return true;
}

// What the worker of a readability check shares with it: the pictures to unpack (read from the
// pack's file there) and, once `done`, the answer. The worker holds it (and the main thread while
// the check runs), and touches nothing else of the program: a worker still unpacking a picture when
// the program ends keeps what it uses alive, and the end does not wait for it.
struct Unpacking {
  int theme = 0;
  std::string path;
  std::string name;
  std::vector<VUZ::Legacy::DecodedImage> headers;
  std::vector<int32_t> offsets;
  // The tests' hook, as it was when the check began.
  Downloading::CheckHook hook;
  std::atomic<bool> cancelled{false};
  // The picture the worker is at (headers.size() once it went through them all).
  std::atomic<size_t> at{0};
  std::atomic<bool> done{false};
  // Written before `done`, read after it.
  bool passed = false;
  std::string why;
};

std::mutex gCheckHookLock;
Downloading::CheckHook gCheckHook;

// Reads the pack whole (its size was checked against the list before it was written, and it is
// never above our cap) and unpacks every picture, each as its header said. A check given up stops
// before the next picture. Worker thread: it logs nothing and reaches nothing of the program
// beyond `job`.
void Unpack(Unpacking& job) {
  auto finish = [&job](bool passed, const std::string& why) {
    job.passed = passed;
    job.why = why;
    job.done.store(true, std::memory_order_release);
  };
  auto givenUp = [&job] { return job.cancelled.load(std::memory_order_acquire); };
  host::Bytes bytes;
  if (givenUp()) return finish(false, "given up");
  if (host::ReadFile(job.path, bytes, ThemePacks::kMaxPackFileBytes) != nullptr)
    return finish(false, job.name + " cannot be read");
  for (size_t i = 0; i < job.headers.size(); ++i) {
    job.at.store(i, std::memory_order_release);
    if (job.hook) job.hook(i, job.cancelled);
    if (givenUp()) return finish(false, "given up");
    const VUZ::Legacy::DecodedImage& header = job.headers[i];
    const int32_t offset = job.offsets[i];
    VUZ::Legacy::DecodedImage image;
    std::string error;
    if (offset < 0 || static_cast<size_t>(offset) >= bytes.size() ||
        !VUZ::Legacy::ImageDecoder::DecodeBlock(
            bytes.data() + offset, bytes.size() - static_cast<size_t>(offset), 1, &image, nullptr, &error)) {
      return finish(false, job.name + ": picture " + std::to_string(i) + " does not decode " + error);
    }
    if (image.code != header.code || image.width != header.width || image.height != header.height)
      return finish(false, job.name + ": picture " + std::to_string(i) + " is not what its header said");
  }
  job.at.store(job.headers.size(), std::memory_order_release);
  finish(true, {});
}

// The worker of the readability checks: one check's pictures at a time, in the order the checks
// began. A check that is given up stops its job before the next picture; nobody waits for it, the
// end of the program neither: the queue is never destroyed, so nothing joins its worker (which
// may be inside a picture of many megabytes) when the program ends.
host::SerialQueue& UnpackQueue() {
  static host::SerialQueue* const queue = new host::SerialQueue("theme check");
  return *queue;
}

}  // namespace

class Downloading::PackCheck {
 public:
  explicit PackCheck(int theme) : theme_(theme) {}
  ~PackCheck() {
    if (!job_ || job_->done.load(std::memory_order_acquire)) return;
    job_->cancelled.store(true, std::memory_order_release);
    const size_t at = job_->at.load(std::memory_order_acquire);
    host::Log::Infof(kTag, "theme %d: the check of its pictures is given up at picture %zu of %zu", theme_,
                     at, job_->headers.size());
  }
  PackCheck(const PackCheck&) = delete;
  PackCheck& operator=(const PackCheck&) = delete;

  bool Step() {
    if (done_) return true;
    if (!job_) {
      weigh();
    } else if (job_->done.load(std::memory_order_acquire)) {
      if (!job_->passed) {
        finish(false, job_->why);
      } else {
        banks();
      }
    }
    return done_;
  }
  // Runs the check to its end here and now (the pictures still on the worker, waited for).
  void Finish() {
    while (!Step()) {
      if (job_) UnpackQueue().Sync([] {});
    }
  }
  bool passed() const { return passed_; }
  const std::string& why() const { return why_; }

 private:
  void finish(bool passed, const std::string& why = {}) {
    done_ = true;
    passed_ = passed;
    why_ = why;
  }

  // The directory and every picture's header against the budget, before anything is unpacked;
  // then the pictures go to the worker.
  void weigh() {
    const std::string name = ThemePacks::PackName(theme_, 2);
    VUZ::Legacy::TextureManager pack;
    auto job = std::make_shared<Unpacking>();
    std::string why;
    if (!WeighPack(theme_, pack, &job->headers, &why)) return finish(false, why);
    // Every picture the game loads from a theme is there (and is unpacked below with the others).
    for (int index : theme::kAll) {
      if (index >= pack.GetCount())
        return finish(false, name + ": picture " + std::to_string(index) + " is missing");
    }
    // The intro's sprite finds its pictures by the names theme 0's pack gives them.
    VUZ::Legacy::TextureManager base;
    if (base.OpenBinaryPack(Loading::SkinFileName("%s%d_iphone_textures.bin", 0).c_str(),
                            Loading::SkinFileLocation(0))) {
      for (int index : theme::kIntroPictures) {
        const char* wanted = base.GetName(index);
        const char* named = pack.GetName(index);
        if (wanted != nullptr && (named == nullptr || std::strcmp(wanted, named) != 0))
          return finish(false, name + ": picture " + std::to_string(index) + " is not named " + wanted);
      }
    }
    for (uint32_t i = 0; i < pack.m_nCount; ++i) job->offsets.push_back(pack.m_pEntries[i].m_nOffset);
    job->theme = theme_;
    {
      std::lock_guard<std::mutex> lock(gCheckHookLock);
      job->hook = gCheckHook;
    }
    job->name = name;
    job->path = host::Paths::Current().documents() + "/" + name;
    job_ = job;
    host::Log::Infof(kTag, "theme %d: checking its %zu pictures", theme_, job->headers.size());
    UnpackQueue().Async([job] { Unpack(*job); });
  }

  void banks() {
    for (int file : {0, 1, 3}) {
      const std::string name = ThemePacks::PackName(theme_, file);
      VUZ::Legacy::Rarazuv bank(name.c_str(), Stream::FT_DOCUMENTS);
      if (!bank.IsLoaded())
        return finish(false,
                      name + (bank.Outcome() == host::ReadOutcome::kCannotReadNow ? " cannot be read now"
                                                                                  : " is not a sprite bank"));
    }
    finish(true);
  }

  int theme_;
  bool done_ = false;
  bool passed_ = false;
  std::string why_;
  std::shared_ptr<Unpacking> job_;
};

void Downloading::SetCheckHookForTesting(CheckHook hook) {
  std::lock_guard<std::mutex> lock(gCheckHookLock);
  gCheckHook = std::move(hook);
}

void Downloading::WaitForCheckWorkerForTesting() {
  UnpackQueue().Sync([] {});
}

bool Downloading::PackReadable(int n, std::string* why) {
  PackCheck check(n);
  check.Finish();
  if (!check.passed() && why != nullptr) *why = check.why();
  return check.passed();
}

uint64_t Downloading::GetSize(const char* name) const {
  return SizeIn(packList, name);
}

std::array<uint32_t, 4> Downloading::listedCrcs(int skin) const {
  // Each file arrived only with its CRC-32 as the list gives it ("%u"), so each field is digits.
  std::array<uint32_t, 4> crcs{};
  for (int i = 0; i < 4; ++i) {
    const std::string text = CrcIn(packList, PackFile(i, skin).c_str());
    crcs[static_cast<size_t>(i)] = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
  }
  return crcs;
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

bool Downloading::fetch(const char* path, uint64_t maxBytes, char*& text) {
  if (stream == nullptr) {
    stream = new WebStream();
    stream->startFetch(ServerUrl(path).c_str(), maxBytes);
  }
  if (!stream->isFetchDone()) return false;
  int length = 0;
  uint8_t* body = stream->takeFetchedBody(length);
  dropStream();
  delete[] text;
  text = nullptr;
  if (length <= 0) {
    delete[] body;
    return true;
  }
  // Text: the body up to its first zero byte.
  text = reinterpret_cast<char*>(body);
  return true;
}

void Downloading::Init() {
  downloadStep = 0;
  finished = false;
  dropStream();
  dropCheck();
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
  // Left while the download runs (the application ends): nothing half-made of the theme stays.
  if (!finished && downloadStep > 0 && downloadStep <= kCheckStep) {
    ExampleApp* app = shell::App();
    const int skin = app != nullptr ? app->skinToDownload : 0;
    host::Log::Infof(kTag, "download of theme %d left at step %d: its files are removed", skin, downloadStep);
    abandon(skin);
  }
  dropStream();
  dropCheck();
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

void Downloading::dropCheck() {
  delete check;
  check = nullptr;
}

void Downloading::dropStream() {
  delete stream;
  stream = nullptr;
}

void Downloading::toMenuPage(int page) {
  downloadStep = 0;
  dropStream();
  // The menu shows the page from its first frame: a slide to it would first show the page the
  // menu was last opened on (the home page) for the frames the slide takes.
  if (ExampleApp* app = shell::App()) {
    if (app->getState() == this) app->OpenMainMenu(page);
  }
}

void Downloading::Update(ExampleApp* app, float seconds) {
  const bool failedBefore = downloadStep == kFailedStep;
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
      }
      if (fetch(kListPath, kMaxListBytes, packList)) {
        host::Log::Infof(kTag, "%s", packList != nullptr ? packList : "");
        for (int i = 0; i < 4; ++i) totalBytes += GetSize(PackFile(i, skin).c_str());
        downloadStep = packList != nullptr ? 2 : kFailedStep;
        host::Log::Infof(kTag, "Load Step : %d", downloadStep);
      }
      break;
    case 2:
      if (fetch(kVersionsPath, kMaxVersionsBytes, themeText)) {
        downloadStep = 3;
        if (themeText == nullptr) {
          downloadStep = kFailedStep;
        } else {
          Rms::SaveVersion(themeText);
          const VUZ::Types::String* version =
              VUZ::Common::HardwareDevice::GetProperty(VUZ::Common::HardwareDevice::PROPERTY_APP_VERSION);
          const std::string wanted =
              version != nullptr && version->toCharArray() != nullptr ? version->toCharArray() : "";
          // The list as fetched is read by the rule the start reads the kept one by.
          if (!savefile::VersionsListHas(themeText, wanted)) downloadStep = kVersionStep;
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
    default: {
      // A theme is switched to only once it reads: a pack whose files match their sizes and
      // checksums but do not load, or decode to more than any theme of ours, would leave every
      // later start without pictures or memory. Its pictures are unpacked on a worker while the
      // frames go on.
      if (check == nullptr) check = new PackCheck(skin);
      if (!check->Step()) break;
      bool passed = check->passed();
      std::string why = check->why();
      dropCheck();
      // The theme becomes choosable only now: the record of its passed check names its files with
      // the CRC-32s the list gave them (which every start reads again).
      if (passed && !ThemePacks::RecordPackChecked(skin, listedCrcs(skin))) {
        passed = false;
        why = "the record of its check could not be written";
      }
      if (!passed) {
        host::Log::Warningf(kTag, "theme %d is not switched to: %s", skin, why.c_str());
        PackDelete(skin);
        downloadStep = kFailedStep;
        break;
      }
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
  // The next frame hands over to the menu's failure page, which only its back key leaves: a finger
  // that went down while the download ran must not act there.
  if (!failedBefore && downloadStep == kFailedStep && app != nullptr) app->RetireTouches();
}

void Downloading::pollFile(int skin) {
  const std::string name = PackFile(downloadStep - 3, skin);
  if (stream == nullptr) {
    char* crc = GetCRC(name.c_str());
    char* url = GetURL(name.c_str());
    const uint64_t size = GetSize(name.c_str());
    bool usable = crc != nullptr && url != nullptr && AcceptablePackUrl(url);
    if (!usable && url != nullptr)
      host::Log::Warningf(kTag, "%s: its address is not on an allowed host", name.c_str());
    // No pack file is empty or larger than our cap, whatever the list says: such a file is not
    // fetched at all.
    if (usable && (size == 0 || size > ThemePacks::kMaxPackFileBytes)) {
      host::Log::Warningf(kTag, "%s: a listed size of %llu bytes is no pack's (at most %llu)", name.c_str(),
                          static_cast<unsigned long long>(size),
                          static_cast<unsigned long long>(ThemePacks::kMaxPackFileBytes));
      usable = false;
    }
    if (!usable) {
      delete[] crc;
      delete[] url;
      downloadStep = kFailedStep;
      return;
    }
    stream = new WebStream(name.c_str(), url, crc);
    stream->setExpectedSize(size);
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
  // The shared connection is the running pack's only in the file steps (the list and the
  // versions have a fetch of their own).
  const bool fileStep = downloadStep >= 3 && downloadStep <= 6;
  const uint64_t running = fileStep && stream != nullptr ? WebStream::getDownloadedSize() : 0;
  const int64_t percentage = Percentage(downloadStep, totalBytes, doneBytes, running);
  if (loadingSprite != nullptr) loadingSprite->Paint(g, W / 2.0f, H / 2.0f + 20.0f, -1);
  const VUZ::Types::String text = shell::Text(kProgressText);
  VUZ::Types::String line;
  line.Printf("%s   %lld%%", text.toCharArray() != nullptr ? text.toCharArray() : "",
              static_cast<long long>(percentage));
  app->smallFont->DrawString(g, line, W / 2, H - 10, 3, kWhite);
}

void Downloading::giveUp(int skin) {
  host::Log::Infof(kTag, "download of theme %d given up at step %d", skin, downloadStep);
  shell::Click();
  abandon(skin);
  toMenuPage(kGiveUpPage);
}

void Downloading::abandon(int skin) {
  // The stream stops its transfer (or fetch) and removes the temporary file of the arriving pack.
  dropStream();
  WebStream::AbortDownload();
  // A check of the pictures under way is dropped; its worker stops before its next picture,
  // nobody waits for it.
  dropCheck();
  // The files of the theme done before: a partial theme is of no use (the skins page deletes one
  // before its next offer, and the next start one without a record, in any case). Never the theme
  // in use.
  ExampleApp* app = shell::App();
  if (app == nullptr || app->skin != skin) PackDelete(skin);
}

// The screen has no back key of its own while it runs: the device's back key gives the download
// up, whatever the step, in the frame the key is pressed. In the one frame of the failure step,
// before the menu's failure page shows, it leaves as a tap does.
void Downloading::OnBackKey() {
  if (running()) {
    ExampleApp* app = shell::App();
    giveUp(app != nullptr ? app->skinToDownload : 0);
    return;
  }
  if (downloadStep == kFailedStep) leaveFailed();
}

void Downloading::OnInput(VUZ::GUI::Types::InputInfo& info) {
  if (downloadStep == kFailedStep && info.action == VUZ::Managers::InputActions::IA_RELEASED) leaveFailed();
}

void Downloading::leaveFailed() {
  downloadStep = 0;
  dropStream();
  ExampleApp* app = shell::App();
  if (app != nullptr && app->getState() == this) app->ChangeState(MainMenuState::Instance());
}
