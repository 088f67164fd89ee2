// Throughput of the 2D context: quads submitted per millisecond (queued, transformed and flushed)
// with the GL recorder behind it and with Mesa off-screen, against a reference that only copies
// the same vertex bytes; and the decode speed of texture pack image blocks (LZO1X to texels, no
// GL), against a reference copy of the unpacked bytes. Read the ratios, not the absolute numbers.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/gl/GlContext.h"
#include "host/gl/GlRecorder.h"
#include "tools/bundle/Lzo.h"
#include "tools/bundle/TexturePack.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Image.h"

namespace {

using VUZ::Legacy::Graphics;
using VUZ::Legacy::Image;

constexpr int kQuadsPerFrame = 2000;

std::unique_ptr<Image> WhiteImage() {
  auto image = std::make_unique<Image>(0);
  std::vector<uint8_t> texels(64 * 64 * 4, 255);
  image->Generate(64, 64, GL_UNSIGNED_BYTE, GL_RGBA, 0, 0, texels.data());
  return image;
}

// One frame of kQuadsPerFrame regions of two images in four runs, each under a small transform.
void DrawFrame(Graphics& g, Image* a, Image* b) {
  g.BeginFrame();
  for (int i = 0; i < kQuadsPerFrame; ++i) {
    Image* image = i < kQuadsPerFrame / 4 || (i >= kQuadsPerFrame / 2 && i < 3 * kQuadsPerFrame / 4) ? a : b;
    g.PushTranslate(static_cast<float>(i % 400), static_cast<float>(i % 300));
    g.DrawRegion(image, 0, 0, 16, 16, 0, 0, 0);
    g.PopTransform();
  }
  benchmark::DoNotOptimize(g.EndFrame());
}

// Wall-clock milliseconds since `start`.
double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Quads per wall-clock millisecond over the whole run (GL drivers work on threads of their own,
// so CPU time of this thread would flatter them).
void ReportQuads(benchmark::State& state, double milliseconds) {
  if (milliseconds <= 0) return;
  state.counters["quads_per_ms"] = static_cast<double>(state.iterations()) * kQuadsPerFrame / milliseconds;
}

void BM_ReferenceVertexCopy(benchmark::State& state) {
  std::vector<Graphics::RenderPoint_t> source(kQuadsPerFrame * 4);
  std::vector<Graphics::RenderPoint_t> target(source.size());
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::memcpy(static_cast<void*>(target.data()), source.data(), source.size() * sizeof source[0]);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  ReportQuads(state, MillisecondsSince(start));
}
BENCHMARK(BM_ReferenceVertexCopy);

void BM_QuadsThroughRecorder(benchmark::State& state) {
  host::gl::GlRecorder recorder;
  auto a = WhiteImage();
  auto b = WhiteImage();
  Graphics g(480, 320);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    DrawFrame(g, a.get(), b.get());
    recorder.ClearCalls();
  }
  ReportQuads(state, MillisecondsSince(start));
}
BENCHMARK(BM_QuadsThroughRecorder);

void BM_QuadsThroughMesa(benchmark::State& state) {
  std::string error;
  auto context = host::gl::GlContext::CreateHeadless({.width = 480, .height = 320}, &error);
  if (!context) {
    state.SkipWithError(("no GL context: " + error).c_str());
    return;
  }
  auto a = WhiteImage();
  auto b = WhiteImage();
  double milliseconds = 0;
  {
    Graphics g(480, 320);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
      DrawFrame(g, a.get(), b.get());
      host::gl::Api().glFinish();
    }
    milliseconds = MillisecondsSince(start);
  }
  a.reset();
  b.reset();
  ReportQuads(state, milliseconds);
}
BENCHMARK(BM_QuadsThroughMesa)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 256 x 256 RGBA payload with some structure, as its LZO stream.
struct Payload {
  std::vector<uint8_t> unpacked;
  std::vector<uint8_t> packed;
};

const Payload& SamplePayload() {
  static const Payload payload = [] {
    bundle::TextureImage image;
    image.format = bundle::PixelFormat::kRGBA8888;
    image.width = 256;
    image.height = 256;
    image.texels.resize(256 * 256 * 4);
    for (size_t i = 0; i < image.texels.size(); ++i) {
      image.texels[i] = static_cast<uint8_t>((i / 4 % 256) < 128 ? (i / 1024) & 0xF0 : (i * 31) >> 3);
    }
    Payload p;
    p.unpacked = bundle::EncodeImagePayload(image).bytes;
    p.packed = bundle::LzoCompress(p.unpacked.data(), p.unpacked.size()).bytes;
    return p;
  }();
  return payload;
}

void BM_ReferencePayloadCopy(benchmark::State& state) {
  const Payload& p = SamplePayload();
  std::vector<uint8_t> target(p.unpacked.size());
  for (auto _ : state) {
    std::memcpy(target.data(), p.unpacked.data(), target.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(p.unpacked.size()));
}
BENCHMARK(BM_ReferencePayloadCopy);

// No GL table is installed: the upload calls land on the no-op table, so this is the decoding.
void BM_TexturePackBlockDecode(benchmark::State& state) {
  const Payload& p = SamplePayload();
  for (auto _ : state) {
    Image image(0);
    benchmark::DoNotOptimize(
        image.createTextureByLzoBuffer(p.packed.data(), static_cast<uint32_t>(p.packed.size()),
                                       static_cast<uint32_t>(p.unpacked.size()), "bench"));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(p.unpacked.size()));
  state.counters["ratio"] = static_cast<double>(p.unpacked.size()) / static_cast<double>(p.packed.size());
}
BENCHMARK(BM_TexturePackBlockDecode);

}  // namespace
