// PODModel: the reader of POD scene files ("AB.POD.2.0"): a sequence of tagged blocks (32-bit
// identifier and length, little-endian; a compound block ends with its identifier | 0x80000000)
// read from a memory buffer into plain records: the scene with its cameras, lights, meshes and
// their vertex streams, nodes with static or keyframed transforms, textures and materials. Nothing
// is allocated beyond what the bytes left can fill (a count whose elements cannot fit is refused),
// and a node's animation flags count only with the values they animate. After reading, every
// count, index, length and parent link is checked (no node is its own ancestor, face indices stay
// within the vertices, streams hold what their counts promise), so users can index the records
// freely; the parent check and the world-matrix cache visit each node a bounded number of times.
// The POD importer is its only user. Also the few 4x4 matrix helpers the node transforms need
// (column-major, translation in elements 12 to 14). Stands on the C++ library and host/core's log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

// ---- matrix helpers ---------------------------------------------------------------------------

struct MDLMATRIXf {
  float f[16];
  float* operator[](int row) { return &f[row * 4]; }
};
struct MDLVECTOR3f {
  float x, y, z;
};
struct MDLQUATERNIONf {
  float x, y, z, w;
};

void MDLMatrixIdentityF(MDLMATRIXf& out);
// out = a x b (b applied after a on row vectors: the transform of a, then of b).
void MDLMatrixMultiplyF(MDLMATRIXf& out, const MDLMATRIXf& a, const MDLMATRIXf& b);
void MDLMatrixTranslationF(MDLMATRIXf& out, float x, float y, float z);
void MDLMatrixScalingF(MDLMATRIXf& out, float x, float y, float z);
void MDLMatrixVec3LerpF(MDLVECTOR3f& out, const MDLVECTOR3f& a, const MDLVECTOR3f& b, float t);
void MDLMatrixQuaternionNormalizeF(MDLQUATERNIONf& q);
void MDLMatrixQuaternionSlerpF(MDLQUATERNIONf& out, const MDLQUATERNIONf& a, const MDLQUATERNIONf& b,
                               float t);
void MDLMatrixRotationQuaternionF(MDLMATRIXf& out, const MDLQUATERNIONf& q);

// Writes a formatted message to the program's log (host::Log), as a warning.
void MDLErrorOutputDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- records ------------------------------------------------------------------------------------

enum EPODLight : int32_t { ePODPoint = 0, ePODDirectional = 1, ePODSpot = 2 };
enum EPODBlendFunc : int32_t { ePODBlendFunc_ZERO = 0, ePODBlendFunc_ONE = 1 };
enum EPODBlendOp : int32_t { ePODBlendOp_ADD = 0x8006 };
enum EMDLDataType : int32_t {
  EMDLDataNone = 0,
  EMDLDataFloat = 1,
  EMDLDataInt = 2,
  EMDLDataUnsignedShort = 3,
  EMDLDataRGBA = 4,
  EMDLDataARGB = 5,
  EMDLDataD3DCOLOR = 6,
  EMDLDataUBYTE4 = 7,
  EMDLDataDEC3N = 8,
  EMDLDataFixed16_16 = 9,
  EMDLDataUnsignedByte = 10,
  EMDLDataShort = 11,
  EMDLDataShortNorm = 12,
  EMDLDataByte = 13,
  EMDLDataByteNorm = 14,
  EMDLDataUnsignedByteNorm = 15,
  EMDLDataUnsignedShortNorm = 16,
  EMDLDataUnsignedInt = 17,
};
// Bytes of one value of the type: 4, 2 or 1.
int MDLDataTypeSize(int32_t type);

enum EPODAnimFlag : uint32_t {
  ePODHasPositionAni = 1,
  ePODHasRotationAni = 2,
  ePODHasScaleAni = 4,
  ePODHasMatrixAni = 8
};
// Bit of SPODScene::nFlags: the file stores fixed-point values.
constexpr uint32_t kPODFlagFixedPoint = 1;

struct SPODCamera {
  int32_t nIdxTarget = -1;
  float fFOV = 0.0f;
  float fFar = 0.0f;
  float fNear = 0.0f;
  float* pfAnimFOV = nullptr;  // one per frame, or null
  uint32_t nAnimFOV = 0;       // values held
};

struct SPODLight {
  int32_t nIdxTarget = -1;
  float pfColour[3] = {1.0f, 1.0f, 1.0f};
  int32_t eType = ePODPoint;
  float fConstantAttenuation = 1.0f;
  float fLinearAttenuation = 0.0f;
  float fQuadraticAttenuation = 0.0f;
  float fFalloffAngle = 3.1415927f;
  float fFalloffExponent = 0.0f;
};

struct SPODTexture {
  char* pszName = nullptr;  // owned, NUL-terminated
};

struct SPODMaterial {
  char* pszName = nullptr;
  int32_t nIdxTexDiffuse = -1;
  int32_t nIdxTexAmbient = -1;
  int32_t nIdxTexSpecularColour = -1;
  int32_t nIdxTexSpecularLevel = -1;
  int32_t nIdxTexBump = -1;
  int32_t nIdxTexEmissive = -1;
  int32_t nIdxTexGlossiness = -1;
  int32_t nIdxTexOpacity = -1;
  int32_t nIdxTexReflection = -1;
  int32_t nIdxTexRefraction = -1;
  float fMatOpacity = 1.0f;
  float pfMatAmbient[3] = {};
  float pfMatDiffuse[3] = {};
  float pfMatSpecular[3] = {};
  float fMatShininess = 0.0f;
  char* pszEffectFile = nullptr;
  char* pszEffectName = nullptr;
  int32_t eBlendSrcRGB = ePODBlendFunc_ONE;
  int32_t eBlendSrcA = ePODBlendFunc_ONE;
  int32_t eBlendDstRGB = ePODBlendFunc_ZERO;
  int32_t eBlendDstA = ePODBlendFunc_ZERO;
  int32_t eBlendOpRGB = ePODBlendOp_ADD;
  int32_t eBlendOpA = ePODBlendOp_ADD;
  float pfBlendColour[4] = {};
  float pfBlendFactor[4] = {};
  uint32_t nFlags = 0;
};

// One vertex stream: its values (owned, native byte order), or a byte offset into the mesh's
// interleaved block.
struct CPODData {
  int32_t eType = EMDLDataNone;
  uint32_t n = 0;        // components per vertex
  uint32_t nStride = 0;  // bytes
  uint8_t* pData = nullptr;
  uint32_t nBytes = 0;   // bytes held in pData (0 for an offset)
  uint32_t nOffset = 0;  // into the interleaved block, when the mesh has one
  bool bHasData = false;
  // Values held (bytes / the type's size).
  uint32_t ValueCount() const;
  const float* Floats() const { return reinterpret_cast<const float*>(pData); }
  const uint16_t* Shorts() const { return reinterpret_cast<const uint16_t*>(pData); }
};

struct CMDLBoneBatches {
  int32_t* pnBatches = nullptr;
  int32_t* pnBatchBoneCnt = nullptr;
  int32_t* pnBatchOffset = nullptr;
  uint32_t nBatchesBytes = 0;
  uint32_t nBatchBoneCntBytes = 0;
  uint32_t nBatchOffsetBytes = 0;
  int32_t nBatchBoneMax = 0;
  int32_t nBatchCnt = 0;
};

struct SPODMesh {
  uint32_t nNumVertex = 0;
  uint32_t nNumFaces = 0;
  uint32_t nNumUVW = 0;
  CPODData sFaces;
  uint32_t* pnStripLength = nullptr;
  uint32_t nStripLengthCount = 0;
  uint32_t nNumStrips = 0;
  CPODData sVertex;
  CPODData sNormals;
  CPODData sTangents;
  CPODData sBinormals;
  CPODData* psUVW = nullptr;  // nNumUVW sets
  uint32_t nUVWRead = 0;
  CPODData sVtxColours;
  CPODData sBoneIdx;
  CPODData sBoneWeight;
  uint8_t* pInterleaved = nullptr;
  uint32_t nInterleavedBytes = 0;
  CMDLBoneBatches sBoneBatches;
  int32_t ePrimitiveType = 0;  // 0 indexed triangle list
};

struct SPODNode {
  int32_t nIdx = -1;
  char* pszName = nullptr;
  int32_t nIdxMaterial = -1;
  int32_t nIdxParent = -1;
  uint32_t nAnimFlags = 0;
  float* pfAnimPosition = nullptr;  // 3 per frame, or 3
  uint32_t nAnimPosition = 0;       // floats held
  float* pfAnimRotation = nullptr;  // 4 per frame, or 4
  uint32_t nAnimRotation = 0;
  float* pfAnimScale = nullptr;  // 7 per frame, or 7
  uint32_t nAnimScale = 0;
  float* pfAnimMatrix = nullptr;  // 16 per frame, or 16, or null
  uint32_t nAnimMatrix = 0;
};

struct SPODScene {
  float pfColourBackground[3] = {};
  float pfColourAmbient[3] = {};
  uint32_t nNumCamera = 0;
  SPODCamera* pCamera = nullptr;
  uint32_t nNumLight = 0;
  SPODLight* pLight = nullptr;
  uint32_t nNumMesh = 0;
  SPODMesh* pMesh = nullptr;
  uint32_t nNumNode = 0;
  uint32_t nNumMeshNode = 0;
  SPODNode* pNode = nullptr;
  uint32_t nNumTexture = 0;
  SPODTexture* pTexture = nullptr;
  uint32_t nNumMaterial = 0;
  SPODMaterial* pMaterial = nullptr;
  uint32_t nNumFrame = 0;
  uint32_t nFlags = 0;
};

// Zero-filled allocation of n elements (null for 0); false when memory runs out or n is absurd.
template <typename T>
bool SafeAlloc(T*& ptr, unsigned long n) {
  ptr = nullptr;
  if (n == 0) return true;
  if (n > (1ul << 28) / sizeof(T)) return false;
  ptr = new (std::nothrow) T[n]();
  return ptr != nullptr;
}

// Converts the scene's real values between 16.16 fixed point and float, in the direction the
// fixed-point flag gives (set: fixed to float, and the flag is cleared; clear: float to fixed, and
// the flag is set).
void MDLModelPODToggleFixedPoint(SPODScene& scene);

// ---- byte sources -----------------------------------------------------------------------------

// A memory file: wraps a buffer it does not own.
class CMDLResourceFile {
 public:
  CMDLResourceFile(const char* data, unsigned long size) : m_pData(data), m_nSize(size) {}
  const char* DataPtr() const { return m_pData; }
  unsigned long Size() const { return m_nSize; }
  static const char* s_ReadPath;

 private:
  const char* m_pData;
  unsigned long m_nSize;
};

class CPodSource {
 public:
  virtual ~CPodSource() = default;
  virtual bool Read(void* dst, unsigned int n) = 0;
  virtual bool Skip(unsigned int n) = 0;
  virtual unsigned long Remaining() const = 0;
  // The identifier and the length of the next block.
  bool ReadMarker(uint32_t& name, uint32_t& length);
  bool Read16(uint16_t& v);
  bool Read32(uint32_t& v);
  bool Read32(int32_t& v);
  bool Read32(float& v);  // the 32 bits as they are
  // `length` bytes as n values of 16 or 32 bits into a caller's array of `count` values; the
  // length must equal count x the size.
  bool ReadArray32(uint32_t* dst, uint32_t count, uint32_t length);
  // Allocating forms: a new zero-filled array of length / size values (the length must be a whole
  // number of them), filled from the source.
  bool ReadAfterAlloc(char*& dst, uint32_t length);  // bytes plus a terminating zero
  bool ReadAfterAlloc8(uint8_t*& dst, uint32_t length);
  bool ReadAfterAlloc16(uint16_t*& dst, uint32_t& count, uint32_t length);
  bool ReadAfterAlloc32(uint32_t*& dst, uint32_t& count, uint32_t length);
  bool ReadAfterAlloc32(float*& dst, uint32_t& count, uint32_t length);
};

class CPodByteStream : public CPodSource {
 public:
  CPodByteStream() = default;
  bool Init(const char* data, unsigned long size);
  bool Read(void* dst, unsigned int n) override;
  bool Skip(unsigned int n) override;
  unsigned long Remaining() const override { return m_pFile != nullptr ? m_pFile->Size() - m_nPos : 0; }
  ~CPodByteStream() override;

 private:
  CMDLResourceFile* m_pFile = nullptr;
  unsigned long m_nPos = 0;
};

// ---- the model ---------------------------------------------------------------------------------

class CMDLModelPOD : public SPODScene {
 public:
  CMDLModelPOD() = default;
  ~CMDLModelPOD();
  CMDLModelPOD(const CMDLModelPOD&) = delete;
  CMDLModelPOD& operator=(const CMDLModelPOD&) = delete;

  // Parses `size` bytes (which stay the caller's). With an export-options or history buffer
  // asked for, only those blocks are copied (up to their sizes) and the scene is not read.
  // 0 on success, 1 on failure (the model is then empty).
  int ReadFromMemory(const char* data, unsigned long size, char* exportOptions = nullptr,
                     unsigned long exportOptionsSize = 0, char* history = nullptr,
                     unsigned long historySize = 0);
  // Frees every array and string of the scene and the node cache.
  void Destroy();
  bool HasCache() const { return m_pWmCache != nullptr; }

  void SetFrame(float frame);
  float GetFrame() const { return m_fFrame; }
  void GetScalingMatrix(MDLMATRIXf& out, const SPODNode& node) const;
  void GetRotationMatrix(MDLMATRIXf& out, const SPODNode& node) const;
  void GetTranslationMatrix(MDLMATRIXf& out, const SPODNode& node) const;
  // The node's own matrix at the current frame.
  void GetTransformationMatrix(MDLMATRIXf& out, const SPODNode& node) const;
  // The node's matrix times its ancestors' (the parent chain is free of cycles once read).
  void GetWorldMatrixNoCache(MDLMATRIXf& out, const SPODNode& node) const;
  // The cached world matrix of node i at the current frame.
  const MDLMATRIXf& GetWorldMatrix(int i) const { return m_pWmCache[i]; }
  void FlushCache();
  // Parent links followed by the hierarchy check and the world-matrix cache since the model was
  // made: at most three per node and read, whatever the shape of the tree.
  uint64_t HierarchySteps() const { return m_nHierarchySteps; }

 private:
  bool ReadScene(CPodSource& src);
  bool ReadCamera(CPodSource& src, SPODCamera& camera);
  bool ReadLight(CPodSource& src, SPODLight& light);
  bool ReadMaterial(CPodSource& src, SPODMaterial& material);
  bool ReadTexture(CPodSource& src, SPODTexture& texture);
  bool ReadNode(CPodSource& src, SPODNode& node);
  bool ReadMesh(CPodSource& src, SPODMesh& mesh);
  bool ReadData(CPodSource& src, CPODData& data, uint32_t owner, bool interleaved);
  // Every count, index and length consistent.
  bool Validate() const;
  // No node is its own ancestor; linear in the node count.
  bool ValidateHierarchy() const;
  void InitImpl();

  float m_fFrame = 0.0f;
  float m_fBlend = 0.0f;
  int32_t m_nFrame = 0;
  MDLMATRIXf* m_pWmCache = nullptr;
  mutable uint64_t m_nHierarchySteps = 0;
};
