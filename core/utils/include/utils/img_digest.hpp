// The digest that identifies a registration crop's pixels: MD5 of all image
// bytes, then MD5 of that digest followed by 16 sampled pixel bytes, written
// as 32 uppercase hexadecimal characters.
//
// The MD5 routines keep the usual three-call interface and names but live in
// namespace vyzel, so they never meet another library's symbols of the same
// names (OpenSSL's among them); they are thin wrappers over mbed TLS.
#ifndef VYZEL_UTILS_IMG_DIGEST_HPP_
#define VYZEL_UTILS_IMG_DIGEST_HPP_

#include <mbedtls/md5.h>

#include <cstddef>
#include <string>

#include "utils/mcv.hpp"

namespace vyzel {

// The MD5 state (length counters, chaining values, block buffer): mbed TLS's.
struct MD5_CTX {
  mbedtls_md5_context state;
};

void MD5_Init(MD5_CTX* ctx);
void MD5_Update(MD5_CTX* ctx, const void* data, size_t length);
// Writes the 16-byte digest and clears the state; the context needs a new
// MD5_Init before it is used again.
void MD5_Final(unsigned char digest[16], MD5_CTX* ctx);

}  // namespace vyzel

// Replaces `digest` with the image's digest. The image must be 2-D, 8-bit,
// continuous and at least 4 rows high (the sampling's row step is rows / 4);
// any other image, an empty one included, gives an empty digest. An image
// narrower than 4 columns takes all its samples from column 0 of its first
// sampled row.
void imgDigest(const mcv::Mat& image, std::string& digest);

// Whether the image's digest equals `digest` exactly. An image that has no
// digest matches nothing, not even an empty text.
bool checkDigest(const mcv::Mat& image, const std::string& digest);

#endif  // VYZEL_UTILS_IMG_DIGEST_HPP_
