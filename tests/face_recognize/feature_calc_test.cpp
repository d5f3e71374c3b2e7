// Feature scrambling and the cosine of two scrambled features, against
// closed forms and a double-precision computation on the plain vectors.
#include "feature_calc.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks the XOR scrambling of feature bytes and the cosine of two features, through the free
// function and through the distance classes. Float vectors are written by hand or built by Wave,
// turned into their raw memory bytes, scrambled, and handed to the cosine as byte buffers with a
// length in bytes. The results are held against hand-computed values or against DoubleCosine,
// which works on the plain floats. Inputs that have no cosine, such as a zero vector or a length
// that is no whole number of floats, must give NaN.
std::string Bytes(const std::vector<float>& v) {
  std::string s(v.size() * sizeof(float), '\0');
  if (!v.empty()) std::memcpy(&s[0], v.data(), s.size());
  return s;
}

std::string Scrambled(const std::vector<float>& v) {
  std::string s = Bytes(v);
  // Source and destination are the same buffer, which works because each output byte depends only
  // on the input byte at the same position.
  ScrambleFeatureBytes(s.data(), s.size(), &s[0]);
  return s;
}

float Cosine(const std::string& a, const std::string& b) {
  return get_consine_distance(a.data(), b.data(), a.size());
}

// The cosine in double precision throughout (products included).
double DoubleCosine(const std::vector<float>& a, const std::vector<float>& b) {
  double dot = 0, na = 0, nb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    dot += double{a[i]} * double{b[i]};
    na += double{a[i]} * double{a[i]};
    nb += double{b[i]} * double{b[i]};
  }
  return dot / std::sqrt(na * nb);
}

std::vector<float> Wave(size_t n, double phase) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) {
    // The phase moves only the sine and leaves the cosine term alone, so longer waves of different
    // phase differ in shape and not merely in scale.
    v[i] = static_cast<float>(std::sin(0.37 * static_cast<double>(i) + phase) +
                              0.25 * std::cos(1.3 * static_cast<double>(i)));
  }
  return v;
}

TEST(FeatureScramble, ByteRuleOnAKnownFeature) {
  // 1.0f is 00 00 80 3F in memory on this (little-endian) platform; each
  // byte is XORed with its position and 0x6B.
  const std::string s = Scrambled({1.0f});
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(static_cast<unsigned char>(s[0]), 0x6B);
  EXPECT_EQ(static_cast<unsigned char>(s[1]), 0x6A);
  // Byte 2 is 0x80 ^ 2 ^ 0x6B = 0xE9, and byte 3 is 0x3F ^ 3 ^ 0x6B = 0x57.
  EXPECT_EQ(static_cast<unsigned char>(s[2]), 0xE9);
  EXPECT_EQ(static_cast<unsigned char>(s[3]), 0x57);
}

TEST(FeatureScramble, PositionsRepeatEvery256Bytes) {
  const std::string zeros(600, '\0');
  std::string s(zeros.size(), '\0');
  ScrambleFeatureBytes(zeros.data(), zeros.size(), &s[0]);
  // 600 bytes hold two full runs of 256 and 88 bytes of a third. Zero input leaves the bare XOR
  // pattern in the output, so byte 256 must equal byte 0.
  for (size_t i = 256; i < s.size(); ++i) ASSERT_EQ(s[i], s[i - 256]) << i;
  EXPECT_NE(s[0], s[1]);
}

TEST(FeatureScramble, IsItsOwnInverseAndDecryptUndoesIt) {
  const std::vector<float> plain = Wave(512, 0.1);
  const std::string scrambled = Scrambled(plain);
  EXPECT_NE(scrambled, Bytes(plain));
  std::string again(scrambled.size(), '\0');
  ScrambleFeatureBytes(scrambled.data(), scrambled.size(), &again[0]);
  EXPECT_EQ(again, Bytes(plain));

  // Starts non-empty to show that decrypt replaces the string instead of appending to it.
  std::string out = "left over";
  DecipherFeature().decrypt(scrambled.data(), scrambled.size(), out);
  EXPECT_EQ(out, Bytes(plain));
  // A second scrambling of the unscrambled bytes restores the scrambled ones.
  ScrambleFeatureBytes(out.data(), out.size(), &out[0]);
  EXPECT_EQ(out, scrambled);
}

TEST(FeatureScramble, DecryptWithoutDataGivesZeros) {
  std::string out = "xyz";
  DecipherFeature().decrypt(nullptr, 8, out);
  EXPECT_EQ(out, std::string(8, '\0'));
}

TEST(FeatureDistance, ClosedForms) {
  struct Case {
    const char* name;
    std::vector<float> a, b;
    float cosine;
  };
  // 1 + 2^-12 squared is 1 + 2^-11 + 2^-24, which single precision rounds
  // to 1 + 2^-11: the products are single precision, the sums double.
  const float e = 1.0f + std::ldexp(1.0f, -12);
  // For the last case the dot product is e*e - 1 = 2^-11 and each squared length is 2 + 2^-11.
  // Products kept in double would add 2^-24 to the dot product, a relative change of about 2^-13,
  // which EXPECT_FLOAT_EQ does not tolerate.
  const double d = std::ldexp(1.0, -11);
  const Case cases[] = {
      {"3-4-5", {3, 4}, {4, 3}, 0.96f},
      {"orthogonal", {1, 0, 0}, {0, 0, 2}, 0.0f},
      {"same direction", {1, 2, 2}, {2, 4, 4}, 1.0f},
      {"opposite", {1, -2, 3}, {-1, 2, -3}, -1.0f},
      {"single-precision products", {e, 1}, {e, -1},
       static_cast<float>((d / std::sqrt(2 + d)) / std::sqrt(2 + d))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(Cosine(Scrambled(c.a), Scrambled(c.b)), c.cosine);
    // This overload takes plain floats and a count of floats, where Cosine passes scrambled bytes
    // and a byte count.
    EXPECT_FLOAT_EQ(FeatureDistance().get_consine_distance(c.a.data(), c.b.data(), c.a.size()),
                    c.cosine);
  }
}

TEST(FeatureDistance, MatchesADoublePrecisionCosine) {
  for (size_t n : {1u, 7u, 128u, 512u, 513u, 2048u}) {
    SCOPED_TRACE(n);
    const std::vector<float> a = Wave(n, 0.0), b = Wave(n, 0.9);
    EXPECT_NEAR(Cosine(Scrambled(a), Scrambled(b)), DoubleCosine(a, b), 2e-6);
  }
}

TEST(FeatureDistance, IdenticalAndNegatedFeatures) {
  const std::vector<float> a = Wave(512, 0.4);
  std::vector<float> neg(a);
  for (float& v : neg) v = -v;
  EXPECT_NEAR(Cosine(Scrambled(a), Scrambled(a)), 1.0f, 1e-6);
  EXPECT_NEAR(Cosine(Scrambled(a), Scrambled(neg)), -1.0f, 1e-6);
}

TEST(FeatureDistance, LeavesTheCallersBuffersAlone) {
  const std::string a = Scrambled(Wave(100, 0)), b = Scrambled(Wave(100, 1));
  const std::string a0 = a, b0 = b;
  Cosine(a, b);
  EXPECT_EQ(a, a0);
  EXPECT_EQ(b, b0);
}

TEST(FeatureDistance, ReadsFeaturesAtAnyAlignment) {
  const std::vector<float> a = Wave(64, 0), b = Wave(64, 2);
  const std::string sa = Scrambled(a), sb = Scrambled(b);
  const std::string shifted_a = "x" + sa, shifted_b = "yz" + sb;
  // Scramble positions count from the pointer handed in, not from the address, so the moved copies
  // must give exactly the same result.
  EXPECT_EQ(get_consine_distance(shifted_a.data() + 1, shifted_b.data() + 2, sa.size()),
            Cosine(sa, sb));
  const std::string pa = "x" + Bytes(a), pb = "yzw" + Bytes(b);
  EXPECT_EQ(FeatureDistance().get_consine_distance(pa.data() + 1, pb.data() + 3, sa.size()),
            FeatureDistance().get_consine_distance(a.data(), b.data(), a.size()));
}

TEST(FeatureDistance, WithTheSwitchOffComparesThePlainBytes) {
  const std::vector<float> a = Wave(32, 0), b = Wave(32, 1);
  SafeFeatureDistance plain;
  plain.scramble = false;
  EXPECT_EQ(plain.get_consine_distance(Bytes(a).data(), Bytes(b).data(), 128),
            g_feature_distance.get_consine_distance(Scrambled(a).data(), Scrambled(b).data(), 128));
  EXPECT_TRUE(g_feature_distance.scramble);
}

TEST(FeatureDistance, InputsWithoutACosineGiveNaN) {
  const std::string a = Scrambled(Wave(8, 0));
  const std::string zero = Scrambled(std::vector<float>(8, 0.0f));
  // A zero feature has norm 0, so the cosine would be 0 / 0.
  EXPECT_TRUE(std::isnan(get_consine_distance(a.data(), zero.data(), a.size())));
  EXPECT_TRUE(std::isnan(get_consine_distance(a.data(), a.data(), 0)));
  EXPECT_TRUE(std::isnan(get_consine_distance(a.data(), a.data(), 31)));
  EXPECT_TRUE(std::isnan(get_consine_distance(nullptr, a.data(), a.size())));
  EXPECT_TRUE(std::isnan(get_consine_distance(a.data(), nullptr, a.size())));
  const FeatureDistance plain;
  EXPECT_TRUE(std::isnan(plain.get_consine_distance(a.data(), a.data(), 6)));
  // The cast picks the float overload; two bare nullptr arguments would fit the byte overload as
  // well. Here 4 is a count of floats.
  EXPECT_TRUE(std::isnan(plain.get_consine_distance(static_cast<const float*>(nullptr),
                                                     nullptr, 4)));
}

}  // namespace
