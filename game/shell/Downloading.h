// Downloading: the screen that fetches one theme pack from the configuration server. It reads
// the list "/sv/fcrc.txt" (name, size, CRC-32 and address of every pack file, tab-separated)
// and the version list "/sv/theme.txt", each across frames (the frames go on while they arrive),
// then downloads the theme's four files one at a time through WebStream, whose poller writes a
// file only once its size and CRC-32 match; it shows a turning loading animation and the
// percentage done. A complete theme is selected and handed to the skin change screen; a failure
// opens the main menu on its page 19, a version mismatch on page 20. Pack addresses, and every
// redirect of every fetch, are taken only on the configured host (or a host the settings allow),
// over HTTPS unless the settings call the host local; each fetch stops at its limit (a pack at
// its listed size, never above our own cap) and at its deadline. A theme is switched to only
// once its files read: its texture pack is weighed from its pictures' headers first (what they
// decode to, against our own budget), then its pictures are unpacked on a worker while the
// frames go on; only a theme that passed gets the record of its check (the save store's), which
// makes it installed. The device's back key gives a download up at any step, and the end of the
// application one that runs: the partial theme is removed (the back key then opens the main
// menu on its skins page). Also answers whether a theme is installed and deletes it. Stands on
// WebStream, the save store, the engine's readers and the application object.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "game/gameplay/SaveCodec.h"
#include "game/gameplay/ThemePictures.h"
#include "game/shell/BaseState.h"

class WebStream;
namespace VUZ::Legacy {
class Object2D;
class Rarazuv;
}  // namespace VUZ::Legacy

class Downloading final : public BaseState {
 public:
  // Settings: further hosts ("name" or "name:port", comma-separated) pack addresses may name,
  // and whether the configured host is local (pack addresses may then be plain http).
  static constexpr const char* kPackHostsSetting = "config.pack_hosts";
  static constexpr const char* kLocalHostSetting = "config.host_is_local";
  static constexpr const char* kListPath = "/sv/fcrc.txt";
  static constexpr const char* kVersionsPath = "/sv/theme.txt";
  static constexpr int kLoadingTexture = theme::kLoadingAnimation;
  static constexpr int kFailedStep = 100;
  static constexpr int kVersionStep = 200;
  // The menu page a download given up with the back key opens: the skins page, where "no" on the
  // download question and the back key of the failure page lead too.
  static constexpr int kGiveUpPage = 13;
  // The most "fcrc.txt" may hold: a line of some 150 bytes for each of the four files of
  // hundreds of themes.
  static constexpr uint64_t kMaxListBytes = 256 * 1024;
  // The most "theme.txt" may hold: as much as its kept copy holds (savefile).
  static constexpr uint64_t kMaxVersionsBytes = savefile::kMaxThemeVersionsBytes;
  // The most a theme's texture pack may decode to, every picture together, each counted as
  // ImageDecoder's DecodedBytes (the larger of its unpacked payload and its texels as 32-bit
  // RGBA). Our bundle tool's packs of theme 0 and theme 1, 55 pictures at both scales, decode to
  // 85,426,719 bytes each (the largest picture 2048 x 2048); this is a little under twice that.
  static constexpr uint64_t kMaxThemeDecodedBytes = 160u * 1024 * 1024;

  static Downloading* Instance();

  // Theme n is installed: its four files are in Documents with the record of their passed check.
  static bool PackExist(int n);
  // Deletes theme n (its record, then its four files) from Documents; missing ones are no error.
  // Always true.
  static bool PackDelete(int n);

  // Field lookups in a list of the form of "fcrc.txt". A line names a file only when it begins
  // with the name followed by a tab ("1_bg.bin" never matches "11_bg.bin"); the first such line
  // wins. Size: the decimal second field (0 when missing, empty or not all digits, or too
  // large). CRC: the third field as text (empty when the line has no tab after it). URL: the
  // fourth field from "http" to the end of the line, a carriage return before the line feed
  // left out (empty when missing).
  static uint64_t SizeIn(const char* list, const char* name);
  static std::string CrcIn(const char* list, const char* name);
  static std::string UrlIn(const char* list, const char* name);
  // Whether a pack address may be fetched: http(s) on the configured host or an allowed one,
  // https unless the configured host is local.
  static bool AcceptablePackUrl(const std::string& url);
  // The address of a path on the configured server; empty without a configured host.
  static std::string ServerUrl(const char* path);
  // The percentage shown: 0 before step 2 and whenever nothing is to be fetched; computed
  // without overflow for any listed sizes.
  static int64_t Percentage(int step, uint64_t total, uint64_t done, uint64_t running);
  // Whether theme n's files in Documents read as the game reads them: the texture pack within its
  // budget, its directory whole, every picture the game loads there (theme::kAll, the intro's under
  // the names theme 0's pack gives them), every picture in it decoding as its header said, and the
  // three sprite banks loading. When not, `why` says what failed. Waits for the answer; the screen
  // runs the same check across frames (PackCheck).
  static bool PackReadable(int n, std::string* why = nullptr);

  // The readability check of PackReadable across frames: its first Step weighs the pack and hands
  // its pictures to a worker (host SerialQueue); later Steps look whether the worker is done and
  // then load the banks, on the main thread. Step answers true once the check is over; a check
  // dropped before that stops its worker's job before the next picture, without waiting for it;
  // the end of the program does not wait for the worker either.
  class PackCheck;

  // Called on the worker before it unpacks picture `picture` of a check, with the flag the check's
  // giving up sets; tests hold the worker at a picture with it. A check takes the hook set when it
  // begins. Only tests set one (null: none).
  using CheckHook = std::function<void(size_t picture, const std::atomic<bool>& givenUp)>;
  static void SetCheckHookForTesting(CheckHook hook);
  // Returns once the worker has ended every check handed to it so far. Only tests call this.
  static void WaitForCheckWorkerForTesting();

  // Lookups in packList; GetCRC and GetURL give new texts (delete[]) or null.
  uint64_t GetSize(const char* name) const;
  char* GetCRC(const char* name) const;
  char* GetURL(const char* name) const;

  void Init() override;
  void Cleanup() override;
  void Pause() override;
  void Resume() override;
  void Update(ExampleApp* app, float seconds) override;
  void Paint(VUZ::Legacy::Graphics* graphics) override;
  void OnInput(VUZ::GUI::Types::InputInfo& info) override;
  // The device's back key gives a running download up; on the failure step it leaves as a tap
  // does.
  void OnBackKey() override;

  WebStream* stream = nullptr;
  bool finished = false;
  int downloadStep = 0;
  VUZ::Legacy::Object2D* loadingSprite = nullptr;
  VUZ::Legacy::Rarazuv* loadingBank = nullptr;
  char* packList = nullptr;
  char* themeText = nullptr;
  uint64_t totalBytes = 0;
  uint64_t doneBytes = 0;
  // The readability check of the theme whose files all arrived (owned; null outside it).
  PackCheck* check = nullptr;

 private:
  Downloading() = default;
  void dropStream();
  // Fetches a file of the server across frames, at most maxBytes: starts the fetch in `stream`
  // on the first call, then answers false until it ended; the text is then new (null when
  // missing, empty or larger) and the stream is gone.
  bool fetch(const char* path, uint64_t maxBytes, char*& text);
  void pollFile(int skin);
  // The CRC-32s the list gives theme `skin`'s four files (background, effects, textures, birds).
  std::array<uint32_t, 4> listedCrcs(int skin) const;
  // Makes the main menu the screen, showing `page` from its first frame.
  void toMenuPage(int page);
  void dropCheck();
  // The back key's end of a running download: the transfer stops, the partial theme goes, the
  // menu opens on kGiveUpPage.
  void giveUp(int skin);
  // The failure page's end, by a tap or the back key: back to the menu.
  void leaveFailed();
  // A running download's end: its transfer and its check stop, and its files go (never those of
  // the theme in use).
  void abandon(int skin);
  // Whether the back key has a running download to give up: from the list to the last check of
  // the pictures (step 7), which may take seconds for a large pack.
  static constexpr int kCheckStep = 7;
  bool running() const { return downloadStep >= 0 && downloadStep <= kCheckStep; }
};
