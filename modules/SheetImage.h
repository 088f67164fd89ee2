// SheetImage: the picture a compose sheet gets from the game: an address ("http://" or
// "https://"), fetched in the background with a time-out and a size cap, or the name of a file of
// the application bundle (a plain name: no "/" and no ".."). Only bytes that hold a PNG, JPEG or
// GIF picture are handed on; anything else is left out, and the sheet opens without it. Used by
// the short-message and social-network bridges. Stands on host/net and host/core.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "host/core/Value.h"
#include "host/ui/ShareSheet.h"

namespace sheetimage {

constexpr double kTimeoutSeconds = 10.0;
constexpr size_t kMaxBytes = 4 * 1024 * 1024;

// True when the bytes begin like a PNG, JPEG or GIF picture.
bool LooksLikePicture(const host::Bytes& bytes);

// Calls done exactly once, on the main run loop (at once for a bundle file or no picture), with
// the picture's bytes or nothing.
void Load(const char* picture, std::function<void(std::optional<host::Bytes>)> done);

// Fills the sheet once its picture is loaded (the picture, when one is given, replaces the
// sheet's images; a link replaces its addresses; the text is set), makes its completion call
// outcome and then dismiss it, and presents it. Null texts count as absent.
void FillAndPresent(const std::shared_ptr<host::ui::ComposeSheet>& sheet, const char* text, const char* link,
                    const char* picture, std::function<void(host::ui::ShareResult)> outcome);

}  // namespace sheetimage
