/*
 * Runs the build stages one after another and gives them a shared context for writing output files
 * and optional preview pictures. BuildBundle creates the context, hands it to each stage in list
 * order and stops at the first error; a null ErrorPtr means success throughout. Files written
 * before a failure are left in place.
 */
#include "tools/mkbundle/Bundle.h"

#include <filesystem>
#include <system_error>

#include "tools/mkbundle/BitmapFonts.h"
#include "tools/mkbundle/Preview.h"

namespace mkbundle {

BundleContext::BundleContext(BundleOptions options)
    : options_(std::move(options)), characters_(CharacterListText()) {}

std::string BundleContext::PathOf(const std::string& relative) const {
  return options_.out + "/" + relative;
}

host::ErrorPtr BundleContext::Write(const std::string& relative, const host::Bytes& bytes) {
  const std::filesystem::path path = PathOf(relative);
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) {
    return bundle::MakeBundleError(bundle::BundleError::kInvalid,
                                   "cannot create " + path.parent_path().string() + ": " + ec.message());
  }
  return bundle::WriteBundleFile(path.string(), bytes);
}

// An encoding failure is passed on before any folder or file is created.
host::ErrorPtr BundleContext::Write(const std::string& relative, const bundle::Encoded& encoded) {
  if (!encoded.ok()) return encoded.error;
  return Write(relative, encoded.bytes);
}

host::ErrorPtr BundleContext::PreviewImage(const std::string& name, const Pixels& pixels) {
  if (!previewing()) return nullptr;
  std::error_code ec;
  std::filesystem::create_directories(options_.preview, ec);
  return WritePng(options_.preview + "/" + name + ".png", pixels);
}

host::ErrorPtr BundleContext::PreviewBank(const std::string& name, const bundle::SpriteBankDescription& bank,
                                          const Pixels& atlas) {
  // Tested here as well as in PreviewImage, so that no contact sheet is drawn just to be thrown
  // away.
  if (!previewing()) return nullptr;
  return PreviewImage(name, ContactSheet(bank, atlas));
}

host::ErrorPtr BuildBundle(const BundleOptions& options) {
  // With an empty folder PathOf would yield paths at the file system root, such as "/FONT_0.bin".
  if (options.out.empty()) {
    return bundle::MakeBundleError(bundle::BundleError::kInvalid, "no output folder given");
  }
  BundleContext context(options);
  for (const Stage& stage : BundleStages()) {
    if (host::ErrorPtr error = stage.run(context)) {
      return bundle::MakeBundleError(bundle::BundleError::kInvalid, stage.name + ": " + error->description());
    }
  }
  return nullptr;
}

}  // namespace mkbundle
