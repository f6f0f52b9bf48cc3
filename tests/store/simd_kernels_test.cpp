// Every vector kernel of the store against its plain reference, on inputs
// of 0 to 64 bytes around the vector width, with ASCII and 8-bit filler
// and the bytes each kernel looks for at every position. Inputs lie in
// buffers of their exact size, so that a kernel reading past its input
// fails under AddressSanitizer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/checksum.h"
#include "store/simd/blank_runs.h"
#include "store/simd/checksum_lanes.h"
#include "store/simd/eight_bit.h"
#include "store/simd/line_stops.h"
#include "store/simd/pair_search.h"
#include "store/simd/processor.h"
#include "store/simd/record_text.h"
#include "store/simd/stop_bits.h"

namespace tarnwick {
namespace {

constexpr std::size_t kMaxLength = 64;

// Filler that holds none of the bytes any kernel looks for: ASCII, bytes
// with the high bit set (0x8A and 0x8D have the low bits of LF and CR), and
// the two mixed.
const std::string_view kFillers[] = {
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,;:-+",
    "\x80\xFF\xC3\xA9\x8A\x8D\x9A\xE1\xF5\xBD\xA0\x9B",
    "K\xE9ssz\xFC\x8A Q-\xFB",
};

// n bytes of the filler, with no blank in them where noBlanks.
std::vector<char> Filled(std::string_view filler, std::size_t n, bool noBlanks = false) {
  std::vector<char> bytes(n);
  for (std::size_t i = 0; i < n; ++i) {
    const char c = filler[i % filler.size()];
    bytes[i] = noBlanks && c == ' ' ? 'x' : c;
  }
  return bytes;
}

std::string_view View(const std::vector<char>& bytes) {
  return {bytes.data(), bytes.size()};
}

const std::uint8_t* Bytes(const std::vector<char>& bytes) {
  return reinterpret_cast<const std::uint8_t*>(bytes.data());
}

TEST(SimdKernelsTest, LineStopsMatchTheReference) {
  for (const char third : {'\n', '\x1A'}) {
    for (const std::string_view filler : kFillers) {
      for (std::size_t n = 0; n <= kMaxLength; ++n) {
        const std::vector<char> none = Filled(filler, n);
        EXPECT_EQ(simd::FindLineStop(none.data(), n, third), n) << n;
        EXPECT_EQ(simd::FindLineStopPlain(none.data(), n, third), n) << n;
        for (const char stop : {'\n', '\r', third}) {
          for (std::size_t p = 0; p < n; ++p) {
            std::vector<char> bytes = none;
            bytes[p] = stop;
            if (p + 3 < n) bytes[p + 3] = '\r';  // a later stop is not the first
            EXPECT_EQ(simd::FindLineStopPlain(bytes.data(), n, third), p);
            EXPECT_EQ(simd::FindLineStop(bytes.data(), n, third), p)
                << "length " << n << ", byte " << int{stop} << " at " << p;
          }
        }
      }
    }
  }
}

TEST(SimdKernelsTest, StopBitsMatchTheReference) {
  for (const std::uint8_t third : {std::uint8_t{0x0A}, std::uint8_t{0x1A}}) {
    for (const std::string_view filler : kFillers) {
      // A word of 64 bytes with one stop at every place, and the word cut
      // to every length, which has no bits past its end.
      for (const std::uint8_t stop : {std::uint8_t{0x0A}, std::uint8_t{0x0D}, third}) {
        for (std::size_t p = 0; p < simd::kStopWordBytes; ++p) {
          std::vector<char> word = Filled(filler, simd::kStopWordBytes);
          word[p] = static_cast<char>(stop);
          const std::uint64_t expected = std::uint64_t{1} << p;
          EXPECT_EQ(simd::StopBitsPlain(Bytes(word), word.size(), third), expected);
#if defined(__x86_64__)
          EXPECT_EQ(simd::StopBitsSse2(Bytes(word), third), expected) << p;
          if (simd::ProcessorHasAvx2()) {
            EXPECT_EQ(simd::StopBitsAvx2(Bytes(word), third), expected) << p;
          }
#endif
          const std::vector<char> cut(word.begin(), word.begin() + static_cast<std::ptrdiff_t>(p));
          EXPECT_EQ(simd::StopBitsPlain(Bytes(cut), cut.size(), third), 0u) << p;
        }
      }
    }
    // Several words of stops and filler mixed, by every kernel StopWords picks.
    std::mt19937 random(7);
    for (std::size_t words = 0; words <= 4; ++words) {
      std::vector<char> bytes(words * simd::kStopWordBytes);
      for (char& c : bytes) {
        const unsigned pick = random() % 8;
        c = pick == 0 ? '\n' : pick == 1 ? '\r' : pick == 2 ? '\x1A' : static_cast<char>(random());
      }
      std::vector<std::uint64_t> expected(words);
      for (std::size_t w = 0; w < words; ++w) {
        expected[w] = simd::StopBitsPlain(Bytes(bytes) + w * simd::kStopWordBytes,
                                          simd::kStopWordBytes, third);
      }
      for (const bool avx2 : {false, true}) {
        std::vector<std::uint64_t> out(words, 0xDEAD);
        simd::StopWords(out.data(), Bytes(bytes), words, third, avx2);
        EXPECT_EQ(out, expected) << words << " words" << (avx2 ? ", AVX2" : "");
      }
    }
  }
}

// The lanes' checksums are those UpdateChecksum makes of each lane's bytes
// without their CR and LF.
TEST(SimdKernelsTest, ChecksumLanesMatchTheReference) {
  std::mt19937 random(11);
  const auto lanesOf = [](std::vector<std::vector<char>>& data) {
    simd::ChecksumLanes lanes;
    for (int k = 0; k < simd::kLanes; ++k) {
      lanes.values[k] = 0x9E3779B9u * static_cast<std::uint32_t>(k + 1);
      lanes.at[k] = Bytes(data[static_cast<std::size_t>(k)]);
    }
    return lanes;
  };
  const auto check = [&](std::vector<std::vector<char>>& data, std::size_t chunks,
                         const std::string& what) {
    const simd::ChecksumLanes start = lanesOf(data);
    simd::ChecksumLanes plain = start;
    simd::ChecksumChunksPlain(plain, chunks);
    for (int k = 0; k < simd::kLanes; ++k) {
      std::string text;
      for (std::size_t i = 0; i < chunks * simd::kChunk; ++i) {
        const char c = data[static_cast<std::size_t>(k)][i];
        if (c != '\r' && c != '\n') text += c;
      }
      auto checksum = static_cast<std::int32_t>(start.values[k]);
      UpdateChecksum(checksum, text);
      EXPECT_EQ(plain.values[k], static_cast<std::uint32_t>(checksum)) << what << " lane " << k;
    }
    std::vector<std::pair<std::string, void (*)(simd::ChecksumLanes&, std::size_t)>> kernels = {
        {"dispatch",
         [](simd::ChecksumLanes& l, std::size_t s) { simd::ChecksumChunks(l, s, false); }},
        {"dispatch AVX2",
         [](simd::ChecksumLanes& l, std::size_t s) { simd::ChecksumChunks(l, s, true); }},
    };
#if defined(__x86_64__)
    kernels.push_back({"SSE2", simd::ChecksumChunksSse2});
    if (simd::ProcessorHasAvx2()) kernels.push_back({"AVX2", simd::ChecksumChunksAvx2});
#endif
    for (const auto& [name, kernel] : kernels) {
      simd::ChecksumLanes lanes = start;
      kernel(lanes, chunks);
      for (int k = 0; k < simd::kLanes; ++k) {
        EXPECT_EQ(lanes.values[k], plain.values[k]) << name << ", " << what << " lane " << k;
      }
    }
  };
  // CR or LF at every place of every lane, over 8-bit and ASCII filler.
  for (std::size_t p = 0; p < kMaxLength; ++p) {
    std::vector<std::vector<char>> data;
    for (int k = 0; k < simd::kLanes; ++k) {
      data.push_back(Filled(kFillers[static_cast<std::size_t>(k) % 3], kMaxLength));
      data.back()[(p + static_cast<std::size_t>(k)) % kMaxLength] = k % 2 == 0 ? '\n' : '\r';
    }
    check(data, kMaxLength / simd::kChunk, "stop at " + std::to_string(p));
  }
  // Every byte value, 0 to 4 chunks.
  for (std::size_t chunks = 0; chunks <= 4; ++chunks) {
    std::vector<std::vector<char>> data;
    for (int k = 0; k < simd::kLanes; ++k) {
      data.emplace_back(chunks * simd::kChunk);
      for (char& c : data.back()) c = static_cast<char>(random());
    }
    check(data, chunks, std::to_string(chunks) + " chunks");
  }
}

TEST(SimdKernelsTest, TailFillMatchesTheReference) {
  for (const std::string_view filler : kFillers) {
    for (std::size_t before = simd::kChunk; before <= 2 * simd::kChunk; ++before) {
      const std::vector<char> bytes = Filled(filler, before);
      const std::uint8_t* end = Bytes(bytes) + bytes.size();
      for (std::size_t left = 0; left < simd::kChunk; ++left) {
        std::uint8_t plain[simd::kChunk];
        std::uint8_t vector[simd::kChunk];
        simd::FillTailWithLfPlain(plain, end, left);
        simd::FillTailWithLf(vector, end, left);
        EXPECT_EQ(std::string_view(reinterpret_cast<char*>(vector), simd::kChunk),
                  std::string_view(reinterpret_cast<char*>(plain), simd::kChunk))
            << left;
        EXPECT_EQ(std::string_view(reinterpret_cast<char*>(plain), simd::kChunk),
                  std::string(simd::kChunk - left, '\n') +
                      std::string(bytes.end() - static_cast<std::ptrdiff_t>(left), bytes.end()));
      }
    }
  }
}

TEST(SimdKernelsTest, PairSearchMatchesTheReference) {
  for (const std::string_view filler : kFillers) {
    for (std::size_t n = 0; n <= kMaxLength; ++n) {
      const std::vector<char> none = Filled(filler, n);
      EXPECT_EQ(simd::FindPair(View(none), 0, '=', '?'), std::string_view::npos);
      for (std::size_t p = 0; p < n; ++p) {
        // The pair at p; its first character alone, at p and at the end;
        // the pair apart. Searched from 0 and from p.
        struct {
          std::size_t first;
          std::size_t second;
          std::size_t expected;
        } placings[] = {
            {p, p + 1, p + 1 < n ? p : std::string_view::npos},
            {p, n, std::string_view::npos},
            {p, p + 2, std::string_view::npos},
        };
        for (const auto& placing : placings) {
          std::vector<char> bytes = none;
          if (placing.second < n) bytes[placing.second] = '?';
          bytes[placing.first] = '=';
          for (const std::size_t from : {std::size_t{0}, p, p + 1}) {
            const std::size_t plain = simd::FindPairPlain(View(bytes), from, '=', '?');
            EXPECT_EQ(plain, from <= placing.expected ? placing.expected : std::string_view::npos);
            EXPECT_EQ(simd::FindPair(View(bytes), from, '=', '?'), plain)
                << "length " << n << ", pair at " << placing.first << "," << placing.second
                << " from " << from;
          }
        }
      }
    }
  }
}

// Cleaning by chunks and byte by byte produce the same text and leave the
// same afterBlank.
TEST(SimdKernelsTest, BlankRunsMatchTheReference) {
  const auto check = [](const std::vector<char>& text, const std::string& what) {
    for (const bool startAfterBlank : {false, true}) {
      std::vector<char> plain(text.size());
      std::vector<char> vector(text.size());
      bool plainAfter = startAfterBlank;
      bool vectorAfter = startAfterBlank;
      const std::size_t plainLength =
          simd::CleanBlanksPlain(plain.data(), 0, View(text), plainAfter);
      const std::size_t vectorLength = simd::CleanBlanks(vector.data(), View(text), vectorAfter);
      ASSERT_EQ(vectorLength, plainLength) << what;
      EXPECT_EQ(std::string_view(vector.data(), vectorLength),
                std::string_view(plain.data(), plainLength))
          << what;
      EXPECT_EQ(vectorAfter, plainAfter) << what;
    }
  };
  for (const std::string_view filler : kFillers) {
    for (std::size_t n = 0; n <= kMaxLength; ++n) {
      const std::vector<char> none = Filled(filler, n, true);
      check(none, "no blanks, length " + std::to_string(n));
      for (std::size_t p = 0; p < n; ++p) {
        for (const std::string_view blanks : {" ", "\t", "  ", " \t", "\t "}) {
          std::vector<char> bytes = none;
          for (std::size_t i = 0; i < blanks.size() && p + i < n; ++i) bytes[p + i] = blanks[i];
          check(bytes, "length " + std::to_string(n) + ", blanks at " + std::to_string(p));
        }
      }
    }
  }
  // Blanks, tabs and letters mixed at random.
  std::mt19937 random(3);
  for (int round = 0; round < 500; ++round) {
    std::vector<char> bytes(random() % (kMaxLength + 1));
    for (char& c : bytes) c = " \t\xE1x"[random() % 4];
    check(bytes, "mixed, round " + std::to_string(round));
  }
}

TEST(SimdKernelsTest, EightBitSearchMatchesTheReference) {
  for (std::size_t n = 0; n <= kMaxLength; ++n) {
    const std::vector<char> ascii = Filled(kFillers[0], n);
    EXPECT_FALSE(simd::HasEightBit(View(ascii)));
    EXPECT_FALSE(simd::HasEightBitPlain(View(ascii)));
    for (std::size_t p = 0; p < n; ++p) {
      for (const char high : {'\x80', '\xFF', '\xC3'}) {
        std::vector<char> bytes = ascii;
        bytes[p] = high;
        EXPECT_TRUE(simd::HasEightBitPlain(View(bytes)));
        EXPECT_TRUE(simd::HasEightBit(View(bytes))) << "length " << n << ", at " << p;
      }
    }
  }
}

// Every size of a field of Capacity bytes, over text of 8-bit and ASCII
// filler that fills the whole buffer behind it, as a record's text does.
template <std::size_t Capacity>
void CheckPaddedText() {
  for (const std::string_view filler : kFillers) {
    const std::vector<char> from = Filled(filler, Capacity);
    for (std::size_t size = 0; size <= Capacity; ++size) {
      std::vector<std::uint8_t> plain(Capacity, 0xEE);
      std::vector<std::uint8_t> vector(Capacity, 0xEE);
      simd::PutPaddedTextPlain(plain.data(), from.data(), Capacity, size);
      simd::PutPaddedText<Capacity>(vector.data(), from.data(), size);
      EXPECT_EQ(vector, plain) << "capacity " << Capacity << ", size " << size;
      EXPECT_EQ(std::string(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(size)),
                std::string(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(size)));
      EXPECT_EQ(std::count(plain.begin(), plain.end(), 0),
                static_cast<std::ptrdiff_t>(Capacity - size));
    }
  }
}

TEST(SimdKernelsTest, PaddedRecordTextMatchesTheReference) {
  // The record's fields (15, 44, 63, 80) and the edges of the vector width.
  CheckPaddedText<15>();
  CheckPaddedText<16>();
  CheckPaddedText<17>();
  CheckPaddedText<31>();
  CheckPaddedText<32>();
  CheckPaddedText<33>();
  CheckPaddedText<44>();
  CheckPaddedText<63>();
  CheckPaddedText<64>();
  CheckPaddedText<80>();
  CheckPaddedText<127>();
}

}  // namespace
}  // namespace tarnwick
