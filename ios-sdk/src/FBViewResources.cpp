// FBViewResources: bundle images and folders.
#include "ios-sdk/src/FBViewResources.h"

#include <sys/stat.h>

#include "host/core/Paths.h"
#include "host/ui/JpegCodec.h"

namespace fbsdk {

// Resolves names relative to the application bundle into a decoded image or a folder path,
// answering null or nullopt on a miss.
std::shared_ptr<host::ui::Bitmap> FBBundleImage(const std::string& relativePath) {
  // Any ".." is refused, even within a file name such as "a..b.png".
  if (relativePath.empty() || relativePath.find("..") != std::string::npos) return nullptr;
  return host::ui::LoadImageFile(host::Paths::Current().bundleFile(relativePath));
}

std::optional<std::string> FBResourceBundlePath(const std::string& bundleName) {
  const std::string path = host::Paths::Current().bundleFile(bundleName);
  struct stat st {};
  // A plain file of that name does not count.
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return path;
  return std::nullopt;
}

}  // namespace fbsdk
