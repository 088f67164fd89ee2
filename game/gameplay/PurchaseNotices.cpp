#include "game/gameplay/PurchaseNotices.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>

#include "game/gameplay/DocumentsFile.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/PlayerFile.h"
#include "host/core/StoreFile.h"
#include "host/core/UserDefaults.h"
#include "host/core/Value.h"
#include "host/crypto/Digest.h"
#include "host/crypto/Hex.h"

namespace purchasenotices {

namespace {

constexpr const char* kTag = "Rms";
// Where an earlier version noted the purchases told as staying with the store: "<key in hex> <text>"
// each, in the preferences. Read once a run into the record of notices told, and removed once that
// record holds them.
constexpr const char* kEarlierToldKey = "skyvexer.purchases_told_held";
// The texts of a purchase that stays with the store (savefile::kPurchaseNoticeTexts).
constexpr int kHeldTexts[] = {302, 314, 315};

struct State {
  bool read = false;  // the two files were read this run
  // The notices that wait, as this run holds their file, oldest first.
  std::vector<savefile::PurchaseNotice> due;
  // The identities of the notices told, the latest last.
  std::vector<uint64_t> told;
  std::unique_ptr<host::PlayerFile> dueFile;
  std::unique_ptr<host::PlayerFile> toldFile;
};
State& Run() {
  static auto* state = new State();
  return *state;
}

host::PlayerFile& DueFile() {
  return documentsfile::In(Run().dueFile, savefile::kPurchaseNoticesFile);
}
host::PlayerFile& ToldFile() {
  return documentsfile::In(Run().toldFile, savefile::kPurchasesToldFile);
}

bool Named(const std::vector<uint64_t>& ids, uint64_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool Same(const savefile::PurchaseNotice& a, const savefile::PurchaseNotice& b) {
  return a.key == b.key && a.text == b.text;
}

bool Held(int text) {
  return std::find(std::begin(kHeldTexts), std::end(kHeldTexts), text) != std::end(kHeldTexts);
}

// The notices within their file's bound: those told go first, the oldest first, then the oldest that
// wait (one line).
void KeepWithinBound(std::vector<savefile::PurchaseNotice>& notices) {
  const size_t bound = static_cast<size_t>(savefile::kMaxPurchaseNotices);
  while (notices.size() > bound) {
    auto told = std::find_if(notices.begin(), notices.end(),
                             [](const savefile::PurchaseNotice& n) { return n.told; });
    if (told == notices.end()) {
      host::Log::Warningf(kTag, "%s holds the latest %d notices: the oldest is not told",
                          savefile::kPurchaseNoticesFile, savefile::kMaxPurchaseNotices);
      told = notices.begin();
    }
    notices.erase(told);
  }
}

// The latest `most` of `list`.
template <typename T>
void KeepLatest(std::vector<T>& list, int most) {
  const size_t bound = static_cast<size_t>(most);
  if (list.size() > bound) list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(bound));
}

// The record of notices told joined with another copy of it (another program's, or a backup put back):
// the identities of both, each once, the latest kMaxPurchasesTold.
std::vector<uint64_t> JoinTold(const std::vector<uint64_t>& there, const std::vector<uint64_t>& ours) {
  std::vector<uint64_t> joined;
  for (uint64_t id : there)
    if (!Named(ours, id)) joined.push_back(id);
  joined.insert(joined.end(), ours.begin(), ours.end());
  KeepLatest(joined, savefile::kMaxPurchasesTold);
  return joined;
}

// The notices joined with another copy of their file (another program's, or a backup put back): those
// of both, each once, told where either copy or the record of notices told says so. A notice told that
// tells of a purchase saved needs no keeping: the record names it.
std::vector<savefile::PurchaseNotice> JoinDue(const std::vector<savefile::PurchaseNotice>& there,
                                              const std::vector<savefile::PurchaseNotice>& ours,
                                              const std::vector<uint64_t>& told) {
  std::vector<savefile::PurchaseNotice> joined;
  for (const savefile::PurchaseNotice& n : there) {
    const bool ourOwn =
        std::any_of(ours.begin(), ours.end(), [&n](const savefile::PurchaseNotice& o) { return Same(o, n); });
    if (ourOwn) continue;
    savefile::PurchaseNotice kept = n;
    kept.told = n.told || Named(told, IdOf(n.key, n.text));
    if (!kept.told || Held(kept.text)) joined.push_back(kept);
  }
  for (const savefile::PurchaseNotice& n : ours) {
    savefile::PurchaseNotice kept = n;
    for (const savefile::PurchaseNotice& t : there)
      if (Same(t, n)) kept.told = kept.told || t.told;
    joined.push_back(kept);
  }
  KeepWithinBound(joined);
  return joined;
}

bool FromHex(const std::string& hex, Key& key) {
  const auto bytes = host::crypto::HexDecode(hex);
  if (!bytes || bytes->size() != key.size()) return false;
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return true;
}

// The identities an earlier version's preferences name as told ("<key in hex> <text>").
std::vector<uint64_t> EarlierTold() {
  std::vector<uint64_t> ids;
  const auto list = host::UserDefaults::Standard().arrayForKey(kEarlierToldKey);
  if (!list) return ids;
  for (const host::Value& v : *list) {
    if (!v.isString()) continue;
    const std::string& entry = v.asString();
    const size_t space = entry.find(' ');
    Key key{};
    if (space == std::string::npos || !FromHex(entry.substr(0, space), key)) continue;
    const std::string text = entry.substr(space + 1);
    if (text.empty() || text.size() > 4 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    const uint64_t id = IdOf(key, std::stoi(text));
    if (!Named(ids, id)) ids.push_back(id);
  }
  return ids;
}

bool KeepTold();

// The two files, and an earlier version's record in the preferences, read once a run.
void ReadWaiting() {
  State& run = Run();
  if (run.read) return;
  run.read = true;
  documentsfile::ReadOne(ToldFile(), savefile::kMaxPurchasesToldSize, kTag,
                         [&run](const host::Bytes& bytes, std::string& why) {
                           return savefile::DecodePurchasesTold(bytes, run.told, why);
                         });
  documentsfile::ReadOne(DueFile(), savefile::kMaxPurchaseNoticesSize, kTag,
                         [&run](const host::Bytes& bytes, std::string& why) {
                           return savefile::DecodePurchaseNotices(bytes, run.due, why);
                         });
  const std::vector<uint64_t> earlier = EarlierTold();
  if (earlier.empty()) return;
  const std::vector<uint64_t> before = run.told;
  run.told = JoinTold(earlier, run.told);
  // Held in the record on disk now (or by an earlier start's import): the preferences need not say it
  // again.
  if (run.told == before || KeepTold()) {
    host::UserDefaults& defaults = host::UserDefaults::Standard();
    defaults.removeObjectForKey(kEarlierToldKey);
    defaults.synchronize();
  }
}

// Writes the record of notices told: joined with another program's (or a backup's put back). True when
// it was written.
bool KeepTold() {
  State& run = Run();
  const host::PlayerFileWrite written = ToldFile().Write(
      savefile::EncodePurchasesTold(run.told), savefile::kMaxPurchasesToldSize, kTag,
      [](const host::Bytes*, const host::Bytes& ours, const host::Bytes& theirs) {
        std::vector<uint64_t> mine;
        std::vector<uint64_t> there;
        std::string why;
        if (!savefile::DecodePurchasesTold(theirs, there, why)) return host::PlayerFileMerge::Refused(why);
        if (!savefile::DecodePurchasesTold(ours, mine, why)) return host::PlayerFileMerge::Write(theirs);
        return host::PlayerFileMerge::Write(savefile::EncodePurchasesTold(JoinTold(there, mine)));
      });
  std::string why;
  if (written.written()) {
    savefile::DecodePurchasesTold(written.stands, run.told, why);
  } else if (written.outcome == host::PlayerFileWrite::Outcome::kFailed) {
    host::Log::Warningf(kTag, "%s not kept: %s", savefile::kPurchasesToldFile,
                        written.error->description().c_str());
  }
  return written.written();
}

// Writes the notices that wait: joined with another program's (or a backup's put back).
void KeepDue() {
  State& run = Run();
  const host::PlayerFileWrite written = DueFile().Write(
      savefile::EncodePurchaseNotices(run.due), savefile::kMaxPurchaseNoticesSize, kTag,
      [&run](const host::Bytes*, const host::Bytes& ours, const host::Bytes& theirs) {
        std::vector<savefile::PurchaseNotice> mine;
        std::vector<savefile::PurchaseNotice> there;
        std::string why;
        if (!savefile::DecodePurchaseNotices(theirs, there, why)) return host::PlayerFileMerge::Refused(why);
        if (!savefile::DecodePurchaseNotices(ours, mine, why)) return host::PlayerFileMerge::Write(theirs);
        return host::PlayerFileMerge::Write(savefile::EncodePurchaseNotices(JoinDue(there, mine, run.told)));
      });
  std::string why;
  if (written.written()) {
    savefile::DecodePurchaseNotices(written.stands, run.due, why);
  } else if (written.outcome == host::PlayerFileWrite::Outcome::kFailed) {
    host::Log::Warningf(kTag, "%s not kept: %s", savefile::kPurchaseNoticesFile,
                        written.error->description().c_str());
  }
}

}  // namespace

uint64_t IdOf(const Key& key, int text) {
  host::Bytes named(key.begin(), key.end());
  named.push_back(static_cast<uint8_t>(text & 0xFF));
  named.push_back(static_cast<uint8_t>((text >> 8) & 0xFF));
  const host::Bytes digest = host::crypto::Digest::Compute(host::crypto::DigestAlgorithm::Sha1, named);
  uint64_t id = 0;
  for (size_t i = 0; i < 8 && i < digest.size(); ++i) id |= static_cast<uint64_t>(digest[i]) << (8 * i);
  return id != 0 ? id : 1;
}

void Due(const Key& key, int text, int32_t batteries) {
  if (ToldBefore(key, text)) return;
  State& run = Run();
  const savefile::PurchaseNotice notice{key, text, batteries, false};
  if (std::any_of(run.due.begin(), run.due.end(),
                  [&notice](const savefile::PurchaseNotice& n) { return Same(n, notice); }))
    return;
  run.due.push_back(notice);
  KeepWithinBound(run.due);
  KeepDue();
}

void Withdraw(const Key& key, int text) {
  ReadWaiting();
  State& run = Run();
  const size_t before = run.due.size();
  std::erase_if(run.due, [&](const savefile::PurchaseNotice& n) { return n.key == key && n.text == text; });
  if (run.due.size() != before) KeepDue();
}

bool ToldBefore(const Key& key, int text) {
  ReadWaiting();
  const State& run = Run();
  return Named(run.told, IdOf(key, text)) ||
         std::any_of(run.due.begin(), run.due.end(), [&](const savefile::PurchaseNotice& n) {
           return n.told && n.key == key && n.text == text;
         });
}

void Told(const std::vector<Key>& keys, int text) {
  if (keys.empty()) return;
  ReadWaiting();
  State& run = Run();
  // The record first: a run that ends between the two writes leaves the notice named as told.
  for (const Key& key : keys) {
    const uint64_t id = IdOf(key, text);
    std::erase(run.told, id);
    run.told.push_back(id);
  }
  KeepLatest(run.told, savefile::kMaxPurchasesTold);
  KeepTold();
  // In the notices' own file too: one of a purchase saved leaves it, one of a purchase that stays with
  // the store stays there, told (the store delivers it again at every start).
  const std::vector<savefile::PurchaseNotice> before = run.due;
  std::erase_if(run.due, [&](const savefile::PurchaseNotice& n) {
    return n.text == text && !Held(text) && std::find(keys.begin(), keys.end(), n.key) != keys.end();
  });
  if (Held(text)) {
    for (const Key& key : keys) {
      auto at = std::find_if(run.due.begin(), run.due.end(), [&](const savefile::PurchaseNotice& n) {
        return n.key == key && n.text == text;
      });
      if (at != run.due.end()) {
        at->told = true;
      } else {
        run.due.push_back({key, text, 0, true});
      }
    }
    KeepWithinBound(run.due);
  }
  if (run.due != before) KeepDue();
}

void ForgetHeld(const Key& key) {
  ReadWaiting();
  State& run = Run();
  const size_t told = run.told.size();
  const size_t due = run.due.size();
  for (int text : kHeldTexts) {
    std::erase(run.told, IdOf(key, text));
    std::erase_if(run.due, [&](const savefile::PurchaseNotice& n) { return n.key == key && n.text == text; });
  }
  if (run.told.size() != told) KeepTold();
  if (run.due.size() != due) KeepDue();
}

std::vector<savefile::PurchaseNotice> Waiting() {
  ReadWaiting();
  State& run = Run();
  std::vector<savefile::PurchaseNotice> waiting;
  for (const savefile::PurchaseNotice& n : run.due)
    if (!n.told && !Named(run.told, IdOf(n.key, n.text))) waiting.push_back(n);
  return waiting;
}

void ForgetRun() {
  Run() = State();
}

}  // namespace purchasenotices
