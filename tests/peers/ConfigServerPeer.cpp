/*
 * Turns setup text, theme folders and texture packs into replies on an HttpPeer, and makes damaged
 * or oversized variants of those packs. ServeSetup and ServeTheme both end in Serve, which fills
 * the route table of http_. The pack functions are static and work on plain strings: they parse a
 * directory, change or append bytes and return a new pack, so their results can be put into a
 * ThemePack before ServeTheme lists it. Sizes and checksums in the list are computed from whatever
 * bytes that ThemePack holds, so damage done beforehand is listed as genuine, while a PackFault
 * makes the served file disagree with its line.
 */
#include "tests/peers/ConfigServerPeer.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "host/crypto/Aes.h"
#include "host/crypto/Crc32.h"
#include "host/crypto/Hex.h"
#include "tools/bundle/ByteWriter.h"
#include "tools/bundle/TexturePack.h"

namespace testpeers {

namespace {
// The configuration server serves the whole of a game's test, whose set-up (a bundle built, a
// loading screen run) takes minutes on a loaded machine: its cap is far beyond that, so no test
// finds it gone. It still stops with the test that made it.
constexpr double kLifetimeSeconds = 1800.0;

// A function, because http_ takes its options in the constructor's initialiser list, before any
// constructor body could set them.
HttpPeer::Options TlsOptions() {
  HttpPeer::Options options;
  options.tls = true;
  options.lifetimeSeconds = kLifetimeSeconds;
  return options;
}
}  // namespace

ConfigServerPeer::ConfigServerPeer() : http_(TlsOptions()) {}

// The port is fixed once HttpPeer's constructor has returned, so this holds the same value for the
// peer's whole life.
std::string ConfigServerPeer::host() const {
  return "127.0.0.1:" + std::to_string(http_.port());
}

std::string ConfigServerPeer::Encipher(const std::string& plain, const std::string& keyHex,
                                       const std::string& ivHex) {
  auto key = host::crypto::HexDecode(keyHex);
  auto iv = host::crypto::HexDecode(ivHex);
  // Both decoded values are dereferenced below, so text that is not hex must stop here.
  if (!key || !iv) throw std::invalid_argument("key and IV must be hex");
  const host::crypto::AesResult result = host::crypto::Aes128CbcEncrypt(*key, *iv, plain);
  if (!result.ok()) throw std::runtime_error("cannot encipher");
  return std::string(result.data.begin(), result.data.end());
}

void ConfigServerPeer::ServeSetup(const std::string& plain, const std::string& keyHex,
                                  const std::string& ivHex) {
  PeerReply reply;
  reply.body = Encipher(plain, keyHex, ivHex);
  reply.contentType = "application/octet-stream";
  Serve("/sv/setup.txt", reply);
}

// Subfolders are skipped, and a folder that cannot be opened throws from the iterator.
ConfigServerPeer::ThemePack ConfigServerPeer::ReadThemeFolder(const std::string& folder) {
  ThemePack pack;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives no fixed order; sorting makes the list the same on every machine and
  // run.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::ifstream in(folder + "/" + name, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (name == "theme.txt") {
      pack.versions = bytes;
    } else if (name != "fcrc.txt") {
      pack.files.emplace_back(name, std::move(bytes));
    }
  }
  return pack;
}

// One tab-separated line: name, decimal size, decimal CRC-32, URL. The checksum is taken from
// `bytes` even when `listedSize` overrides the size, so a wrong size can be tested apart from a
// wrong checksum.
std::string ConfigServerPeer::ListLine(const std::string& name, const std::string& bytes,
                                       std::optional<uint64_t> listedSize) const {
  return name + "\t" + std::to_string(listedSize.value_or(bytes.size())) + "\t" +
         std::to_string(host::crypto::Crc32::Compute(bytes)) + "\t" + http_.Url("/sv/" + name) + "\n";
}

// Each list line is built from the intact bytes before the fault is applied to the reply. A name
// in `faults` that the pack does not hold has no effect.
std::string ConfigServerPeer::ServeTheme(const ThemePack& pack,
                                         const std::map<std::string, PackFault>& faults) {
  std::string list;
  for (const auto& [name, bytes] : pack.files) {
    const auto found = faults.find(name);
    const PackFault fault = found != faults.end() ? found->second : PackFault::kNone;
    std::optional<uint64_t> listed;
    if (fault == PackFault::kListedLonger) listed = bytes.size() + 1;
    if (fault == PackFault::kListedShorter) listed = bytes.size() - 1;
    list += ListLine(name, bytes, listed);
    PeerReply reply;
    reply.contentType = "application/octet-stream";
    reply.body = bytes;
    switch (fault) {
      case PackFault::kNone:
      case PackFault::kListedLonger:
      case PackFault::kListedShorter:
        break;
      case PackFault::kTruncated:
        // The HTTP reply is complete in itself, with a length that fits its shorter body, so only
        // the list line shows that bytes are lacking.
        reply.body = bytes.substr(0, bytes.size() / 2);
        break;
      case PackFault::kCorrupted:
        // Touches bytes 0, 97, 194 and so on. XOR with a value other than zero changes each byte
        // it touches, and the length stays as listed.
        for (size_t i = 0; i < reply.body.size(); i += 97)
          reply.body[i] = static_cast<char>(reply.body[i] ^ 0x5A);
        break;
      case PackFault::kDropped:
        // Raw bypasses the server's own head, so the announced length can exceed the body: a file
        // of 1001 bytes is announced as 1001 and ends after 500.
        reply =
            PeerReply::Raw("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                           std::to_string(bytes.size()) + "\r\n\r\n" + bytes.substr(0, bytes.size() / 2));
        break;
    }
    Serve("/sv/" + name, reply);
  }
  Serve("/sv/fcrc.txt", PeerReply::Text(200, list));
  Serve("/sv/theme.txt", PeerReply::Text(200, pack.versions));
  return list;
}

// The pack is a count byte, the directory, then a single block. `entries` has to fit that one
// byte, so 255 is the most it can hold.
std::string ConfigServerPeer::OverweightTexturePack(int entries, int side) {
  bundle::TextureImage image;
  image.format = bundle::PixelFormat::kRGBA8888;
  image.header = bundle::ImageHeader::kOwn;
  image.width = side;
  image.height = side;
  image.texels.assign(static_cast<size_t>(side) * static_cast<size_t>(side) * 4, 0x40);
  const bundle::Encoded block = bundle::EncodeImageBlock(image, bundle::BlockStorage::kCompressed);
  if (!block.ok()) throw std::runtime_error("cannot write the picture");
  std::vector<std::string> names;
  // Counts the directory's length ahead of writing it, because every entry must state where the
  // block after it begins. The count takes 1 byte; an entry takes two 4-byte integers, a length
  // byte and its name. With 255 names of 10 characters that is 1 + 255 * 19 = 4846.
  size_t directory = 1;
  for (int i = 0; i < entries; ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "pic%03d.png", i);
    names.emplace_back(name);
    directory += 9 + names.back().size();
  }
  bundle::ByteWriter out;
  out.U8(static_cast<uint8_t>(entries));
  for (const std::string& name : names) {
    out.I32LE(0);
    out.I32LE(static_cast<int32_t>(directory));
    out.String(name, "entry name");
  }
  out.Raw(block.bytes);
  const bundle::Encoded pack = std::move(out).Finish();
  if (!pack.ok()) throw std::runtime_error("cannot write the pack");
  return std::string(pack.bytes.begin(), pack.bytes.end());
}

namespace {

// A texture pack's directory, read as the bundle writer wrote it: the entries' block offsets and
// names, and the directory's length.
struct PackEntry {
  // Where the entry's block starts, counted from the first byte of the pack.
  int32_t offset;
  std::string name;
};
uint8_t PackU8(const std::string& pack, size_t at) {
  if (at >= pack.size()) throw std::runtime_error("the pack is cut short");
  return static_cast<uint8_t>(pack[at]);
}
// Little-endian: starting at the highest byte, each step shifts the value up by 8 bits, so 34 12
// 00 00 reads as 0x1234. PackU8 checks the bounds of each byte.
int32_t PackI32(const std::string& pack, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | PackU8(pack, at + static_cast<size_t>(i));
  return static_cast<int32_t>(v);
}
// Walks the entries from byte 1, skipping each one's first integer, which PackEntry does not keep.
// `length` receives the position just past the last entry, where the blocks begin.
std::vector<PackEntry> PackDirectory(const std::string& pack, size_t* length) {
  std::vector<PackEntry> entries;
  const int count = PackU8(pack, 0);
  size_t at = 1;
  for (int i = 0; i < count; ++i) {
    const uint8_t nameLength = PackU8(pack, at + 8);
    // substr would quietly return a shorter name at the end of the pack, so the whole entry is
    // checked first.
    if (at + 9 + nameLength > pack.size()) throw std::runtime_error("the pack's directory is cut short");
    entries.push_back({PackI32(pack, at + 4), pack.substr(at + 9, nameLength)});
    at += 9 + nameLength;
  }
  *length = at;
  return entries;
}

}  // namespace

// Works on its own copy of the pack. XOR applied twice restores a byte, so name each picture once
// and leave its twin out of the list: the twin is damaged along with it.
std::string ConfigServerPeer::WithDamagedPictures(std::string pack, const std::vector<int>& pictures) {
  size_t directory = 0;
  const std::vector<PackEntry> entries = PackDirectory(pack, &directory);
  for (int picture : pictures) {
    if (picture < 0 || picture >= static_cast<int>(entries.size()))
      throw std::runtime_error("no such picture");
    const std::string& name = entries[static_cast<size_t>(picture)].name;
    const std::string twin = bundle::TwinName(name);
    for (size_t index = static_cast<size_t>(picture); index < entries.size(); ++index) {
      // Past the picture itself, only the entry directly after it is considered, and only if it
      // bears the twin's name.
      if (index > static_cast<size_t>(picture) && entries[index].name != twin) break;
      const size_t block = static_cast<size_t>(entries[index].offset);
      const size_t length = static_cast<size_t>(PackI32(pack, block + 4));
      if (block + length > pack.size() || length < 16) throw std::runtime_error("a block outside the pack");
      // The first 16 bytes of the block stay as they were, its stated length among them, so the
      // damage shows only when the data after them is read.
      for (size_t i = block + 16; i < block + length; ++i) pack[i] = static_cast<char>(pack[i] ^ 0x5A);
      if (index > static_cast<size_t>(picture)) break;
    }
  }
  return pack;
}

namespace {

// The reverse of PackI32. The bounds are checked before the first byte is written, and the
// unsigned cast lets negative values through as their bit pattern: -1 becomes four 0xFF bytes.
void PutI32(std::string& pack, size_t at, int32_t value) {
  if (at + 4 > pack.size()) throw std::runtime_error("outside the pack");
  for (int i = 0; i < 4; ++i)
    pack[at + static_cast<size_t>(i)] = static_cast<char>(static_cast<uint32_t>(value) >> (8 * i));
}

// Where the directory entry of `picture` (and of its double-resolution twin right after it) starts.
std::vector<size_t> EntriesOf(const std::string& pack, int picture) {
  size_t directory = 0;
  const std::vector<PackEntry> entries = PackDirectory(pack, &directory);
  if (picture < 0 || picture >= static_cast<int>(entries.size())) throw std::runtime_error("no such picture");
  std::vector<size_t> at;
  // PackEntry does not record where an entry itself lies, so the positions are counted again with
  // the same stride PackDirectory uses.
  size_t offset = 1;
  for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
    const bool twin = i == picture + 1 && entries[static_cast<size_t>(i)].name ==
                                              bundle::TwinName(entries[static_cast<size_t>(picture)].name);
    if (i == picture || twin) at.push_back(offset);
    offset += 9 + entries[static_cast<size_t>(i)].name.size();
  }
  return at;
}

}  // namespace

// The block offset is the second integer of an entry, hence the 4. `offset` is written unchecked,
// so it may be negative or point past the end.
std::string ConfigServerPeer::WithEntryOffset(std::string pack, int picture, int32_t offset) {
  for (size_t entry : EntriesOf(pack, picture)) PutI32(pack, entry + 4, offset);
  return pack;
}

// Follows the entry's offset to its block and overwrites the length at byte 4 there. An entry
// whose offset leads outside the pack makes PutI32 throw.
std::string ConfigServerPeer::WithBlockLength(std::string pack, int picture, int32_t length) {
  for (size_t entry : EntriesOf(pack, picture))
    PutI32(pack, static_cast<size_t>(PackI32(pack, entry + 4)) + 4, length);
  return pack;
}

std::string ConfigServerPeer::Scrambled(std::string file) {
  // The state of a xorshift generator. It must not start at zero, which the shifts and XORs would
  // never leave; the fixed seed makes the noise repeatable. Only the input's length matters, as
  // every byte is overwritten.
  uint32_t x = 2463534242u;
  for (char& c : file) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return file;
}

std::string ConfigServerPeer::WithExtraPictures(const std::string& pack, int pictures, int side) {
  size_t oldDirectory = 0;
  std::vector<PackEntry> entries = PackDirectory(pack, &oldDirectory);
  const int count = static_cast<int>(entries.size());
  // A directory that already holds 255 entries gains none, though the new block is still appended.
  const int extra = std::min(pictures, 255 - count);
  bundle::TextureImage image;
  image.format = bundle::PixelFormat::kRGBA8888;
  image.header = bundle::ImageHeader::kOwn;
  image.width = side;
  image.height = side;
  image.texels.resize(static_cast<size_t>(side) * static_cast<size_t>(side) * 4);
  // Varies the bytes so that the picture is not one flat colour: texel byte 3 is 21 ^ 0 ^ 0xFF =
  // 234, and byte 1024 is 13 after the cast.
  for (size_t i = 0; i < image.texels.size(); ++i)
    image.texels[i] = static_cast<uint8_t>((i * 7) ^ (i / 1024 * 13) ^ (i % 4 == 3 ? 0xFF : 0));
  const bundle::Encoded block = bundle::EncodeImageBlock(image, bundle::BlockStorage::kCompressed);
  if (!block.ok()) throw std::runtime_error("cannot write the picture");
  for (int i = 0; i < extra; ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "extra%03d.png", i);
    entries.push_back({0, name});
  }
  size_t directory = 1;
  for (const PackEntry& entry : entries) directory += 9 + entry.name.size();
  // Added entries lengthen the directory and push the old blocks back by the same amount. Two
  // names of 12 characters add 2 * 21 = 42 bytes, so each old offset grows by 42. The new block
  // follows the old ones.
  const int32_t shift = static_cast<int32_t>(directory - oldDirectory);
  const int32_t blockAt = static_cast<int32_t>(directory + (pack.size() - oldDirectory));
  bundle::ByteWriter out;
  out.U8(static_cast<uint8_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    out.I32LE(0);
    // The pack's own entries come first and keep their indices; the added ones share the appended
    // block.
    out.I32LE(i < static_cast<size_t>(count) ? entries[i].offset + shift : blockAt);
    out.String(entries[i].name, "entry name");
  }
  const std::string blocks = pack.substr(oldDirectory);
  out.Raw(host::Bytes(blocks.begin(), blocks.end()));
  out.Raw(block.bytes);
  const bundle::Encoded result = std::move(out).Finish();
  if (!result.ok()) throw std::runtime_error("cannot write the pack");
  return std::string(result.bytes.begin(), result.bytes.end());
}

ConfigServerPeer::ThemePack ConfigServerPeer::WithExtraPictures(ThemePack theme, int pictures, int side) {
  const std::string suffix = "_iphone_textures.bin";
  // Files whose names do not end in the suffix pass through unchanged.
  for (auto& [name, bytes] : theme.files) {
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      bytes = WithExtraPictures(bytes, pictures, side);
  }
  return theme;
}

}  // namespace testpeers
