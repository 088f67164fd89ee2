/*
 * Builds the application's information dictionary and stores it in the bundle as XML.
 * WriteInformation takes the version from the build options, has InfoDictionary turn it into a
 * value, serialises that into a byte buffer and hands the buffer to the bundle context. The
 * version is the only entry that varies; the others are fixed text.
 */
#include "tools/mkbundle/InfoPlist.h"

#include "host/core/PropertyList.h"
#include "tools/mkbundle/Bundle.h"
#include "tools/mkbundle/SetupFile.h"

namespace mkbundle {

host::Value InfoDictionary(const std::string& version) {
  host::ValueDictionary info;
  info.set("CFBundleDisplayName", kDisplayName);
  info.set("CFBundleIdentifier", kBundleIdentifier);
  info.set("CFBundleVersion", version);
  info.set("FBApiKey", "settings:facebook.apiKey");
  info.set("FBSecretCode", "settings:facebook.secret");
  info.set("OSTREL_ID", "settings:analytics.applicationId");
  info.set("FacebookAppID", "settings:social.appId");
  info.set("FacebookUrlSchemeSuffix", "settings:social.urlSchemeSuffix");
  info.set("GAMEID", "1");
  info.set("PUSHNOTIFICATIONSERVER", "settings:push.host");
  info.set("PUSHNOTIFICATIONMODE", "development");
  // Both landscape directions and no portrait; the same list serves the general key and the iPad
  // one.
  const host::ValueArray landscape{host::Value("UIInterfaceOrientationLandscapeRight"),
                                   host::Value("UIInterfaceOrientationLandscapeLeft")};
  info.set("UISupportedInterfaceOrientations", landscape);
  info.set("UISupportedInterfaceOrientations~ipad", landscape);
  return host::Value(std::move(info));
}

host::ErrorPtr WriteInformation(BundleContext& context) {
  host::Bytes bytes;
  const host::Value info = InfoDictionary(context.options().version);
  // A serialisation error returns here, before anything is written.
  if (host::ErrorPtr error = host::PropertyList::Serialize(info, host::PropertyListFormat::Xml, bytes))
    return error;
  return context.Write(kInfoFile, bytes);
}

}  // namespace mkbundle
