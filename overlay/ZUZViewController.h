// ZUZViewController: hosts the social overlay above the game view. Closed, the overlay is one
// image button; a tap grows a 320 x 480 panel with a backdrop, the tab bar and one page at a
// time. The controller owns the twelve pages, runs the page machine (menuUpdater) that a 30 Hz
// ticker thread posts to the main run loop, is the target of every page button action and the
// delegate of every text field, and hosts the music picker. Stands on host/ui, host/core's run
// loop and notifications, host/services' media player, the service client and the pages.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/services/MediaPlayer.h"
#include "host/ui/TextField.h"
#include "overlay/VadivOVO.h"
#include "overlay/ZUZButton.h"
#include "overlay/ZUZMenu.h"

class mainMenu;
class loginMenu;
class loginWaitMenu;
class achievementMenu;
class leaderboardMenu;
class chatMenu;
class friendMenu;
class createMenu;
class retrieveMenu;
class gameMenu;
class helpMenu;
class editMenu;

// Songs of the music picker's queue (host/services' music player).
using MediaItem = host::services::MediaItem;
using MediaItemCollection = host::services::MediaItemCollection;

class ZUZViewController : public host::ui::TextFieldDelegate {
 public:
  ZUZViewController();
  ~ZUZViewController() override;

  // The controller's view (the overlay's layer over the game view).
  const ViewPtr& view() const { return view_; }
  void viewDidLoad();

  // Button actions.
  void pressLogin();
  void pressCreate();
  void pressForgot();
  void pressOK();
  void pressCANCEL();
  void pressLOGIN_CANCEL();
  void pressRECOVER();
  void pressLOGOUT();
  void pressFIND();
  void pressFRIEND();
  void pressBLOCK();
  void pressCHAT();
  void pressACHIEV();
  void pressLEADER();
  void pressNULL() {}
  void pressFOK();
  void pressGAME();
  void pressPIC(int number);

  bool checkZUZLoggedIn() const;
  bool checkZUZActive() const { return menuState != 0; }
  bool checkZUZExiting() const { return menuState == 2; }
  bool checkZUZOverDraw() const { return checkZUZActive() && !checkZUZExiting(); }
  ZUZInterface* getInterface() const { return interface_.get(); }
  const ViewPtr& getView() const { return ZUZView; }
  int getOrientation() const { return menuOrientation; }
  ZUZMenu* getCurrent() const { return currentMenu; }
  void setPortraitOffset(int offset) { portraitOffset = offset; }
  bool getMediaPickerRunning() const { return mMediaPickerRunning; }
  void clearMediaPickerRunning() { mMediaPickerRunning = false; }
  bool hideButtonIfAd() const { return false; }
  void hideZUZButton();
  void showZUZButton(host::ui::Point point);
  void setZUZButtonPosition(bool open);
  void endTransitionOff() { menuSubState = 5; }
  void clearOldMenu();
  void completeLogin();
  void terminateApp();
  void touchesBegan();
  void loadBackdrop();
  void unloadBackdrop();

  // The overlay button's notification: opens or closes the panel.
  void doZUZ();
  void doZUZOff();
  void animationDidStop(const std::string& name);
  // One tick of the page machine.
  void menuUpdater();

  void setOrientedPosition(host::ui::Point* point, double* angle);
  void setOrientedPosition(host::ui::Point* point, double* angle, int offset);
  void setOrientedPosition(host::ui::Point* point, double* angle, int offset, int attach);
  void SetAnimation(const ViewPtr& view, double rotation, int x, int y, const std::string& name,
                    double speed);
  // Switches to page p as every page-change request does.
  void SwitchTo(ZUZMenu* p);

  // Music picker.
  void doMediaPicker();
  void dismissMediaPicker();
  void mediaPickerDidPick(const MediaItemCollection& items);
  void updatePlayerQueueWithMediaCollection(const MediaItemCollection* collection);
  // The system music player, once the view has loaded (null before).
  host::services::MediaPlayer* musicPlayer() { return music_player; }

  // Text field delegate.
  bool textFieldShouldChange(host::ui::TextField& field, size_t location, size_t length,
                             const std::string& replacement) override;
  void textFieldDidBeginEditing(host::ui::TextField& field) override;
  bool textFieldShouldReturn(host::ui::TextField& field) override;

  // The ticker thread.
  void startTimer();
  void stopTimer();
  bool timerRunning() const { return timer_.joinable(); }

  // Whether viewDidLoad starts the ticker thread (tests drive menuUpdater themselves).
  bool startsTicker = true;
  int menuState = 0;
  int menuSubState = 0;
  int menuOrientation = 0;
  int portraitOffset = 0;
  int keyboardSize = 0;
  host::ui::Point ZUZButtonPos{296, 456};
  bool mMediaPickerRunning = false;
  ZUZButtonPtr ZUZButton_Main;
  ViewPtr ZUZView;
  ImagePtr OGCbackdrop;
  ZUZMenu* currentMenu = nullptr;

 private:
  void setupZUZButton_main();
  void panelTeardown();

  ViewPtr view_;
  host::services::MediaPlayer* music_player = nullptr;
  std::unique_ptr<MediaItemCollection> user_media_item_collection;
  ViewPtr pickerView_;
  std::unique_ptr<ZUZInterface> interface_;
  std::vector<host::NotificationCenter::ObserverToken> observers_;
  std::thread timer_;
  std::shared_ptr<std::atomic<bool>> alive_;
};

// Overlay-wide globals owned by the controller.
extern mainMenu* menuMain;
extern loginMenu* menuLogin;
extern createMenu* menuCreate;
extern loginWaitMenu* menuLoginWait;
extern retrieveMenu* menuRetrieve;
extern editMenu* menuEdit;
extern achievementMenu* menuAchievement;
extern leaderboardMenu* menuLeaderboard;
extern chatMenu* menuChat;
extern friendMenu* menuFriend;
extern gameMenu* menuGame;
extern helpMenu* menuHelp;
extern ZUZMenu* lastMenu;
extern ZUZMenu* loggedMenu;
extern int ZUZAngleIndex;
extern std::atomic<bool> continuePlaying;
extern SoundEffect* swishEffect;
extern SoundEffect* selectEffect;
extern SoundEffect* recievedEffect;
extern bool keyboardVisible;
extern ButtonPanel* ButtonWindow;
extern ZUZViewController* zuzViewController;
extern int currentImagePic;
extern const host::ui::Point ZUZButton_closed[4];
extern const host::ui::Point ZUZButton_closed_ads[4];
extern const host::ui::Point ZUZButton_open[4];
extern const host::ui::Transform ZUZOrientationTransforms[4];
extern const int OrientationScreenHeights[4];
int GetZUZOrientationIndex(int type, int fallback);
const host::ui::Point* GetZUZButtonClosed();
const host::ui::Point* GetZUZButtonOpen();

// The host's termination step: terminateApp and release on the global pointer (null does
// nothing); the pointer is cleared.
void ReleaseZUZViewController(ZUZViewController*& controller);
