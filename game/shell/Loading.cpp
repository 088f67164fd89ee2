#include "game/shell/Loading.h"

#include <cstdio>
#include <cstring>

#include "game/gameplay/Achievements.h"
#include "game/gameplay/Effects.h"
#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/GameSounds.h"
#include "game/gameplay/Rms.h"
#include "game/gameplay/ThemePictures.h"
#include "game/multiplayer/Multiplayer.h"
#include "game/shell/ExampleApp.h"
#include "game/shell/Intro.h"
#include "game/shell/Languages.h"
#include "game/shell/MainMenuState.h"
#include "game/shell/ShellCommon.h"
#include "game/shell/WebLoadSettings.h"
#include "host/core/Ending.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/PropertyList.h"
#include "host/core/Settings.h"
#include "host/core/Value.h"
#include "modules/VelmoraManager.h"
#include "vuz/common/HardwareDevice.h"
#include "vuz/gui/InputInfo.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Image.h"
#include "vuz/legacy/Object2D.h"
#include "vuz/legacy/Rarazuv.h"
#include "vuz/legacy/TextManager.h"
#include "vuz/legacy/TextureManager.h"
#include "vuz/managers/SoundManager.h"

int loadStep = 0;

namespace {

constexpr const char* kLogTag = "Loading";
constexpr int kTextCount = 417;
constexpr int kTextPacks = 3;
constexpr int kWhite = static_cast<int>(0xFFFFFFFFu);

// Whether the program is ending (SIGTERM, the window's close): the loading gives up before its
// next read of the bundle, so that a slow disk holds the end up by one read at most. What it gave
// up is neither loaded nor counted as a failure; the run ends before anything needs it.
bool Ending() {
  return host::LookForEnding();
}

char* Dup(const std::string& s) {
  auto* out = new char[s.size() + 1];
  std::memcpy(out, s.c_str(), s.size() + 1);
  return out;
}

VUZ::Legacy::TextureManager* Textures() {
  ExampleApp* app = shell::App();
  return app != nullptr ? app->GetTextureManager() : nullptr;
}

void LoadTexture(int index) {
  if (Ending()) return;
  if (VUZ::Legacy::TextureManager* textures = Textures()) textures->LoadTextureIfNotAlready(index);
}

// A sprite bank over texture `image`; null when the file does not load, or not read because the
// program is ending.
VUZ::Legacy::Rarazuv* LoadBank(const std::string& name, Stream::FileType location, int image) {
  if (Ending()) return nullptr;
  auto* bank = new VUZ::Legacy::Rarazuv(name.c_str(), location);
  bank->SetImage(image);
  return bank;
}

// A bank of the theme in use as it is now ("%s%d_..." with the empty prefix): a picture loaded just
// before may have given way to theme 0.
VUZ::Legacy::Rarazuv* LoadThemeBank(const char* pattern, int image) {
  ExampleApp* app = shell::App();
  const int skin = app != nullptr ? app->skin : 0;
  return LoadBank(Loading::SkinFileName(pattern, skin), Loading::SkinFileLocation(skin), image);
}

void ReplaceBank(VUZ::Legacy::Rarazuv*& slot, VUZ::Legacy::Rarazuv* bank) {
  if (bank == nullptr) return;
  delete slot;
  slot = bank;
}

// A bundle file the game needs to show its screens, and how its read ended: one that is there and
// cannot be read (no permission or descriptor left, a folder or a FIFO in its place, bytes that are
// not its own) fails the start, with one line naming it. One that is absent is the bundle's own
// choice (a test's bundle carries only what its screens draw) and costs only what it would show.
void NeedBundleFile(const char* name, host::ReadOutcome outcome) {
  if (outcome == host::ReadOutcome::kRead || outcome == host::ReadOutcome::kMissing) return;
  // A start that is ending fails no more: its end is the one it was told.
  if (host::IsEnding()) return;
  if (ExampleApp* app = shell::App()) {
    app->FailStart(std::string("bundle file ") + (name != nullptr ? name : "") + " cannot be read (" +
                   host::OutcomeName(outcome) + ")");
  }
}

void NeedBank(const VUZ::Legacy::Rarazuv* bank) {
  if (bank != nullptr) NeedBundleFile(bank->GetName().toCharArray(), bank->Outcome());
}

}  // namespace

Loading* Loading::m_State = nullptr;

Loading* Loading::Instance() {
  if (m_State == nullptr) m_State = new Loading();
  return m_State;
}

std::string Loading::SkinFileName(const char* pattern, int skin) {
  char name[128];
  std::snprintf(name, sizeof name, pattern, "", skin);
  return name;
}

bool Loading::BlinkOn(float seconds) {
  return static_cast<int>(seconds * 1000.0f) % 666 < 333;
}

void Loading::Init() {
  ExampleApp* app = shell::App();
  done = false;
  loadStep = 0;
  elapsed = 0.0f;
  launchCounted = false;
  launchSavePending = false;
  // A program ending already reads nothing more of the bundle. The settings save is asked for all
  // the same: a store read given up for the end holds its file (host/core/StoreFile.h), so that the
  // save at the end writes no default over what the player has.
  if (app != nullptr && !Ending()) {
    // The configuration (fetched, cached or the bundle's) with the default offer of 50.
    auto* offer = new WebLoadSettings::Transaction();
    offer->productId = Dup(ExampleApp::DefaultOfferProductId());
    offer->amountText = Dup("50");
    offer->bonusText = Dup("0");
    offer->amount = 50;
    offer->bonus = 0;
    delete app->settings;
    // The match server's host until setup.txt names one: the setting's.
    const std::string matchServer = Multiplayer::DefaultServerHost();
    app->settings = new WebLoadSettings(matchServer.c_str(), app->skin, offer);
    app->settings->LoadSettings();
    if (app->settings->transactions.Length() > 0) app->SetSkin(app->settings->themeId);
  }
  productsRegistered = false;
  Rms::LoadSettings(Rms::SETTINGS_SLOT);
  // The launch is counted, and the store's products registered, only in a run that goes on.
  if (Ending()) return;
  CountLaunch();
  const int skin = app != nullptr ? app->skin : 0;
  if (Ending()) return;
  // The pack's directory gives up between its reads once the program is ending (its pictures are
  // then not in it; nothing asks for them again).
  if (VUZ::Legacy::TextureManager* textures = Textures()) {
    textures->OpenBinaryPack(SkinFileName("%s%d_iphone_textures.bin", skin).c_str(), SkinFileLocation(skin));
  }
  if (Ending()) return;
  // The picture is drawn at its own size: it needs no mipmap chain, and generating one would put
  // the GL's first mipmap pass (a shader compiled on the spot) before the first frame.
  if (VUZ::Legacy::TextureManager* textures = Textures()) {
    if (!textures->IsImageLoaded(kLoadingPicture)) textures->LoadTexture(kLoadingPicture, 0);
  }
  // A downloaded theme that does not load gives way to theme 0 here and at every step.
  if (app != nullptr) app->CheckThemeLoads();
  CheckNeededFiles();
}

void Loading::CheckNeededFiles() const {
  ExampleApp* app = shell::App();
  // What a loading that gave up for the end left unread is no failure of the start's.
  if (app == nullptr || host::IsEnding()) return;
  // The texture pack of theme 0 (a downloaded theme's failures give way to theme 0 first): its
  // directory, and every picture that could not be read now.
  VUZ::Legacy::TextureManager* textures = Textures();
  if (textures != nullptr && textures->m_nLocation == Stream::FT_BUNDLE) {
    for (const VUZ::Legacy::TextureManager::LoadFailure& failure : textures->GetLoadFailures()) {
      if ((failure.index == -1 && failure.outcome != host::ReadOutcome::kMissing) ||
          failure.outcome == host::ReadOutcome::kCannotReadNow)
        NeedBundleFile(textures->m_pPath, failure.outcome);
    }
  }
  // The character list and the game's fonts, once step 2 has made them.
  if (loadStep >= 2) {
    NeedBundleFile("fontdesc", VUZ::Legacy::Font::CharListOutcome());
    if (VUZ::Legacy::Font::IsCharListLoaded()) {
      const std::pair<const VUZ::Legacy::Font*, const char*> fonts[] = {{app->largeFont, "FONT_0.bin"},
                                                                        {app->smallFont, "FONT_1.bin"}};
      for (const auto& [font, name] : fonts) {
        if (font != nullptr && font != app->m_pFonts[0]) NeedBundleFile(name, font->Outcome());
      }
    }
  }
  // The sprite banks of the screens: theme 0's when it is in use, and the bundle's own.
  ExampleGame* game = ExampleGame::Instance();
  if (app->skin == 0) {
    for (const VUZ::Legacy::Rarazuv* bank : {game->cardBank, game->bgBank, game->effectsBank}) NeedBank(bank);
  }
  for (const VUZ::Legacy::Rarazuv* bank : {game->hudBank, app->menuItemBank, app->moreGamesBank})
    NeedBank(bank);
  if (game->achievements != nullptr) NeedBank(game->achievements->bannerBank);
}

// The launch count grows once per start, and only once the store is ready: with the store busy
// it waits for a frame where it is not, so the count written is never overwritten by the cloud
// copy that was still on its way. The settings file is written on the next frame (before step 6
// reads it again): its four synchronised writes would otherwise hold back the first picture.
void Loading::CountLaunch() {
  if (launchCounted || Rms::PersistantStorageBusy()) return;
  ExampleApp* app = shell::App();
  if (app != nullptr) ++app->launchNumber;
  launchSavePending = true;
  launchCounted = true;
  // The battery offers and the ad removal, with the store.
  if (!productsRegistered && app != nullptr) {
    productsRegistered = true;
    app->RegisterProducts();
  }
}

void Loading::Cleanup() {
  if (VUZ::Legacy::TextureManager* textures = Textures()) {
    if (VUZ::Legacy::Image* image = textures->GetImage(kLoadingPicture)) textures->RemoveTexture(image);
  }
  if (ExampleApp* app = shell::App()) app->introFromMenu = false;
}

void Loading::Pause() {
  host::Log::Infof(kLogTag, "CMenuState Pause");
}

void Loading::Resume() {
  host::Log::Infof(kLogTag, "CMenuState Resume");
}

void Loading::Update(ExampleApp*, float) {
  // The program is ending: no step more (the frame that runs until the end is taken reads nothing).
  if (Ending()) return;
  // A launch not counted at Init (the store was busy): the settings the store now holds are
  // read first, then counted.
  if (!launchCounted && !Rms::PersistantStorageBusy()) {
    Rms::LoadSettings(Rms::SETTINGS_SLOT);
    CountLaunch();
  }
  if (launchSavePending && elapsed > 0.0f) {
    Rms::SaveSettings(Rms::SETTINGS_SLOT);
    launchSavePending = false;
  }
  if (Rms::PersistantStorageBusy() && loadStep > 2) return;
  if (loadStep > kSteps - 1) {
    // The screen now asks for a tap: a finger that went down while it loaded never gives it.
    if (!done) {
      if (ExampleApp* app = shell::App()) app->RetireTouches();
    }
    done = true;
  } else {
    RunStep(loadStep);
    if (Ending()) return;
    if (ExampleApp* app = shell::App()) app->CheckThemeLoads();
    CheckNeededFiles();
  }
  if (!done && elapsed > 0.0f) ++loadStep;
}

void Loading::CreateFonts() {
  ExampleApp* app = shell::App();
  if (Ending()) return;
  VUZ::Legacy::Font::Init("fontdesc");
  // The small font's texture came without mipmaps for the first frame (the Desktop's default
  // font); the game's fonts are drawn scaled, so it is loaded again with its chain.
  if (VUZ::Legacy::TextureManager* textures = Textures()) {
    VUZ::Legacy::Image* first = textures->GetImage(theme::kSmallFont);
    if (first != nullptr && first->GetMipmapSetting() < 2) textures->RemoveTexture(first);
  }
  LoadTexture(theme::kLargeFont);
  if (Ending()) return;
  auto* large = new VUZ::Legacy::Font();
  large->Load("FONT_0.bin", theme::kLargeFont, 22, -15, 33);
  large->SetLineSpace(5);
  LoadTexture(theme::kSmallFont);
  auto* small = new VUZ::Legacy::Font();
  if (!Ending()) small->Load("FONT_1.bin", theme::kSmallFont, 16, -10, 22);
  large->SetLineSpace(3);
  if (Ending()) {
    delete large;
    delete small;
    return;
  }
  if (app != nullptr) {
    app->SetGameFonts(large, small);
  } else {
    delete large;
    delete small;
  }
}

void Loading::CreateCardPlayers() {
  ExampleGame* game = ExampleGame::Instance();
  for (ExampleGame::TCard& proto : ExampleGame::m_cardProp) {
    const ExampleGame::TCard copy = proto;
    const int anims[6] = {ExampleGame::getCardBg(copy),  ExampleGame::getCardFace(copy),
                          ExampleGame::getTapFace(copy), ExampleGame::getCardDisp(copy),
                          ExampleGame::getGlowBg(copy),  ExampleGame::getGlowFace(copy)};
    for (int s = 0; s < 8; ++s) {
      delete proto.sprites[s];
      proto.sprites[s] = new VUZ::Legacy::Object2D(game->cardBank, theme::kCardAtlas, -1);
      if (s < 6) proto.sprites[s]->SetAnim(anims[s]);
    }
  }
}

void Loading::RunStep(int step) {
  ExampleApp* app = shell::App();
  ExampleGame* game = ExampleGame::Instance();
  switch (step) {
    case 1: {
      if (VelmoraManager* ads = VelmoraManager::GetInstance()) ads->SetCanSendRequest(true);
      shell::RequestAd("game_launch", "game_launch_paid", false);
      LoadTexture(theme::kBackgroundAtlas);
      VUZ::Legacy::TextManager* texts = app != nullptr ? app->GetTextManager() : nullptr;
      if (texts != nullptr) {
        texts->Initialize(kTextCount, kTextPacks);
        if (Ending()) break;
        texts->LoadLanguageIndex();
        NeedBundleFile(VUZ::Legacy::TextManager::kLanguageIndexFile, texts->GetFileOutcome());
        if (Ending()) break;
        texts->SetTextLanguage(app->language, 0, 0);
        for (int pack = 0; pack < kTextPacks && !Ending(); ++pack) {
          texts->TextPackLoad(pack);
          NeedBundleFile(VUZ::Legacy::TextManager::kTextPackFile, texts->GetFileOutcome());
        }
        if (Ending()) break;
        app->languagesOffered = shell::LanguagesWithTexts(kTextCount, kTextPacks, shell::kMenuLanguages);
      }
      break;
    }
    case 2:
      CreateFonts();
      break;
    case 3:
      LoadTexture(theme::kCardAtlas);
      ReplaceBank(game->cardBank, LoadThemeBank("%s%d_slide.bin", theme::kCardAtlas));
      break;
    case 4:
      for (int t :
           {theme::kInterfaceAtlas, theme::kZapBeamFirst, theme::kMenuItemsAtlas, theme::kLoosePictures[0],
            theme::kLoosePictures[1], theme::kLoosePictures[2], theme::kMoreGamesAtlas})
        LoadTexture(t);
      break;
    case 5:
      ReplaceBank(game->bgBank, LoadThemeBank("%s%d_bg.bin", theme::kBackgroundAtlas));
      ReplaceBank(game->hudBank, LoadBank("interface.bin", Stream::FT_BUNDLE, theme::kInterfaceAtlas));
      if (app != nullptr) {
        ReplaceBank(app->menuItemBank,
                    LoadBank("momongamenuitems.bin", Stream::FT_BUNDLE, theme::kMenuItemsAtlas));
        ReplaceBank(app->moreGamesBank, LoadBank("moregames.bin", Stream::FT_BUNDLE, theme::kMoreGamesAtlas));
      }
      LoadTexture(theme::kAchievementAtlas);
      if (game->achievements != nullptr)
        ReplaceBank(game->achievements->bannerBank,
                    LoadBank("gc_achievements.bin", Stream::FT_BUNDLE, theme::kAchievementAtlas));
      break;
    case 6:
      Rms::LoadSettings(Rms::SETTINGS_SLOT);
      if (game->achievements != nullptr) game->achievements->Load();
      CreateCardPlayers();
      break;
    case 7:
    case 8: {
      VUZ::Managers::SoundManager* sounds = app != nullptr ? app->GetSoundManager() : nullptr;
      const int first = step == 7 ? 0 : SND_START;
      const int last = step == 7 ? SND_START : SND_ROLE_COUNT;
      for (int role = first; role < last && !Ending(); ++role) {
        game->sounds[role] = sounds != nullptr ? sounds->load(VUZ::Types::String(GameSoundFile(role))) : -1;
      }
      if (step == 8 && !Ending()) game->soundsLoaded = true;
      break;
    }
    case 9:
      LoadTexture(theme::kEffectsAtlas);
      ReplaceBank(game->effectsBank, LoadThemeBank("%s%d_effects.bin", theme::kEffectsAtlas));
      if (Ending()) break;
      // The zap, pip, rush, spark and frost players and the prototypes' players.
      game->createSpritePlayers();
      if (app != nullptr && app->moreGamesBank != nullptr && game->moreGamesSprite == nullptr) {
        game->moreGamesSprite =
            new VUZ::Legacy::Object2D(app->moreGamesBank, app->moreGamesBank->GetImage(), 0);
        game->moreGamesSprite->SetAnim(0);
      }
      break;
    case 10:
      // The five beams of the touch slots and the drifting leaves.
      game->createStandingEffects();
      break;
    default:
      break;
  }
}

void Loading::Paint(VUZ::Legacy::Graphics* g) {
  if (g == nullptr) return;
  const int W = shell::ScreenW();
  const int H = shell::ScreenH();
  if (VUZ::Legacy::TextureManager* textures = Textures())
    shell::DrawScreenPicture(g, textures->GetImage(kLoadingPicture));
  ExampleApp* app = shell::App();
  VUZ::Legacy::Font* font = app != nullptr ? app->smallFont : nullptr;
  if (font == nullptr || !BlinkOn(elapsed)) return;
  if (loadStep > 2 && !done) {
    VUZ::Types::String text = shell::Text(167);
    VUZ::Types::String line;
    line.Printf("%s%.*s", text.toCharArray() != nullptr ? text.toCharArray() : "", loadStep % 4, "...");
    font->DrawString(g, line, W / 2, H - 10, 3, kWhite);
  } else if (done && elapsed > 0.0f) {
    font->DrawString(g, shell::Text(148), W / 2, H - 10, 3, kWhite);
  }
}

void Loading::OnInput(VUZ::GUI::Types::InputInfo& info) {
  if (elapsed <= 0.0f || !done || info.action != VUZ::Managers::InputActions::IA_RELEASED) return;
  ExampleApp* app = shell::App();
  if (app == nullptr || app->getState() != this) return;
  if (app->firstRun) {
    app->ChangeState(Intro::Instance());
  } else {
    app->ChangeState(MainMenuState::Instance());
  }
}
