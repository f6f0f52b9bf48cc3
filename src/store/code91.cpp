/*
 * Turns bytes into 91-character text and back, both ways packing bits lowest first in a small
 * accumulator. The encoder's Feed and Finish queue characters that TakeLine hands out as lines, so
 * a short last line comes only after Finish. The decoder keeps half a pair and leftover bits
 * between calls, so its text may be split anywhere.
 */
#include "store/code91.h"

#include <array>

#include "platform/ascii.h"

namespace tarnwick {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!#$%&()*+,./:;<=>?@[]^_`{|}~\"";
static_assert(kAlphabet.size() == 91);

// One past the highest digit, 90.
constexpr int kNotInAlphabet = 91;

constexpr std::array<std::uint8_t, 256> MakeValues() {
  std::array<std::uint8_t, 256> values{};
  for (auto& v : values) v = kNotInAlphabet;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    values[static_cast<std::uint8_t>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return values;
}
constexpr std::array<std::uint8_t, 256> kValues = MakeValues();

}  // namespace

void Code91Encoder::Put(char c) {
  pending_ += c;
}

// Thirteen bits go out as two characters when their value allows it
// (above 88), else fourteen: 91 * 91 = 8281 covers 8192 plus 89 more.
void Code91Encoder::Feed(const std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    bits_ |= static_cast<std::uint32_t>(bytes[i]) << bitCount_;
    bitCount_ += 8;
    // At most 13 bits wait between bytes, so a new byte makes at most 21 and fits bits_. Fourteen
    // must be present, because the longer form takes that many.
    if (bitCount_ > 13) {
      std::uint32_t value = bits_ & 8191;
      if (value > 88) {
        bits_ >>= 13;
        bitCount_ -= 13;
      } else {
        value = bits_ & 16383;
        bits_ >>= 14;
        bitCount_ -= 14;
      }
      Put(kAlphabet[value % 91]);
      Put(kAlphabet[value / 91]);
    }
  }
}

void Code91Encoder::Finish() {
  if (finished_) return;
  finished_ = true;
  if (bitCount_ > 0) {
    Put(kAlphabet[bits_ % 91]);
    // With 8 or more bits the second character goes out even when it is the zero digit: a lone
    // byte 65 becomes "%A".
    if (bitCount_ > 7 || bits_ > 90) Put(kAlphabet[bits_ / 91]);
  }
  bits_ = 0;
  bitCount_ = 0;
}

bool Code91Encoder::TakeLine(std::string& line) {
  const std::size_t left = pending_.size() - taken_;
  // With 100 characters waiting, 76 go out and 24 stay until Finish.
  if (left == 0 || (left < kCode91LineLength && !finished_)) {
    // Keep the buffer small: drop what has been taken.
    pending_.erase(0, taken_);
    taken_ = 0;
    return false;
  }
  const std::size_t length = left < kCode91LineLength ? left : kCode91LineLength;
  line.assign(pending_, taken_, length);
  taken_ += length;
  return true;
}

void Code91Decoder::Feed(std::string_view text, std::string& out) {
  for (const char c : text) {
    const int digit = kValues[static_cast<std::uint8_t>(c)];
    if (digit == kNotInAlphabet) continue;
    if (value_ < 0) {
      value_ = digit;
      continue;
    }
    value_ += digit * 91;
    bits_ |= static_cast<std::uint32_t>(value_) << bitCount_;
    // The low 13 bits show which form the encoder chose: 8280 leaves 88, so that pair stands for
    // 14 bits.
    bitCount_ += (value_ & 8191) > 88 ? 13 : 14;
    do {
      out += static_cast<char>(bits_ & 0xFF);
      bits_ >>= 8;
      bitCount_ -= 8;
    } while (bitCount_ > 7);
    value_ = -1;
  }
}

void Code91Decoder::Finish(std::string& out) {
  // An unpaired character completes one last byte; leftover bits without one are padding.
  if (value_ >= 0)
    out += static_cast<char>((bits_ | static_cast<std::uint32_t>(value_) << bitCount_) & 0xFF);
  bits_ = 0;
  bitCount_ = 0;
  value_ = -1;
}

bool IsCode91BeginLine(std::string_view line) {
  return ascii::StartsWithUpper(line, kCode91BeginLine);
}

bool IsCode91EndLine(std::string_view line) {
  return ascii::StartsWithUpper(line, kCode91EndLine);
}

std::string Code91FileName(std::string_view beginLine) {
  if (!IsCode91BeginLine(beginLine)) return {};
  std::string_view rest = beginLine.substr(kCode91BeginLine.size());
  const std::size_t first = rest.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  rest = rest.substr(first);
  const std::size_t last = rest.find_last_not_of(" \t");
  // When only tabs follow, last is npos and last + 1 wraps to 0, which gives an empty name.
  return std::string(rest.substr(0, last + 1));
}

}  // namespace tarnwick
