// FBProfilePictureView: the profile picture of a user or page, square or uncropped, asked of
// the Graph picture endpoint at the view's width in device pixels and downloaded through the
// client's cached URL connection; a new download starts only when the size class of the
// request changes. Without a profile ID (or before a picture arrives) it shows the blank
// silhouette of the client's resource bundle; a download that fails or is not a picture leaves
// what was shown. Stands on FBURLConnection, FBSettings and host/ui.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "host/ui/Button.h"
#include "host/ui/View.h"

namespace fbsdk {

class FBURLConnection;

enum FBProfilePictureCropping : int {
  FBProfilePictureCroppingSquare = 0,
  FBProfilePictureCroppingOriginal = 1
};

class FBProfilePictureView : public host::ui::View {
 public:
  explicit FBProfilePictureView(host::ui::Rect frame = {});
  FBProfilePictureView(const std::optional<std::string>& profileID, FBProfilePictureCropping cropping);
  ~FBProfilePictureView() override;

  const std::optional<std::string>& profileID() const { return profileID_; }
  void setProfileID(const std::optional<std::string>& profileID);
  FBProfilePictureCropping pictureCropping() const { return pictureCropping_; }
  void setPictureCropping(FBProfilePictureCropping cropping);
  // The query the current size and cropping call for.
  std::string imageQueryParamString() const;
  const std::shared_ptr<host::ui::ImageView>& imageView() const { return imageView_; }
  bool isDownloading() const { return connection_ != nullptr; }
  const std::string& previousImageQueryParamString() const { return previousImageQueryParamString_; }

  void layoutSubviews() override;

  // The main screen's scale, read once on first use.
  static double screenScale();
  static void resetScreenScaleForTesting();

 private:
  void refreshImage(bool forceRefresh);
  void ensureImageViewContentMode();

  std::optional<std::string> profileID_;
  FBProfilePictureCropping pictureCropping_ = FBProfilePictureCroppingSquare;
  std::shared_ptr<FBURLConnection> connection_;
  std::shared_ptr<host::ui::ImageView> imageView_;
  std::string previousImageQueryParamString_;
  // Lets a completing download find out whether the view still exists.
  std::shared_ptr<FBProfilePictureView*> self_ = std::make_shared<FBProfilePictureView*>(this);
};

}  // namespace fbsdk
