#include "sending/outgoing_headers.h"

#include <iconv.h>

#include <cstdio>

#include "platform/codepage.h"
#include "platform/text.h"
#include "sending/address_list.h"
#include "store/header_fields.h"

namespace tarnwick {
namespace {

constexpr std::string_view kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::size_t kFoldWidth = 78;
// The limit RFC 2047 sets for one encoded word, its charset name and delimiters included.
constexpr std::size_t kLongestEncodedWord = 75;

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = text.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    // For the last word find gives npos, which min turns into the end of the text. Runs of blanks
    // yield no empty words, so the spacing of the original is lost once tokens are joined again.
    const std::size_t end = std::min(text.find(' ', start), text.size());
    words.emplace_back(text.substr(start, end - start));
    at = end;
  }
  return words;
}

// --- Charsets ------------------------------------------------------------------

// The bytes of each character of a UTF-8 text in the charset of the encoded
// words: ISO-8859-2 (the coding Hungarian mail uses) when it holds every
// character, else UTF-8. A byte that is not UTF-8 is taken as the code page
// character it is.
struct CharsetText {
  std::string_view charset;
  std::vector<std::string> characters;
};

// Owns one conversion handle and closes it once, which is why copying is ruled out. A failed open
// is kept as the -1 handle and shows up as a false result from Convert.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : handle_(::iconv_open(to, from)) {}
  ~Iconv() {
    if (handle_ != reinterpret_cast<iconv_t>(-1)) ::iconv_close(handle_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  // False when the converter is missing or the text has no place in the target.
  bool Convert(const std::string& in, std::string& out) {
    if (handle_ == reinterpret_cast<iconv_t>(-1)) return false;
    ::iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    // Sized for a single character, which is what InCharset passes. Longer output makes iconv
    // fail, and Convert then returns false.
    char buffer[16];
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    if (::iconv(handle_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
      return false;
    }
    out.assign(buffer, static_cast<std::size_t>(outPtr - buffer));
    return inLeft == 0;
  }

 private:
  iconv_t handle_;
};

CharsetText InCharset(std::string_view value) {
  CharsetText text{"UTF-8", {}};
  std::vector<std::string> utf8;
  std::size_t pos = 0;
  while (pos < value.size()) {
    char32_t code = 0;
    if (!ReadUtf8(value, pos, code)) code = CwiToUnicode(static_cast<std::uint8_t>(value[pos++]));
    std::string one;
    AppendUtf8(one, code);
    utf8.push_back(std::move(one));
  }
  Iconv latin2("ISO-8859-2", "UTF-8");
  std::vector<std::string> latin;
  for (const std::string& character : utf8) {
    std::string converted;
    if (!latin2.Convert(character, converted)) {
      text.characters = std::move(utf8);
      return text;
    }
    latin.push_back(std::move(converted));
  }
  text.charset = "ISO-8859-2";
  text.characters = std::move(latin);
  return text;
}

// --- Encoded words -------------------------------------------------------------

// The "Q" form for a phrase: letters, digits and !*+-/ stand as they are,
// the blank is "_", every other byte "=XX".
std::string QEncoded(std::string_view bytes) {
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out;
  for (const char ch : bytes) {
    const auto c = static_cast<std::uint8_t>(ch);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '!' || c == '*' || c == '+' || c == '-' || c == '/';
    if (plain) {
      out += ch;
    } else if (c == ' ') {
      out += '_';
    } else {
      out += '=';
      // High half first: byte 0xE9 becomes "=E9", and the UTF-8 pair C3 A9 becomes "=C3=A9".
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

// Encoded words for a run of text, each at most longest characters and
// never splitting a character. Blanks inside the run are encoded, since the space
// between two encoded words is not part of the text.
std::vector<std::string> EncodedWords(std::string_view value, std::size_t longest) {
  const CharsetText text = InCharset(value);
  const std::string head = "=?" + std::string(text.charset) + "?Q?";
  const std::size_t room = longest - head.size() - 2;
  std::vector<std::string> words;
  std::string payload;
  for (const std::string& character : text.characters) {
    const std::string encoded = QEncoded(character);
    if (payload.size() + encoded.size() > room) {
      words.push_back(head + payload + "?=");
      payload.clear();
    }
    payload += encoded;
  }
  if (!payload.empty()) words.push_back(head + payload + "?=");
  return words;
}

// Plain words before and after the run that holds every word with other
// letters; the run itself encoded.
std::vector<std::string> TextTokens(std::string_view value, std::size_t longest) {
  std::vector<std::string> words = Words(value);
  std::size_t first = words.size();
  std::size_t last = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!HasEightBitBytes(words[i])) continue;
    if (first == words.size()) first = i;
    last = i;
  }
  if (first == words.size()) return words;
  std::vector<std::string> tokens(words.begin(), words.begin() + static_cast<long>(first));
  std::string run;
  for (std::size_t i = first; i <= last; ++i) run += (i > first ? " " : "") + words[i];
  for (std::string& word : EncodedWords(run, longest)) tokens.push_back(std::move(word));
  tokens.insert(tokens.end(), words.begin() + static_cast<long>(last) + 1, words.end());
  return tokens;
}

std::string Unquoted(std::string text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

// "Name <address>" and "address (Name)": the name is encoded, the address
// stays as written. A bare address is left alone.
std::vector<std::string> AddressTokens(std::string_view value, std::size_t longest) {
  const std::size_t angle = value.find('<');
  if (angle != std::string_view::npos) {
    const std::string phrase = Unquoted(std::string(text::TrimmedSpaces(value.substr(0, angle))));
    std::vector<std::string> tokens =
        HasEightBitBytes(phrase) ? EncodedWords(phrase, longest) : Words(value.substr(0, angle));
    tokens.emplace_back(text::TrimmedSpaces(value.substr(angle)));
    return tokens;
  }
  const std::size_t open = value.find('(');
  const std::size_t close = value.rfind(')');
  if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
    std::vector<std::string> tokens = Words(value.substr(0, open));
    const std::string comment(value.substr(open + 1, close - open - 1));
    std::vector<std::string> inside =
        HasEightBitBytes(comment) ? EncodedWords(comment, longest) : Words(comment);
    if (inside.empty()) inside.emplace_back();
    inside.front().insert(0, "(");
    inside.back() += ")";
    tokens.insert(tokens.end(), inside.begin(), inside.end());
    for (std::string& word : Words(value.substr(close + 1))) tokens.push_back(std::move(word));
    return tokens;
  }
  return Words(value);
}

std::vector<std::string> AddressListTokens(std::string_view value, std::size_t longest) {
  const std::vector<Mailbox> mailboxes = ParseAddressList(value);
  if (mailboxes.empty()) return AddressTokens(value, longest);
  std::vector<std::string> tokens;
  for (std::size_t i = 0; i < mailboxes.size(); ++i) {
    std::vector<std::string> mailbox = AddressTokens(FormatMailbox(mailboxes[i]), longest);
    if (mailbox.empty()) continue;
    if (i + 1 < mailboxes.size()) mailbox.back() += ",";
    tokens.insert(tokens.end(), mailbox.begin(), mailbox.end());
  }
  return tokens;
}

std::vector<std::string> Folded(std::string_view name, const std::vector<std::string>& tokens) {
  std::vector<std::string> lines{std::string(name) + ":"};
  for (const std::string& token : tokens) {
    std::string& line = lines.back();
    // False only while the first line is still the bare "name:". The first token therefore always
    // stays beside the name, and a token too long for a line is placed whole, not cut.
    const bool lineHasToken = line.size() > name.size() + 1 || lines.size() > 1;
    // The 1 is the joining blank: a line of 60 takes a token of 17 (78 in all), but one of 18
    // starts a new line.
    if (lineHasToken && line.size() + 1 + token.size() > kFoldWidth) {
      lines.push_back(" " + token);
    } else {
      line += " " + token;
    }
  }
  return lines;
}

// --- File name parameters -------------------------------------------------------

bool IsPlainName(std::string_view name) {
  for (const char c : name) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x20 || byte >= 0x7F || c == '"' || c == '\\') return false;
  }
  return true;
}

// Every byte but the attribute characters of RFC 2231 as "%XX", one
// text for each character of the UTF-8 name.
std::vector<std::string> PercentEncodedCharacters(std::string_view utf8) {
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  std::vector<std::string> characters;
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const std::size_t start = pos;
    char32_t code = 0;
    if (!ReadUtf8(utf8, pos, code)) pos = start + 1;
    std::string encoded;
    for (const char c : utf8.substr(start, pos - start)) {
      const auto byte = static_cast<std::uint8_t>(c);
      const bool attributeChar = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                                 (byte >= '0' && byte <= '9') ||
                                 std::string_view("!#$&+-.^_`|~").find(c) != std::string_view::npos;
      if (attributeChar) {
        encoded += c;
      } else {
        encoded += '%';
        encoded += kHex[byte >> 4];
        encoded += kHex[byte & 0x0F];
      }
    }
    characters.push_back(std::move(encoded));
  }
  return characters;
}

}  // namespace

std::string MakeDateText(const CivilTime& time) {
  const int offset = time.utcOffsetMinutes;
  // The sign is printed separately, so hours and minutes come from the magnitude: -330 gives
  // "-0530".
  const int magnitude = offset < 0 ? -offset : offset;
  char text[64];
  // The remainders keep the table indexes in range: month 1 gives index 0 and month 12 index 11,
  // and a weekday of -1 wraps to 6.
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02d%02d",
                kDayNames[(time.dayOfWeek % 7 + 7) % 7].data(), time.day,
                kMonthNames[(time.month + 11) % 12].data(), time.year, time.hour, time.minute,
                time.second, offset < 0 ? '-' : '+', magnitude / 60 % 100, magnitude % 60);
  return text;
}

std::vector<std::string> EncodeHeader(std::string_view name, std::string_view value,
                                      HeaderValue kind) {
  if (!HasEightBitBytes(value)) return {std::string(name) + ": " + std::string(value)};
  // Every encoded word fits on the first line after the name.
  const std::size_t longest = std::min(kLongestEncodedWord, kFoldWidth - name.size() - 2);
  switch (kind) {
    case HeaderValue::kAddress:
      return Folded(name, AddressTokens(value, longest));
    case HeaderValue::kAddressList:
      return Folded(name, AddressListTokens(value, longest));
    case HeaderValue::kText:
      break;
  }
  return Folded(name, TextTokens(value, longest));
}

std::vector<std::string> HeaderWithFileName(std::string_view head, std::string_view key,
                                            std::string_view name) {
  const std::string start = std::string(head) + "; " + std::string(key);
  if (IsPlainName(name)) return {start + "=\"" + std::string(name) + "\""};
  const std::vector<std::string> characters = PercentEncodedCharacters(TextLineToUtf8(name));
  std::string whole = start + "*=UTF-8''";
  for (const std::string& character : characters) whole += character;
  if (whole.size() <= kFoldWidth) return {whole};
  // Sections key*0*=UTF-8''..., key*1*=..., each on a line of its own and
  // each of whole characters, as readers decode every section apart.
  std::vector<std::string> lines{std::string(head) + ";"};
  auto sectionStart = [&key](std::size_t section) {
    return " " + std::string(key) + "*" + std::to_string(section) +
           "*=" + (section == 0 ? "UTF-8''" : "");
  };
  lines.push_back(sectionStart(0));
  for (const std::string& character : characters) {
    // space for the ";" that ends every section but the last
    if (lines.back().size() + character.size() + 1 > kFoldWidth) {
      lines.back() += ";";
      lines.push_back(sectionStart(lines.size() - 1));
    }
    lines.back() += character;
  }
  return lines;
}

}  // namespace tarnwick
