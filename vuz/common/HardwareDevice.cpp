/*
 * Answers questions about the device mostly from one small number, the device class, beside a
 * table of text properties. GetTarget takes the class from a setting or the machine identifier and
 * caches it. GetSize turns it into screen numbers, and the getters for width, height, scales and
 * viewport all go through GetSize. The property getters have nothing to give until
 * CollectProperties has run. All state is static and unlocked, and a class setting changed after
 * the first GetTarget is not seen until ResetForTesting.
 */
#include "vuz/common/HardwareDevice.h"

#include <cctype>
#include <cmath>
#include <string>

#include "host/core/Device.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/PropertyList.h"
#include "host/core/Settings.h"
#include "host/core/Utf8.h"

namespace VUZ::Common {

namespace {

constexpr const char* kLogTag = "HardwareDevice";
constexpr float kRotationAngle = 1.5707964f;  // pi / 2 in single precision

// The bundle keys read into the table, with their indexes.
struct BundleKey {
  const char* key;
  HardwareDevice::EProperty index;
};
// These values go through AddProperty as ASCII, so a display name with an accented letter is
// refused and its entry stays as it was.
constexpr BundleKey kBundleKeys[] = {
    {"CFBundleDisplayName", HardwareDevice::PROPERTY_APP_NAME},
    {"CFBundleVersion", HardwareDevice::PROPERTY_APP_VERSION},
    {"FBApiKey", HardwareDevice::PROPERTY_FB_API_KEY},
    {"FBSecretCode", HardwareDevice::PROPERTY_FB_SECRET_CODE},
    {"OSTREL_ID", HardwareDevice::PROPERTY_OSTREL_ID},
    {"GAMEID", HardwareDevice::PROPERTY_GAME_ID},
    {"PUSHNOTIFICATIONSERVER", HardwareDevice::PROPERTY_PUSH_SERVER},
    {"PUSHNOTIFICATIONMODE", HardwareDevice::PROPERTY_PUSH_MODE},
};

// Needs a non-null s, which AddProperty checks first. Without the cast, a byte such as 0xC3 would
// be negative where char is signed and would pass as ASCII.
bool IsAscii(const char* s) {
  for (; *s != '\0'; ++s) {
    if (static_cast<unsigned char>(*s) >= 0x80) return false;
  }
  return true;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool Contains(const std::string& s, const char* part) {
  return s.find(part) != std::string::npos;
}

bool InTable(int index) {
  return index >= 0 && index < HardwareDevice::PROPERTY_COUNT;
}

// The device class named by the setting, or -1 when it names none.
int TargetOfSetting() {
  std::string text = host::Device::DeviceClass();
  if (text.empty()) return -1;
  // Just a single digit counts: "7" gives 7, while "10" goes on to the warning and leaves the
  // choice to the machine identifier.
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '9') return text[0] - '0';
  host::Log::Warningf(kLogTag, "device class \"%s\" is not a class 0 to 9; using the machine's",
                      text.c_str());
  return -1;
}

}  // namespace

VUZ::Types::String HardwareDevice::m_appProperties[PROPERTY_COUNT];
int HardwareDevice::iOrientation = 2;
bool HardwareDevice::m_Support2X = false;
bool HardwareDevice::m_bHasRotation = false;
int HardwareDevice::m_nPhysicalWidth = 0;
int HardwareDevice::m_nPhysicalHeight = 0;
VUZ::Math::Matrix HardwareDevice::VP_ROT_MATRIX = [] {
  const float zeros[16] = {};
  return VUZ::Math::Matrix(zeros, 0);
}();
int HardwareDevice::s_nTarget = -1;
int HardwareDevice::s_nHighQuality = -1;
bool HardwareDevice::s_bRotMatrixReady = false;

void HardwareDevice::CollectProperties() {
  const std::string path = host::Paths::Current().bundleFile(kInfoFileName);
  host::Value info;
  host::ErrorPtr error = host::PropertyList::ReadFromFile(path, info);
  if (error) {
    host::Log::Warningf(kLogTag, "no application information read from %s; its properties stay empty",
                        path.c_str());
  } else if (!info.isDictionary()) {
    host::Log::Warningf(kLogTag, "%s does not hold a dictionary; its properties stay empty", path.c_str());
  } else {
    for (const BundleKey& entry : kBundleKeys) {
      const host::Value* value = info.asDictionary().find(entry.key);
      if (value == nullptr) continue;
      if (!value->isString()) {
        host::Log::Warningf(kLogTag, "%s in %s is not text; ignored", entry.key, path.c_str());
        continue;
      }
      AddProperty(value->asString().c_str(), entry.index, false);
    }
  }

  const host::DeviceFacts facts = host::Device::Facts();
  AddProperty(facts.name.c_str(), PROPERTY_DEVICE_NAME, true);
  AddProperty(facts.model.c_str(), PROPERTY_DEVICE_MODEL, true);
  AddProperty(facts.systemName.c_str(), PROPERTY_SYSTEM_NAME, true);
  AddProperty(facts.systemVersion.c_str(), PROPERTY_SYSTEM_VERSION, true);
}

void HardwareDevice::AddProperty(const char* value, EProperty index, bool utf8) {
  if (value == nullptr) return;
  if (!InTable(index)) {
    host::Log::Errorf(kLogTag, "property index %d is outside the table; ignored", static_cast<int>(index));
    return;
  }
  // The refusal logs the index and not the text, so a rejected secret does not reach the log.
  if (utf8 ? !host::utf8::IsValid(value) : !IsAscii(value)) {
    host::Log::Warningf(kLogTag, "property %d is not %s text; ignored", static_cast<int>(index),
                        utf8 ? "UTF-8" : "ASCII");
    return;
  }
  host::Log::Infof(kLogTag, "%s", IsSecretProperty(index) ? host::Settings::kMask : value);
  m_appProperties[index] = value;
}

VUZ::Types::String* HardwareDevice::GetProperty(EProperty index) {
  if (!InTable(index)) {
    host::Log::Errorf(kLogTag, "property index %d is outside the table", static_cast<int>(index));
    return nullptr;
  }
  // The pointer leads into the static table: the caller must not free it, and writing through it
  // changes the entry for everyone.
  return &m_appProperties[index];
}

bool HardwareDevice::IsSecretProperty(EProperty index) {
  return index == PROPERTY_FB_API_KEY || index == PROPERTY_FB_SECRET_CODE;
}

VUZ::Types::String HardwareDevice::GetOSVer() {
  return m_appProperties[PROPERTY_SYSTEM_VERSION];
}

VUZ::Types::String HardwareDevice::GetKorvaneGameVersion() {
  const char* version = m_appProperties[PROPERTY_APP_VERSION].toCharArray();
  VUZ::Types::String text;
  text.Printf("%s", version != nullptr ? version : "");
  return text;
}

VUZ::Types::String HardwareDevice::GetMachineName() {
  return VUZ::Types::String(host::Device::MachineIdentifier().c_str());
}

int HardwareDevice::GetTarget() {
  if (s_nTarget >= 0) return s_nTarget;
  const std::string machine = host::Device::MachineIdentifier();
  host::Log::Infof(kLogTag, "%s", machine.c_str());
  // Both sources give a class of 0 or more, so -1 can mean "not computed yet". Because the result
  // is kept, a bad setting is warned about once and not on every call.
  const int chosen = TargetOfSetting();
  s_nTarget = chosen >= 0 ? chosen : TargetOfMachine(machine.c_str());
  return s_nTarget;
}

// The first match in this order decides: 3.5-inch high-resolution phones and players (4),
// tablets (6), 4-inch phones and players (5); everything else is an early device (3).
int HardwareDevice::TargetOfMachine(const char* machine) {
  // Null counts as empty text and ends in class 3. "iPhone5,2" becomes "iphone5,2", misses the
  // tests for 4 and 6, and gives 5.
  const std::string id = Lower(machine != nullptr ? machine : "");
  if (Contains(id, "iphone3") || Contains(id, "ipod4") || Contains(id, "iphone4")) return 4;
  if (Contains(id, "ipad")) return 6;
  if (Contains(id, "iphone5") || Contains(id, "ipod5,1")) return 5;
  return 3;
}

// Doubling is expressed in one of two ways. Classes with S = 2 keep PW equal to W (class 4: 480
// and 2); classes with pixelFactor 2 double PW and keep S at 1 (class 6: 1024 and 1). Full pixel
// width is therefore PW * S, here 960 and 1024. Every branch must set all five outputs, because
// callers pass uninitialised variables.
void HardwareDevice::GetSize(int& W, int& H, int& PW, int& PH, float& S) {
  const int target = GetTarget();
  int pixelFactor = 1;
  S = 1.0f;
  switch (target) {
    case 0:
    case 3:
      W = 480, H = 320;
      break;
    case 1:
    case 4:
      W = 480, H = 320, S = 2.0f;
      break;
    case 2:
    case 6:
      W = 512, H = 384, pixelFactor = 2;
      break;
    case 5:
      W = 568, H = 320, S = 2.0f;
      break;
    case 7:
      // With the physical size still 0 x 0 the middle branch is taken. These branches set PW and
      // PH themselves and return, since a whole pixelFactor could not turn 533 points into 800
      // pixels.
      if (m_nPhysicalHeight == 320) {
        W = 480, H = 320, PW = m_nPhysicalWidth, PH = m_nPhysicalHeight;
      } else if (m_nPhysicalWidth <= 800) {
        W = 533, H = 320, PW = 800, PH = 480;
      } else {
        W = 569, H = 320, PW = 854, PH = 480;
      }
      return;
    case 8:
      W = 512, H = 300, pixelFactor = 2;
      break;
    default:
      W = 480, H = 320, PW = 480, PH = 320;
      return;
  }
  // The exchange comes before the multiplication so that the pixel size turns too: class 6 then
  // gives 384 x 512 points and 768 x 1024 pixels.
  if (HasRotation()) exchangeWidthAndHeight(W, H);
  PW = W * pixelFactor;
  PH = H * pixelFactor;
}

int HardwareDevice::GetScreenWidth() {
  int W, H, PW, PH;
  float S;
  GetSize(W, H, PW, PH, S);
  return W;
}

int HardwareDevice::GetScreenHeight() {
  int W, H, PW, PH;
  float S;
  GetSize(W, H, PW, PH, S);
  return H;
}

float HardwareDevice::GetContentScaleFactor() {
  int W, H, PW, PH;
  float S;
  GetSize(W, H, PW, PH, S);
  return S;
}

float HardwareDevice::GetLogicScreenScale() {
  int W, H, PW, PH;
  float S;
  GetSize(W, H, PW, PH, S);
  // Doubling, cutting to int and halving rounds down to a half step: 800 pixels over 533 points
  // give about 3.002, cut to 3, so 1.5.
  const float doubled = 2.0f * S * static_cast<float>(PW) / static_cast<float>(W);
  return static_cast<float>(static_cast<int>(doubled)) / 2.0f;
}

void HardwareDevice::GetViewport(int& x, int& y, int& w, int& h) {
  int W = 0, H = 0, PW = 0, PH = 0;
  float S = 1.0f;
  GetSize(W, H, PW, PH, S);
  const double scale = GetLogicScreenScale();
  // One axis: the points' span centred on the pixels, its two edges rounded.
  auto axis = [scale](int points, int pixels, double contentScale, int& offset, int& length) {
    // The length is the difference of two rounded edges. For 569 points at 1.5 on 854 pixels, the
    // edges 0.25 and 853.75 round to 0 and 854, so the length is 854.
    const double start = (pixels * contentScale - points * scale) / 2.0;
    const auto first = static_cast<int>(std::lround(start));
    offset = first;
    length = static_cast<int>(std::lround(start + points * scale)) - first;
  };
  axis(W, PW, S, x, w);
  axis(H, PH, S, y, h);
}

bool HardwareDevice::HasHighResolution() {
  int W, H, PW, PH;
  float S;
  GetSize(W, H, PW, PH, S);
  // Compares points, not pixels, with strict limits: class 5 (568 x 320) fails on its height, and
  // with rotation off only classes 2 and 6 pass.
  return W > 480 && H > 320;
}

bool HardwareDevice::Support2X() {
  if (m_Support2X) return true;
  // These are the classes GetSize doubles, through S or pixelFactor; a doubled class added there
  // needs a case here too.
  switch (GetTarget()) {
    case 1:
    case 2:
    case 4:
    case 5:
    case 6:
    case 8:
      return true;
    default:
      return false;
  }
}

VUZ::Types::String HardwareDevice::GetRoot() {
  switch (GetTarget()) {
    case 0:
    case 1:
    case 2:
    case 9:
      return VUZ::Types::String("res/");
    default:
      return VUZ::Types::String();
  }
}

bool HardwareDevice::HasHighQualityGraphics() {
  if (s_nHighQuality < 0) {
    s_nHighQuality = HighQualityOfMachine(host::Device::MachineIdentifier().c_str()) ? 1 : 0;
  }
  return s_nHighQuality == 1;
}

// The first phones are too slow for detailed rendering; of the players only the second and
// fourth generations get it.
bool HardwareDevice::HighQualityOfMachine(const char* machine) {
  const std::string id = Lower(machine != nullptr ? machine : "");
  if (id == "iphone1,1" || id == "iphone1,2") return false;
  if (id.rfind("ipod", 0) == 0) {
    const std::string rest = id.substr(1);
    // The comma ties the digit to the generation: "iPod2,1" matches "2,", while "iPod3,1" and
    // "iPod5,1" match neither and get false.
    return Contains(rest, "4,") || Contains(rest, "2,");
  }
  return true;
}

bool HardwareDevice::HasRotation() {
  return m_bHasRotation;
}

void HardwareDevice::ApplyVPRotMatrix(VUZ::Math::Matrix& m) {
  if (!HasRotation()) return;
  // The matrix starts all zero, so it has to be built before the first multiplication, which would
  // otherwise wipe out m.
  if (!s_bRotMatrixReady) {
    VP_ROT_MATRIX.Identity();
    VP_ROT_MATRIX.RotateZ(kRotationAngle);
    s_bRotMatrixReady = true;
  }
  VUZ::Math::Matrix::Multiply1(m, VP_ROT_MATRIX, m);  // m x VP_ROT_MATRIX
}

void HardwareDevice::exchangeWidthAndHeight(int& a, int& b) {
  const int t = a;
  a = b;
  b = t;
}

int HardwareDevice::GetOrientation() {
  return iOrientation;
}

void HardwareDevice::SetOrientation(int orientation) {
  iOrientation = orientation;
}

void HardwareDevice::ResetForTesting() {
  for (VUZ::Types::String& entry : m_appProperties) entry = VUZ::Types::String();
  iOrientation = 2;
  m_Support2X = false;
  m_bHasRotation = false;
  m_nPhysicalWidth = 0;
  m_nPhysicalHeight = 0;
  const float zeros[16] = {};
  // Matrix and ready flag are reset together: zeros with the flag still set would never be
  // replaced by the rotation.
  VP_ROT_MATRIX.Set(zeros, 0);
  s_nTarget = -1;
  s_nHighQuality = -1;
  s_bRotMatrixReady = false;
}

}  // namespace VUZ::Common
