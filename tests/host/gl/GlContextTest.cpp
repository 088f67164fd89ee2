// Pixel tests of the headless context: version, clear, drawing through the table, framebuffer
// objects through the OES entries, in both the pbuffer and the off-screen framebuffer set-ups.
#include <gtest/gtest.h>

#include <array>

#include "host/gl/GlContext.h"
#include "host/gl/Screenshot.h"

namespace host::gl {
namespace {

using Rgba = std::array<uint8_t, 4>;

// Draws an axis-aligned rectangle in a pixel-space projection with one flat colour.
void FillRect(int width, int height, float x0, float y0, float x1, float y1, Rgba color) {
  const GlApi& gl = Api();
  gl.glMatrixMode(GL_PROJECTION);
  gl.glLoadIdentity();
  // One unit equals one pixel with the origin at the bottom left, so the corners passed in are GL
  // window coordinates. Both matrices are left changed for the caller.
  gl.glOrthof(0, static_cast<float>(width), 0, static_cast<float>(height), -1, 1);
  gl.glMatrixMode(GL_MODELVIEW);
  gl.glLoadIdentity();
  // Strip order is bottom left, bottom right, top left, top right, which makes two triangles
  // sharing a diagonal. The array is local, so the draw must happen, and the client array be
  // switched off, before the function returns.
  const GLfloat vertices[] = {x0, y0, x1, y0, x0, y1, x1, y1};
  gl.glDisable(GL_TEXTURE_2D);
  gl.glEnableClientState(GL_VERTEX_ARRAY);
  gl.glVertexPointer(2, GL_FLOAT, 0, vertices);
  gl.glColor4ub(color[0], color[1], color[2], color[3]);
  gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  gl.glDisableClientState(GL_VERTEX_ARRAY);
}

class GlContextTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    HeadlessOptions options;
    options.width = 64;
    options.height = 32;
    // The parameter picks the set-up: true permits a pbuffer, false forces drawing into an
    // off-screen framebuffer.
    options.allowPbuffer = GetParam();
    std::string error;
    context_ = GlContext::CreateHeadless(options, &error);
    // A fatal failure in SetUp keeps the test body from running, so the tests may use context_
    // without checking it.
    ASSERT_TRUE(context_) << error;
  }

  std::unique_ptr<GlContext> context_;
};

TEST_P(GlContextTest, ReportsEs11AndBecomesCurrentTable) {
  // rfind with start position 0 can match only at the beginning, which makes this a prefix test
  // that leaves the rest of the version string open.
  EXPECT_EQ(context_->version().rfind("OpenGL ES-CM 1.1", 0), 0u) << context_->version();
  // Comparing addresses shows that creating the context already installed its table, with no call
  // to MakeCurrent.
  EXPECT_EQ(&Api(), &context_->api());
  EXPECT_EQ(context_->usesPbuffer(), GetParam());
  EXPECT_TRUE(context_->HasExtension("GL_OES_framebuffer_object"));
  EXPECT_FALSE(context_->HasExtension("GL_IMG_texture_compression_pvrtc"));
  GLint viewport[4] = {};
  Api().glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 64);
  EXPECT_EQ(viewport[3], 32);
}

TEST_P(GlContextTest, ClearReadsBackTheClearColour) {
  Api().glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  Api().glClear(GL_COLOR_BUFFER_BIT);
  RgbaImage image = ReadPixels(0, 0, 64, 32);
  ASSERT_EQ(image.width, 64);
  for (auto [x, y] : {std::pair{0, 0}, {63, 31}, {17, 9}}) {
    EXPECT_EQ(image.At(x, y), (Rgba{255, 0, 0, 255})) << x << "," << y;
  }
}

TEST_P(GlContextTest, DrawnQuadCoversOnlyItsPixels) {
  Api().glClearColor(0, 0, 0, 1);
  Api().glClear(GL_COLOR_BUFFER_BIT);
  FillRect(64, 32, 8, 4, 24, 12, {0, 255, 0, 255});
  // The rectangle spans x 8 to 24 and y 4 to 12, and a pixel is filled when its centre lies
  // inside. Pixel (23, 11) has its centre at (23.5, 11.5) and is green; (24, 12) and (7, 6) have
  // theirs outside and stay black.
  EXPECT_EQ(ReadPixel(10, 6), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(ReadPixel(23, 11), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(ReadPixel(24, 12), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(ReadPixel(7, 6), (Rgba{0, 0, 0, 255}));
  // ReadPixels turns rows so that the top row comes first: GL row 4 is image row 32 - 1 - 4.
  RgbaImage image = ReadPixels(0, 0, 64, 32);
  EXPECT_EQ(image.At(8, 27), (Rgba{0, 255, 0, 255}));
  // Image row 4 is GL row 27, above the rectangle. It would be green if the rows were not turned.
  EXPECT_EQ(image.At(8, 4), (Rgba{0, 0, 0, 255}));
}

TEST_P(GlContextTest, RendersToTextureThroughOesFramebuffer) {
  const GlApi& gl = Api();
  GLuint texture = 0, framebuffer = 0;
  gl.glGenTextures(1, &texture);
  gl.glBindTexture(GL_TEXTURE_2D, texture);
  // The default minifying filter expects mipmaps. With only level 0 present the texture would be
  // incomplete and would not be sampled in the draw below.
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // A null pointer only reserves the 16 x 16 storage; the pixels come from the clear made through
  // the framebuffer.
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  gl.glGenFramebuffersOES(1, &framebuffer);
  gl.glBindFramebufferOES(GL_FRAMEBUFFER_OES, framebuffer);
  gl.glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, texture, 0);
  ASSERT_EQ(gl.glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES),
            static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE_OES));
  // Binding a framebuffer does not change the viewport, so it is set for the texture here and set
  // back to 64 x 32 afterwards.
  gl.glViewport(0, 0, 16, 16);
  gl.glClearColor(0, 0, 1, 1);
  gl.glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(ReadPixel(3, 3), (Rgba{0, 0, 255, 255}));

  // Back on the screen, the texture drawn over a quad shows the blue it was rendered with.
  gl.glBindFramebufferOES(GL_FRAMEBUFFER_OES, context_->screenFramebuffer());
  gl.glViewport(0, 0, 64, 32);
  gl.glClearColor(0, 0, 0, 1);
  gl.glClear(GL_COLOR_BUFFER_BIT);
  gl.glEnable(GL_TEXTURE_2D);
  // Replace mode takes the texel as it is; the default mode would multiply it by whatever current
  // colour is set.
  gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  gl.glMatrixMode(GL_PROJECTION);
  gl.glLoadIdentity();
  gl.glOrthof(0, 64, 0, 32, -1, 1);
  gl.glMatrixMode(GL_MODELVIEW);
  gl.glLoadIdentity();
  const GLfloat vertices[] = {0, 0, 16, 0, 0, 16, 16, 16};
  const GLfloat uvs[] = {0, 0, 1, 0, 0, 1, 1, 1};
  gl.glEnableClientState(GL_VERTEX_ARRAY);
  gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  gl.glVertexPointer(2, GL_FLOAT, 0, vertices);
  gl.glTexCoordPointer(2, GL_FLOAT, 0, uvs);
  gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  gl.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  gl.glDisableClientState(GL_VERTEX_ARRAY);
  gl.glDisable(GL_TEXTURE_2D);
  EXPECT_EQ(ReadPixel(5, 5), (Rgba{0, 0, 255, 255}));
  // The quad covers only the 16 x 16 pixels at the bottom left, so x = 40 must still show the
  // black clear colour.
  EXPECT_EQ(ReadPixel(40, 5), (Rgba{0, 0, 0, 255}));

  gl.glDeleteFramebuffersOES(1, &framebuffer);
  gl.glDeleteTextures(1, &texture);
  // A GL error stays set until glGetError reads it, so this check can also report a failure from
  // an earlier call.
  EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(DrawingTargets, GlContextTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Pbuffer" : "OffscreenFramebuffer";
                         });

TEST(GlContextLifetime, TwoContextsLiveSideBySideAndRestoreTables) {
  std::string error;
  auto first = GlContext::CreateHeadless({.width = 8, .height = 8}, &error);
  ASSERT_TRUE(first) << error;
  {
    // Creating the second context takes the current table over from the first, which stays alive
    // but is no longer the one reached through Api().
    auto second = GlContext::CreateHeadless({.width = 4, .height = 4}, &error);
    ASSERT_TRUE(second) << error;
    EXPECT_EQ(&Api(), &second->api());
  }
  // The second context's table is gone, calls must not reach it.
  EXPECT_EQ(&Api(), &NullApi());
  // Destroying the second context leaves the null table installed rather than the first one's, so
  // the first has to be made current again before drawing.
  ASSERT_TRUE(first->MakeCurrent());
  Api().glClearColor(1, 1, 1, 1);
  Api().glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(ReadPixel(7, 7), (Rgba{255, 255, 255, 255}));
}

TEST(GlContextLifetime, RefusesImpossibleSizes) {
  // Zero, negative and overly large sizes are each refused with a null result and a message. The
  // error string is new in each round, so an old message cannot satisfy the check.
  for (auto [w, h] : {std::pair{0, 10}, {10, -1}, {100000, 10}}) {
    std::string error;
    EXPECT_FALSE(GlContext::CreateHeadless({.width = w, .height = h}, &error));
    EXPECT_NE(error.find("invalid framebuffer size"), std::string::npos) << error;
  }
}

TEST(GlApiTable, NullTableIsCurrentWithoutContextAndDoesNothing) {
  EXPECT_EQ(&Api(), &NullApi());
  EXPECT_EQ(Api().glGetString(GL_VERSION), nullptr);
  EXPECT_EQ(Api().glGetError(), 0u);
  Api().glClear(GL_COLOR_BUFFER_BIT);  // lands on a no-op, not a null pointer
  // The copy has the same entries but another address, so the comparison below can tell which of
  // the two tables is installed. It has to outlive the ScopedApi that points to it.
  GlApi custom = NullApi();
  {
    ScopedApi scoped(&custom);
    EXPECT_EQ(&Api(), &custom);
  }
  EXPECT_EQ(&Api(), &NullApi());
}

}  // namespace
}  // namespace host::gl
