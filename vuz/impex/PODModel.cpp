// PODModel: block reading, checks, fixed-point conversion, node transforms.
#include "vuz/impex/PODModel.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "host/core/Log.h"

namespace {

constexpr const char* kLogTag = "PODModel";

}  // namespace

// ---- matrix helpers ---------------------------------------------------------------------------

void MDLMatrixIdentityF(MDLMATRIXf& out) {
  // The diagonal of a 4x4 matrix stored as 16 floats sits at 0, 5, 10 and 15, the multiples of 5.
  for (int i = 0; i < 16; ++i) out.f[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// Row-major product a x b. With the translation kept in f[12..14], points are row vectors, so `a`
// is applied first and `b` second; swapping the arguments changes the result.
void MDLMatrixMultiplyF(MDLMATRIXf& out, const MDLMATRIXf& a, const MDLMATRIXf& b) {
  // The product is built in a local so that `out` may be the same matrix as `a` or `b`. FlushCache
  // and GetWorldMatrixNoCache both multiply a matrix in place and depend on this.
  MDLMATRIXf r;
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 4; ++col) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += a.f[row * 4 + k] * b.f[k * 4 + col];
      r.f[row * 4 + col] = s;
    }
  }
  out = r;
}

// The offset goes into the last row, which is what makes a row vector (x, y, z, 1) move.
// MDLMatrixRotationQuaternionF has to follow the same layout.
void MDLMatrixTranslationF(MDLMATRIXf& out, float x, float y, float z) {
  MDLMatrixIdentityF(out);
  out.f[12] = x;
  out.f[13] = y;
  out.f[14] = z;
}

void MDLMatrixScalingF(MDLMATRIXf& out, float x, float y, float z) {
  MDLMatrixIdentityF(out);
  out.f[0] = x;
  out.f[5] = y;
  out.f[10] = z;
}

// `t` is not clamped: 0 gives `a`, 1 gives `b`, and a value outside that range extrapolates. The
// callers here pass m_fBlend, which SetFrame keeps at 0 or above and below 1.
void MDLMatrixVec3LerpF(MDLVECTOR3f& out, const MDLVECTOR3f& a, const MDLVECTOR3f& b, float t) {
  out.x = a.x + (b.x - a.x) * t;
  out.y = a.y + (b.y - a.y) * t;
  out.z = a.z + (b.z - a.z) * t;
}

void MDLMatrixQuaternionNormalizeF(MDLQUATERNIONf& q) {
  const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  // Written as a negated comparison so that a NaN length is caught as well as zero. Either one
  // yields the identity rotation instead of a division that would spread NaN through the node's
  // matrix.
  if (!(len > 0.0f)) {
    q = {0.0f, 0.0f, 0.0f, 1.0f};
    return;
  }
  q.x /= len;
  q.y /= len;
  q.z /= len;
  q.w /= len;
}

// Spherical interpolation between two rotations. The weights are worked out from the angle between
// the quaternions, and the result is normalised at the end because the linear weights used for
// near-equal inputs shorten it slightly.
void MDLMatrixQuaternionSlerpF(MDLQUATERNIONf& out, const MDLQUATERNIONf& a, const MDLQUATERNIONf& b,
                               float t) {
  float cosom = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  MDLQUATERNIONf end = b;
  // q and -q describe the same rotation. A negative dot product means the two lie more than a
  // quarter turn apart on the sphere, so the end is negated to interpolate along the shorter arc.
  if (cosom < 0.0f) {
    cosom = -cosom;
    end = {-b.x, -b.y, -b.z, -b.w};
  }
  float s0 = 1.0f - t;
  float s1 = t;
  // For nearly equal rotations sin(omega) approaches zero and the division would lose precision or
  // fail, so the linear weights set above stay. Otherwise cosom lies in 0 to 0.9999, inside the
  // domain of acos. With cosom 0 and t 0.5, omega is a quarter turn and both weights come to about
  // 0.7071.
  if (cosom < 0.9999f) {
    const float omega = std::acos(cosom);
    const float sinom = std::sin(omega);
    s0 = std::sin((1.0f - t) * omega) / sinom;
    s1 = std::sin(t * omega) / sinom;
  }
  out = {s0 * a.x + s1 * end.x, s0 * a.y + s1 * end.y, s0 * a.z + s1 * end.z, s0 * a.w + s1 * end.w};
  MDLMatrixQuaternionNormalizeF(out);
}

// Works on a normalised copy, because the formula below yields a pure rotation just for unit
// quaternions and file data need not be of unit length.
void MDLMatrixRotationQuaternionF(MDLMATRIXf& out, const MDLQUATERNIONf& in) {
  MDLQUATERNIONf q = in;
  MDLMatrixQuaternionNormalizeF(q);
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  // R (acting on column vectors), stored column by column: element (r, c) at f[4c + r].
  const float r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                         {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                         {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
  MDLMatrixIdentityF(out);
  for (int row = 0; row < 3; ++row) {
    // Row and column are swapped on storing, which turns the column-vector matrix into the
    // row-vector form used by the other helpers. For a quarter turn about z, r[1][0] is 1 and
    // lands in f[1], so the row vector (1, 0, 0) becomes (0, 1, 0).
    for (int col = 0; col < 3; ++col) out.f[4 * col + row] = r[row][col];
  }
}

void MDLErrorOutputDebug(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring call below uses up `args`, so the formatting call needs its own copy of the
  // argument list, taken before the first use.
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  // A negative length is vsnprintf's sign of a formatting error; the text is then left empty and
  // the second call is skipped.
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  // The size passed includes the terminating zero, which vsnprintf writes over the string's own
  // terminator just past its last character.
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  // What the reader finds wrong with its input goes to the log as the other readers' warnings do
  // (the log drops the closing line end); a run that silences the log hears nothing of it.
  host::Log::Write(host::LogLevel::kWarning, kLogTag, text);
}

// Bytes per value. Types not listed count as 4 bytes, so the result is at least 1 and can be used
// as a divisor by ValueCount and ReadData without a check.
int MDLDataTypeSize(int32_t type) {
  switch (type) {
    case EMDLDataUnsignedShort:
    case EMDLDataShort:
    case EMDLDataShortNorm:
    case EMDLDataUnsignedShortNorm:
      return 2;
    case EMDLDataUnsignedByte:
    case EMDLDataByte:
    case EMDLDataByteNorm:
    case EMDLDataUnsignedByteNorm:
      return 1;
    default:
      return 4;
  }
}

// Number of single values, not of vertices: 36 bytes of a 4-byte type give 9. A vertex takes as
// many of these as the stream's `n` says.
uint32_t CPODData::ValueCount() const {
  return nBytes / static_cast<uint32_t>(MDLDataTypeSize(eType));
}

const char* CMDLResourceFile::s_ReadPath = "";

// ---- byte sources -----------------------------------------------------------------------------

namespace {

// Assembles the value byte by byte, so the result does not depend on the platform's byte order or
// on the alignment of `p`. The bytes E8 03 00 00 give 0x3E8, which is 1000. The casts come before
// the shifts to keep the top byte out of the sign bit of an int.
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Block identifiers.
enum : uint32_t {
  // A closing marker carries the identifier of its opening marker with this bit set: kScene is
  // 0x3E9 and is closed by 0x800003E9. The read loops compare against `identifier | kEndBit` to
  // find the end of their block.
  kEndBit = 0x80000000u,
  kVersion = 1000,
  kScene = 1001,
  kExportOptions = 1002,
  kHistory = 1003,
  // This is kVersion (1000, or 0x000003E8) with its four bytes reversed, the value seen when the
  // version marker was written in the opposite byte order.
  kEndianMismatch = 0xE8030000u,
  kColourBackground = 2000,
  kColourAmbient = 2001,
  kNumCamera = 2002,
  kNumLight = 2003,
  kNumMesh = 2004,
  kNumNode = 2005,
  kNumMeshNode = 2006,
  kNumTexture = 2007,
  kNumMaterial = 2008,
  kNumFrame = 2009,
  kCamera = 2010,
  kLight = 2011,
  kMesh = 2012,
  kNode = 2013,
  kTexture = 2014,
  kMaterial = 2015,
  kFlags = 2016,
  kDataType = 9000,
  kDataN = 9001,
  kDataStride = 9002,
  kDataData = 9003,
};

// Most elements of one kind (and most frames) a scene may declare.
constexpr uint32_t kMaxSceneCount = 1u << 20;
// The fewest bytes one camera, light, mesh, node, texture or material takes in the file: its
// opening and its closing marker (identifier and length each).
constexpr uint64_t kMinElementBlock = 16;

const char kVersionText[] = "AB.POD.2.0";  // 10 characters and the terminating zero: 11 bytes

// Reads a value block of exactly 4 bytes.
template <typename T>
bool ReadValue(CPodSource& src, uint32_t length, T& v) {
  // The length is tested first, so a block of the wrong size fails before a byte of it is taken.
  // The callers turn that into failure of the whole read.
  return length == 4 && src.Read32(v);
}

// Reads `count` 32-bit values (length must be 4 x count) into a fixed array.
template <typename T>
bool ReadFixedArray(CPodSource& src, uint32_t length, T* dst, uint32_t count) {
  // The block has to match the array exactly; a shorter one would leave part of the array unset
  // and a longer one would leave the source in the middle of a block.
  if (length != 4 * count) return false;
  for (uint32_t i = 0; i < count; ++i) {
    if (!src.Read32(dst[i])) return false;
  }
  return true;
}

// Frees the buffer and puts the descriptor back to its defaults, so no pointer to freed memory
// stays behind. A descriptor without a buffer is fine, as deleting null does nothing.
void FreeData(CPODData& d) {
  delete[] d.pData;
  d = CPODData();
}

}  // namespace

// A marker is 8 bytes, identifier first and then the length of the data that follows. If the
// second read fails, the identifier has already been consumed, so a caller cannot retry and has to
// give up.
bool CPodSource::ReadMarker(uint32_t& name, uint32_t& length) {
  return Read32(name) && Read32(length);
}

bool CPodSource::Read16(uint16_t& v) {
  uint8_t b[2];
  if (!Read(b, 2)) return false;
  v = static_cast<uint16_t>(b[0] | (b[1] << 8));
  return true;
}

bool CPodSource::Read32(uint32_t& v) {
  uint8_t b[4];
  if (!Read(b, 4)) return false;
  v = Le32(b);
  return true;
}

// The signed and the float overload both go through the unsigned one, which keeps the byte order
// handling in a single place.
bool CPodSource::Read32(int32_t& v) {
  uint32_t u = 0;
  if (!Read32(u)) return false;
  v = static_cast<int32_t>(u);
  return true;
}

bool CPodSource::Read32(float& v) {
  uint32_t u = 0;
  if (!Read32(u)) return false;
  // Copies the bit pattern; a cast would convert the integer's numeric value to a float instead.
  std::memcpy(&v, &u, 4);
  return true;
}

bool CPodSource::ReadArray32(uint32_t* dst, uint32_t count, uint32_t length) {
  if (length != 4 * count) return false;
  for (uint32_t i = 0; i < count; ++i) {
    if (!Read32(dst[i])) return false;
  }
  return true;
}

// Reads a text of `length` bytes and adds a terminating zero, since the block need not hold one.
// If the read fails after the allocation, `dst` keeps the buffer and whoever owns the field has to
// free it; for the scene's fields Destroy does so.
bool CPodSource::ReadAfterAlloc(char*& dst, uint32_t length) {
  dst = nullptr;
  // Checked before allocating, so a length larger than the rest of the source cannot cause a huge
  // allocation.
  if (length > Remaining()) return false;
  dst = new (std::nothrow) char[length + 1]();
  if (dst == nullptr) return false;
  if (length > 0 && !Read(dst, length)) return false;
  dst[length] = '\0';
  return true;
}

bool CPodSource::ReadAfterAlloc8(uint8_t*& dst, uint32_t length) {
  dst = nullptr;
  if (length > Remaining()) return false;
  if (!SafeAlloc(dst, length)) return false;
  return length == 0 || Read(dst, length);
}

// Reads length / 2 values one at a time through Read16, which settles the byte order. An odd
// length is refused, since it would leave half a value over.
bool CPodSource::ReadAfterAlloc16(uint16_t*& dst, uint32_t& count, uint32_t length) {
  dst = nullptr;
  count = 0;
  if (length % 2 != 0 || length > Remaining()) return false;
  if (!SafeAlloc(dst, length / 2)) return false;
  for (uint32_t i = 0; i < length / 2; ++i) {
    if (!Read16(dst[i])) return false;
  }
  // Set after the loop, so `count` stays 0 for an array that was allocated but not filled. The
  // buffer itself remains in `dst` for its owner to free.
  count = length / 2;
  return true;
}

namespace {

// A new array of length / 4 values of 32 bits read from the source.
template <typename T>
bool AllocRead32(CPodSource& src, T*& dst, uint32_t& count, uint32_t length) {
  // Pointer and count are cleared before anything can fail. An array already held in `dst` would
  // be lost here, which is why the callers test the field for null before they call.
  dst = nullptr;
  count = 0;
  if (length % 4 != 0 || length > src.Remaining()) return false;
  if (!SafeAlloc(dst, length / 4)) return false;
  for (uint32_t i = 0; i < length / 4; ++i) {
    if (!src.Read32(dst[i])) return false;
  }
  count = length / 4;
  return true;
}

}  // namespace

bool CPodSource::ReadAfterAlloc32(uint32_t*& dst, uint32_t& count, uint32_t length) {
  return AllocRead32(*this, dst, count, length);
}

bool CPodSource::ReadAfterAlloc32(float*& dst, uint32_t& count, uint32_t length) {
  return AllocRead32(*this, dst, count, length);
}

// Starts a new stream at position 0 and drops the previous one. Null data is taken as an empty
// stream; it counts as success when the size is 0 too and as failure otherwise.
bool CPodByteStream::Init(const char* data, unsigned long size) {
  delete m_pFile;
  m_pFile = new CMDLResourceFile(data, data != nullptr ? size : 0);
  m_nPos = 0;
  return data != nullptr || size == 0;
}

CPodByteStream::~CPodByteStream() {
  delete m_pFile;
}

bool CPodByteStream::Read(void* dst, unsigned int n) {
  // Comparing with the bytes left, instead of adding `n` to the position, avoids a sum that could
  // wrap around. The subtraction cannot go below zero because the position moves forward just
  // after this same test, here and in Skip. A refused read leaves the position as it was.
  if (m_pFile == nullptr || n > m_pFile->Size() - m_nPos) return false;
  if (n > 0) std::memcpy(dst, m_pFile->DataPtr() + m_nPos, n);
  m_nPos += n;
  return true;
}

bool CPodByteStream::Skip(unsigned int n) {
  if (m_pFile == nullptr || n > m_pFile->Size() - m_nPos) return false;
  m_nPos += n;
  return true;
}

// ---- fixed point ------------------------------------------------------------------------------

namespace {

// Converts `n` values in place between float and 16.16 fixed point. The fixed value is kept as
// integer bits in the float's own storage, so the array has to be read according to the scene's
// fixed-point flag. A null array is skipped.
void ToggleValues(float* v, uint32_t n, bool toFloat) {
  if (v == nullptr) return;
  for (uint32_t i = 0; i < n; ++i) {
    if (toFloat) {
      int32_t fixed = 0;
      std::memcpy(&fixed, &v[i], 4);
      // The low 16 bits are the fraction: the stored integer 98304 becomes 98304 / 65536 = 1.5.
      v[i] = static_cast<float>(fixed) / 65536.0f;
    } else {
      // Scaled in double, so that the comparison with the integer limits is exact. Values beyond
      // 16.16 are clamped: 40000.0 would scale to 2,621,440,000 and is stored as 2147483647. Other
      // values lose the fraction below 1/65536 by truncation towards zero.
      const double scaled = static_cast<double>(v[i]) * 65536.0;
      const int32_t fixed = scaled >= 2147483647.0    ? 2147483647
                            : scaled <= -2147483648.0 ? INT32_MIN
                                                      : static_cast<int32_t>(scaled);
      std::memcpy(&v[i], &fixed, 4);
    }
  }
}

}  // namespace

// Converts the scene's camera, light, node, material and colour values to the form they are not in
// now, then flips the flag to match. The direction is fixed once at the start so that all values
// go the same way. Mesh streams are not converted here.
void MDLModelPODToggleFixedPoint(SPODScene& s) {
  const bool toFloat = (s.nFlags & kPODFlagFixedPoint) != 0;
  for (uint32_t i = 0; i < s.nNumCamera && s.pCamera != nullptr; ++i) {
    SPODCamera& c = s.pCamera[i];
    ToggleValues(&c.fFOV, 1, toFloat);
    ToggleValues(&c.fFar, 1, toFloat);
    ToggleValues(&c.fNear, 1, toFloat);
    ToggleValues(c.pfAnimFOV, c.nAnimFOV, toFloat);
  }
  for (uint32_t i = 0; i < s.nNumLight && s.pLight != nullptr; ++i) {
    SPODLight& l = s.pLight[i];
    ToggleValues(l.pfColour, 3, toFloat);
    ToggleValues(&l.fConstantAttenuation, 1, toFloat);
    ToggleValues(&l.fLinearAttenuation, 1, toFloat);
    ToggleValues(&l.fQuadraticAttenuation, 1, toFloat);
    ToggleValues(&l.fFalloffAngle, 1, toFloat);
    ToggleValues(&l.fFalloffExponent, 1, toFloat);
  }
  for (uint32_t i = 0; i < s.nNumNode && s.pNode != nullptr; ++i) {
    SPODNode& n = s.pNode[i];
    ToggleValues(n.pfAnimPosition, n.nAnimPosition, toFloat);
    ToggleValues(n.pfAnimRotation, n.nAnimRotation, toFloat);
    ToggleValues(n.pfAnimScale, n.nAnimScale, toFloat);
    ToggleValues(n.pfAnimMatrix, n.nAnimMatrix, toFloat);
  }
  for (uint32_t i = 0; i < s.nNumMaterial && s.pMaterial != nullptr; ++i) {
    SPODMaterial& m = s.pMaterial[i];
    ToggleValues(&m.fMatOpacity, 1, toFloat);
    ToggleValues(m.pfMatAmbient, 3, toFloat);
    ToggleValues(m.pfMatDiffuse, 3, toFloat);
    ToggleValues(m.pfMatSpecular, 3, toFloat);
    ToggleValues(&m.fMatShininess, 1, toFloat);
  }
  ToggleValues(s.pfColourBackground, 3, toFloat);
  ToggleValues(s.pfColourAmbient, 3, toFloat);
  if (toFloat) {
    // The flag changes after all arrays are done. It is the sole record of which form the values
    // are in, so converting without changing it would make the next call scale them a second time.
    s.nFlags &= ~kPODFlagFixedPoint;
  } else {
    s.nFlags |= kPODFlagFixedPoint;
  }
}

// ---- reading ------------------------------------------------------------------------------------

CMDLModelPOD::~CMDLModelPOD() {
  Destroy();
}

// Frees the scene and returns the object to its empty state, so it can be called again or followed
// by a new read. The loops test the array pointer beside the count, because a read can fail with
// the count already set and the array not allocated. Elements that were never read are visited
// too, so their pointers have to start out null.
void CMDLModelPOD::Destroy() {
  // Everything allocated is freed, also after a read that failed half-way.
  for (uint32_t i = 0; i < nNumCamera && pCamera != nullptr; ++i) delete[] pCamera[i].pfAnimFOV;
  delete[] pCamera;
  delete[] pLight;
  for (uint32_t i = 0; i < nNumMesh && pMesh != nullptr; ++i) {
    SPODMesh& m = pMesh[i];
    FreeData(m.sFaces);
    FreeData(m.sVertex);
    FreeData(m.sNormals);
    FreeData(m.sTangents);
    FreeData(m.sBinormals);
    FreeData(m.sVtxColours);
    FreeData(m.sBoneIdx);
    FreeData(m.sBoneWeight);
    for (uint32_t k = 0; k < m.nNumUVW && m.psUVW != nullptr; ++k) FreeData(m.psUVW[k]);
    delete[] m.psUVW;
    delete[] m.pnStripLength;
    delete[] m.pInterleaved;
    delete[] m.sBoneBatches.pnBatches;
    delete[] m.sBoneBatches.pnBatchBoneCnt;
    delete[] m.sBoneBatches.pnBatchOffset;
  }
  delete[] pMesh;
  for (uint32_t i = 0; i < nNumNode && pNode != nullptr; ++i) {
    SPODNode& n = pNode[i];
    delete[] n.pszName;
    delete[] n.pfAnimPosition;
    delete[] n.pfAnimRotation;
    delete[] n.pfAnimScale;
    delete[] n.pfAnimMatrix;
  }
  delete[] pNode;
  for (uint32_t i = 0; i < nNumTexture && pTexture != nullptr; ++i) delete[] pTexture[i].pszName;
  delete[] pTexture;
  for (uint32_t i = 0; i < nNumMaterial && pMaterial != nullptr; ++i) {
    delete[] pMaterial[i].pszName;
    delete[] pMaterial[i].pszEffectFile;
    delete[] pMaterial[i].pszEffectName;
  }
  delete[] pMaterial;
  delete[] m_pWmCache;
  // Resets the scene part alone, clearing its counts and pointers in one step; the members of the
  // model itself follow by hand. A member added to the model has to be added below as well.
  static_cast<SPODScene&>(*this) = SPODScene();
  m_pWmCache = nullptr;
  m_fFrame = 0.0f;
  m_fBlend = 0.0f;
  m_nFrame = 0;
}

// Returns 0 on success and 1 on failure. With both text buffers null it reads the scene; with
// either one given it copies that text and leaves the scene unread. The order at the end matters:
// the checks run first, then the fixed-point conversion, then the matrix cache, which needs
// checked parent indices and float values.
int CMDLModelPOD::ReadFromMemory(const char* data, unsigned long size, char* exportOptions,
                                 unsigned long exportOptionsSize, char* history, unsigned long historySize) {
  // Happens before the arguments are tested, so even a call with null data empties the model.
  Destroy();
  CPodByteStream src;
  if (data == nullptr || !src.Init(data, size)) return 1;
  const bool sceneWanted = exportOptions == nullptr && history == nullptr;
  bool version = false;
  bool scene = false;
  while (src.Remaining() > 0) {
    uint32_t name = 0;
    uint32_t length = 0;
    // Fewer than 8 bytes left over cannot form a marker and end the walk without an error. Whether
    // the file is good is decided after the loop by what was found.
    if (!src.ReadMarker(name, length)) break;
    if (name == kVersion) {
      char text[sizeof(kVersionText)];
      // The length is compared first, which keeps the read inside `text`. The terminating zero is
      // part of the comparison, so 11 bytes have to match.
      if (length != sizeof(kVersionText) || !src.Read(text, length) ||
          std::memcmp(text, kVersionText, sizeof(kVersionText)) != 0) {
        Destroy();
        return 1;
      }
      version = true;
    } else if (name == kScene && sceneWanted) {
      // A second scene block is refused. ReadScene tracks its counts per call, so another run
      // would allocate the arrays again and lose the first ones.
      if (scene || !ReadScene(src)) {
        Destroy();
        return 1;
      }
      scene = true;
    } else if ((name == kExportOptions && exportOptions != nullptr) ||
               (name == kHistory && history != nullptr)) {
      char* dst = name == kExportOptions ? exportOptions : history;
      const unsigned long room = name == kExportOptions ? exportOptionsSize : historySize;
      // Copies what fits and skips the rest, so that the next marker is found at the right place:
      // a block of 100 bytes with room for 64 copies 64 and skips 36. No terminating zero is added
      // here, so a caller who wants a C string has to provide for it.
      const unsigned long take = length < room ? length : room;
      if (length > src.Remaining() || !src.Read(dst, static_cast<unsigned>(take)) ||
          !src.Skip(static_cast<unsigned>(length - take))) {
        Destroy();
        return 1;
      }
    } else if (name == (kScene | kEndBit)) {
      // On a scene read ReadScene takes the scene's closing marker itself, so one met here stands
      // outside the scene just read. It ends the walk, and blocks after it are not looked at.
      break;
    } else if (name == kEndianMismatch) {
      MDLErrorOutputDebug("Error: Endianness mismatch between the .pod file and the platform.\n");
      Destroy();
      return 1;
    } else if (!src.Skip(length)) {
      Destroy();
      return 1;
    }
  }
  // In text mode success means that the version was found; it does not tell whether the wanted
  // block was present. A caller can prefill the buffer to notice the difference.
  if (!sceneWanted) return version ? 0 : 1;
  if (!version || !scene || !Validate()) {
    Destroy();
    return 1;
  }
  // The toggle works in both directions, so it must run just when the flag is set; on a float
  // scene it would convert the values to fixed point.
  if ((nFlags & kPODFlagFixedPoint) != 0) MDLModelPODToggleFixedPoint(*this);
  InitImpl();
  return 0;
}

// Reads blocks until the scene's closing marker. A count block allocates its array and element
// blocks then fill the array in file order, so a count has to come before its elements. On failure
// the partly filled arrays stay in the scene for ReadFromMemory to free through Destroy.
bool CMDLModelPOD::ReadScene(CPodSource& src) {
  uint32_t cameras = 0, lights = 0, meshes = 0, nodes = 0, textures = 0, materials = 0;
  // A count block after its array was allocated would orphan the array.
  bool counted[7] = {};
  // Every element still to come takes at least its own block: the declared elements not yet read,
  // all of them together, must fit in the bytes left, so no array is larger than the file can fill.
  auto fits = [&]() {
    // The differences cannot go below zero, since an element is taken just while its counter is
    // below the count. The sum is 64-bit so that the large counts of several kinds cannot wrap.
    // With 1000 nodes declared and none read, 16,000 bytes must still follow.
    const uint64_t pending = static_cast<uint64_t>(nNumCamera - cameras) + (nNumLight - lights) +
                             (nNumMesh - meshes) + (nNumNode - nodes) + (nNumTexture - textures) +
                             (nNumMaterial - materials);
    return pending * kMinElementBlock <= src.Remaining();
  };
  // Reads one count block: a repeated block, a wrong length or a count above kMaxSceneCount fails.
  // `slot` names the entry in `counted`, which differs for each kind.
  auto count = [&](int slot, uint32_t length, uint32_t& field) {
    if (counted[slot] || length != 4 || !src.Read32(field) || field > kMaxSceneCount) return false;
    counted[slot] = true;
    // Slot 6 is the frame count. Frames have no blocks of their own in the scene, so there is
    // nothing to weigh against the bytes left.
    return slot == 6 || fits();
  };
  for (;;) {
    uint32_t name = 0;
    uint32_t length = 0;
    if (!src.ReadMarker(name, length)) return false;
    bool ok = true;
    switch (name) {
      case kScene | kEndBit:
        // The array lengths come from the declared counts, so a scene that closes early is
        // refused. With 5 nodes declared and 4 read, the last entry would otherwise pass for a
        // real node.
        return cameras == nNumCamera && lights == nNumLight && meshes == nNumMesh && nodes == nNumNode &&
               textures == nNumTexture && materials == nNumMaterial;
      case kColourBackground:
        ok = ReadFixedArray(src, length, pfColourBackground, 3);
        break;
      case kColourAmbient:
        ok = ReadFixedArray(src, length, pfColourAmbient, 3);
        break;
      case kNumCamera:
        ok = count(0, length, nNumCamera) && SafeAlloc(pCamera, nNumCamera);
        break;
      case kNumLight:
        ok = count(1, length, nNumLight) && SafeAlloc(pLight, nNumLight);
        break;
      case kNumMesh:
        ok = count(2, length, nNumMesh) && SafeAlloc(pMesh, nNumMesh);
        break;
      case kNumNode:
        ok = count(3, length, nNumNode) && SafeAlloc(pNode, nNumNode);
        break;
      case kNumMeshNode:
        // Has no array of its own and skips the shared count test; Validate later holds it to the
        // number of nodes.
        ok = length == 4 && src.Read32(nNumMeshNode);
        break;
      case kNumTexture:
        ok = count(4, length, nNumTexture) && SafeAlloc(pTexture, nNumTexture);
        break;
      case kNumMaterial:
        ok = count(5, length, nNumMaterial) && SafeAlloc(pMaterial, nNumMaterial);
        break;
      case kNumFrame:
        ok = count(6, length, nNumFrame);
        break;
      case kFlags:
        ok = length == 4 && src.Read32(nFlags);
        break;
      // Elements beyond a declared count are refused.
      case kCamera:
        // The counter moves on even if ReadCamera then fails, which does no harm because the whole
        // read is given up. The same holds for the five kinds below.
        ok = cameras < nNumCamera && ReadCamera(src, pCamera[cameras++]);
        break;
      case kLight:
        ok = lights < nNumLight && ReadLight(src, pLight[lights++]);
        break;
      case kMesh:
        ok = meshes < nNumMesh && ReadMesh(src, pMesh[meshes++]);
        break;
      case kNode:
        ok = nodes < nNumNode && ReadNode(src, pNode[nodes++]);
        break;
      case kTexture:
        ok = textures < nNumTexture && ReadTexture(src, pTexture[textures++]);
        break;
      case kMaterial:
        ok = materials < nNumMaterial && ReadMaterial(src, pMaterial[materials++]);
        break;
      default:
        // Unknown blocks are stepped over by their length, so a file with additional blocks still
        // loads.
        ok = src.Skip(length);
        break;
    }
    if (!ok) return false;
  }
}

// Reads blocks until the camera's closing marker. A repeated value block simply overwrites the
// earlier value, while a repeated array block fails because the first array would be lost. The
// light, material and node readers treat values the same way.
bool CMDLModelPOD::ReadCamera(CPodSource& src, SPODCamera& c) {
  for (;;) {
    uint32_t name = 0;
    uint32_t length = 0;
    if (!src.ReadMarker(name, length)) return false;
    bool ok = true;
    switch (name) {
      case kCamera | kEndBit:
        return true;
      case 8000:
        ok = ReadValue(src, length, c.nIdxTarget);
        break;
      case 8001:
        ok = ReadValue(src, length, c.fFOV);
        break;
      case 8002:
        ok = ReadValue(src, length, c.fFar);
        break;
      case 8003:
        ok = ReadValue(src, length, c.fNear);
        break;
      case 8004:
        ok = c.pfAnimFOV == nullptr && src.ReadAfterAlloc32(c.pfAnimFOV, c.nAnimFOV, length);
        break;
      default:
        ok = src.Skip(length);
        break;
    }
    if (!ok) return false;
  }
}

// A light owns no arrays, so a failure here leaves nothing behind in it to free.
bool CMDLModelPOD::ReadLight(CPodSource& src, SPODLight& l) {
  for (;;) {
    uint32_t name = 0;
    uint32_t length = 0;
    if (!src.ReadMarker(name, length)) return false;
    bool ok = true;
    switch (name) {
      case kLight | kEndBit:
        return true;
      case 7000:
        ok = ReadValue(src, length, l.nIdxTarget);
        break;
      case 7001:
        ok = ReadFixedArray(src, length, l.pfColour, 3);
        break;
      case 7002:
        ok = ReadValue(src, length, l.eType);
        break;
      case 7003:
        ok = ReadValue(src, length, l.fConstantAttenuation);
        break;
      case 7004:
        ok = ReadValue(src, length, l.fLinearAttenuation);
        break;
      case 7005:
        ok = ReadValue(src, length, l.fQuadraticAttenuation);
        break;
      case 7006:
        ok = ReadValue(src, length, l.fFalloffAngle);
        break;
      case 7007:
        ok = ReadValue(src, length, l.fFalloffExponent);
        break;
      default:
        ok = src.Skip(length);
        break;
    }
    if (!ok) return false;
  }
}

bool CMDLModelPOD::ReadMaterial(CPodSource& src, SPODMaterial& m) {
  // Sets the defaults before any block is read. This overwrites the string pointers without
  // freeing them, so the material must not hold any strings yet, as is the case for a newly
  // allocated entry.
  m = SPODMaterial();
  // The table turns the texture identifiers into fields, so the order of its entries is part of
  // the format. The same applies to the blend table below.
  int32_t* textures[10] = {&m.nIdxTexDiffuse,       &m.nIdxTexAmbient, &m.nIdxTexSpecularColour,
                           &m.nIdxTexSpecularLevel, &m.nIdxTexBump,    &m.nIdxTexEmissive,
                           &m.nIdxTexGlossiness,    &m.nIdxTexOpacity, &m.nIdxTexReflection,
                           &m.nIdxTexRefraction};
  int32_t* blends[6] = {&m.eBlendSrcRGB, &m.eBlendSrcA,  &m.eBlendDstRGB,
                        &m.eBlendDstA,   &m.eBlendOpRGB, &m.eBlendOpA};
  for (;;) {
    uint32_t name = 0;
    uint32_t length = 0;
    if (!src.ReadMarker(name, length)) return false;
    bool ok = true;
    if (name == (kMaterial | kEndBit)) return true;
    if (name == 3000) {
      ok = m.pszName == nullptr && src.ReadAfterAlloc(m.pszName, length);
    } else if (name == 3001) {
      ok = ReadValue(src, length, *textures[0]);
    } else if (name >= 3009 && name <= 3017) {
      // The first texture index has an identifier of its own (3001); the other nine run on from
      // 3009. 3009 - 3008 = 1 selects nIdxTexAmbient and 3017 - 3008 = 9 selects
      // nIdxTexRefraction, the last entry.
      ok = ReadValue(src, length, *textures[name - 3008]);
    } else if (name == 3002) {
      ok = ReadValue(src, length, m.fMatOpacity);
    } else if (name == 3003) {
      ok = ReadFixedArray(src, length, m.pfMatAmbient, 3);
    } else if (name == 3004) {
      ok = ReadFixedArray(src, length, m.pfMatDiffuse, 3);
    } else if (name == 3005) {
      ok = ReadFixedArray(src, length, m.pfMatSpecular, 3);
    } else if (name == 3006) {
      ok = ReadValue(src, length, m.fMatShininess);
    } else if (name == 3007) {
      ok = m.pszEffectFile == nullptr && src.ReadAfterAlloc(m.pszEffectFile, length);
    } else if (name == 3008) {
      ok = m.pszEffectName == nullptr && src.ReadAfterAlloc(m.pszEffectName, length);
    } else if (name >= 3018 && name <= 3023) {
      // 3018 selects entry 0 and 3023 entry 5, so the range test above keeps the index inside the
      // six entries.
      ok = ReadValue(src, length, *blends[name - 3018]);
    } else if (name == 3024) {
      ok = ReadFixedArray(src, length, m.pfBlendColour, 4);
    } else if (name == 3025) {
      ok = ReadFixedArray(src, length, m.pfBlendFactor, 4);
    } else if (name == 3026) {
      ok = ReadValue(src, length, m.nFlags);
    } else {
      ok = src.Skip(length);
    }
    if (!ok) return false;
  }
}

bool CMDLModelPOD::ReadTexture(CPodSource& src, SPODTexture& t) {
  for (;;) {
    uint32_t name = 0;
    uint32_t length = 0;
    if (!src.ReadMarker(name, length)) return false;
    bool ok = true;
    if (name == (kTexture | kEndBit)) return true;
    if (name == 4000) {
      ok = t.pszName == nullptr && src.ReadAfterAlloc(t.pszName, length);
    } else {
      ok = src.Skip(length);
    }
    if (!ok) return false;
  }
}

// Static transforms are gathered in locals and settled at the closing marker, because static
// values, arrays and flags may arrive in any order. Afterwards static and animated nodes both keep
// their values in the pfAnim arrays and nAnimFlags tells them apart.
bool CMDLModelPOD::ReadNode(CPodSource& src, SPODNode& n) {
  float position[3] = {0.0f, 0.0f, 0.0f};
  float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  // Seven values because the scale arrays hold seven floats per frame. A static block supplies the
  // first three and the other four stay zero.
  float scale[7] = {1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  bool oldPosition = false, oldRotation = false, oldScale = false;
  for (;;) {
    uint32_t name = 0;
    uint32_t length = 0;
    if (!src.ReadMarker(name, length)) return false;
    bool ok = true;
    switch (name) {
      case kNode | kEndBit: {
        // Older files: static values become one-element arrays unless an array came too (then
        // that array is the animation).
        struct Slot {
          // References to the node's own fields, so that assigning through a slot changes the node
          // itself.
          float*& array;
          uint32_t& count;
          const float* value;
          uint32_t n;
          uint32_t flag;
        };
        Slot slots[3] = {{n.pfAnimPosition, n.nAnimPosition, position, 3, ePODHasPositionAni},
                         {n.pfAnimRotation, n.nAnimRotation, rotation, 4, ePODHasRotationAni},
                         {n.pfAnimScale, n.nAnimScale, scale, 7, ePODHasScaleAni}};
        const bool old[3] = {oldPosition, oldRotation, oldScale};
        for (int k = 0; k < 3; ++k) {
          if (!old[k]) continue;
          if (slots[k].array != nullptr) {
            // The node has both a static value and an array. The array wins, and its flag is set
            // here in case the file did not set it.
            n.nAnimFlags |= slots[k].flag;
          } else {
            // The static value becomes an array of one element owned by the node and freed by
            // Destroy. No flag is added, so the transform getters read the first entry whatever
            // the frame.
            if (!SafeAlloc(slots[k].array, slots[k].n)) return false;
            std::memcpy(slots[k].array, slots[k].value, 4 * slots[k].n);
            slots[k].count = slots[k].n;
          }
        }
        // An animation flag counts only with the values it animates: a flag without its array (or
        // a bit of no known meaning) is dropped, so nothing is built per frame from no data.
        uint32_t present = 0;
        if (n.pfAnimPosition != nullptr) present |= ePODHasPositionAni;
        if (n.pfAnimRotation != nullptr) present |= ePODHasRotationAni;
        if (n.pfAnimScale != nullptr) present |= ePODHasScaleAni;
        if (n.pfAnimMatrix != nullptr) present |= ePODHasMatrixAni;
        n.nAnimFlags &= present;
        return true;
      }
      case 5000:
        ok = ReadValue(src, length, n.nIdx);
        break;
      case 5001:
        ok = n.pszName == nullptr && src.ReadAfterAlloc(n.pszName, length);
        break;
      case 5002:
        ok = ReadValue(src, length, n.nIdxMaterial);
        break;
      case 5003:
        ok = ReadValue(src, length, n.nIdxParent);
        break;
      case 5004:
        ok = ReadFixedArray(src, length, position, 3);
        oldPosition = true;
        break;
      case 5005:
        ok = ReadFixedArray(src, length, rotation, 4);
        oldRotation = true;
        break;
      case 5006:
        ok = ReadFixedArray(src, length, scale, 3);
        oldScale = true;
        break;
      case 5007:
        // Without the null test a second array block would replace the pointer and leak the first
        // array. The rotation, scale and matrix blocks below are guarded the same way.
        ok = n.pfAnimPosition == nullptr && src.ReadAfterAlloc32(n.pfAnimPosition, n.nAnimPosition, length);
        break;
      case 5008:
        ok = n.pfAnimRotation == nullptr && src.ReadAfterAlloc32(n.pfAnimRotation, n.nAnimRotation, length);
        break;
      case 5009:
        ok = n.pfAnimScale == nullptr && src.ReadAfterAlloc32(n.pfAnimScale, n.nAnimScale, length);
        break;
      case 5011:
        ok = n.pfAnimMatrix == nullptr && src.ReadAfterAlloc32(n.pfAnimMatrix, n.nAnimMatrix, length);
        break;
      case 5012:
        ok = ReadValue(src, length, n.nAnimFlags);
        break;
      default:
        ok = src.Skip(length);
        break;
    }
    if (!ok) return false;
  }
}

// Reads one vertex or index stream. `owner` is the identifier of the block that opened it and
// gives the closing marker to wait for. For an interleaved mesh the data block holds an offset
// into the mesh's shared block, and pData stays as it was.
bool CMDLModelPOD::ReadData(CPodSource& src, CPODData& d, uint32_t owner, bool interleaved) {
  if (d.bHasData) return false;
  // Set before the first block is read, so a second stream of the same kind is refused even if the
  // first one carried no data.
  d.bHasData = true;
  for (;;) {
    uint32_t name = 0;
    uint32_t length = 0;
    if (!src.ReadMarker(name, length)) return false;
    bool ok = true;
    if (name == (owner | kEndBit)) return true;
    switch (name) {
      case kDataType:
        // The type must come before the data. Once the values are in memory their byte order has
        // been settled by element size, and a different type would also change what ValueCount
        // reports.
        ok = d.pData == nullptr && ReadValue(src, length, d.eType);
        break;
      case kDataN:
        ok = ReadValue(src, length, d.n);
        break;
      case kDataStride:
        ok = ReadValue(src, length, d.nStride);
        break;
      case kDataData:
        if (interleaved) {
          ok = ReadValue(src, length, d.nOffset);
        } else {
          // Values in the element size of the data type, turned to the platform's byte order.
          const uint32_t size = static_cast<uint32_t>(MDLDataTypeSize(d.eType));
          // A length that is not a whole number of elements is refused, which lets the loop below
          // and ValueCount work without a remainder.
          ok = d.pData == nullptr && length % size == 0 && src.ReadAfterAlloc8(d.pData, length);
          if (ok) {
            d.nBytes = length;
            for (uint32_t i = 0; i + size <= length; i += size) {
              uint8_t* p = d.pData + i;
              if (size == 4) {
                // Reads the four bytes as little-endian and writes them back in the platform's
                // order. On a little-endian machine nothing changes. Values of one byte need no
                // such step.
                const uint32_t v = Le32(p);
                std::memcpy(p, &v, 4);
              } else if (size == 2) {
                const uint16_t v = static_cast<uint16_t>(p[0] | (p[1] << 8));
                std::memcpy(p, &v, 2);
              }
            }
          }
        }
        break;
      default:
        ok = src.Skip(length);
        break;
    }
    if (!ok) return false;
  }
}

// Reads blocks until the mesh's closing marker. Streams are handed to ReadData with their own
// identifier, and whether they hold values or offsets depends on the interleaved block having been
// read before them.
bool CMDLModelPOD::ReadMesh(CPodSource& src, SPODMesh& m) {
  for (;;) {
    uint32_t name = 0;
    uint32_t length = 0;
    if (!src.ReadMarker(name, length)) return false;
    // Worked out anew for each block, so that block 6014 takes effect for the streams that follow
    // it.
    const bool interleaved = m.pInterleaved != nullptr;
    bool ok = true;
    switch (name) {
      case kMesh | kEndBit:
        // Fewer texture coordinate sets than declared are refused; more are caught at block 6010.
        // Every entry of psUVW has therefore been read once a mesh is accepted.
        return m.nUVWRead == m.nNumUVW;
      case 6000:
        ok = ReadValue(src, length, m.nNumVertex);
        break;
      case 6001:
        ok = ReadValue(src, length, m.nNumFaces);
        break;
      case 6002:
        // At most eight sets are allowed, tested before the allocation. The null test refuses a
        // second declaration, which would lose the first array.
        ok = m.psUVW == nullptr && ReadValue(src, length, m.nNumUVW) && m.nNumUVW <= 8 &&
             SafeAlloc(m.psUVW, m.nNumUVW);
        break;
      case 6003:
        ok = ReadData(src, m.sFaces, name, interleaved);
        break;
      case 6004:
        ok = m.pnStripLength == nullptr && src.ReadAfterAlloc32(m.pnStripLength, m.nStripLengthCount, length);
        break;
      case 6005:
        ok = ReadValue(src, length, m.nNumStrips);
        break;
      case 6006:
        ok = ReadData(src, m.sVertex, name, interleaved);
        break;
      case 6007:
        ok = ReadData(src, m.sNormals, name, interleaved);
        break;
      case 6008:
        ok = ReadData(src, m.sTangents, name, interleaved);
        break;
      case 6009:
        ok = ReadData(src, m.sBinormals, name, interleaved);
        break;
      case 6010:
        // A set beyond the declared number is refused.
        ok = m.nUVWRead < m.nNumUVW && ReadData(src, m.psUVW[m.nUVWRead++], name, interleaved);
        break;
      case 6011:
        ok = ReadData(src, m.sVtxColours, name, interleaved);
        break;
      case 6012:
        ok = ReadData(src, m.sBoneIdx, name, interleaved);
        break;
      case 6013:
        ok = ReadData(src, m.sBoneWeight, name, interleaved);
        break;
      case 6014:
        // The interleaved block must come before the streams that point into it.
        ok = m.pInterleaved == nullptr && !m.sVertex.bHasData && length > 0 &&
             src.ReadAfterAlloc8(m.pInterleaved, length);
        if (ok) m.nInterleavedBytes = length;
        break;
      case 6015: {
        uint32_t c = 0;
        ok = m.sBoneBatches.pnBatches == nullptr && AllocRead32(src, m.sBoneBatches.pnBatches, c, length);
        // `c` counts values while the batch fields keep sizes in bytes, hence the factor 4 below.
        // If this fails, `c` is 0 and the size is wrong for an array already held, but the mesh is
        // refused anyway.
        m.sBoneBatches.nBatchesBytes = c * 4;
        break;
      }
      case 6016: {
        uint32_t c = 0;
        ok = m.sBoneBatches.pnBatchBoneCnt == nullptr &&
             AllocRead32(src, m.sBoneBatches.pnBatchBoneCnt, c, length);
        m.sBoneBatches.nBatchBoneCntBytes = c * 4;
        break;
      }
      case 6017: {
        uint32_t c = 0;
        ok = m.sBoneBatches.pnBatchOffset == nullptr &&
             AllocRead32(src, m.sBoneBatches.pnBatchOffset, c, length);
        m.sBoneBatches.nBatchOffsetBytes = c * 4;
        break;
      }
      case 6018:
        ok = ReadValue(src, length, m.sBoneBatches.nBatchBoneMax);
        break;
      case 6019:
        ok = ReadValue(src, length, m.sBoneBatches.nBatchCnt);
        break;
      default:
        ok = src.Skip(length);
        break;
    }
    if (!ok) return false;
  }
}

namespace {

// A stream that either is absent or holds at least `per` values per vertex.
bool StreamCovers(const CPODData& d, uint32_t vertices, uint32_t per) {
  if (d.pData == nullptr) return true;
  // Compared in 64 bits, since vertices times values per vertex can exceed 32 bits and a wrapped
  // product would let a short stream pass. 100 vertices with 3 values each need 300.
  return static_cast<uint64_t>(d.ValueCount()) >= static_cast<uint64_t>(vertices) * per;
}

}  // namespace

// Checks the indices and array lengths that later code uses without testing them again, such as
// the transform getters with their frame offsets. It reads counts, indices and types, not the
// converted values, so it can run before the fixed-point conversion.
bool CMDLModelPOD::Validate() const {
  if (nNumMeshNode > nNumNode) return false;
  // The node list holds mesh nodes first, then lights, then cameras, then the rest, so the three
  // groups together must fit in it. The sum is 64-bit; once it has passed, the 32-bit sums further
  // down cannot wrap.
  if (static_cast<uint64_t>(nNumMeshNode) + nNumLight + nNumCamera > nNumNode) return false;
  // A scene without frames is treated as having one, the static pose, so arrays must still hold
  // one set of values.
  const uint64_t frames = nNumFrame > 0 ? nNumFrame : 1;
  for (uint32_t i = 0; i < nNumCamera; ++i) {
    const SPODCamera& c = pCamera[i];
    // -1 stands for no target. The count is cast to a signed 64-bit type because comparing the
    // index with an unsigned count would turn a negative index into a large number.
    if (c.nIdxTarget < -1 || c.nIdxTarget >= static_cast<int64_t>(nNumNode)) return false;
    if (c.pfAnimFOV != nullptr && c.nAnimFOV < frames) return false;
  }
  for (uint32_t i = 0; i < nNumLight; ++i) {
    if (pLight[i].nIdxTarget < -1 || pLight[i].nIdxTarget >= static_cast<int64_t>(nNumNode)) return false;
  }
  for (uint32_t i = 0; i < nNumMaterial; ++i) {
    const SPODMaterial& m = pMaterial[i];
    const int32_t textures[10] = {m.nIdxTexDiffuse,       m.nIdxTexAmbient, m.nIdxTexSpecularColour,
                                  m.nIdxTexSpecularLevel, m.nIdxTexBump,    m.nIdxTexEmissive,
                                  m.nIdxTexGlossiness,    m.nIdxTexOpacity, m.nIdxTexReflection,
                                  m.nIdxTexRefraction};
    for (int32_t t : textures) {
      if (t < -1 || t >= static_cast<int64_t>(nNumTexture)) return false;
    }
  }
  for (uint32_t i = 0; i < nNumMesh; ++i) {
    const SPODMesh& m = pMesh[i];
    if (m.pInterleaved != nullptr) {
      // Streams point into the block: each must lie within it for every vertex.
      const CPODData* streams[5] = {&m.sVertex, &m.sNormals, &m.sTangents, &m.sBinormals, &m.sVtxColours};
      for (const CPODData* d : streams) {
        // Streams that are absent or have no components take nothing from the block, so their
        // offset does not matter.
        if (!d->bHasData || d->n == 0) continue;
        // End of the last vertex's data: offset, plus one stride for each vertex before the last,
        // plus the size of one element. For 100 vertices, stride 32, offset 12 and three 4-byte
        // values it is 12 + 3168 + 12 = 3192 bytes. The last vertex need not be followed by a full
        // stride.
        const uint64_t last = static_cast<uint64_t>(d->nOffset) +
                              static_cast<uint64_t>(d->nStride) * (m.nNumVertex > 0 ? m.nNumVertex - 1 : 0) +
                              static_cast<uint64_t>(d->n) * MDLDataTypeSize(d->eType);
        if (m.nNumVertex > 0 && last > m.nInterleavedBytes) return false;
      }
    } else {
      // A component count of 0 is taken as 1, so a stream that has data must hold at least one
      // value per vertex.
      if (!StreamCovers(m.sVertex, m.nNumVertex, m.sVertex.n > 0 ? m.sVertex.n : 1)) return false;
      if (!StreamCovers(m.sNormals, m.nNumVertex, m.sNormals.n > 0 ? m.sNormals.n : 1)) return false;
      for (uint32_t k = 0; k < m.nNumUVW; ++k) {
        if (!StreamCovers(m.psUVW[k], m.nNumVertex, m.psUVW[k].n > 0 ? m.psUVW[k].n : 1)) return false;
      }
    }
    // Faces: 16- or 32-bit indices, enough for the faces (or the strips), each below the vertex count.
    const CPODData& f = m.sFaces;
    if (f.pData != nullptr) {
      if (f.eType != EMDLDataUnsignedShort && f.eType != EMDLDataUnsignedInt) return false;
      // Three indices per triangle, unless the mesh is made of strips; then the sum over the
      // strips replaces this.
      uint64_t needed = static_cast<uint64_t>(m.nNumFaces) * 3;
      if (m.nNumStrips > 0) {
        if (m.pnStripLength == nullptr || m.nStripLengthCount < m.nNumStrips) return false;
        needed = 0;
        // A strip of t triangles takes t + 2 indices, because each triangle after the first adds
        // one: 5 triangles need 7.
        for (uint32_t s = 0; s < m.nNumStrips; ++s) needed += static_cast<uint64_t>(m.pnStripLength[s]) + 2;
      }
      if (f.ValueCount() < needed) return false;
      // Checks the indices held, not just those needed, so the array can be copied or drawn as a
      // whole. A mesh without vertices cannot have any index.
      for (uint32_t k = 0; k < f.ValueCount(); ++k) {
        const uint32_t index =
            f.eType == EMDLDataUnsignedShort ? f.Shorts()[k] : reinterpret_cast<const uint32_t*>(f.pData)[k];
        if (index >= m.nNumVertex) return false;
      }
    } else if (m.nNumFaces > 0 && m.pInterleaved == nullptr) {
      return false;
    }
  }
  for (uint32_t i = 0; i < nNumNode; ++i) {
    const SPODNode& n = pNode[i];
    // The index points into the array its place in the node list names.
    if (i < nNumMeshNode) {
      if (n.nIdx < 0 || n.nIdx >= static_cast<int64_t>(nNumMesh)) return false;
    } else if (i < nNumMeshNode + nNumLight) {
      if (n.nIdx < 0 || n.nIdx >= static_cast<int64_t>(nNumLight)) return false;
    } else if (i < nNumMeshNode + nNumLight + nNumCamera) {
      if (n.nIdx < 0 || n.nIdx >= static_cast<int64_t>(nNumCamera)) return false;
    }
    if (n.nIdxMaterial < -1 || n.nIdxMaterial >= static_cast<int64_t>(nNumMaterial)) return false;
    if (n.nIdxParent < -1 || n.nIdxParent >= static_cast<int64_t>(nNumNode)) return false;
    // Transform arrays long enough for every frame they are read at.
    auto covers = [&](const float* a, uint32_t held, uint32_t flag, uint64_t per, uint64_t used) {
      if (a == nullptr) return true;
      if ((n.nAnimFlags & flag) != 0) return held >= per * (frames - 1) + used;
      return held >= used;
    };
    if (!covers(n.pfAnimPosition, n.nAnimPosition, ePODHasPositionAni, 3, 3)) return false;
    if (!covers(n.pfAnimRotation, n.nAnimRotation, ePODHasRotationAni, 4, 4)) return false;
    if (!covers(n.pfAnimScale, n.nAnimScale, ePODHasScaleAni, 7, 3)) return false;
    if (!covers(n.pfAnimMatrix, n.nAnimMatrix, ePODHasMatrixAni, 16, 16)) return false;
  }
  // Comes last because the walk follows nIdxParent without a range check and relies on the loop
  // above.
  return ValidateHierarchy();
}

// For the chain 0 -> 1 -> 2 -> root, the first walk marks all three and the way back settles them,
// six steps in total; the walks from 1 and 2 stop at once. If 0 and 1 are each other's parent, the
// walk from 0 meets 0 again while it is still on the path, and the check fails.
bool CMDLModelPOD::ValidateHierarchy() const {
  // No node is its own ancestor. Each node is marked once on the way up (on the path being walked)
  // and once on the way back (reaches a root), and a walk stops at the first node already known, so
  // the whole check takes at most two steps per node.
  enum : uint8_t { kUnknown = 0, kOnPath = 1, kReachesRoot = 2 };
  uint8_t* state = nullptr;
  // kUnknown is 0 so that a zeroed array needs no filling; the walk depends on SafeAlloc
  // delivering it that way.
  if (!SafeAlloc(state, nNumNode)) return false;
  bool ok = true;
  for (uint32_t i = 0; ok && i < nNumNode; ++i) {
    int32_t p = static_cast<int32_t>(i);
    while (p >= 0 && state[p] == kUnknown) {
      ++m_nHierarchySteps;
      state[p] = kOnPath;
      p = pNode[p].nIdxParent;
    }
    if (p >= 0 && state[p] == kOnPath) ok = false;  // the walk came back to its own path
    // Retraces the same path and stops at the first node settled earlier. After a loop was found
    // it still ends, because each node it passes changes state.
    for (int32_t q = static_cast<int32_t>(i); q >= 0 && state[q] == kOnPath; q = pNode[q].nIdxParent) {
      ++m_nHierarchySteps;
      state[q] = kReachesRoot;
    }
  }
  delete[] state;
  return ok;
}

// ---- transforms -------------------------------------------------------------------------------

void CMDLModelPOD::InitImpl() {
  // Replaces the cache with one matrix per node, at least one so that the pointer is valid for an
  // empty scene. The frame is set before FlushCache because the matrices are computed for the
  // current frame.
  delete[] m_pWmCache;
  m_pWmCache = new MDLMATRIXf[nNumNode > 0 ? nNumNode : 1];
  SetFrame(0.0f);
  FlushCache();
}

// Recomputes the world matrices for the frame chosen by SetFrame. It has to be called again after
// a frame change for the cached matrices to follow.
void CMDLModelPOD::FlushCache() {
  if (m_pWmCache == nullptr || nNumNode == 0) return;
  // Each world matrix is the node's own matrix times its parent's cached world matrix. A node whose
  // ancestors are not done yet stacks them (up to the first one done) and fills them in from the
  // top down, so every node is computed once.
  uint8_t* done = nullptr;
  int32_t* pending = nullptr;
  if (!SafeAlloc(done, nNumNode) || !SafeAlloc(pending, nNumNode)) {
    // Without the work arrays the matrices are still computed, each by its own walk to the root.
    // The result is the same but the cost grows with the depth of the tree. `pending` is null on
    // this path, so just `done` needs freeing.
    delete[] done;
    for (uint32_t i = 0; i < nNumNode; ++i) GetWorldMatrixNoCache(m_pWmCache[i], pNode[i]);
    return;
  }
  for (uint32_t i = 0; i < nNumNode; ++i) {
    uint32_t top = 0;
    for (int32_t p = static_cast<int32_t>(i); p >= 0 && done[p] == 0; p = pNode[p].nIdxParent) {
      pending[top++] = p;
      // Marked on stacking, before the matrix exists. That is sound because the stack is emptied
      // before the next node is looked at, and it keeps a node from being stacked twice, so
      // nNumNode entries are enough.
      done[p] = 1;
    }
    while (top > 0) {
      // The topmost ancestor was stacked last and comes off first, so a parent's world matrix is
      // ready when its child needs it. For 0 -> 1 -> 2 the order is 2, 1, 0.
      const int32_t k = pending[--top];
      ++m_nHierarchySteps;
      GetTransformationMatrix(m_pWmCache[k], pNode[k]);
      const int32_t parent = pNode[k].nIdxParent;
      // Own matrix on the left and the parent's on the right: with row vectors the node's
      // transform is applied first, then the parent's.
      if (parent >= 0) MDLMatrixMultiplyF(m_pWmCache[k], m_pWmCache[k], m_pWmCache[parent]);
    }
  }
  delete[] done;
  delete[] pending;
}

// Splits a frame position into a whole frame and a blend factor for the getters: 3.25 gives frame
// 3 and blend 0.25. Positions past the end stay on the last frame, so with 10 frames 12.5 becomes
// 9 with blend 0. The matrix cache is not updated here.
void CMDLModelPOD::SetFrame(float frame) {
  // A negative or NaN position fails this comparison and goes to frame 0, as does a scene without
  // frames. The conversion to an integer below therefore sees a value within the frames.
  if (nNumFrame > 0 && frame >= 0.0f) {
    const float last = static_cast<float>(nNumFrame - 1);
    if (frame > last) frame = last;
    m_fFrame = frame;
    m_nFrame = static_cast<int32_t>(frame);
    m_fBlend = frame - static_cast<float>(m_nFrame);
  } else {
    m_fFrame = 0.0f;
    m_nFrame = 0;
    m_fBlend = 0.0f;
  }
}

namespace {

// The frame pair to interpolate between, kept within the frames.
void FramePair(uint32_t frames, int32_t frame, uint32_t& a, uint32_t& b) {
  a = static_cast<uint32_t>(frame);
  // On the last frame both are the same, so nothing is read past the array: with 10 frames, frame
  // 9 pairs with itself. `frame` must already be within the frames, which SetFrame sees to.
  b = a + 1 < frames ? a + 1 : a;
}

}  // namespace

// A node without scale values gets the identity. The scale is interpolated when its flag is set
// and there are frames; otherwise the first entry holds for all frames.
void CMDLModelPOD::GetScalingMatrix(MDLMATRIXf& out, const SPODNode& n) const {
  if (n.pfAnimScale == nullptr) {
    MDLMatrixIdentityF(out);
    return;
  }
  if ((n.nAnimFlags & ePODHasScaleAni) != 0 && nNumFrame > 0) {
    uint32_t a = 0, b = 0;
    FramePair(nNumFrame, m_nFrame, a, b);
    const float* p = n.pfAnimScale;
    MDLVECTOR3f v;
    // Frames are seven floats apart but just the first three are the scale factors used here; the
    // other four are ignored.
    MDLMatrixVec3LerpF(v, {p[7 * a], p[7 * a + 1], p[7 * a + 2]}, {p[7 * b], p[7 * b + 1], p[7 * b + 2]},
                       m_fBlend);
    MDLMatrixScalingF(out, v.x, v.y, v.z);
  } else {
    MDLMatrixScalingF(out, n.pfAnimScale[0], n.pfAnimScale[1], n.pfAnimScale[2]);
  }
}

void CMDLModelPOD::GetRotationMatrix(MDLMATRIXf& out, const SPODNode& n) const {
  if (n.pfAnimRotation == nullptr) {
    MDLMatrixIdentityF(out);
    return;
  }
  const float* p = n.pfAnimRotation;
  if ((n.nAnimFlags & ePODHasRotationAni) != 0 && nNumFrame > 0) {
    uint32_t a = 0, b = 0;
    FramePair(nNumFrame, m_nFrame, a, b);
    MDLQUATERNIONf q;
    // Rotations need the spherical form; blending the four components linearly, as for position
    // and scale, would make the turning speed uneven.
    MDLMatrixQuaternionSlerpF(q, {p[4 * a], p[4 * a + 1], p[4 * a + 2], p[4 * a + 3]},
                              {p[4 * b], p[4 * b + 1], p[4 * b + 2], p[4 * b + 3]}, m_fBlend);
    MDLMatrixRotationQuaternionF(out, q);
  } else {
    MDLMatrixRotationQuaternionF(out, {p[0], p[1], p[2], p[3]});
  }
}

void CMDLModelPOD::GetTranslationMatrix(MDLMATRIXf& out, const SPODNode& n) const {
  if (n.pfAnimPosition == nullptr) {
    MDLMatrixIdentityF(out);
    return;
  }
  const float* p = n.pfAnimPosition;
  if ((n.nAnimFlags & ePODHasPositionAni) != 0 && nNumFrame > 0) {
    uint32_t a = 0, b = 0;
    FramePair(nNumFrame, m_nFrame, a, b);
    MDLVECTOR3f v;
    MDLMatrixVec3LerpF(v, {p[3 * a], p[3 * a + 1], p[3 * a + 2]}, {p[3 * b], p[3 * b + 1], p[3 * b + 2]},
                       m_fBlend);
    MDLMatrixTranslationF(out, v.x, v.y, v.z);
  } else {
    MDLMatrixTranslationF(out, p[0], p[1], p[2]);
  }
}

void CMDLModelPOD::GetTransformationMatrix(MDLMATRIXf& out, const SPODNode& n) const {
  if (n.pfAnimMatrix != nullptr) {
    // Matrix animation is not blended: the whole frame is used and m_fBlend is ignored, so the
    // node moves in steps between frames.
    const uint32_t f = (n.nAnimFlags & ePODHasMatrixAni) != 0 ? static_cast<uint32_t>(m_nFrame) : 0;
    std::memcpy(out.f, n.pfAnimMatrix + 16 * f, sizeof(out.f));
    // A stored matrix replaces position, rotation and scale completely, even if the node has those
    // as well.
    return;
  }
  MDLMATRIXf s, r, t, sr;
  GetScalingMatrix(s, n);
  GetRotationMatrix(r, n);
  GetTranslationMatrix(t, n);
  // Scale, then rotation, then translation. Since the translation comes last, the node's own scale
  // and rotation do not affect its position.
  MDLMatrixMultiplyF(sr, s, r);
  MDLMatrixMultiplyF(out, sr, t);
}

// Multiplies the node's matrix by its parent's, then by the grandparent's and so on up to the
// root, recomputing each ancestor. It needs no cache but costs one transform per level, so
// FlushCache is the better choice for the whole scene.
void CMDLModelPOD::GetWorldMatrixNoCache(MDLMATRIXf& out, const SPODNode& node) const {
  GetTransformationMatrix(out, node);
  // Iterative walk up the (checked, acyclic) parent chain.
  int32_t p = node.nIdxParent;
  uint32_t steps = 0;
  // The step limit ends the walk even if the parent chain had a loop, and the range test stops at
  // a parent index outside the node list.
  while (p >= 0 && static_cast<uint32_t>(p) < nNumNode && steps++ <= nNumNode) {
    MDLMATRIXf parent;
    GetTransformationMatrix(parent, pNode[p]);
    MDLMatrixMultiplyF(out, out, parent);
    p = pNode[p].nIdxParent;
  }
}
