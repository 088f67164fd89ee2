// The recording GL table: installation, draws with client arrays and buffers, texture uploads,
// object names, queries and the values behind pointer arguments.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "host/gl/GlRecorder.h"

namespace host::gl {
namespace {

// Position and colour are interleaved: 8 bytes of floats followed by 4 colour bytes. Both arrays
// therefore use sizeof(Vertex) as their stride and start at different fields.
struct Vertex {
  float x, y;
  uint8_t rgba[4];
};

TEST(GlRecorder, ReplacesTheTableWhileAliveAndNests) {
  EXPECT_EQ(&Api(), &NullApi());
  {
    GlRecorder outer;
    EXPECT_EQ(&Api(), &outer.api());
    {
      // The inner recorder takes over the table, so the colour clear below is counted there only.
      // Its destructor puts the outer table back, not the null one.
      GlRecorder inner;
      Api().glClear(GL_COLOR_BUFFER_BIT);
      EXPECT_EQ(inner.Count("glClear"), 1u);
    }
    EXPECT_EQ(&Api(), &outer.api());
    Api().glClear(GL_DEPTH_BUFFER_BIT);
    // A count of 1 proves that the outer recorder missed the inner clear; the argument check then
    // shows that the one it holds is the depth clear.
    ASSERT_EQ(outer.Count("glClear"), 1u);
    EXPECT_EQ(outer.Last("glClear")->Int(0), GL_DEPTH_BUFFER_BIT);
  }
  EXPECT_EQ(&Api(), &NullApi());
}

TEST(GlRecorder, TableOutlivingItsRecorderDoesNothing) {
  // The table is copied by value, so its entries can still be called once the recorder is gone.
  // They must then do nothing.
  GlApi copy;
  {
    GlRecorder recorder;
    copy = recorder.api();
  }
  // The value 77 is a marker: a glGenTextures that still worked would overwrite it with a new
  // name.
  GLuint name = 77;
  copy.glGenTextures(1, &name);
  copy.glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(name, 77u);
}

TEST(GlRecorder, RecordsScalarArgumentsInOrder) {
  GlRecorder recorder;
  const GlApi& gl = Api();
  gl.glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
  gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  gl.glTranslatef(1, -2, 3);
  EXPECT_EQ(recorder.Sequence(), (std::vector<std::string>{"glClearColor", "glBlendFunc", "glTranslatef"}));
  const GlCall* clear = recorder.Last("glClearColor");
  // The kind follows the GL parameter type, so float arguments are read with Float() and enums
  // with Int(). The index counts from 0, which makes Float(2) the blue value 0.75.
  EXPECT_EQ(clear->args[1].kind, GlArg::Kind::kFloat);
  EXPECT_DOUBLE_EQ(clear->Float(2), 0.75);
  const GlCall* blend = recorder.Last("glBlendFunc");
  EXPECT_EQ(blend->args[0].kind, GlArg::Kind::kInt);
  EXPECT_EQ(blend->Int(1), GL_ONE_MINUS_SRC_ALPHA);
  // Asking for a call that was not made gives null, so tests must check the result of Last() where
  // the call is in doubt.
  EXPECT_EQ(recorder.Last("glDrawArrays"), nullptr);
  recorder.ClearCalls();
  EXPECT_TRUE(recorder.calls().empty());
}

TEST(GlRecorder, DrawElementsCapturesIndicesAndInterleavedClientArrays) {
  GlRecorder recorder;
  const GlApi& gl = Api();
  const Vertex quad[4] = {{0, 0, {255, 0, 0, 255}},
                          {10, 0, {0, 255, 0, 255}},
                          {0, 20, {0, 0, 255, 255}},
                          {10, 20, {9, 9, 9, 128}}};
  const GLushort indices[6] = {0, 1, 2, 3, 2, 1};
  gl.glEnableClientState(GL_VERTEX_ARRAY);
  gl.glEnableClientState(GL_COLOR_ARRAY);
  // The stride leads from one vertex to the next, and the pointer names the field within the first
  // vertex. The recorder must follow both to pick positions out from between the colours.
  gl.glVertexPointer(2, GL_FLOAT, sizeof(Vertex), &quad[0].x);
  gl.glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(Vertex), quad[0].rgba);
  // Six indices refer to only four vertices. The indices are kept as given in ints, while the
  // arrays hold each of vertices 0 to 3 once, which gives 8 position values rather than 12.
  gl.glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, indices);

  const GlCall* draw = recorder.Last("glDrawElements");
  ASSERT_NE(draw, nullptr);
  EXPECT_EQ(draw->ints, (std::vector<int64_t>{0, 1, 2, 3, 2, 1}));
  const GlArrayData* positions = draw->Array(GL_VERTEX_ARRAY);
  ASSERT_NE(positions, nullptr);
  EXPECT_EQ(positions->Values(), (std::vector<double>{0, 0, 10, 0, 0, 20, 10, 20}));
  const GlArrayData* colors = draw->Array(GL_COLOR_ARRAY);
  ASSERT_NE(colors, nullptr);
  // Value takes the vertex, then the component: (3, 3) is the last vertex's alpha and (1, 1) the
  // second one's green. Bytes come back as stored, 128 and not a fraction of 1.
  EXPECT_EQ(colors->Value(3, 3), 128);
  EXPECT_EQ(colors->Value(1, 1), 255);
  EXPECT_EQ(draw->Array(GL_TEXTURE_COORD_ARRAY), nullptr);  // not enabled

  // A disabled array is left out; glDrawArrays captures from its first vertex.
  gl.glDisableClientState(GL_COLOR_ARRAY);
  // Starting at vertex 1 with a count of 2 captures vertices 1 and 2, that is (10, 0) and (0, 20).
  // The number of the starting vertex is kept in first.
  gl.glDrawArrays(GL_TRIANGLE_STRIP, 1, 2);
  const GlCall* strip = recorder.Last("glDrawArrays");
  EXPECT_EQ(strip->Array(GL_COLOR_ARRAY), nullptr);
  EXPECT_EQ(strip->Array(GL_VERTEX_ARRAY)->first, 1);
  EXPECT_EQ(strip->Array(GL_VERTEX_ARRAY)->Values(), (std::vector<double>{10, 0, 0, 20}));
}

TEST(GlRecorder, DrawsFromBufferObjectsReadTheRecordedContents) {
  GlRecorder recorder;
  const GlApi& gl = Api();
  GLuint buffers[2] = {};
  gl.glGenBuffers(2, buffers);
  // Names are given out from 1 in order, which lets the tests expect exact values; 0 stands for no
  // object in GL.
  EXPECT_EQ(buffers[0], 1u);
  EXPECT_EQ(buffers[1], 2u);
  const GLshort positions[] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The indices run backwards, so vertex 3 is drawn first. The checks below still find it under 3,
  // since values are looked up by vertex number and not by drawing order.
  const GLubyte indices[] = {3, 0};
  gl.glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  gl.glBufferData(GL_ARRAY_BUFFER, sizeof(positions), positions, GL_STATIC_DRAW);
  const GLshort patch[] = {70, 80};
  // The offset is in bytes: 12 bytes are 6 shorts, so the patch replaces 7 and 8, the two
  // components of vertex 3, with 70 and 80.
  gl.glBufferSubData(GL_ARRAY_BUFFER, 12, sizeof(patch), patch);
  gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(indices), indices, GL_STATIC_DRAW);
  gl.glEnableClientState(GL_VERTEX_ARRAY);
  // With a buffer bound, the pointer argument is a byte offset into it, so 0 means its start. A
  // stride of 0 means tightly packed, here 4 bytes per vertex.
  gl.glVertexPointer(2, GL_SHORT, 0, reinterpret_cast<const void*>(0));
  gl.glDrawElements(GL_LINES, 2, GL_UNSIGNED_BYTE, reinterpret_cast<const void*>(0));

  const GlCall* draw = recorder.Last("glDrawElements");
  EXPECT_EQ(draw->ints, (std::vector<int64_t>{3, 0}));
  ASSERT_NE(draw->Array(GL_VERTEX_ARRAY), nullptr);
  EXPECT_EQ(draw->Array(GL_VERTEX_ARRAY)->Value(3, 0), 70);
  EXPECT_EQ(draw->Array(GL_VERTEX_ARRAY)->Value(3, 1), 80);
  EXPECT_EQ(draw->Array(GL_VERTEX_ARRAY)->Value(0, 1), 2);
  GLint size = 0;
  gl.glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
  // Eight shorts of 2 bytes make 16; the partial update changed the contents but not the size.
  EXPECT_EQ(size, 16);
}

TEST(GlRecorder, OutOfRangeDrawsRecordTheCallButCaptureNothing) {
  GlRecorder recorder;
  const GlApi& gl = Api();
  GLuint buffer = 0;
  gl.glGenBuffers(1, &buffer);
  gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
  const float two[4] = {1, 2, 3, 4};
  gl.glBufferData(GL_ARRAY_BUFFER, sizeof(two), two, GL_STATIC_DRAW);
  gl.glEnableClientState(GL_VERTEX_ARRAY);
  // The buffer holds 16 bytes and a vertex takes 8. From offset 8 only one fits, as the second
  // would end at byte 24.
  gl.glVertexPointer(2, GL_FLOAT, 0, reinterpret_cast<const void*>(8));
  gl.glDrawArrays(GL_POINTS, 0, 2);  // the second vertex would lie past the buffer's end
  gl.glVertexPointer(2, GL_FLOAT, 0, reinterpret_cast<const void*>(4096));
  gl.glDrawArrays(GL_POINTS, 0, 1);
  // A negative first vertex would read before the array, so it too must capture nothing.
  gl.glDrawArrays(GL_POINTS, -1, 1);
  // No element buffer is bound, so the null here is a client address. The empty ints checked below
  // show that no index was taken from it.
  gl.glDrawElements(GL_POINTS, 4, GL_UNSIGNED_INT, nullptr);  // not an ES 1.1 index type
  ASSERT_EQ(recorder.Count("glDrawArrays"), 3u);
  // A draw that cannot be captured whole leaves no array at all, not even its valid first vertex,
  // while the call itself still counts.
  for (const GlCall* draw : recorder.Find("glDrawArrays")) EXPECT_TRUE(draw->arrays.empty());
  EXPECT_TRUE(recorder.Last("glDrawElements")->ints.empty());
  // Bytes 12 to 20 do not fit into 16, so the update raises GL_INVALID_VALUE. Reading the error
  // clears it, hence the second read finds none.
  gl.glBufferSubData(GL_ARRAY_BUFFER, 12, 8, two);  // past the end
  EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
  EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(GlRecorder, TextureUploadsKeepSizesAndPixels) {
  GlRecorder recorder;
  const GlApi& gl = Api();
  GLuint names[2] = {};
  gl.glGenTextures(2, names);
  ASSERT_EQ(names[1], 2u);
  gl.glBindTexture(GL_TEXTURE_2D, names[1]);
  // Two padded rows of 12 bytes need up to 24, so the source is large enough for both alignments
  // used below.
  uint8_t pixels[24];
  for (int i = 0; i < 24; ++i) pixels[i] = static_cast<uint8_t>(i);
  // 3 x 2 RGB: rows of 9 bytes, padded to 12 with the default unpack alignment of 4.
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 3, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels);
  // 21 is 12 for the first row with its padding plus 9 for the last: the padding after the final
  // row is not read, as a caller's buffer may end there.
  EXPECT_EQ(recorder.Last("glTexImage2D")->bytes.size(), 21u);
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 3, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels);
  // With an alignment of 1 the rows are tight, so 2 rows of 9 bytes make 18.
  EXPECT_EQ(recorder.Last("glTexImage2D")->bytes.size(), 18u);
  // A single 4-4-4-4 pixel takes 2 bytes whatever its four channels. Level 1 is added beside level
  // 0, which is why two levels are expected.
  gl.glTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, pixels);

  const GlTextureInfo* texture = recorder.Texture(names[1]);
  ASSERT_NE(texture, nullptr);
  ASSERT_EQ(texture->levels.size(), 2u);
  const GlTextureLevel& base = texture->levels.at(0);
  EXPECT_EQ(base.width, 3);
  EXPECT_EQ(base.height, 2);
  EXPECT_EQ(base.format, static_cast<GLenum>(GL_RGB));
  // Level 0 holds the second upload, which replaced the padded one, so its data is simply bytes 0
  // to 17.
  EXPECT_EQ(base.data, std::vector<uint8_t>(pixels, pixels + 18));
  EXPECT_EQ(texture->levels.at(1).data.size(), 2u);
  // The first name was generated but has not been bound or given an image yet, so there is no
  // texture to find.
  EXPECT_EQ(recorder.Texture(names[0]), nullptr);

  // 8 x 8 pixels at 4 bits each are 32 bytes. Compressed data is kept as it came, without
  // decoding.
  const uint8_t blocks[32] = {1, 2, 3};
  gl.glBindTexture(GL_TEXTURE_2D, names[0]);
  gl.glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, 8, 8, 0, 32, blocks);
  // The reference points into the recorder's own texture data, so it is read before the delete
  // below, after which Texture() no longer finds the textures.
  const GlTextureLevel& compressed = recorder.Texture(names[0])->levels.at(0);
  EXPECT_TRUE(compressed.compressed);
  EXPECT_EQ(compressed.internalFormat, static_cast<GLenum>(GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG));
  EXPECT_EQ(compressed.data, std::vector<uint8_t>(blocks, blocks + 32));

  gl.glDeleteTextures(2, names);
  EXPECT_EQ(recorder.Last("glDeleteTextures")->ints, (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(recorder.Texture(names[1]), nullptr);
  // Deleting a bound texture puts the binding back to 0, as GL does; the argument is the texture
  // unit.
  EXPECT_EQ(recorder.BoundTexture(0), 0u);
  EXPECT_EQ(gl.glIsTexture(names[0]), GL_FALSE);
}

TEST(GlRecorder, PointerArgumentsOfKnownSizeAreCaptured) {
  GlRecorder recorder;
  const GlApi& gl = Api();
  GLfloat matrix[16];
  for (int i = 0; i < 16; ++i) matrix[i] = static_cast<GLfloat>(i);
  gl.glLoadMatrixf(matrix);
  const GLfloat fogColor[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  // The pointer carries no length, so the recorder derives it from the parameter name: four floats
  // for the fog colour, three for the distance attenuation. Too many would read past the caller's
  // array.
  gl.glFogfv(GL_FOG_COLOR, fogColor);
  const GLfloat attenuation[3] = {0, 0, 0.0003f};
  gl.glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, attenuation);
  const GLfloat plane[4] = {0, 1, 0, -5};
  gl.glClipPlanef(GL_CLIP_PLANE0, plane);
  // The negative height flips the crop in GL, so the sign has to survive the recording.
  const GLint crop[4] = {0, 16, 16, -16};
  gl.glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_CROP_RECT_OES, crop);
  gl.glDrawTexfOES(1, 2, 0, 16, 16);

  EXPECT_EQ(recorder.Last("glLoadMatrixf")->floats, std::vector<float>(matrix, matrix + 16));
  EXPECT_EQ(recorder.Last("glFogfv")->floats, std::vector<float>(fogColor, fogColor + 4));
  EXPECT_EQ(recorder.Last("glPointParameterfv")->floats.size(), 3u);
  EXPECT_EQ(recorder.Last("glClipPlanef")->floats[3], -5.0f);
  EXPECT_EQ(recorder.Last("glTexParameteriv")->ints, (std::vector<int64_t>{0, 16, 16, -16}));
  EXPECT_DOUBLE_EQ(recorder.Last("glDrawTexfOES")->Float(3), 16.0);
}

// The matrix queries answer what the matrix calls made, per stack (and per unit for the texture
// stack), in GL's column-major order; the calls are still recorded as they were made.
TEST(GlRecorder, MatrixQueriesFollowTheMatrixCalls) {
  using M = std::vector<float>;
  const M identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  struct Case {
    const char* name;
    std::function<void(const GlApi&)> calls;
    GLenum query;
    M expected;
  };
  // Read as columns, x goes to (0, 1, 0) and y to (-1, 0, 0): a quarter turn counter-clockwise
  // about z.
  const float turn[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const Case cases[] = {
      {"nothing set", [](const GlApi&) {}, GL_MODELVIEW_MATRIX, identity},
      {"translate then scale",
       [](const GlApi& gl) {
         // Each call multiplies on the right, so the later scale leaves the translation at 10, 20.
         // The other order would give 20, 60.
         gl.glTranslatef(10, 20, 0);
         gl.glScalef(2, 3, 1);
       },
       GL_MODELVIEW_MATRIX,
       {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 10, 20, 0, 1}},
      {"fixed-point scale",
       [](const GlApi& gl) { gl.glScalex(2 << 16, 1 << 15, 1 << 16); },
       GL_MODELVIEW_MATRIX,
       {2, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
      {"an orthographic projection",
       [](const GlApi& gl) {
         gl.glMatrixMode(GL_PROJECTION);
         // Bottom is 320 and top is 0, so y grows downwards: the y scale is 2 / (0 - 320) and the
         // y offset is +1. That maps y = 0 to 1 and y = 320 to -1.
         gl.glOrthof(0, 480, 320, 0, -1, 1);
         gl.glMatrixMode(GL_MODELVIEW);
       },
       GL_PROJECTION_MATRIX,
       {2.0f / 480, 0, 0, 0, 0, -2.0f / 320, 0, 0, 0, 0, -1, 0, -1, 1, 0, 1}},
      {"load, then multiply by a quarter turn",
       [&](const GlApi& gl) {
         gl.glLoadIdentity();
         gl.glTranslatef(5, 0, 0);
         // The turn is applied on the right as well, so the last column keeps the translation 5,
         // 0, 0.
         gl.glMultMatrixf(turn);
       },
       GL_MODELVIEW_MATRIX,
       {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1}},
      {"a quarter turn about z",
       [](const GlApi& gl) { gl.glRotatef(90, 0, 0, 1); },
       GL_MODELVIEW_MATRIX,
       {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
      {"a pop brings back the pushed matrix",
       [](const GlApi& gl) {
         gl.glTranslatef(1, 2, 3);
         gl.glPushMatrix();
         gl.glScalef(9, 9, 9);
         gl.glPopMatrix();
         // The first pop returns to the translated matrix. The second finds only the bottom entry,
         // which must stay, so the translation 1, 2, 3 is still the answer.
         gl.glPopMatrix();  // past the bottom: nothing
       },
       GL_MODELVIEW_MATRIX,
       {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}},
      {"each texture unit has its own stack",
       [](const GlApi& gl) {
         gl.glMatrixMode(GL_TEXTURE);
         // The scale goes to unit 1's stack. The query runs with unit 0 active again, so it must
         // answer the identity.
         gl.glActiveTexture(GL_TEXTURE1);
         gl.glScalef(4, 4, 1);
         gl.glActiveTexture(GL_TEXTURE0);
         gl.glMatrixMode(GL_MODELVIEW);
       },
       GL_TEXTURE_MATRIX, identity},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new recorder for each case starts with fresh matrix stacks, so no case sees the transforms
    // of the one before.
    GlRecorder recorder;
    const GlApi& gl = Api();
    c.calls(gl);
    float values[16] = {};
    gl.glGetFloatv(c.query, values);
    // The tolerance allows for rounding, since a rotation by 90 degrees computed in floats need
    // not give exact zeros.
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(values[k], c.expected[k], 1e-6f) << "value " << k;
  }
  GlRecorder recorder;
  Api().glScalef(2, 3, 4);
  ASSERT_NE(recorder.Last("glScalef"), nullptr);
  EXPECT_DOUBLE_EQ(recorder.Last("glScalef")->Float(1), 3.0);
}

TEST(GlRecorder, QueriesAnswerSaneDefaultsAndTrackedState) {
  GlRecorder recorder;
  const GlApi& gl = Api();
  // The value -1 marks untouched entries, so the test can see that a query with a single answer
  // writes one integer and no more.
  GLint value[4] = {-1, -1, -1, -1};
  gl.glGetIntegerv(GL_MAX_TEXTURE_SIZE, value);
  EXPECT_EQ(value[0], 2048);
  EXPECT_EQ(value[1], -1);  // one value written, no more
  gl.glViewport(1, 2, 30, 40);
  gl.glGetIntegerv(GL_VIEWPORT, value);
  EXPECT_EQ(std::vector<GLint>(value, value + 4), (std::vector<GLint>{1, 2, 30, 40}));
  // A value set by the test replaces the built-in answer, which lets code under test meet another
  // device limit.
  recorder.SetInteger(GL_MAX_TEXTURE_UNITS, {4});
  gl.glGetIntegerv(GL_MAX_TEXTURE_UNITS, value);
  EXPECT_EQ(value[0], 4);
  GLfloat matrix[16] = {};
  gl.glGetFloatv(GL_PROJECTION_MATRIX, matrix);
  EXPECT_EQ(matrix[0], 1.0f);
  EXPECT_EQ(matrix[15], 1.0f);

  EXPECT_EQ(
      std::string(reinterpret_cast<const char*>(gl.glGetString(GL_VERSION))).rfind("OpenGL ES-CM 1.1", 0),
      0u);
  recorder.SetExtensions("GL_IMG_texture_compression_pvrtc");
  EXPECT_STREQ(reinterpret_cast<const char*>(gl.glGetString(GL_EXTENSIONS)),
               "GL_IMG_texture_compression_pvrtc");

  gl.glEnable(GL_BLEND);
  // The enable state is read three ways, through glIsEnabled, glGetBooleanv and the recorder
  // itself, and all must follow the same glEnable and glDisable calls.
  EXPECT_TRUE(gl.glIsEnabled(GL_BLEND));
  GLboolean blend = GL_FALSE;
  gl.glGetBooleanv(GL_BLEND, &blend);
  EXPECT_EQ(blend, GL_TRUE);
  gl.glDisable(GL_BLEND);
  EXPECT_FALSE(recorder.IsEnabled(GL_BLEND));

  // This plants an error for the next glGetError without any faulty call. It is reported once and
  // then cleared, like a real one.
  recorder.RaiseError(GL_OUT_OF_MEMORY);
  EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_OUT_OF_MEMORY));
  EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(GlRecorder, FramebufferObjectsGetNamesStorageAndCompleteStatus) {
  GlRecorder recorder;
  const GlApi& gl = Api();
  GLuint framebuffer = 0, renderbuffers[2] = {};
  gl.glGenFramebuffersOES(1, &framebuffer);
  gl.glGenRenderbuffersOES(2, renderbuffers);
  // Framebuffers and renderbuffers are numbered separately, so both kinds start at 1 and equal
  // names do not clash.
  EXPECT_EQ(framebuffer, 1u);
  EXPECT_EQ(renderbuffers[1], 2u);
  gl.glBindFramebufferOES(GL_FRAMEBUFFER_OES, framebuffer);
  gl.glBindRenderbufferOES(GL_RENDERBUFFER_OES, renderbuffers[0]);
  gl.glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_RGB565_OES, 320, 480);
  gl.glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES,
                                  renderbuffers[0]);
  GLint width = 0, height = 0;
  // The size query takes no name: it answers for the renderbuffer bound at the time, whose storage
  // was set just above.
  gl.glGetRenderbufferParameterivOES(GL_RENDERBUFFER_OES, GL_RENDERBUFFER_WIDTH_OES, &width);
  gl.glGetRenderbufferParameterivOES(GL_RENDERBUFFER_OES, GL_RENDERBUFFER_HEIGHT_OES, &height);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 480);
  EXPECT_EQ(gl.glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES),
            static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE_OES));
  // The status set here overrides the complete one, so a test can drive code into its failure path
  // although the attachments are in order.
  recorder.SetFramebufferStatus(GL_FRAMEBUFFER_UNSUPPORTED_OES);
  EXPECT_EQ(gl.glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES),
            static_cast<GLenum>(GL_FRAMEBUFFER_UNSUPPORTED_OES));
  EXPECT_EQ(recorder.BoundFramebuffer(), framebuffer);
  gl.glDeleteFramebuffersOES(1, &framebuffer);
  // Deleting the bound framebuffer returns the binding to 0.
  EXPECT_EQ(recorder.BoundFramebuffer(), 0u);

  GLuint untouched[2] = {55, 56};
  // A negative count must write no names, as the markers show, and raises GL_INVALID_VALUE.
  gl.glGenTextures(-1, untouched);
  EXPECT_EQ(untouched[0], 55u);
  EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
}

}  // namespace
}  // namespace host::gl
