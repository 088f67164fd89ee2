// FBProfilePictureView: query, download and placement of a profile picture.
#include "ios-sdk/src/FBProfilePictureView.h"

#include <cstdio>

#include "host/core/Log.h"
#include "host/ui/JpegCodec.h"
#include "host/ui/Screen.h"
#include "ios-sdk/src/FBLogger.h"
#include "ios-sdk/src/FBRequest.h"
#include "ios-sdk/src/FBSettings.h"
#include "ios-sdk/src/FBURLConnection.h"
#include "ios-sdk/src/FBUtility.h"
#include "ios-sdk/src/FBViewResources.h"

namespace fbsdk {

namespace {
// Keeps one profile picture matched to the view's width, cropping and profile ID. The setters and
// the layout pass all end in refreshImage, which builds the query for the current state and starts
// a download when one is needed. The setters force this, whereas layout goes ahead only if the
// query differs from the last one. A finished download reaches the view through a shared cell that
// the destructor sets to null, so an answer that comes later is dropped.
double& ScreenScale() {
  static double scale = 0;
  return scale;
}
}  // namespace

double FBProfilePictureView::screenScale() {
  // Zero marks the scale as not read yet, so after a reset the next call asks the screen again.
  if (ScreenScale() == 0) ScreenScale() = host::ui::Screen::Main().scale();
  return ScreenScale();
}

void FBProfilePictureView::resetScreenScaleForTesting() {
  ScreenScale() = 0;
}

FBProfilePictureView::FBProfilePictureView(host::ui::Rect frame) : host::ui::View(frame) {
  imageView_ = std::make_shared<host::ui::ImageView>();
  imageView_->setFrame(bounds());
  imageView_->setAutoresizingMask(host::ui::kFlexibleWidth | host::ui::kFlexibleHeight);
  addSubview(imageView_);
  setAutoresizesSubviews(true);
  setClipsToBounds(true);
}

FBProfilePictureView::FBProfilePictureView(const std::optional<std::string>& profileID,
                                           FBProfilePictureCropping cropping)
    : FBProfilePictureView(host::ui::Rect()) {
  // The cropping is stored directly and before the ID, so that the single refresh in setProfileID
  // covers both.
  pictureCropping_ = cropping;
  setProfileID(profileID);
}

FBProfilePictureView::~FBProfilePictureView() {
  *self_ = nullptr;
  if (connection_) connection_->cancel();
}

void FBProfilePictureView::setProfileID(const std::optional<std::string>& profileID) {
  // The early return needs both IDs to be present, so setting no ID over no ID still refreshes.
  // The two-argument constructor depends on this to show the blank picture when it is given no ID.
  if (profileID_ && profileID && *profileID_ == *profileID) return;
  profileID_ = profileID;
  refreshImage(true);
}

void FBProfilePictureView::setPictureCropping(FBProfilePictureCropping cropping) {
  if (cropping == pictureCropping_) return;
  pictureCropping_ = cropping;
  refreshImage(true);
}

std::string FBProfilePictureView::imageQueryParamString() const {
  // The width becomes whole device pixels, with the fraction cut off. At scale 2 and without
  // square cropping, a width of 25 gives 50 and type=small, 25.5 gives 51 and type=normal, and
  // 50.5 gives 101 and type=large. Square cropping puts the pixel count itself in the query, so
  // each new pixel width makes a new query.
  const int n = static_cast<int>(bounds().width() * screenScale());
  char text[128];
  if (pictureCropping_ == FBProfilePictureCroppingSquare) {
    std::snprintf(text, sizeof text, "width=%d&height=%d&migration_bundle=%s", n, n, kFBSDKMigrationBundle);
    return text;
  }
  if (n < 51) return "type=small";
  if (n <= 100) return "type=normal";
  return "type=large";
}

void FBProfilePictureView::layoutSubviews() {
  refreshImage(false);
}

void FBProfilePictureView::ensureImageViewContentMode() {
  const auto& image = imageView_->image();
  const host::ui::Size view = bounds().size;
  if (image && view.width > image->size().width && view.height > image->size().height) {
    imageView_->setContentMode(host::ui::ContentMode::Center);
  } else {
    imageView_->setContentMode(host::ui::ContentMode::ScaleAspectFit);
  }
}

namespace {
std::shared_ptr<host::ui::Bitmap> BlankPicture(FBProfilePictureCropping cropping) {
  const char* kind = cropping == FBProfilePictureCroppingOriginal ? "portrait" : "square";
  return FBBundleImage(
      std::string("FacebookSDKResources.bundle/FBProfilePictureView/images/fb_blank_profile_") + kind +
      ".png");
}
}  // namespace

void FBProfilePictureView::refreshImage(bool forceRefresh) {
  const std::string query = imageQueryParamString();
  // The content mode is checked again even when the query is the same, because the view can grow
  // within one size class, for instance from 60 to 90 pixels.
  if (!forceRefresh && query == previousImageQueryParamString_) {
    ensureImageViewContentMode();
    return;
  }
  if (profileID_) {
    // Until the first picture arrives the silhouette stands in, so a download that fails or is
    // not a picture leaves the blank picture rather than nothing.
    if (!imageView_->image()) {
      imageView_->setImage(BlankPicture(pictureCropping_));
      ensureImageViewContentMode();
    }
    // The previous download is cancelled first, as its picture would belong to an older ID,
    // cropping or size.
    if (connection_) connection_->cancel();
    connection_.reset();
    const std::string url = FBSettings::graphBaseURL() + "/" +
                            FBUtility::stringByURLEncodingString(*profileID_) + "/picture?" + query;
    std::weak_ptr<FBProfilePictureView*> alive = self_;
    // Whether the download has returned from its start, and whether it has completed (a cached
    // answer completes before the start returns).
    auto returned = std::make_shared<bool>(false);
    auto completed = std::make_shared<bool>(false);
    std::shared_ptr<FBURLConnection> connection = FBURLConnection::initWithURL(
        url, [alive, returned, completed](FBURLConnection& done, const host::ErrorPtr& error,
                                          const std::optional<host::net::HttpResponse>&,
                                          const std::optional<host::Bytes>& data) {
          *completed = true;
          auto cell = alive.lock();
          if (!cell || !*cell) return;
          FBProfilePictureView* self = *cell;
          // While a cached answer completes, connection_ is not set yet, so the comparison is made
          // only after the start has returned.
          if (*returned && self->connection_.get() != &done)
            host::Log::Warningf(kFBLogTag, "FBConditionalLog: %s", "Inconsistent connection state");
          self->connection_.reset();
          if (error || !data) return;
          auto image = host::ui::DecodeImage(data->data(), data->size());
          if (!image) return;  // not a picture: what was shown stays
          self->imageView_->setImage(std::move(image));
          self->ensureImageViewContentMode();
        });
    // A cached answer may already have completed; only a running download is kept.
    *returned = true;
    if (connection && !*completed) connection_ = connection;
  } else {
    imageView_->setImage(BlankPicture(pictureCropping_));
    ensureImageViewContentMode();
  }
  // The query is remembered even if the download fails later, so a layout pass at the same size
  // does not try again.
  previousImageQueryParamString_ = query;
}

}  // namespace fbsdk
