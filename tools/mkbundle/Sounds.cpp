/*
 * Turns the recipe book into WAV files. SoundsStage runs BuildSounds when theme 0 is being built
 * and wraps its error text in a bundle error. BuildSounds reads and parses the whole book,
 * compares it with GameSoundFiles, then renders and writes recipe by recipe. The book checks come
 * before the first write, so a bad book writes nothing, while a failed write leaves the earlier
 * files in place.
 */
#include "tools/mkbundle/Sounds.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "host/audio/AudioWriter.h"
#include "host/core/AtomicFile.h"
#include "tools/mkbundle/AssetsFolder.h"
#include "tools/mkbundle/Bundle.h"
#include "tools/mkbundle/SoundRecipe.h"

namespace mkbundle {

// Serves here as a checklist: its order only decides which missing recipe is reported first. A
// sound left out of it is not missed by the build.
const std::vector<std::string>& GameSoundFiles() {
  static const std::vector<std::string> kFiles = {
      // Loading step 7, in load order.
      "bomb.wav", "joker.wav", "zap.wav", "low.wav", "egg.wav", "chick.wav", "tap.wav", "hyper.wav",
      "power.wav", "lowenergy.wav", "freeze.wav", "levelup.wav", "menuclick.wav", "highscore.wav",
      "sting1.wav",
      // Loading step 8: jingles, batteries, the paint bird, the four bird colours, the eight combos.
      "startgame.wav", "endhighscore.wav", "endnohighscore.wav", "batterys.wav", "batterygot.wav",
      "paint.wav", "c0m.wav", "c1m.wav", "c2m.wav", "c3m.wav", "combo1.wav", "combo2.wav", "combo3.wav",
      "combo4.wav", "combo5.wav", "combo6.wav", "combo7.wav", "combo8.wav",
      // The overlay: tab bar swipe, selection, incoming chat message.
      "menu_scroll-swipe.wav", "menu_select.wav", "inc_message.wav"};
  return kFiles;
}

bool BuildSounds(const std::string& assetsDir, const std::string& outDir, std::string* error) {
  const std::string bookPath = (std::filesystem::path(assetsDir) / kSoundRecipeBook).string();
  host::Bytes bytes;
  if (host::ErrorPtr e = host::ReadFile(bookPath, bytes)) {
    *error = bookPath + ": " + e->localizedDescription();
    return false;
  }
  std::vector<SoundRecipe> book;
  const std::string text(bytes.begin(), bytes.end());
  if (!ParseSoundRecipes(text, bookPath, &book, error)) return false;

  std::set<std::string> names;
  // Only the absence of a listed sound is an error. A recipe that is not in the list is still
  // written, since the loop below walks the book.
  for (const SoundRecipe& r : book) names.insert(r.name);
  for (const std::string& file : GameSoundFiles()) {
    if (!names.count(file)) {
      *error = bookPath + ": no recipe for " + file;
      return false;
    }
  }

  host::audio::AudioWriteFormat format;
  format.container = host::audio::AudioWriteFormat::Container::kWav;
  format.sample = host::audio::AudioWriteFormat::Sample::kPcm16;
  format.order = host::audio::AudioWriteFormat::Order::kLittle;
  format.channels = 1;
  format.sampleRate = kSoundRate;
  for (const SoundRecipe& r : book) {
    const std::string path = (std::filesystem::path(outDir) / r.name).string();
    // Fresh for each file, and possibly still null after a failure, hence the fallback text below.
    host::ErrorPtr e;
    if (!host::audio::WriteAudioFile(path, format, RenderSound(r, kSoundRate), &e)) {
      *error = path + ": " + (e ? e->localizedDescription() : std::string("not written"));
      return false;
    }
  }
  return true;
}

host::ErrorPtr SoundsStage(BundleContext& context) {
  // Null means success, so a build without theme 0 passes through this stage.
  if (!context.BuildsTheme(0)) return nullptr;
  std::string error;
  if (!BuildSounds(AssetsFolder(), context.options().out, &error)) {
    return bundle::MakeBundleError(bundle::BundleError::kInvalid, error);
  }
  return nullptr;
}

}  // namespace mkbundle
