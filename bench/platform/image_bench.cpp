// What one camera frame costs in the bridge before any face work: the image
// to pixel-buffer conversion every bridge call makes, and the JPEG plus
// Base64 text the capture flows make of result images.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "Utils/OXAImageHelper.hpp"
#include "platform/base64.hpp"
#include "platform/jpeg.hpp"
#include "support/test_images.hpp"

namespace {

using vyzel::platform::Image;

void BM_ImageToBuffer(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const Image frame = Image::WithBitmap(vyzel::test::SmoothBitmap(w, h));
  for (auto _ : state) {
    int rows = 0, cols = 0;
    char* buffer = vyzel::ios::OXAImageHelper::convertUIImageToBitmapRGBA8(frame, &rows, &cols);
    benchmark::DoNotOptimize(buffer);
    std::free(buffer);
  }
  state.SetItemsProcessed(state.iterations() * w * h);
}
BENCHMARK(BM_ImageToBuffer)->Args({720, 1280})->Args({480, 640})->Unit(benchmark::kMillisecond);

void BM_BufferToImage(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const auto pixels = vyzel::test::PatternPixels(w, h);
  for (auto _ : state) {
    char* buffer = static_cast<char*>(std::malloc(pixels.size()));
    std::copy(pixels.begin(), pixels.end(), buffer);
    Image image = vyzel::ios::OXAImageHelper::convertBitmapRGBA8ToUIImage(buffer, w, h);
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(BM_BufferToImage)->Args({200, 200})->Args({720, 1280})->Unit(benchmark::kMillisecond);

void BM_JpegBase64(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const auto bitmap = vyzel::test::SmoothBitmap(w, h);
  size_t bytes = 0;
  for (auto _ : state) {
    auto jpeg = vyzel::platform::EncodeJpeg(*bitmap, 0.9);
    std::string text =
        vyzel::platform::Base64Encode(*jpeg, vyzel::platform::Base64Options::Lines64());
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["text_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_JpegBase64)->Args({200, 200})->Args({720, 1280})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
