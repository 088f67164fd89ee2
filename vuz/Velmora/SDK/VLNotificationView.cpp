// VLNotificationView, the renderer registry and the badge renderer.
#include "vuz/Velmora/SDK/VLNotificationView.h"

#include "host/ui/Screen.h"
#include "host/ui/TextMetrics.h"
#include "vuz/Velmora/SDK/VLEmbeddedBitmaps.h"
#include "vuz/Velmora/SDK/VLPublisherOpenRequest.h"

namespace {
// Keeps a small badge in step with a placement's notification data. refresh() sends a metadata
// request with the view as delegate; the answer, a failure, clear() and test() all end in
// setNotificationData(), which picks a renderer by the data's "type", asks it for a size and
// resizes the view. drawContent() later hands the same data to that renderer. The weak request
// pointer doubles as the busy flag, so both answer methods reset it.
const host::ui::Font kBadgeFont{17, true};

std::string BadgeValue(const host::Value& data) {
  return data["value"].stringValue();
}
}  // namespace

std::shared_ptr<host::ui::Bitmap> VLNotificationBadgeRenderer::BadgeImage() {
  const bool fine = host::ui::Screen::Main().scale() == 2.0;
  auto image = convertByteDataToUIImage(fine ? badge_2x_image() : badge_image());
  // The 29-pixel-wide art keeps 14 pixels at each end and stretches the single column between
  // them, so the round ends hold their shape.
  return image ? image->stretchable(14, 0) : nullptr;
}

host::ui::Size VLNotificationBadgeRenderer::sizeForNotification(const host::Value& data) const {
  const std::string value = BadgeValue(data);
  // A count of "0" takes no room, and drawNotification() skips it too, so the badge vanishes.
  if (value == "0") return {};
  auto image = BadgeImage();
  auto text = host::ui::TextMetrics::Measure(value, kBadgeFont);
  if (!image || !text) return {};
  // Ten points of margin on each side of the text, matching the x of 10 used when drawing. Text 9
  // wide gives 29, the art's own width.
  return {text->width + 20, image->size().height};
}

void VLNotificationBadgeRenderer::drawNotification(const host::Value& data, const host::ui::Rect&,
                                                   host::ui::Painter& canvas,
                                                   const host::ui::Transform& toCanvas, double alpha) const {
  const std::string value = BadgeValue(data);
  if (value == "0") return;
  auto image = BadgeImage();
  if (!image) return;
  // Measured by the same method that sized the view, so the pill fills the frame exactly.
  const host::ui::Size size = sizeForNotification(data);
  canvas.drawBitmap(*image, host::ui::Rect(0, 0, size.width, image->size().height), toCanvas, alpha);
  canvas.drawText(value, host::ui::Point{10, 1}, kBadgeFont, host::ui::Color::White(),
                              toCanvas, alpha);
}

std::map<std::string, VLNotificationView::RendererFactory>& VLNotificationView::Registry() {
  static std::map<std::string, RendererFactory> registry{
      {"badge", [] { return std::unique_ptr<VLNotificationRenderer>(new VLNotificationBadgeRenderer()); }}};
  return registry;
}

void VLNotificationView::ResetRegistryForTesting() {
  Registry().clear();
  setRendererClassForType<VLNotificationBadgeRenderer>("badge");
}

// A type that is not text or has no registered maker gets the base renderer, whose size is empty
// and which draws nothing.
std::unique_ptr<VLNotificationRenderer> VLNotificationView::newRendererForData(const host::Value& data) {
  const host::Value type = data["type"];
  if (type.isString()) {
    auto it = Registry().find(type.asString());
    if (it != Registry().end()) return it->second();
  }
  return std::make_unique<VLNotificationRenderer>();
}

VLNotificationView::VLNotificationView() : host::ui::View(host::ui::Rect(0, 0, 0, 0)) {
  setBackgroundColor(host::ui::Color::Clear());
  setOpaque(false);
  setClipsToBounds(false);
  // drawContent() uses the renderer unchecked, so one must exist before any data arrives.
  renderer_ = std::make_unique<VLNotificationRenderer>();
}

std::shared_ptr<VLNotificationView> VLNotificationView::initWithApp(const std::string& app,
                                                                    const std::string& secret,
                                                                    const std::string& placement) {
  std::shared_ptr<VLNotificationView> view(new VLNotificationView());
  view->app_ = app;
  view->secret_ = secret;
  view->placement_ = placement;
  return view;
}

VLNotificationView::~VLNotificationView() {
  // The request holds a plain pointer to this view and may outlive it.
  if (auto request = request_.lock()) request->setDelegate(nullptr);
}

void VLNotificationView::refresh() {
  if (refreshing()) return;
  auto request = VLPublisherMetadataRequest::requestForApp(app_, secret_, placement_, this);
  // Stored before send(), so an answer arriving during the call clears it and is not overwritten
  // afterwards.
  request_ = request;
  request->send();
}

void VLNotificationView::clear() {
  // Detached first, so a late answer cannot bring back the data cleared here.
  if (auto request = request_.lock()) request->setDelegate(nullptr);
  request_.reset();
  setNotificationData(host::Value());
}

void VLNotificationView::test() {
  static const host::Value kTestData(
      host::ValueDictionary{{"type", host::Value("badge")}, {"value", host::Value("1")}});
  setNotificationData(kTestData);
}

void VLNotificationView::setNotificationData(host::Value data) {
  notificationData_ = std::move(data);
  // The renderer follows the data; the view keeps its centre while it takes the new size.
  renderer_ = newRendererForData(notificationData_);
  // Read before setFrame(), which moves the view to the origin. A badge centred at (100, 50) that
  // grows to 40 x 35 would otherwise end up centred at (20, 17.5).
  const host::ui::Point keepCenter = center();
  const host::ui::Size size = renderer_->sizeForNotification(notificationData_);
  setFrame(host::ui::Rect(0, 0, size.width, size.height));
  setCenter(keepCenter);
}

void VLNotificationView::requestDidSucceedWithResponse(VLAPIRequest&, const host::Value& payload) {
  request_.reset();
  setNotificationData(payload["notification"]);
}

void VLNotificationView::requestDidFailWithError(VLAPIRequest&, const host::ErrorPtr&) {
  request_.reset();
  // A failure empties the badge; the earlier count is not kept.
  setNotificationData(host::Value());
}

void VLNotificationView::drawContent(host::ui::Painter& canvas, const host::ui::Transform& toCanvas,
                                     double alpha) const {
  renderer_->drawNotification(notificationData_, bounds(), canvas, toCanvas, alpha);
}
