// The white-box table generator.
//
// The cipher is computed as
//   u_1 = input
//   round r = 1..9: t_i = S(u_r[sh(i)] ^ rk_{r-1}[sh(i)]), u_{r+1} = M * t
//   output_i = S(u_10[sh(i)] ^ rk_9[sh(i)]) ^ rk_10[i]
// with S, sh, M and the round keys of the forward cipher, or of the
// equivalent inverse cipher when deciphering. Between the tables every
// state byte j before round r travels as L_r[j] * u_r[j] (a random 8x8 GF(2)
// bijection), every 4-bit wire under its own random bijection, and the
// words of round r's column c under a random 32x32 bijection MB_{r,c} that
// the second table of the round removes. The input and output tables spread
// each byte over a 128-bit word with random constants that cancel in their
// XOR trees, whose last level at the output yields plain nibbles.
#include "model_decryption/waes_generator.hpp"

#include <mbedtls/aes.h>
#include <mbedtls/platform_util.h>
#include <mbedtls/sha256.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <memory>
#include <new>

namespace wbaesdecryption {

namespace {

// Deterministic random bytes: AES-256 in counter mode under a key hashed
// from the seed, the cipher key and the direction.
class Drbg {
 public:
  Drbg(const std::uint8_t key[16], const std::string& seed, WaesDirection direction) {
    std::vector<std::uint8_t> material;
    static const char kLabel[] = "vyzel white-box table generator v1";
    material.insert(material.end(), kLabel, kLabel + sizeof(kLabel));
    material.push_back(direction == WaesDirection::kEncrypt ? 'E' : 'D');
    const std::uint64_t n = seed.size();
    for (int i = 0; i < 8; ++i) material.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    material.insert(material.end(), seed.begin(), seed.end());
    material.insert(material.end(), key, key + 16);
    std::uint8_t digest[32];
    mbedtls_sha256_ret(material.data(), material.size(), digest, 0);
    mbedtls_platform_zeroize(material.data(), material.size());
    mbedtls_aes_init(&aes_);
    mbedtls_aes_setkey_enc(&aes_, digest, 256);
    mbedtls_platform_zeroize(digest, sizeof(digest));
  }
  ~Drbg() {
    mbedtls_aes_free(&aes_);
    mbedtls_platform_zeroize(block_, sizeof(block_));
  }
  Drbg(const Drbg&) = delete;
  Drbg& operator=(const Drbg&) = delete;

  std::uint8_t Byte() {
    if (used_ == 16) {
      mbedtls_aes_crypt_ecb(&aes_, MBEDTLS_AES_ENCRYPT, counter_, block_);
      for (int i = 15; i >= 0 && ++counter_[i] == 0; --i) {
      }
      used_ = 0;
    }
    return block_[used_++];
  }
  std::uint32_t Word() {
    std::uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w = (w << 8) | Byte();
    return w;
  }
  // Uniform in [0, n), n >= 1, by rejection.
  std::uint32_t Below(std::uint32_t n) {
    const std::uint32_t limit = 0xFFFFFFFFu - 0xFFFFFFFFu % n;
    for (;;) {
      std::uint32_t w = Word();
      if (w < limit) return w % n;
    }
  }

 private:
  mbedtls_aes_context aes_;
  std::uint8_t counter_[16] = {};
  std::uint8_t block_[16] = {};
  int used_ = 16;
};

// A bijection of 4-bit values.
struct Nib {
  std::uint8_t f[16];
  std::uint8_t inv[16];
};

Nib IdentityNib() {
  Nib n;
  for (int i = 0; i < 16; ++i) n.f[i] = n.inv[i] = static_cast<std::uint8_t>(i);
  return n;
}

Nib RandomNib(Drbg& rng) {
  Nib n = IdentityNib();
  for (int i = 15; i > 0; --i) {
    int j = static_cast<int>(rng.Below(static_cast<std::uint32_t>(i + 1)));
    std::swap(n.f[i], n.f[j]);
  }
  for (int i = 0; i < 16; ++i) n.inv[n.f[i]] = static_cast<std::uint8_t>(i);
  return n;
}

// XOR table: inputs under `a` and `b`, output under `out`.
void FillXor(std::uint8_t table[256], const Nib& a, const Nib& b, const Nib& out) {
  for (int x = 0; x < 16; ++x) {
    for (int y = 0; y < 16; ++y) {
      table[(x << 4) | y] = out.f[a.inv[x] ^ b.inv[y]];
    }
  }
}

int Parity(std::uint32_t v) { return __builtin_parity(v); }

// Square GF(2) matrices of N <= 32 rows; bit c of row r is entry (r, c),
// and y = A x has bit r = parity(row r & x).
template <int N>
struct Gf2Matrix {
  std::uint32_t row[N];
  std::uint32_t Apply(std::uint32_t x) const {
    std::uint32_t y = 0;
    for (int r = 0; r < N; ++r) y |= static_cast<std::uint32_t>(Parity(row[r] & x)) << r;
    return y;
  }
};

template <int N>
bool Invert(const Gf2Matrix<N>& m, Gf2Matrix<N>* inv) {
  std::uint32_t a[N], b[N];
  for (int r = 0; r < N; ++r) {
    a[r] = m.row[r];
    b[r] = 1u << r;
  }
  for (int c = 0; c < N; ++c) {
    int pivot = -1;
    for (int r = c; r < N; ++r) {
      if ((a[r] >> c) & 1) {
        pivot = r;
        break;
      }
    }
    if (pivot < 0) return false;
    std::swap(a[c], a[pivot]);
    std::swap(b[c], b[pivot]);
    for (int r = 0; r < N; ++r) {
      if (r != c && ((a[r] >> c) & 1)) {
        a[r] ^= a[c];
        b[r] ^= b[c];
      }
    }
  }
  for (int r = 0; r < N; ++r) inv->row[r] = b[r];
  return true;
}

template <int N>
void RandomBijection(Drbg& rng, Gf2Matrix<N>* m, Gf2Matrix<N>* inv) {
  const std::uint32_t mask = N == 32 ? 0xFFFFFFFFu : ((1u << N) - 1);
  do {
    for (int r = 0; r < N; ++r) m->row[r] = rng.Word() & mask;
  } while (!Invert(*m, inv));
}

using Mat8 = Gf2Matrix<8>;
using Mat32 = Gf2Matrix<32>;

// AES building blocks, derived rather than tabulated.
struct CipherPlan {
  std::uint8_t sbox[256];
  const std::uint8_t* shift;  // state byte i reads byte shift[i]
  std::uint8_t mix[4][4];     // column matrix
  std::uint8_t rk[11][16];    // round keys in the order the rounds use them
};

constexpr std::uint8_t kShiftRows[16] = {0, 5, 10, 15, 4, 9, 14, 3, 8, 13, 2, 7, 12, 1, 6, 11};
constexpr std::uint8_t kInvShiftRows[16] = {0, 13, 10, 7, 4, 1, 14, 11, 8, 5, 2, 15, 12, 9, 6, 3};

void BuildSbox(std::uint8_t sbox[256], std::uint8_t inv_sbox[256]) {
  for (int x = 0; x < 256; ++x) {
    std::uint8_t inverse = 0;
    if (x != 0) {
      for (int y = 1; y < 256; ++y) {
        if (gmult(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)) == 1) {
          inverse = static_cast<std::uint8_t>(y);
          break;
        }
      }
    }
    std::uint8_t s = inverse;
    for (int k = 1; k <= 4; ++k) {
      s ^= static_cast<std::uint8_t>((inverse << k) | (inverse >> (8 - k)));
    }
    s ^= 0x63;
    sbox[x] = s;
    inv_sbox[s] = static_cast<std::uint8_t>(x);
  }
}

void MixColumn(const std::uint8_t m[4][4], const std::uint8_t in[4], std::uint8_t out[4]) {
  for (int r = 0; r < 4; ++r) {
    out[r] = 0;
    for (int c = 0; c < 4; ++c) out[r] ^= gmult(m[r][c], in[c]);
  }
}

void ExpandKey(const std::uint8_t key[16], const std::uint8_t sbox[256], std::uint8_t rk[11][16]) {
  std::memcpy(rk[0], key, 16);
  std::uint8_t rcon = 1;
  for (int r = 1; r <= 10; ++r) {
    const std::uint8_t* p = rk[r - 1];
    std::uint8_t t[4] = {sbox[p[13]], sbox[p[14]], sbox[p[15]], sbox[p[12]]};
    t[0] ^= rcon;
    rcon = gmult(rcon, 2);
    for (int i = 0; i < 4; ++i) rk[r][i] = p[i] ^ t[i];
    for (int i = 4; i < 16; ++i) rk[r][i] = p[i] ^ rk[r][i - 4];
  }
}

void MakePlan(const std::uint8_t key[16], WaesDirection direction, CipherPlan* plan) {
  std::uint8_t sbox[256], inv_sbox[256];
  BuildSbox(sbox, inv_sbox);
  std::uint8_t keys[11][16];
  ExpandKey(key, sbox, keys);
  static const std::uint8_t kMix[4][4] = {{2, 3, 1, 1}, {1, 2, 3, 1}, {1, 1, 2, 3}, {3, 1, 1, 2}};
  static const std::uint8_t kInvMix[4][4] = {
      {14, 11, 13, 9}, {9, 14, 11, 13}, {13, 9, 14, 11}, {11, 13, 9, 14}};
  if (direction == WaesDirection::kEncrypt) {
    std::memcpy(plan->sbox, sbox, 256);
    plan->shift = kShiftRows;
    std::memcpy(plan->mix, kMix, sizeof(kMix));
    std::memcpy(plan->rk, keys, sizeof(keys));
  } else {
    // The equivalent inverse cipher: the middle round keys pass through
    // InvMixColumns so that key addition follows the column mixing.
    std::memcpy(plan->sbox, inv_sbox, 256);
    plan->shift = kInvShiftRows;
    std::memcpy(plan->mix, kInvMix, sizeof(kInvMix));
    std::memcpy(plan->rk[0], keys[10], 16);
    for (int r = 1; r <= 9; ++r) {
      for (int c = 0; c < 4; ++c) MixColumn(kInvMix, keys[10 - r] + 4 * c, plan->rk[r] + 4 * c);
    }
    std::memcpy(plan->rk[10], keys[0], 16);
  }
  mbedtls_platform_zeroize(keys, sizeof(keys));
}

// Every random choice of one table set.
struct Encodings {
  Mat8 L[11][16], Linv[11][16];  // byte mixing of the state before round r (1..10)
  Nib state[11][32];             // nibble encodings of that state
  Nib in_leaf[16][32], out_leaf[16][32];
  Nib in_inner[32][14], out_inner[32][14];
  std::uint8_t in_const[16][16], out_const[16][16];
  Mat32 MB[10][4], MBinv[10][4];  // column mixing of round r (1..9)
  Nib typeA[10][16][8], typeB[10][16][8];
  Nib xorA_inner[10][4][8][3], xorB_inner[10][4][8][2];
};

void DrawEncodings(Drbg& rng, Encodings* e) {
  for (int r = 1; r <= 10; ++r) {
    for (int j = 0; j < 16; ++j) RandomBijection(rng, &e->L[r][j], &e->Linv[r][j]);
    for (int n = 0; n < 32; ++n) e->state[r][n] = RandomNib(rng);
  }
  for (int i = 0; i < 16; ++i) {
    for (int n = 0; n < 32; ++n) {
      e->in_leaf[i][n] = RandomNib(rng);
      e->out_leaf[i][n] = RandomNib(rng);
    }
  }
  for (int n = 0; n < 32; ++n) {
    for (int k = 0; k < 14; ++k) {
      e->in_inner[n][k] = RandomNib(rng);
      e->out_inner[n][k] = RandomNib(rng);
    }
  }
  // Constants whose XOR over the 16 tables is zero.
  for (auto* constants : {e->in_const, e->out_const}) {
    std::memset(constants[15], 0, 16);
    for (int i = 0; i < 15; ++i) {
      for (int b = 0; b < 16; ++b) {
        constants[i][b] = rng.Byte();
        constants[15][b] ^= constants[i][b];
      }
    }
  }
  for (int r = 1; r <= 9; ++r) {
    for (int c = 0; c < 4; ++c) RandomBijection(rng, &e->MB[r][c], &e->MBinv[r][c]);
    for (int i = 0; i < 16; ++i) {
      for (int n = 0; n < 8; ++n) {
        e->typeA[r][i][n] = RandomNib(rng);
        e->typeB[r][i][n] = RandomNib(rng);
      }
    }
    for (int c = 0; c < 4; ++c) {
      for (int n = 0; n < 8; ++n) {
        for (int k = 0; k < 3; ++k) e->xorA_inner[r][c][n][k] = RandomNib(rng);
        for (int k = 0; k < 2; ++k) e->xorB_inner[r][c][n][k] = RandomNib(rng);
      }
    }
  }
}

std::uint8_t DecodeByte(const Nib* nibbles, std::uint8_t e) {
  return static_cast<std::uint8_t>(nibbles[0].inv[e & 0xF] | (nibbles[1].inv[e >> 4] << 4));
}

std::uint32_t EncodeWord(const Nib (&nibbles)[8], std::uint32_t w) {
  std::uint32_t out = 0;
  for (int n = 0; n < 8; ++n) {
    out |= static_cast<std::uint32_t>(nibbles[n].f[(w >> (4 * n)) & 0xF]) << (4 * n);
  }
  return out;
}

// A byte-to-128-bit table whose byte `at` carries f(x) and every byte its
// constant, each nibble under the leaf encodings.
template <typename F>
void FillMix(std::uint8_t table[256][16], int at, const std::uint8_t constants[16],
             const Nib (&leaf)[32], F f) {
  for (int x = 0; x < 256; ++x) {
    for (int b = 0; b < 16; ++b) {
      std::uint8_t v = constants[b];
      if (b == at) v ^= f(static_cast<std::uint8_t>(x));
      table[x][b] =
          static_cast<std::uint8_t>(leaf[2 * b].f[v & 0xF] | (leaf[2 * b + 1].f[v >> 4] << 4));
    }
  }
}

// The 15-table tree folding 16 leaves at nibble n (wires 0-15 leaves,
// 16-29 inner, 30 the result).
void FillTree(std::uint8_t (&bank)[15][32][256], int n, const Nib (&leaf)[16][32],
              const Nib (&inner)[32][14], const Nib& result) {
  auto wire = [&](int w) -> const Nib& {
    return w < 16 ? leaf[w][n] : (w < 30 ? inner[n][w - 16] : result);
  };
  for (int k = 0; k < 15; ++k) FillXor(bank[k][n], wire(2 * k), wire(2 * k + 1), wire(16 + k));
}

void BuildTables(const CipherPlan& s, const Encodings& e, WaesTables* t) {
  const Nib identity = IdentityNib();
  // Input: state byte i before round 1 is the input byte i.
  for (int i = 0; i < 16; ++i) {
    FillMix(t->mixIn[i], i, e.in_const[i], e.in_leaf[i],
            [&](std::uint8_t x) { return static_cast<std::uint8_t>(e.L[1][i].Apply(x)); });
  }
  for (int n = 0; n < 32; ++n) FillTree(t->mixXor[0], n, e.in_leaf, e.in_inner, e.state[1][n]);

  for (int r = 1; r <= 9; ++r) {
    for (int i = 0; i < 16; ++i) {
      const int j = s.shift[i], c = i / 4, k = i % 4;
      for (int x = 0; x < 256; ++x) {
        // Round function of byte j into column c, hidden by MB_{r,c}.
        std::uint8_t y = static_cast<std::uint8_t>(
            e.Linv[r][j].Apply(DecodeByte(&e.state[r][2 * j], static_cast<std::uint8_t>(x))));
        std::uint8_t sub = s.sbox[y ^ s.rk[r - 1][j]];
        std::uint32_t w = 0;
        for (int m = 0; m < 4; ++m) w |= static_cast<std::uint32_t>(gmult(s.mix[m][k], sub)) << (8 * m);
        t->roundA[r - 1][i][x] = EncodeWord(e.typeA[r][i], e.MB[r][c].Apply(w));
      }
    }
    for (int c = 0; c < 4; ++c) {
      for (int n = 0; n < 8; ++n) {
        const Nib(&inner)[3] = e.xorA_inner[r][c][n];
        FillXor(t->xorA[r - 1][c][0][n], e.typeA[r][4 * c][n], e.typeA[r][4 * c + 1][n], inner[0]);
        FillXor(t->xorA[r - 1][c][1][n], e.typeA[r][4 * c + 2][n], e.typeA[r][4 * c + 3][n],
                inner[1]);
        FillXor(t->xorA[r - 1][c][2][n], inner[0], inner[1], inner[2]);
      }
    }
    for (int i = 0; i < 16; ++i) {
      const int c = i / 4, k = i % 4;
      const Nib sum_enc[2] = {e.xorA_inner[r][c][2 * k][2], e.xorA_inner[r][c][2 * k + 1][2]};
      for (int x = 0; x < 256; ++x) {
        // Byte k of the mixed column, unmixed, under the next round's
        // byte mixing.
        std::uint32_t z = DecodeByte(sum_enc, static_cast<std::uint8_t>(x));
        std::uint32_t part = e.MBinv[r][c].Apply(z << (8 * k));
        std::uint32_t w = 0;
        for (int m = 0; m < 4; ++m) {
          w |= e.L[r + 1][4 * c + m].Apply((part >> (8 * m)) & 0xFF) << (8 * m);
        }
        t->roundB[r - 1][i][x] = EncodeWord(e.typeB[r][i], w);
      }
    }
    for (int c = 0; c < 4; ++c) {
      for (int n = 0; n < 8; ++n) {
        const Nib(&inner)[2] = e.xorB_inner[r][c][n];
        FillXor(t->xorB[r - 1][c][0][n], e.typeB[r][4 * c][n], e.typeB[r][4 * c + 1][n], inner[0]);
        FillXor(t->xorB[r - 1][c][1][n], e.typeB[r][4 * c + 2][n], e.typeB[r][4 * c + 3][n],
                inner[1]);
        FillXor(t->xorB[r - 1][c][2][n], inner[0], inner[1], e.state[r + 1][8 * c + n]);
      }
    }
  }

  // Output: the last round of byte j = shift[i] lands in output byte i.
  for (int i = 0; i < 16; ++i) {
    const int j = s.shift[i];
    FillMix(t->mixOut[i], i, e.out_const[i], e.out_leaf[i], [&](std::uint8_t x) {
      std::uint8_t y = static_cast<std::uint8_t>(e.Linv[10][j].Apply(DecodeByte(&e.state[10][2 * j], x)));
      return static_cast<std::uint8_t>(s.sbox[y ^ s.rk[9][j]] ^ s.rk[10][i]);
    });
  }
  for (int n = 0; n < 32; ++n) FillTree(t->mixXor[1], n, e.out_leaf, e.out_inner, identity);
}

void PutLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

bool waesGenerateTables(const std::uint8_t key[16], const std::string& seed,
                        WaesDirection direction, WaesTables* tables) {
  if (key == nullptr || tables == nullptr) return false;
  std::unique_ptr<CipherPlan> plan(new (std::nothrow) CipherPlan);
  std::unique_ptr<Encodings> enc(new (std::nothrow) Encodings);
  if (!plan || !enc) return false;
  MakePlan(key, direction, plan.get());
  {
    Drbg rng(key, seed, direction);
    DrawEncodings(rng, enc.get());
  }
  BuildTables(*plan, *enc, tables);
  mbedtls_platform_zeroize(plan.get(), sizeof(CipherPlan));
  mbedtls_platform_zeroize(enc.get(), sizeof(Encodings));
  return true;
}

bool waesWriteContainer(const WaesTables& tables, WaesDirection direction,
                        std::vector<std::uint8_t>* container) {
  if (container == nullptr) return false;
  try {
    // The set in its stored byte order: word tables little-endian.
    std::vector<std::uint8_t> flat(sizeof(WaesTables));
    std::memcpy(flat.data(), &tables, sizeof(WaesTables));
    const std::size_t words_at = offsetof(WaesTables, roundA);
    const std::uint32_t* words = &tables.roundA[0][0][0];
    const std::size_t word_count = (sizeof(tables.roundA) + sizeof(tables.roundB)) / 4;
    for (std::size_t i = 0; i < word_count; ++i) PutLe32(&flat[words_at + 4 * i], words[i]);

    std::vector<std::uint8_t> out(kWaesContainerHeader, 0);
    const char tag[8] = {'V', 'Y', 'W', 'B', direction == WaesDirection::kEncrypt ? 'E' : 'D',
                         '1', 0, 0};
    std::memcpy(out.data(), tag, 8);
    std::size_t offset = 0;
    for (std::size_t k = 0; k < kWaesStreamCount; ++k) {
      std::size_t capacity = compressBound(static_cast<uLong>(kWaesStreamSizes[k]));
      std::size_t at = out.size();
      out.resize(at + capacity);
      std::size_t produced = capacity;
      if (compressBuffer(out.data() + at, &produced, flat.data() + offset, kWaesStreamSizes[k]) != 0) {
        return false;
      }
      out.resize(at + produced);
      PutLe32(out.data() + 8 + 8 * k, static_cast<std::uint32_t>(produced));
      offset += kWaesStreamSizes[k];
    }
    container->swap(out);
  } catch (...) {
    return false;
  }
  return true;
}

bool waesGenerateContainer(const std::uint8_t key[16], const std::string& seed,
                           WaesDirection direction, std::vector<std::uint8_t>* container) {
  std::unique_ptr<WaesTables> tables(new (std::nothrow) WaesTables);
  if (!tables) return false;
  bool ok = waesGenerateTables(key, seed, direction, tables.get()) &&
            waesWriteContainer(*tables, direction, container);
  return ok;
}

bool waesParseKey(const std::string& hex, std::uint8_t key[16]) {
  if (hex.size() != 32 || key == nullptr) return false;
  auto digit = [](char ch) -> int {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
  };
  std::uint8_t out[16];
  for (int i = 0; i < 16; ++i) {
    int hi = digit(hex[2 * i]), lo = digit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<std::uint8_t>((hi << 4) | lo);
  }
  std::memcpy(key, out, 16);
  mbedtls_platform_zeroize(out, sizeof(out));
  return true;
}

namespace {
std::size_t PackLimit() { return std::vector<std::uint8_t>().max_size() - 16; }
}  // namespace

int waesPackModel(const WaesCipher& cipher, const std::uint8_t* plain, std::size_t length,
                  std::vector<std::uint8_t>* sealed) {
  if (plain == nullptr || length == 0 || sealed == nullptr) return -2;
  if (length > PackLimit()) return -4;
  const std::size_t padded = (length + 15) / 16 * 16;
  std::vector<std::uint8_t> out;
  try {
    out.assign(padded, 0);
  } catch (...) {
    return -4;
  }
  std::memcpy(out.data(), plain, length);
  int rc = waesEncryptBufferWith(&cipher, out.data(), out.data(), padded);
  if (rc != 0) return rc;
  sealed->swap(out);
  return 0;
}

int waesUnpackModel(const WaesCipher& cipher, const std::uint8_t* sealed, std::size_t length,
                    std::vector<std::uint8_t>* plain) {
  if (sealed == nullptr || plain == nullptr) return -2;
  std::vector<std::uint8_t> out;
  try {
    out.resize(length);
  } catch (...) {
    return -4;
  }
  int rc = waesDecryptBufferWith(&cipher, sealed, out.data(), length);
  if (rc != 0) return rc;
  plain->swap(out);
  return 0;
}

}  // namespace wbaesdecryption
