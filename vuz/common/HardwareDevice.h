// HardwareDevice: everything the engine asks about the device it runs on: the device class, the
// logical screen and the pixel size behind it, the content scale, the resource folder prefix,
// the graphics quality, the landscape orientation, and the table of application and device
// properties filled once at start-up. Called by the host's start-up, the view, the input
// manager, the 2D context, images and the renderer. Stands on host::Device (machine facts and
// settings), host::PropertyList and host::Paths (the bundle's "Info.plist"), String and Matrix.
#pragma once

#include "vuz/math/Matrix.h"
#include "vuz/types/String.h"

namespace VUZ::Common {

class HardwareDevice {
 public:
  // Indexes of the property table.
  enum EProperty : int {
    PROPERTY_APP_NAME = 0,        // "CFBundleDisplayName"
    PROPERTY_UNUSED_1 = 1,        // never filled
    PROPERTY_UNUSED_2 = 2,        // never filled
    PROPERTY_APP_VERSION = 3,     // "CFBundleVersion"
    PROPERTY_DEVICE_NAME = 4,     // the device's name
    PROPERTY_FB_API_KEY = 5,      // "FBApiKey" (secret)
    PROPERTY_FB_SECRET_CODE = 6,  // "FBSecretCode" (secret)
    PROPERTY_DEVICE_MODEL = 7,    // the device's model
    PROPERTY_SYSTEM_NAME = 8,     // the device's system name
    PROPERTY_SYSTEM_VERSION = 9,  // the device's system version
    PROPERTY_OSTREL_ID = 10,      // "OSTREL_ID" (the analytics key)
    PROPERTY_GAME_ID = 11,        // "GAMEID"
    PROPERTY_PUSH_SERVER = 12,    // "PUSHNOTIFICATIONSERVER"
    PROPERTY_PUSH_MODE = 13,      // "PUSHNOTIFICATIONMODE"
    PROPERTY_COUNT = 14
  };

  // The bundle file the properties are read from.
  static constexpr const char* kInfoFileName = "Info.plist";

  // Fills the property table from the bundle's information file and the device facts. A
  // missing or unreadable file leaves its entries as they were (empty at start-up).
  static void CollectProperties();
  // Stores value at index when value (UTF-8 text) is not null; null leaves the entry. With
  // utf8 false the text must be ASCII. Text that cannot be stored (not ASCII where ASCII is
  // asked for, not UTF-8, an index outside the table) is refused with a log line and leaves
  // the entry. The stored value is logged, secrets masked.
  static void AddProperty(const char* value, EProperty index, bool utf8);
  // The entry at index; null (logged) for an index outside the table.
  static VUZ::Types::String* GetProperty(EProperty index);
  // True for the entries whose values are never shown.
  static bool IsSecretProperty(EProperty index);

  static VUZ::Types::String GetOSVer();
  static VUZ::Types::String GetKorvaneGameVersion();
  // The machine identifier of the device (the "device.machine" setting).
  static VUZ::Types::String GetMachineName();

  // The device class, computed on the first call and kept: the "device.class" setting when it
  // names a class 0 to 9, otherwise derived from the lower-cased machine identifier.
  static int GetTarget();
  // Device class of a machine identifier: 4, 6, 5 or 3 (see HardwareDevice.cpp).
  static int TargetOfMachine(const char* machine);

  // Logical screen W x H, assumed pixel size PW x PH and content scale S of the device class.
  static void GetSize(int& W, int& H, int& PW, int& PH, float& S);
  static int GetScreenWidth();
  static int GetScreenHeight();
  static float GetContentScaleFactor();
  // floor(2 * S * PW / W) / 2: a multiple of 0.5.
  static float GetLogicScreenScale();
  // The device pixels the logical screen fills: W x H points at GetLogicScreenScale, centred on
  // the PW x PH view (times S), each edge rounded to the nearest pixel, so that a screen whose
  // points end inside a pixel (533 points at 1.5 on 800 pixels end at 799.75) still fills every
  // pixel column and row it reaches. x and w run along W, y and h along H (before a rotation).
  // The view, the scissor boxes and the touches all map points through this one rectangle.
  static void GetViewport(int& x, int& y, int& w, int& h);
  static bool HasHighResolution();
  static bool Support2X();
  // "res/" for classes 0, 1, 2 and 9; empty for the others.
  static VUZ::Types::String GetRoot();
  // Computed from the machine identifier on the first call and kept.
  static bool HasHighQualityGraphics();
  static bool HighQualityOfMachine(const char* machine);
  static bool HasRotation();
  // When rotation is on: m = m x (a rotation of pi/2 about Z); otherwise nothing.
  static void ApplyVPRotMatrix(VUZ::Math::Matrix& m);
  static void exchangeWidthAndHeight(int& a, int& b);
  static int GetOrientation();
  static void SetOrientation(int orientation);

  // Puts every static back to its start-up state. Only tests call this.
  static void ResetForTesting();

  static VUZ::Types::String m_appProperties[PROPERTY_COUNT];
  // Landscape orientation: 2 (start) or 1.
  static int iOrientation;
  // Double-size art regardless of class; nothing in the program sets it.
  static bool m_Support2X;
  // Rotated viewport; nothing in the program sets it.
  static bool m_bHasRotation;
  // Physical screen size used by class 7; starts 0 x 0 and nothing in the program sets it.
  static int m_nPhysicalWidth;
  static int m_nPhysicalHeight;
  // Starts all zero; set to the rotation on first use of ApplyVPRotMatrix.
  static VUZ::Math::Matrix VP_ROT_MATRIX;

 private:
  static int s_nTarget;           // -1 until computed
  static int s_nHighQuality;      // -1 until computed, then 0 or 1
  static bool s_bRotMatrixReady;  // VP_ROT_MATRIX holds the rotation
};

}  // namespace VUZ::Common
