// VLNotificationView and its renderers: a badge a host application can place over a button of
// its own to show how many new items a placement has. The view asks the content endpoint for
// the placement's notification data with a metadata request, picks a renderer for the data's
// "type" from a registry ("badge" from the start), sizes itself around its centre to the
// renderer's answer and lets it draw. The badge renderer stretches the embedded badge bitmap to
// the width of the number set in bold 17-point type. Stands on the metadata request, the
// embedded bitmaps and host/ui.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "host/ui/View.h"
#include "vuz/Velmora/SDK/VLAPIRequest.h"

class VLNotificationRenderer {
 public:
  virtual ~VLNotificationRenderer() = default;
  virtual void drawNotification(const host::Value& data, const host::ui::Rect& rect, host::ui::Painter& canvas,
                                const host::ui::Transform& toCanvas, double alpha) const {
    (void)data, (void)rect, (void)canvas, (void)toCanvas, (void)alpha;
  }
  virtual host::ui::Size sizeForNotification(const host::Value& data) const {
    (void)data;
    return {};
  }
};

class VLNotificationBadgeRenderer : public VLNotificationRenderer {
 public:
  // The stretchable badge image (the scale-2 art on screens of scale exactly 2).
  static std::shared_ptr<host::ui::Bitmap> BadgeImage();
  void drawNotification(const host::Value& data, const host::ui::Rect& rect, host::ui::Painter& canvas,
                        const host::ui::Transform& toCanvas, double alpha) const override;
  host::ui::Size sizeForNotification(const host::Value& data) const override;
};

class VLNotificationView : public host::ui::View, public VLAPIRequestDelegate {
 public:
  using RendererFactory = std::function<std::unique_ptr<VLNotificationRenderer>()>;

  // Registers a renderer maker for a type; a later registration replaces an earlier one.
  template <typename T>
  static void setRendererClassForType(const std::string& type) {
    if constexpr (std::is_base_of_v<VLNotificationRenderer, T>) {
      Registry()[type] = [] { return std::unique_ptr<VLNotificationRenderer>(new T()); };
    }
  }
  // A renderer for the data's "type", or the drawing-nothing renderer.
  static std::unique_ptr<VLNotificationRenderer> newRendererForData(const host::Value& data);
  static void ResetRegistryForTesting();

  static std::shared_ptr<VLNotificationView> initWithApp(const std::string& app, const std::string& secret,
                                                         const std::string& placement);
  ~VLNotificationView() override;

  void refresh();
  void clear();
  void test();
  const host::Value& notificationData() const { return notificationData_; }
  void setNotificationData(host::Value data);
  bool refreshing() const { return !request_.expired(); }
  const VLNotificationRenderer* renderer() const { return renderer_.get(); }

  void requestDidSucceedWithResponse(VLAPIRequest& request, const host::Value& payload) override;
  void requestDidFailWithError(VLAPIRequest& request, const host::ErrorPtr& error) override;

 protected:
  void drawContent(host::ui::Painter& canvas, const host::ui::Transform& toCanvas,
                   double alpha) const override;

 private:
  VLNotificationView();
  static std::map<std::string, RendererFactory>& Registry();

  std::string app_;
  std::string secret_;
  std::string placement_;
  host::Value notificationData_;
  std::unique_ptr<VLNotificationRenderer> renderer_;
  std::weak_ptr<VLAPIRequest> request_;  // the request registry keeps it
};
