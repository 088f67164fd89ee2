// Memory of the whole program: `skyvexer` run headless on the default bundle (or the one
// $SKYVEXER_BUNDLE names, to compare two) (the default device,
// 960 x 640), on virtual time, through loading and the main menu into a one-player blitz round
// that fingers keep busy (swipes across the board), with its memory report (--memory-at, see
// app/MemoryReport.h) written on the way. Beside it, a bare GL floor: this program started with
// --bare-gl-memory FILE makes the same headless context, draws one cleared frame and writes the
// same report, so the driver's own anonymous memory and heap are known.
//
// Counters, medians over the runs, for loading, the main menu and the round:
//   anon_MB      anonymous memory of the process (RssAnon)
//   texture_MiB  texture storage handed to GL (every level uploaded and not deleted)
//   generated_MiB  the mipmap levels the driver generates below them (GL_GENERATE_MIPMAP)
//   heap_MB      bytes the allocator has handed out and not had back (mallinfo2)
//   beyond_MB    that heap less the texture storage (uploaded and generated) and less the bare
//                floor's heap: the game's own heap, with the driver's per-draw state and the
//                sound library's buffers (a heap profile tells them apart)
//   rest_MB      anonymous memory outside the allocator's heap (stacks, the driver's own mappings,
//                the JIT's code, pages the allocator keeps free)
//   over_textures_MB  anonymous memory beyond the uploaded texture storage (goal: at most 32)
//   over_storage_MB   beyond the uploaded and the generated levels
// Goals: over_textures_MB <= 32 in the round, the game's own heap <= 24 MB in the round.
//
// AtlasFill reads the bundle's texture pack (0_iphone_textures.bin) as the engine does and
// reports each page's fill: the texels the art uses (alpha above zero) over the page's texels,
// one line per page on stdout and the whole pack's figures as counters.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/MemoryReport.h"
#include "bench/ChildProcess.h"
#include "host/gl/GlContext.h"
#include "vuz/formats/TexturePackFormat.h"
#include "vuz/legacy/ImageDecoder.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kRasteriserThreads = "2";
constexpr int kBareWidth = 960;
constexpr int kBareHeight = 640;

// Script of a first run on virtual time (frame N at N / 30 s): loading, a tap; the intro, a tap
// after its first second; the main menu's "Play", "No" to the tutorial question, "One player" and
// "Blitz", 1.5 s apart; then swipes across the board every 250 ms through the round.
std::string PlayScript() {
  std::ostringstream s;
  s << "1500 down 0 60 160\n1550 up 0 60 160\n"
       "3500 down 0 60 160\n3550 up 0 60 160\n"
       "5500 down 0 290 127\n5550 up 0 290 127\n"
       "7000 down 0 40 300\n7050 up 0 40 300\n"
       "8500 down 0 290 90\n8550 up 0 290 90\n"
       "10000 down 0 290 127\n10050 up 0 290 127\n";
  unsigned seed = 7;
  auto next = [&seed](int range) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % static_cast<unsigned>(range));
  };
  for (int ms = 13000; ms < 60000; ms += 250) {
    const int x = 120 + next(240);
    const int y = 40 + next(240);
    const int dx = (next(2) == 0 ? 1 : -1) * (next(2) == 0 ? 40 : 0);
    const int dy = dx == 0 ? (next(2) == 0 ? 40 : -40) : 0;
    s << ms << " down 1 " << x << " " << y << "\n"
      << ms + 60 << " move 1 " << x + dx / 2 << " " << y + dy / 2 << "\n"
      << ms + 120 << " up 1 " << x + dx << " " << y + dy << "\n";
  }
  return s.str();
}

struct Moment {
  const char* name;
  int frame;
};
// Loading (its art on the way), the main menu settled, and deep in the round with swipes going.
constexpr Moment kMoments[] = {{"loading", 10}, {"menu", 150}, {"round", 1500}};
constexpr int kFrames = 1510;

using Report = std::map<std::string, double>;

Report ReadReport(const fs::path& file) {
  Report report;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string key;
    double value = 0;
    if (words >> key >> value && key != "texture") report[key] = value;
  }
  return report;
}

using benchchild::RunQuiet;

std::string& Self() {
  static std::string self;
  return self;
}

fs::path WorkDir() {
  static const fs::path dir = fs::temp_directory_path() / ("skyvexer-memory-" + std::to_string(getpid()));
  return dir;
}

std::string BundleDir() {
  const char* named = std::getenv("SKYVEXER_BUNDLE");
  return named != nullptr && named[0] != '\0' ? named : SKYVEXER_BUNDLE_DIR;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

constexpr double kMB = 1e6;
constexpr double kMiB = 1024.0 * 1024.0;

// The floor: context, a cleared frame, the report.
int BareGl(const char* file) {
  setenv("LP_NUM_THREADS", kRasteriserThreads, 1);
  std::string error;
  auto context = host::gl::GlContext::CreateHeadless({.width = kBareWidth, .height = kBareHeight}, &error);
  if (!context) return 1;
  const auto& gl = context->api();
  gl.glClearColor(0, 0, 0, 1);
  gl.glClear(GL_COLOR_BUFFER_BIT);
  uint8_t pixel[4] = {};
  gl.glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  return app::WriteMemoryReport(file) ? 0 : 1;
}

Report& BareFloor() {
  static Report floor;
  return floor;
}

void BareGlMemory(benchmark::State& state) {
  fs::create_directories(WorkDir());
  const fs::path file = WorkDir() / "bare.txt";
  std::vector<double> anon, heap;
  for (auto _ : state) {
    if (RunQuiet({Self(), "--bare-gl-memory", file.string()}) != 0) {
      state.SkipWithError("the bare GL run failed");
      return;
    }
    Report r = ReadReport(file);
    anon.push_back(r["RssAnon_kib"] * 1024);
    heap.push_back(r["heap_in_use"]);
  }
  BareFloor()["anon"] = Median(anon);
  BareFloor()["heap"] = Median(heap);
  state.counters["anon_MB"] = Median(anon) / kMB;
  state.counters["heap_MB"] = Median(heap) / kMB;
}

void ProgramMemory(benchmark::State& state) {
  fs::create_directories(WorkDir());
  const fs::path script = WorkDir() / "play.txt";
  std::ofstream(script) << PlayScript();
  setenv("LP_NUM_THREADS", kRasteriserThreads, 1);
  setenv("ALSOFT_DRIVERS", "null", 1);
  std::map<std::string, std::map<std::string, std::vector<double>>> figures;
  for (auto _ : state) {
    fs::remove_all(WorkDir() / "data");
    std::vector<std::string> args = {SKYVEXER_PROGRAM,
                                     "--headless",
                                     "--launch-wait",
                                     "0",
                                     "--bundle",
                                     BundleDir(),
                                     "--data",
                                     (WorkDir() / "data").string(),
                                     "--seed",
                                     "7",
                                     "--virtual-time",
                                     "--input",
                                     script.string(),
                                     "--frames",
                                     std::to_string(kFrames)};
    for (const Moment& m : kMoments)
      args.push_back("--memory-at=" + std::to_string(m.frame) + ":" + (WorkDir() / m.name).string() + ".txt");
    if (RunQuiet(args) != 0) {
      state.SkipWithError("the program failed");
      return;
    }
    for (const Moment& m : kMoments) {
      Report r = ReadReport(WorkDir() / (std::string(m.name) + ".txt"));
      auto& f = figures[m.name];
      const double anon = r["RssAnon_kib"] * 1024;
      const double textures = r["texture_bytes"];
      const double generated = r["texture_generated_bytes"];
      f["anon_MB"].push_back(anon / kMB);
      f["texture_MiB"].push_back(textures / kMiB);
      f["generated_MiB"].push_back(generated / kMiB);
      f["textures"].push_back(r["textures"]);
      f["heap_MB"].push_back(r["heap_in_use"] / kMB);
      f["beyond_MB"].push_back((r["heap_in_use"] - textures - generated - BareFloor()["heap"]) / kMB);
      f["rest_MB"].push_back((anon - r["heap_mapped"]) / kMB);
      f["over_textures_MB"].push_back((anon - textures) / kMB);
      f["over_storage_MB"].push_back((anon - textures - generated) / kMB);
      f["peak_rss_MB"].push_back(r["VmHWM_kib"] * 1024 / kMB);
    }
  }
  for (const auto& [moment, values] : figures) {
    for (const auto& [name, samples] : values) state.counters[moment + "_" + name] = Median(samples);
  }
}

// The texels of a decoded page that the art uses: alpha above zero (32-bit and 16-bit formats
// with alpha), every texel of a format without alpha.
uint64_t UsedTexels(const VUZ::Legacy::DecodedImage& image) {
  using VUZ::Formats::TexturePack::PixelFormat;
  const uint64_t texels = static_cast<uint64_t>(image.width) * image.height;
  const uint8_t* p = image.texels();
  uint64_t used = 0;
  switch (static_cast<PixelFormat>(image.code)) {
    case PixelFormat::kRGBA8888:
      for (uint64_t i = 0; i < texels; ++i) used += p[i * 4 + 3] != 0;
      return used;
    case PixelFormat::kRGBA4444:
      for (uint64_t i = 0; i < texels; ++i) used += (p[i * 2] & 0x0f) != 0;
      return used;
    case PixelFormat::kRGBA5551:
      for (uint64_t i = 0; i < texels; ++i) used += (p[i * 2] & 0x01) != 0;
      return used;
    default:
      return texels;
  }
}

void AtlasFill(benchmark::State& state) {
  namespace format = VUZ::Formats::TexturePack;
  std::ifstream in(fs::path(BundleDir()) / "0_iphone_textures.bin", std::ios::binary);
  const std::vector<uint8_t> pack((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (pack.empty()) {
    state.SkipWithError("no texture pack in the bundle");
    return;
  }
  struct Page {
    int index;
    std::string name;
    int width, height;
    uint64_t used;
  };
  std::vector<Page> pages;
  for (auto _ : state) {
    pages.clear();
    size_t at = 1;
    for (int i = 0; i < pack[0] && at + format::kEntryFixedSize <= pack.size(); ++i) {
      const uint8_t* e = pack.data() + at;
      const uint32_t offset = e[4] | e[5] << 8 | e[6] << 16 | static_cast<uint32_t>(e[7]) << 24;
      const size_t nameLength = e[8];
      if (at + format::kEntryFixedSize + nameLength > pack.size()) break;
      std::string name(reinterpret_cast<const char*>(e + format::kEntryFixedSize), nameLength);
      at += format::kEntryFixedSize + nameLength;
      if (offset >= pack.size()) continue;
      VUZ::Legacy::DecodedImage image;
      std::string error;
      if (!VUZ::Legacy::ImageDecoder::DecodeBlock(pack.data() + offset, pack.size() - offset, 0, &image,
                                                  nullptr, &error))
        continue;
      if (image.width * image.height <= 1) continue;  // a placeholder of an unused index
      pages.push_back({i, name, image.width, image.height, UsedTexels(image)});
    }
  }
  uint64_t used = 0, texels = 0, used2x = 0, texels2x = 0;
  for (const Page& page : pages) {
    const uint64_t all = static_cast<uint64_t>(page.width) * page.height;
    std::printf("page %2d %-22s %4d x %4d  fill %5.1f %%\n", page.index, page.name.c_str(), page.width,
                page.height, 100.0 * static_cast<double>(page.used) / static_cast<double>(all));
    used += page.used;
    texels += all;
    if (page.name.find("_2x") != std::string::npos) {
      used2x += page.used;
      texels2x += all;
    }
  }
  state.counters["pages"] = static_cast<double>(pages.size());
  state.counters["fill"] = texels ? static_cast<double>(used) / static_cast<double>(texels) : 0;
  state.counters["fill_2x"] = texels2x ? static_cast<double>(used2x) / static_cast<double>(texels2x) : 0;
  state.counters["texels_2x_MiB_rgba"] = static_cast<double>(texels2x) * 4 / kMiB;
  state.counters["used_2x_MiB_rgba"] = static_cast<double>(used2x) * 4 / kMiB;
}

}  // namespace

BENCHMARK(AtlasFill)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BareGlMemory)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ProgramMemory)->Iterations(3)->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
  if (argc > 2 && std::strcmp(argv[1], "--bare-gl-memory") == 0) return BareGl(argv[2]);
  Self() = argv[0];
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(WorkDir(), ec);  // the runs' data folders and reports
  return 0;
}
