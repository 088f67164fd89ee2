/*
 * Checks that a closed gate keeps clears and draws from the GL table beneath it while state
 * changes, uploads and copies still get through. One helper makes a fixed run of calls through
 * whichever table is current; the test runs it with the gate open, closed, open again and gone,
 * and compares what the recorder received each time. The recorder is made before the gate and
 * outlives it, since the gate wraps the table it finds current.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/DrawGate.h"
#include "host/gl/GlRecorder.h"

namespace {

// A frame's worth of calls: state, a texture upload, a framebuffer copy, a clear and draws.
void OneFrame() {
  // Fetched on each call rather than kept, so the same helper goes through the gate while one
  // exists and straight to the recorder afterwards.
  const host::gl::GlApi& gl = host::gl::Api();
  const uint8_t pixel[4] = {1, 2, 3, 4};
  const GLshort vertices[6] = {0, 0, 10, 0, 0, 10};
  const GLubyte indices[3] = {0, 1, 2};
  const GLint crop[5] = {0, 0, 0, 8, 8};
  gl.glClearColor(0, 0, 0, 1);
  gl.glClear(GL_COLOR_BUFFER_BIT);
  gl.glBindTexture(GL_TEXTURE_2D, 7);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  gl.glEnable(GL_BLEND);
  gl.glEnableClientState(GL_VERTEX_ARRAY);
  gl.glVertexPointer(2, GL_SHORT, 0, vertices);
  gl.glDrawArrays(GL_TRIANGLES, 0, 3);
  gl.glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_BYTE, indices);
  gl.glDrawTexiOES(crop[0], crop[1], crop[2], crop[3], crop[4]);
  gl.glDrawTexivOES(crop);
  gl.glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 1, 1);
  gl.glFlush();
}

TEST(DrawGateTest, AClosedGateDropsClearsAndDrawsAndPassesEverythingElse) {
  host::gl::GlRecorder recorder;
  const std::vector<std::string> everything = {"glClearColor",    "glClear",        "glBindTexture",
                                               "glTexImage2D",    "glEnable",       "glEnableClientState",
                                               "glVertexPointer", "glDrawArrays",   "glDrawElements",
                                               "glDrawTexiOES",   "glDrawTexivOES", "glCopyTexSubImage2D",
                                               "glFlush"};
  {
    app::DrawGate gate;
    EXPECT_TRUE(gate.open()) << "a new gate is open";
    OneFrame();
    EXPECT_EQ(recorder.Sequence(), everything);

    // Without this the next Sequence() would hold the calls of both frames.
    recorder.ClearCalls();
    gate.SetOpen(false);
    OneFrame();
    EXPECT_EQ(recorder.Sequence(),
              (std::vector<std::string>{"glClearColor", "glBindTexture", "glTexImage2D", "glEnable",
                                        "glEnableClientState", "glVertexPointer", "glCopyTexSubImage2D",
                                        "glFlush"}));
    EXPECT_NE(recorder.Texture(7), nullptr) << "the texture exists for the frames that draw";
    EXPECT_TRUE(recorder.IsEnabled(GL_BLEND));

    recorder.ClearCalls();
    gate.SetOpen(true);
    OneFrame();
    EXPECT_EQ(recorder.Sequence(), everything);
    gate.SetOpen(false);
    // Two open frames and a closed one: each has a clear and four draws.
    EXPECT_EQ(gate.passed(), 10u);
    // The other eight of a frame's thirteen calls are in neither count, as they pass whatever the
    // gate's state.
    EXPECT_EQ(gate.dropped(), 5u);
  }
  // Gone, the gate leaves the table it wrapped current: nothing is dropped any more.
  recorder.ClearCalls();
  OneFrame();
  EXPECT_EQ(recorder.Sequence(), everything);
  EXPECT_EQ(&host::gl::Api(), &recorder.api());
}

}  // namespace
