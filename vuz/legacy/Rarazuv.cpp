// Rarazuv: reading sprite bank files and drawing their frames. See Rarazuv.h.
// The file's layout is described in vuz/formats/SpriteBankFormat.h.
#include "vuz/legacy/Rarazuv.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "host/core/AtomicFile.h"
#include "host/core/Log.h"
#include "vuz/legacy/Graphics.h"

namespace VUZ::Legacy {

namespace {

// Turns the bytes of a sprite bank into flat parallel tables and draws frames from them as module
// quads. Loading from a name or a stream ends in the LoadAnims that takes bytes; it drops the old
// tables, reads the new ones in file order and leaves either a complete, checked bank or an empty
// one. Drawing then goes from animation to step to frame to part to module, through first-step and
// first-part indices summed up while loading. Frames may contain frames, so the load also bounds
// their nesting and the quads they expand to before anything can be drawn.
constexpr const char* kLogTag = "Rarazuv";

enum class Width { kU8, kI8, kI16, kU16 };

int BytesOf(Width w) {
  return (w == Width::kI16 || w == Width::kU16) ? 2 : 1;
}

// The wide form is signed whatever the narrow one is, so a 16-bit count above 32767 comes out
// negative and the count reader in LoadAnims refuses it.
Width Pick(uint16_t flags, uint16_t bit, Width narrow) {
  return (flags & bit) != 0 ? Width::kI16 : narrow;
}

// Reads fields of explicit width from bytes in memory; every read is checked against what is left.
class BankReader {
 public:
  BankReader(const uint8_t* data, int size) : data_(data), size_(size) {}

  // The count is 64 bits wide so that the product with the field size cannot overflow; a negative
  // count fails like one that runs past the end.
  bool Has(int64_t count, Width w) const { return count >= 0 && count * BytesOf(w) <= size_ - pos_; }

  // One field widened to int; false at the end of the data.
  bool Read(Width w, int* out) {
    if (!Has(1, w)) return false;
    const uint8_t* p = data_ + pos_;
    pos_ += BytesOf(w);
    switch (w) {
      case Width::kU8:
        *out = p[0];
        break;
      case Width::kI8:
        *out = static_cast<int8_t>(p[0]);
        break;
      // Low byte first: 0x34 0x12 gives 0x1234. The cast through uint16_t and int16_t then carries
      // the sign, so 0xFF 0xFF gives -1.
      case Width::kI16:
        *out = static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
        break;
      case Width::kU16:
        *out = static_cast<uint16_t>(p[0] | (p[1] << 8));
        break;
    }
    return true;
  }

  int pos() const { return pos_; }

 private:
  const uint8_t* data_;
  int size_;
  int pos_ = 0;
};

// Reads count fields into a fresh table of T; null (and nothing allocated) when the data runs short.
template <class T>
T* ReadTable(BankReader& in, int count, Width w) {
  // Checking the whole table before allocating keeps a false count from causing a large
  // allocation, and is why the result of each Read below can be ignored.
  if (!in.Has(count, w)) return nullptr;
  // An empty table still gets one element, so a null pointer means "cut short" and nothing else.
  T* table = new T[count > 0 ? count : 1]();
  for (int i = 0; i < count; ++i) {
    int v = 0;
    in.Read(w, &v);
    table[i] = static_cast<T>(v);
  }
  return table;
}

template <class T>
T* ZeroTable(int count) {
  return new T[count > 0 ? count : 1]();
}

}  // namespace

Rarazuv::Rarazuv() {
  RarazuvInit();
}

Rarazuv::Rarazuv(const char* name, Stream::FileType location) : m_sName(name) {
  // The table pointers must be null before readFile runs, because loading starts by deleting the
  // tables. A constructor returns no result, so a failure shows in m_bLoaded and m_nOutcome.
  RarazuvInit();
  readFile(name, location);
}

bool Rarazuv::Reload(const char* name, Stream::FileType location) {
  // The old tables go before the new file is opened, so a failed reload leaves an empty bank, not
  // the previous one. The image number in m_nImage is not touched and survives the reload.
  cleanUpAnims();
  m_sName = VUZ::Types::String(name);
  return readFile(name, location);
}

bool Rarazuv::readFile(const char* name, Stream::FileType location) {
  // Read whole, as every store file is: what is no file of ours (a folder, a FIFO, a socket, a link
  // loop) or larger than any bank is refused without waiting on it, and host::OutcomeOf tells a
  // missing or damaged file from one that cannot be read now.
  const std::string path = Stream(location, name).FullPath();
  host::Bytes bytes;
  const host::ErrorPtr error = path.empty() ? host::MakePosixError(ENOENT, "no folder for the sprite bank")
                                            : host::ReadFile(path, bytes, kMaxFileSize);
  if (error) {
    host::Log::Errorf(kLogTag, "sprite bank %s: %s", name != nullptr ? name : "(null)",
                      error->description().c_str());
    // LoadAnims is not reached on this path, so the outcome has to be set here.
    m_nOutcome = host::OutcomeOf(error);
    return false;
  }
  return LoadAnims(bytes.data(), static_cast<int>(bytes.size()));
}

Rarazuv::~Rarazuv() {
  cleanUpAnims();
}

void Rarazuv::RarazuvInit() {
  m_nModules = 0;
  m_pModuleX = m_pModuleY = m_pModuleWidth = m_pModuleHeight = nullptr;
  m_nFrames = 0;
  m_pFrameWidth = m_pFrameHeight = m_pFrameAnchorX = m_pFrameAnchorY = nullptr;
  m_pFramePartCount = nullptr;
  m_pFrameFirstPart = nullptr;
  m_nParts = 0;
  m_pPartIndex = m_pPartX = m_pPartY = nullptr;
  m_pPartFlags = nullptr;
  m_nAnims = 0;
  m_pAnimStepCount = nullptr;
  m_pAnimFirstStep = nullptr;
  m_nSteps = 0;
  m_pStepFrame = m_pStepX = m_pStepY = m_pStepDuration = nullptr;
  m_pStepFlags = nullptr;
  m_nRemapTables = 0;
  m_pRemap = nullptr;
  m_nRemap = 0;
  m_nImage = -1;
  m_bLoaded = false;
  m_nOutcome = host::ReadOutcome::kMissing;
}

// Deletes the tables and zeroes the counts together: the accessors and paint methods check indices
// against the counts alone, so a count left behind would let them reach a deleted table. LoadAnims
// also relies on m_nParts and m_nSteps being 0, since it adds to them. The outcome goes back to
// kMissing, so a caller that fails for another reason must set its own afterwards.
void Rarazuv::cleanUpAnims() {
  SAFE_DEL_ARR(m_pModuleX);
  SAFE_DEL_ARR(m_pModuleY);
  SAFE_DEL_ARR(m_pModuleWidth);
  SAFE_DEL_ARR(m_pModuleHeight);
  SAFE_DEL_ARR(m_pFrameWidth);
  SAFE_DEL_ARR(m_pFrameHeight);
  SAFE_DEL_ARR(m_pFrameAnchorX);
  SAFE_DEL_ARR(m_pFrameAnchorY);
  SAFE_DEL_ARR(m_pFramePartCount);
  SAFE_DEL_ARR(m_pFrameFirstPart);
  SAFE_DEL_ARR(m_pPartIndex);
  SAFE_DEL_ARR(m_pPartX);
  SAFE_DEL_ARR(m_pPartY);
  SAFE_DEL_ARR(m_pPartFlags);
  SAFE_DEL_ARR(m_pAnimStepCount);
  SAFE_DEL_ARR(m_pAnimFirstStep);
  SAFE_DEL_ARR(m_pStepFrame);
  SAFE_DEL_ARR(m_pStepX);
  SAFE_DEL_ARR(m_pStepY);
  SAFE_DEL_ARR(m_pStepDuration);
  SAFE_DEL_ARR(m_pStepFlags);
  SAFE_DEL_ARR(m_pRemap);
  m_nModules = 0;
  m_nFrames = 0;
  m_nParts = 0;
  m_nAnims = 0;
  m_nSteps = 0;
  m_nRemapTables = 0;
  m_bLoaded = false;
  m_nOutcome = host::ReadOutcome::kMissing;
}

bool Rarazuv::LoadAnims(Stream* stream) {
  cleanUpAnims();
  if (stream == nullptr) return false;
  // Loads from the stream's current position to its end, so a bank may follow other data but must
  // be the last thing in the stream.
  const int start = stream->Pos();
  const int left = stream->Size() - start;
  if (left <= 0 || left > kMaxFileSize) {
    host::Log::Errorf(kLogTag, "sprite bank %s: %d bytes to read",
                      m_sName.Length() > 0 ? m_sName.toCharArray() : "", left);
    m_nOutcome = host::OutcomeOf(host::MakePosixError(left <= 0 ? EINVAL : EFBIG, "no sprite bank"));
    return false;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(left));
  // Cleared first so that a stale errno from some earlier call is not reported as the cause of a
  // short read.
  errno = 0;
  const int got = stream->ReadBuffer(bytes.data(), left);
  if (got != left) {
    // The file holds those bytes: the read failed.
    const int error = errno != 0 ? errno : EIO;
    host::Log::Errorf(kLogTag, "sprite bank %s: read %d of %d bytes",
                      m_sName.Length() > 0 ? m_sName.toCharArray() : "", got, left);
    m_nOutcome = host::OutcomeOf(host::MakePosixError(error, "cannot read the sprite bank"));
    return false;
  }
  return LoadAnims(bytes.data(), left);
}

bool Rarazuv::LoadAnims(const uint8_t* data, int size) {
  cleanUpAnims();
  // The first failure is kept here. After it the helpers below return null or 0 without reading,
  // so the code can run straight down to the one place that cleans up. Any step that touches a
  // table directly has to test why first, as the table may be null.
  const char* why = nullptr;
  // Null data or a size of zero or less becomes a reader with nothing in it, and the load fails at
  // the flag word.
  BankReader in(data != nullptr ? data : reinterpret_cast<const uint8_t*>(""),
                data != nullptr && size > 0 ? size : 0);

  // Reads one counted table, or notes what was cut short.
  auto table16 = [&](int count, Width w, const char* what) -> int16_t* {
    if (why != nullptr) return nullptr;
    int16_t* t = ReadTable<int16_t>(in, count, w);
    if (t == nullptr) why = what;
    return t;
  };
  auto table8 = [&](int count, const char* what) -> uint8_t* {
    if (why != nullptr) return nullptr;
    uint8_t* t = ReadTable<uint8_t>(in, count, Width::kU8);
    if (t == nullptr) why = what;
    return t;
  };
  auto count = [&](Width w, const char* what) -> int {
    int v = 0;
    if (why != nullptr) return 0;
    if (!in.Read(w, &v)) {
      why = what;
    } else if (v < 0) {
      why = "a negative count";
      v = 0;
    }
    return v;
  };

  // The flag word comes first because it decides the width of many later fields and which optional
  // tables exist. The reader cannot go back, so the order of the reads below is the file's layout
  // and must not change.
  int flagWord = 0;
  if (!in.Read(Width::kU16, &flagWord)) why = "no flag word";
  const uint16_t flags = static_cast<uint16_t>(flagWord);

  // Modules.
  m_nModules = static_cast<int16_t>(count(Pick(flags, FILE_MODULE_COUNT16, Width::kU8), "no module count"));
  const int M = m_nModules;
  m_pModuleX = table16(M, Pick(flags, FILE_MODULE_X16, Width::kI8), "module x table cut short");
  m_pModuleY = table16(M, Pick(flags, FILE_MODULE_Y16, Width::kI8), "module y table cut short");
  m_pModuleWidth = table16(M, Pick(flags, FILE_MODULE_WIDTH16, Width::kU8), "module width table cut short");
  m_pModuleHeight =
      table16(M, Pick(flags, FILE_MODULE_HEIGHT16, Width::kU8), "module height table cut short");

  // Frames.
  m_nFrames = static_cast<int16_t>(count(Pick(flags, FILE_FRAME_COUNT16, Width::kU8), "no frame count"));
  const int F = m_nFrames;
  if ((flags & FILE_FRAME_BOUNDS) != 0) {
    m_pFrameWidth = table16(F, Pick(flags, FILE_FRAME_WIDTH16, Width::kU8), "frame width table cut short");
    m_pFrameHeight = table16(F, Pick(flags, FILE_FRAME_HEIGHT16, Width::kU8), "frame height table cut short");
  } else if (why == nullptr) {
    // Without stored bounds the sizes are 0, which makes the frame getters return 0; the tables
    // still exist, so drawing needs no special case.
    m_pFrameWidth = ZeroTable<int16_t>(F);
    m_pFrameHeight = ZeroTable<int16_t>(F);
  }
  m_pFrameAnchorX = table16(F, Pick(flags, FILE_ANCHOR_X16, Width::kI8), "anchor x table cut short");
  m_pFrameAnchorY = table16(F, Pick(flags, FILE_ANCHOR_Y16, Width::kI8), "anchor y table cut short");
  m_pFramePartCount = table8(F, "part count table cut short");
  if (why == nullptr) {
    // A running sum gives each frame the start of its parts in the shared part tables: part counts
    // 2, 0, 3 give first parts 0, 2, 2 and a total of 5.
    m_pFrameFirstPart = ZeroTable<int32_t>(F);
    for (int f = 0; f < F; ++f) {
      m_pFrameFirstPart[f] = m_nParts;
      m_nParts += m_pFramePartCount[f];
    }
  }

  // Parts.
  const int P = m_nParts;
  if ((flags & FILE_FLAGS) != 0) {
    m_pPartFlags = table8(P, "part flag table cut short");
  } else if (why == nullptr) {
    m_pPartFlags = ZeroTable<uint8_t>(P);
  }
  if (why == nullptr) {
    if (!in.Has(P, Width::kU16)) {
      why = "part index table cut short";
    } else {
      m_pPartIndex = ZeroTable<int16_t>(P);
      for (int p = 0; p < P && why == nullptr; ++p) {
        int index = 0;
        in.Read(Width::kU16, &index);
        const bool isFrame = (m_pPartFlags[p] & FLAG_PART_IS_FRAME) != 0;
        // The part's flag decides which table the index points into, so the part flags have to be
        // read before the indices.
        if (index >= (isFrame ? F : M)) {
          // Only this part cannot be drawn: it is skipped, the rest of its frame is drawn.
          host::Log::Warningf(kLogTag, "sprite bank %s: part %d names a missing %s (%d); it is skipped",
                              m_sName.Length() > 0 ? m_sName.toCharArray() : "", p,
                              isFrame ? "frame" : "module", index);
          index = kMissingPart;
        }
        // An index that passed the test is below a count held in int16_t, so the narrowing loses
        // nothing even though the field is read as unsigned 16-bit.
        m_pPartIndex[p] = static_cast<int16_t>(index);
      }
    }
  }
  m_pPartX = table16(P, Pick(flags, FILE_PART_X16, Width::kI8), "part x table cut short");
  m_pPartY = table16(P, Pick(flags, FILE_PART_Y16, Width::kI8), "part y table cut short");

  // Animations and their steps.
  m_nAnims = static_cast<int16_t>(count(Width::kU8, "no animation count"));
  const int A = m_nAnims;
  m_pAnimStepCount = table16(A, Width::kU8, "step count table cut short");
  if (why == nullptr) {
    // The same running sum as for parts: a step number within an animation plus this start is its
    // place in the step tables.
    m_pAnimFirstStep = ZeroTable<int32_t>(A);
    for (int a = 0; a < A; ++a) {
      m_pAnimFirstStep[a] = m_nSteps;
      m_nSteps += m_pAnimStepCount[a];
    }
  }
  const int S = m_nSteps;
  // Step frames share the width flag of the frame count, since they are frame numbers.
  m_pStepFrame = table16(S, Pick(flags, FILE_FRAME_COUNT16, Width::kU8), "step frame table cut short");
  // Unlike a part with a missing target, which is skipped, a step with a missing frame refuses the
  // whole bank. If the table was cut short, why is already set and the loop does not touch the
  // null pointer.
  for (int s = 0; s < S && why == nullptr; ++s) {
    if (m_pStepFrame[s] < 0 || m_pStepFrame[s] >= F) why = "a step names a missing frame";
  }
  m_pStepDuration = table16(S, Width::kU8, "step duration table cut short");
  for (int s = 0; s < S && why == nullptr; ++s) {
    // A hold is stored as 0, the value Object2D::Update takes as a step that never ends; a plain 0
    // in the file therefore means the same.
    if (m_pStepDuration[s] == VUZ::Formats::SpriteBank::kDurationHold) m_pStepDuration[s] = 0;
  }
  if ((flags & FILE_STEP_OFFSETS) != 0) {
    // Step offsets have no width flags of their own and follow those of the anchors.
    m_pStepX = table16(S, Pick(flags, FILE_ANCHOR_X16, Width::kI8), "step x table cut short");
    m_pStepY = table16(S, Pick(flags, FILE_ANCHOR_Y16, Width::kI8), "step y table cut short");
  } else if (why == nullptr) {
    m_pStepX = ZeroTable<int16_t>(S);
    m_pStepY = ZeroTable<int16_t>(S);
  }
  if ((flags & FILE_FLAGS) != 0) {
    m_pStepFlags = table8(S, "step flag table cut short");
  } else if (why == nullptr) {
    m_pStepFlags = ZeroTable<uint8_t>(S);
  }

  // Remap tables: table 0 is the identity, R more follow.
  const int R = count(Width::kU8, "no remap table count");
  if (why == nullptr) {
    m_nRemapTables = static_cast<uint8_t>(R);
    // One count covers all R tables of M entries; the product is taken in 64 bits before Has
    // compares it with the bytes left.
    if (!in.Has(static_cast<int64_t>(R) * M, Pick(flags, FILE_MODULE_COUNT16, Width::kU8))) {
      why = "remap tables cut short";
    } else {
      // The tables lie one after another, M entries each: with 4 modules, table 2 and module 3 are
      // at 2 * 4 + 3 = 11. The identity takes the first M entries and is not in the file.
      m_pRemap = ZeroTable<int16_t>((R + 1) * M);
      for (int i = 0; i < M; ++i) m_pRemap[i] = static_cast<int16_t>(i);
      int dropped = 0;
      for (int i = M; i < (R + 1) * M && why == nullptr; ++i) {
        int v = 0;
        in.Read(Pick(flags, FILE_MODULE_COUNT16, Width::kU8), &v);
        if (v < 0 || v >= M) {
          // An entry that names a missing module is dropped: the module keeps itself.
          v = i % M;
          ++dropped;
        }
        m_pRemap[i] = static_cast<int16_t>(v);
      }
      if (dropped > 0) {
        host::Log::Warningf(kLogTag,
                            "sprite bank %s: %d remap entries name missing modules; they are dropped",
                            m_sName.Length() > 0 ? m_sName.toCharArray() : "", dropped);
      }
    }
  }

  // Runs last because it follows the part tables, which are complete only if nothing has failed so
  // far.
  if (why == nullptr) checkFrameNesting(&why);

  if (why != nullptr) {
    host::Log::Errorf(kLogTag, "sprite bank %s: %s (at byte %d); the bank is left empty",
                      m_sName.Length() > 0 ? m_sName.toCharArray() : "", why, in.pos());
    cleanUpAnims();
    // Has to come after cleanUpAnims, which sets the outcome to kMissing.
    m_nOutcome = host::ReadOutcome::kDamaged;
    return false;
  }
  m_bLoaded = true;
  m_nOutcome = host::ReadOutcome::kRead;
  return true;
}

// Walks every frame depth first and refuses cycles, nesting beyond kMaxFrameNesting and frames
// that expand to more than kMaxFrameQuads modules. Results are kept per frame, so a frame used in
// many places is expanded once. On failure it leaves a reason in why, which must be null on entry.
bool Rarazuv::checkFrameNesting(const char** why) const {
  const int F = m_nFrames;
  // Per frame: 0 not seen, 1 being expanded, 2 done; its height (frames inside frames below it)
  // and the module quads it expands to.
  std::vector<uint8_t> state(static_cast<size_t>(F), 0);
  std::vector<int> height(static_cast<size_t>(F), 0);
  std::vector<int64_t> quads(static_cast<size_t>(F), 0);

  // The recursion never runs deeper than kMaxFrameNesting + 1 frames.
  auto visit = [&](auto&& self, int f, int level) -> bool {
    // A finished frame can be met again further down than before, so its stored height is added to
    // the present level: height 2 found at level 3 reaches level 5. No reason is set here; the
    // callers fill it in.
    if (state[f] == 2) return level + height[f] <= kMaxFrameNesting;
    // Meeting a frame that is still being expanded means the path has come back to it, which would
    // make drawing recurse without end.
    if (state[f] == 1) {
      *why = "frames contain each other";
      return false;
    }
    if (level > kMaxFrameNesting) {
      *why = "frames nest too deeply";
      return false;
    }
    state[f] = 1;
    int h = 0;
    int64_t q = 0;
    const int first = m_pFrameFirstPart[f];
    for (int i = 0; i < m_pFramePartCount[f]; ++i) {
      const int p = first + i;
      if ((m_pPartFlags[p] & FLAG_PART_IS_FRAME) == 0) {
        q += 1;
        continue;
      }
      const int g = m_pPartIndex[p];
      if (g < 0 || g >= F) continue;  // a missing frame, skipped when drawing
      if (!self(self, g, level + 1)) {
        if (*why == nullptr) *why = "frames nest too deeply";
        return false;
      }
      // A frame with modules only has height 0; if B holds such a frame and A holds B, their
      // heights are 1 and 2.
      if (height[g] + 1 > h) h = height[g] + 1;
      // Repeated use counts each time: a frame of 10 quads placed three times adds 30. Testing the
      // limit after each addition also keeps the sum from growing towards an overflow.
      q += quads[g];
      if (q > kMaxFrameQuads) {
        *why = "a frame expands to too many modules";
        return false;
      }
    }
    // Plain module parts skip the test inside the loop, so their total is tested here.
    if (q > kMaxFrameQuads) {
      *why = "a frame expands to too many modules";
      return false;
    }
    state[f] = 2;
    height[f] = h;
    quads[f] = q;
    return true;
  };
  // Each frame is tried as a root, since any of them can be painted directly, not just those that
  // animations use.
  for (int f = 0; f < F; ++f) {
    if (!visit(visit, f, 0)) {
      if (*why == nullptr) *why = "frames nest too deeply";
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Drawing

void Rarazuv::PaintModulef(Graphics* graphics, int module, float x, float y, int flags, int color) {
  if (graphics == nullptr || module < 0 || module >= m_nModules) return;
  // Nothing is drawn until an image is set: RarazuvInit leaves m_nImage at -1. The upper bound
  // keeps the cast to int16_t below from changing the number.
  if (m_nImage < 0 || m_nImage > INT16_MAX) return;
  graphics->DrawRegionf(static_cast<int16_t>(m_nImage), m_pModuleX[module], m_pModuleY[module],
                        m_pModuleWidth[module], m_pModuleHeight[module], x, y,
                        static_cast<uint8_t>(flags & 3), color);
}

void Rarazuv::PaintModule(Graphics* graphics, int module, int x, int y, int flags) {
  PaintModulef(graphics, module, static_cast<float>(x), static_cast<float>(y), flags, kWhite);
}

void Rarazuv::PaintFramef(Graphics* graphics, int frame, float x, float y, int flags, bool atAnchor,
                          int color) {
  // The public frame methods all enter paintFrame at depth 0; the shorter overloads fill in white
  // and drawing at the anchor.
  paintFrame(graphics, frame, x, y, flags, atAnchor, color, 0);
}

void Rarazuv::PaintFramef(Graphics* graphics, int frame, float x, float y, int flags) {
  paintFrame(graphics, frame, x, y, flags, true, kWhite, 0);
}

void Rarazuv::PaintFrame(Graphics* graphics, int frame, int x, int y, int flags) {
  paintFrame(graphics, frame, static_cast<float>(x), static_cast<float>(y), flags, true, kWhite, 0);
}

void Rarazuv::PaintFrame(Graphics* graphics, int frame, int x, int y, int flags, int color) {
  paintFrame(graphics, frame, static_cast<float>(x), static_cast<float>(y), flags, true, color, 0);
}

void Rarazuv::PaintFrame(Graphics* graphics, int frame, int x, int y, int flags, bool atAnchor, int color) {
  paintFrame(graphics, frame, static_cast<float>(x), static_cast<float>(y), flags, atAnchor, color, 0);
}

void Rarazuv::paintFrame(Graphics* graphics, int f, float x, float y, int flags, bool atAnchor, int color,
                         int depth) {
  // The depth test repeats the limit enforced at load. A frame part whose target is missing ends
  // here too when its stored index is negative.
  if (graphics == nullptr || f < 0 || f >= m_nFrames || depth > kMaxFrameNesting) return;
  const float anchorX = m_pFrameAnchorX[f];
  const float anchorY = m_pFrameAnchorY[f];
  const int width = m_pFrameWidth[f];
  const int height = m_pFrameHeight[f];
  // Without atAnchor the position is the frame's top left corner; adding the anchor turns it into
  // the anchor position the rest works with. For x 100 and anchor 10, x becomes 110 and an
  // unflipped frame starts at 100 again.
  if (!atAnchor) {
    x += anchorX;
    y += anchorY;
  }
  const bool flipX = (flags & FLAG_FLIP_X) != 0;
  // The left edge of the frame. With x 100, width 40 and anchor 10 it is 90 unflipped and 70
  // flipped, when the anchor lies 10 from the right edge.
  const float ox = flipX ? x - static_cast<float>(width) + anchorX : x - anchorX;
  float oy = y - anchorY;
  if ((flags & FLAG_FLIP_Y) != 0) oy -= static_cast<float>(height / 2);

  // Last part first, so the first part ends up on top.
  const int first = m_pFrameFirstPart[f];
  for (int i = m_pFramePartCount[f] - 1; i >= 0; --i) {
    const int p = first + i;
    const int g = m_pPartIndex[p];
    const int pf = m_pPartFlags[p];
    const float px = m_pPartX[p];
    const float py = m_pPartY[p];
    if ((pf & FLAG_PART_IS_FRAME) != 0) {
      // A frame part lands on the enclosing anchor; its own offsets do not apply.
      paintFrame(graphics, g, x, y, flags ^ pf, true, color, depth + 1);
      continue;
    }
    if (g < 0 || g >= m_nModules) continue;
    float hx = ox + px;
    // Mirrors the module about the anchor. With ox 70, width 40, part offset 5 and module width 8
    // it starts at 97 and ends at 105, the mirror image of 95 to 103 about x 100. The frame width
    // cancels against the one in ox, so this also holds for banks without stored bounds.
    if (flipX) hx = ox + static_cast<float>(width) - px - static_cast<float>(m_pModuleWidth[g]);
    // Exclusive or lets a flip on the part undo one on the frame.
    PaintModulef(graphics, g, hx, oy + py, flags ^ pf, color);
  }
}

void Rarazuv::PaintAnimFrame(Graphics* graphics, int anim, int step, float x, float y, int flags, int color) {
  if (!IsValidStep(anim, step)) return;
  const int s = m_pAnimFirstStep[anim] + step;
  // The step's offsets move the anchor and are added as they are, even when the sprite is flipped;
  // the step's flags combine with the caller's by exclusive or.
  paintFrame(graphics, m_pStepFrame[s], x + m_pStepX[s], y + m_pStepY[s], flags ^ m_pStepFlags[s], true,
             color, 0);
}

// ---------------------------------------------------------------------------------------------
// Tables

int Rarazuv::GetFramePosX(int frame) const {
  // Out of range gives 0, as in the getters below. An empty bank has counts of 0, so none of them
  // reaches a null table.
  return frame >= 0 && frame < m_nFrames ? m_pFrameAnchorX[frame] : 0;
}
int Rarazuv::GetFramePosY(int frame) const {
  return frame >= 0 && frame < m_nFrames ? m_pFrameAnchorY[frame] : 0;
}
int Rarazuv::GetFrameWidth(int frame) const {
  return frame >= 0 && frame < m_nFrames ? m_pFrameWidth[frame] : 0;
}
int Rarazuv::GetFrameHeight(int frame) const {
  return frame >= 0 && frame < m_nFrames ? m_pFrameHeight[frame] : 0;
}
int Rarazuv::GetFramePartCount(int frame) const {
  return frame >= 0 && frame < m_nFrames ? m_pFramePartCount[frame] : 0;
}
int Rarazuv::GetModuleWidth(int module) const {
  return module >= 0 && module < m_nModules ? m_pModuleWidth[module] : 0;
}
int Rarazuv::GetModuleHeight(int module) const {
  return module >= 0 && module < m_nModules ? m_pModuleHeight[module] : 0;
}
int Rarazuv::GetModuleX(int module) const {
  return module >= 0 && module < m_nModules ? m_pModuleX[module] : 0;
}
int Rarazuv::GetModuleY(int module) const {
  return module >= 0 && module < m_nModules ? m_pModuleY[module] : 0;
}

int Rarazuv::GetAnimStepCount(int anim) const {
  return anim >= 0 && anim < m_nAnims ? m_pAnimStepCount[anim] : 0;
}

bool Rarazuv::IsValidStep(int anim, int step) const {
  // The step counts from the start of its own animation, not of the shared step tables. Without
  // this test a step past the end would read from the next animation.
  return anim >= 0 && anim < m_nAnims && step >= 0 && step < m_pAnimStepCount[anim];
}

int Rarazuv::GetAnimStepFrame(int anim, int step) const {
  // The fallback 0 is also a real frame number, so a caller that must tell them apart asks
  // IsValidStep first.
  return IsValidStep(anim, step) ? m_pStepFrame[m_pAnimFirstStep[anim] + step] : 0;
}
int Rarazuv::GetAnimStepDuration(int anim, int step) const {
  // Here 0 also means a hold, which is why Object2D::Update checks the step before asking for its
  // duration.
  return IsValidStep(anim, step) ? m_pStepDuration[m_pAnimFirstStep[anim] + step] : 0;
}
int Rarazuv::GetAnimStepX(int anim, int step) const {
  return IsValidStep(anim, step) ? m_pStepX[m_pAnimFirstStep[anim] + step] : 0;
}
int Rarazuv::GetAnimStepY(int anim, int step) const {
  return IsValidStep(anim, step) ? m_pStepY[m_pAnimFirstStep[anim] + step] : 0;
}
int Rarazuv::GetAnimStepFlags(int anim, int step) const {
  return IsValidStep(anim, step) ? m_pStepFlags[m_pAnimFirstStep[anim] + step] : 0;
}

int Rarazuv::GetRemap(int table, int module) const {
  // Table m_nRemapTables itself is allowed, because the identity at 0 comes on top of the tables
  // counted. The failure value is -1, since 0 is a valid module.
  if (table < 0 || table > m_nRemapTables || module < 0 || module >= m_nModules || m_pRemap == nullptr)
    return -1;
  return m_pRemap[table * m_nModules + module];
}

}  // namespace VUZ::Legacy
