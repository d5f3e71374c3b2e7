#include "utils/img_digest.hpp"

#include <cstdio>
#include <cstring>

namespace vyzel {

// mbed TLS's MD5 cannot fail on its software path; its status codes are
// there for hardware back ends, which this build does not use.
void MD5_Init(MD5_CTX* ctx) {
  mbedtls_md5_init(&ctx->state);
  (void)mbedtls_md5_starts_ret(&ctx->state);
}

void MD5_Update(MD5_CTX* ctx, const void* data, size_t length) {
  (void)mbedtls_md5_update_ret(&ctx->state, static_cast<const unsigned char*>(data), length);
}

void MD5_Final(unsigned char digest[16], MD5_CTX* ctx) {
  (void)mbedtls_md5_finish_ret(&ctx->state, digest);
  mbedtls_md5_free(&ctx->state);
}

}  // namespace vyzel

namespace {

constexpr int kSamples = 16;

// Byte 0 of the sampled pixels: rows r/8 + k (r/4), columns w/8 + m (w/4),
// row by row, until 16 are taken. A row step of 0 never comes here; a column
// step of 0 (fewer than 4 columns) stays on column w/8 = 0 of the first
// sampled row until the 16 are taken, which the count bounds.
void Samples(const mcv::Mat& image, unsigned char out[kSamples]) {
  const int r = image.rows;
  const int w = image.cols;
  const size_t pixel = image.elemSize();
  int taken = 0;
  for (int row = r / 8; row < r && taken < kSamples; row += r / 4) {
    const unsigned char* line = image.ptr<unsigned char>(row);
    for (int col = w / 8; col < w && taken < kSamples; col += w / 4) {
      out[taken++] = line[static_cast<size_t>(col) * pixel];
    }
  }
}

}  // namespace

void imgDigest(const mcv::Mat& image, std::string& digest) {
  digest.clear();
  if (image.empty() || image.dims != 2 || image.depth() != CV_8U || !image.isContinuous() ||
      image.rows < 4) {
    return;
  }
  unsigned char work[32] = {};
  vyzel::MD5_CTX ctx;
  vyzel::MD5_Init(&ctx);
  vyzel::MD5_Update(&ctx, image.data, image.total() * image.elemSize());
  vyzel::MD5_Final(work, &ctx);
  Samples(image, work + 16);

  unsigned char second[16];
  vyzel::MD5_Init(&ctx);
  vyzel::MD5_Update(&ctx, work, sizeof(work));
  vyzel::MD5_Final(second, &ctx);

  char hex[33];
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02X", second[i]);
  digest.assign(hex, 32);
}

bool checkDigest(const mcv::Mat& image, const std::string& digest) {
  std::string own;
  imgDigest(image, own);
  return !own.empty() && own == digest;
}
