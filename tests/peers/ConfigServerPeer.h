// ConfigServerPeer: the configuration server on loopback, over HTTPS with the test authority.
// It serves "/sv/setup.txt" enciphered (AES-128-CBC, PKCS#7) with the key and IV a test gives,
// or any scripted reply on a path (a 404 page, an empty 200, a delay, a redirect, garbage), and
// logs what it was asked. It also serves a theme's packs as the theme server does: "/sv/fcrc.txt"
// listing each pack file (name, size, CRC-32, its address on this peer), "/sv/theme.txt" and the
// files themselves, one of which may be served truncated, corrupted or cut off mid-transfer, and
// makes the texture pack a hostile theme server would serve (a small file of pictures that
// unpack to gigabytes). Stands on HttpPeer, host/crypto and the bundle writers (tools/bundle).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/peers/HttpPeer.h"

namespace testpeers {

class ConfigServerPeer {
 public:
  ConfigServerPeer();
  // Exchanges still answering use the state below; they end before it goes.
  ~ConfigServerPeer() { http_.Shutdown(); }

  HttpPeer& http() { return http_; }
  // "127.0.0.1:<port>", the form of the configuration-host setting.
  std::string host() const;
  std::string caFile() const { return http_.caFile(); }

  // Serves the plain text as setup.txt, enciphered with the key and IV (32 hex digits each).
  void ServeSetup(const std::string& plain, const std::string& keyHex, const std::string& ivHex);
  // How one pack file is served: whole; shorter than listed (its list line still gives the
  // whole file's size and CRC-32); with the same length but changed bytes; with a head that
  // announces the whole file followed by half of it and a closed connection; or whole and as
  // listed but for the size on its list line, one byte more or one byte less than the file's
  // (the CRC-32 is the file's own).
  enum class PackFault { kNone, kTruncated, kCorrupted, kDropped, kListedLonger, kListedShorter };
  struct ThemePack {
    // File name and bytes, in list order.
    std::vector<std::pair<std::string, std::string>> files;
    std::string versions;  // body of theme.txt
  };
  // Reads the theme's files from a folder holding what the theme server serves under "/sv/"
  // (mkbundle's themes/sv): every file but fcrc.txt and theme.txt is a pack file.
  static ThemePack ReadThemeFolder(const std::string& folder);
  // Serves the packs, the list with addresses on this peer and the versions; `faults` names
  // files served broken. Returns the body of fcrc.txt.
  std::string ServeTheme(const ThemePack& pack, const std::map<std::string, PackFault>& faults = {});
  // The list line of one file, with its address on this peer; the size is the file's unless
  // `listedSize` names another.
  std::string ListLine(const std::string& name, const std::string& bytes,
                       std::optional<uint64_t> listedSize = std::nullopt) const;

  // A texture pack of `entries` directory entries ("pic000.png" on) that all point at one block:
  // a side x side 32-bit RGBA picture of one colour, LZO1X-compressed by the bundle writer. With
  // the defaults, some 300 KB whose entries each unpack to just under the largest payload a block
  // may state (4096 x 4096 x 4 bytes): 255 of them, 4 GiB in all.
  static std::string OverweightTexturePack(int entries = 255, int side = 4096);
  // A theme's texture pack with `pictures` more entries after its own (never past the 255 a
  // directory holds), each a side x side 32-bit RGBA picture of a pattern, all pointing at one block
  // written by the bundle writer: with the defaults theme 1's pack grows to 255 pictures that
  // decode to some 157 MB in all, within the budget of a theme, and its check takes a good while.
  static std::string WithExtraPictures(const std::string& pack, int pictures = 200, int side = 300);
  // The same for a whole theme: its texture pack ("*_iphone_textures.bin") grown so.
  static ThemePack WithExtraPictures(ThemePack theme, int pictures = 200, int side = 300);
  // A texture pack with the blocks of `pictures` (and of their double-resolution twins, which a
  // device of that class loads instead) damaged in place: every byte of their LZO streams changed,
  // the file's size the same.
  static std::string WithDamagedPictures(std::string pack, const std::vector<int>& pictures);
  // A texture pack whose directory gives `picture` (and its twin) the block offset `offset`, or
  // whose block of `picture` (and of its twin) states the block length `length`; the file's size
  // the same.
  static std::string WithEntryOffset(std::string pack, int picture, int32_t offset);
  static std::string WithBlockLength(std::string pack, int picture, int32_t length);
  // A file's bytes replaced by noise of the same length, the same noise every time.
  static std::string Scrambled(std::string file);

  // Serves any reply on a path.
  void Serve(const std::string& path, PeerReply reply) { http_.Route("GET", path, std::move(reply)); }

  // The cipher text of plain under the key and IV (32 hex digits each).
  static std::string Encipher(const std::string& plain, const std::string& keyHex, const std::string& ivHex);

 private:
  HttpPeer http_;
};

}  // namespace testpeers
