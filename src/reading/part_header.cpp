/*
 * Collects the Content- fields of a part's header and reads from them the media type, charset,
 * transfer encoding and file name. PartHeader::Add takes the header lines in their order, since a
 * folded line belongs to the field before it, and ApplyPartHeader then works on the unfolded
 * fields. Parameter values are first split and unquoted, and only then decoded, as encoded words
 * or as RFC 2231 sections; both ways end in a conversion to UTF-8.
 */
#include "reading/part_header.h"

#include <map>
#include <optional>

#include "platform/ascii.h"
#include "reading/text_tools.h"
#include "store/header_fields.h"

namespace tarnwick {
namespace {

using ascii::LowerCopy;
using text::IsBlank;
using text::StartsWith;
using text::Trimmed;

constexpr std::size_t kFieldCapacity = 4000;  // an unfolded field

struct Parameter {
  std::string key;  // lower case
  // Unquoted, but with encoded words and percent escapes still in it; ParameterValue decodes
  // those.
  std::string value;
};

// The parameters after the first ";" of a field value, quoted strings
// unquoted.
std::vector<Parameter> ParametersOf(std::string_view value) {
  std::vector<Parameter> parameters;
  std::size_t at = value.find(';');
  while (at != std::string_view::npos && at < value.size()) {
    // At the top of each round at stands on a ";", the one that ended the parameter before.
    ++at;
    while (at < value.size() && (IsBlank(value[at]) || value[at] == ';')) ++at;
    const std::size_t keyEnd = value.find_first_of("=;", at);
    Parameter parameter;
    parameter.key = LowerCopy(Trimmed(value.substr(at, keyEnd - at)));
    // A word without "=" is no parameter and is passed over; in "attachment; x; filename=a" only
    // filename is kept.
    if (keyEnd == std::string_view::npos || value[keyEnd] == ';') {
      at = keyEnd;
      continue;
    }
    at = keyEnd + 1;
    while (at < value.size() && IsBlank(value[at])) ++at;
    if (at < value.size() && value[at] == '"') {
      for (++at; at < value.size() && value[at] != '"'; ++at) {
        // The character after a backslash is taken as it is, so an escaped quote does not end the
        // string. A ";" inside the quotes is part of the value too.
        if (value[at] == '\\' && at + 1 < value.size()) ++at;
        parameter.value.push_back(value[at]);
      }
      // Whatever stands between the closing quote and the next ";" is ignored.
      at = value.find(';', at);
    } else {
      const std::size_t end = value.find(';', at);
      parameter.value = Trimmed(value.substr(at, end - at));
      at = end;
    }
    if (!parameter.key.empty()) parameters.push_back(std::move(parameter));
  }
  return parameters;
}

std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so "%4" at its end stays as written. "%C3" gives 12 *
    // 16 + 3 = 195, a byte of the charset and not yet a character.
    if (text[i] == '%' && i + 2 < text.size()) {
      const std::uint8_t high = ascii::HexDigitValue(text[i + 1]);
      const std::uint8_t low = ascii::HexDigitValue(text[i + 2]);
      if (high != ascii::kNotHexDigit && low != ascii::kNotHexDigit) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Bytes of a named charset as UTF-8. Without a charset, or with one the C
// library does not know, valid UTF-8 is taken as it is and any other bytes
// as the code page's.
std::string CharsetToUtf8(std::string_view charset, std::string_view bytes) {
  std::string out;
  if (!charset.empty()) {
    CharsetConverter converter;
    // out is returned only on success; the fallback starts again from the untouched bytes.
    if (converter.AppendAsUtf8(charset, bytes, out)) return out;
  }
  return TextLineToUtf8(bytes);
}

}  // namespace

std::string EncodedWordsToUtf8(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  bool afterWord = false;
  while (at < text.size()) {
    // Each search hands npos on to the next, so testing end alone shows whether a whole encoded
    // word was found.
    const std::size_t start = text.find("=?", at);
    const std::size_t q1 = start == std::string_view::npos ? start : text.find('?', start + 2);
    const std::size_t q2 = q1 == std::string_view::npos ? q1 : text.find('?', q1 + 1);
    // The search starts behind q2, or a payload that begins with "=" would end at once: in
    // "=?utf-8?Q?=C3=A9?=" q2 is 9 and the "?=" at 9 is not the end, the one at 16 is.
    const std::size_t end = q2 == std::string_view::npos ? q2 : text.find("?=", q2 + 1);
    if (end == std::string_view::npos || q2 != q1 + 2) {
      out += TextLineToUtf8(text.substr(at));
      break;
    }
    const std::string_view between = text.substr(at, start - at);
    // Blanks between two encoded words only separate them and are dropped, so a text cut into
    // several words joins without gaps. Blanks next to plain text stay.
    if (!(afterWord && between.find_first_not_of(" \t") == std::string_view::npos)) {
      out += TextLineToUtf8(between);
    }
    const std::string_view charset = text.substr(start + 2, q1 - start - 2);
    const char encoding = text[q1 + 1];
    const std::string_view payload = text.substr(q2 + 1, end - q2 - 1);
    const std::string bytes =
        encoding == 'B' || encoding == 'b' ? DecodeBase64Text(payload) : DecodeQText(payload);
    // An RFC 2231 language ("utf-8*en") is no part of the charset's name.
    out += CharsetToUtf8(charset.substr(0, charset.find('*')), bytes);
    at = end + 2;
    // This is never reset, because a further round can begin only directly behind a word.
    afterWord = true;
  }
  return out;
}

namespace {

// A parameter by its name, in UTF-8, in any of its forms: plain (its
// encoded words decoded), extended ("name*=charset''%XX") or cut into
// numbered sections ("name*0*=", "name*1=").
std::string ParameterValue(const std::vector<Parameter>& parameters, std::string_view name) {
  // Keyed by section number, so the pieces join in numeric order however the header lists them;
  // the flag tells whether a piece is percent-encoded.
  std::map<int, std::pair<std::string, bool>> sections;
  std::optional<std::string> plain;
  for (const Parameter& parameter : parameters) {
    const std::string_view key = parameter.key;
    if (key == name) {
      plain = parameter.value;
      continue;
    }
    // The "*" must follow the name directly, or "names" would pass for "name".
    if (!StartsWith(key, name) || key.size() <= name.size() || key[name.size()] != '*') continue;
    std::string_view rest = key.substr(name.size() + 1);
    const bool extended = !rest.empty() && rest.back() == '*';
    if (extended) rest.remove_suffix(1);
    if (rest.empty() && extended) continue;  // "name**" is nothing
    int number = 0;
    if (!rest.empty()) {
      for (const char c : rest) {
        if (c < '0' || c > '9') return plain ? EncodedWordsToUtf8(*plain) : std::string();
        number = number * 10 + (c - '0');
      }
    }
    // For "filename", "filename*" is section 0 and encoded, "filename*1*" is section 1 and
    // encoded, and "filename*1" is section 1 taken literally.
    const bool isExtended = rest.empty() || extended;
    sections[number] = {parameter.value, isExtended};
  }
  if (sections.empty()) return plain ? EncodedWordsToUtf8(*plain) : std::string();
  std::string charset;
  std::string bytes;
  for (auto& [number, section] : sections) {
    std::string_view text = section.first;
    if (section.second) {
      // Only section 0 carries the charset: "utf-8''%C3%A9" has its quotes at 5 and 6, so the
      // charset is "utf-8" and the text begins at 7. Without two quotes the text is kept whole.
      if (number == 0) {
        const std::size_t first = text.find('\'');
        const std::size_t second =
            first == std::string_view::npos ? first : text.find('\'', first + 1);
        if (second != std::string_view::npos) {
          charset = text.substr(0, first);
          text.remove_prefix(second + 1);
        }
      }
      bytes += PercentDecoded(text);
    } else {
      bytes += text;
    }
  }
  // The conversion waits until the bytes are joined, since a section may end in the middle of a
  // multibyte character.
  return CharsetToUtf8(charset, bytes);
}

}  // namespace

void PartHeader::Add(std::string_view line) {
  if (!line.empty() && IsBlank(line[0])) {
    // keeping turns true only together with a new entry in fields, so back() is valid here. The
    // capacity is tested before appending: it stops further growth but does not cut a line.
    if (keeping && fields.back().size() < kFieldCapacity) {
      fields.back() += " ";
      fields.back() += Trimmed(line);
    }
    return;
  }
  // A field of another kind clears keeping, so its folded lines are dropped with it.
  keeping = LowerCopy(line.substr(0, 8)) == "content-";
  if (keeping) fields.emplace_back(line);
}

void ApplyPartHeader(MessagePart& part, const PartHeader& header) {
  std::string fromType;
  std::string fromDisposition;
  for (const std::string& field : header.fields) {
    const std::size_t colon = field.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = LowerCopy(Trimmed(std::string_view(field).substr(0, colon)));
    const std::string_view value = std::string_view(field).substr(colon + 1);
    if (name == "content-type") {
      const std::string type = LowerCopy(Trimmed(value.substr(0, value.find(';'))));
      // A Content-Type with an empty value counts as text.
      part.isText = type.empty() || StartsWith(type, "text/");
      part.mediaType = type;
      const std::vector<Parameter> parameters = ParametersOf(value);
      part.charset = LowerCopy(Trimmed(ParameterValue(parameters, "charset")));
      part.isUtf8 = part.charset == "utf-8" || part.charset == "utf8";
      fromType = ParameterValue(parameters, "name");
    } else if (name == "content-disposition") {
      fromDisposition = ParameterValue(ParametersOf(value), "filename");
    } else if (name == "content-transfer-encoding") {
      // Lower case matters, as the readers of the body compare with "base64" and
      // "quoted-printable".
      part.transfer = LowerCopy(Trimmed(value));
    }
  }
  // Chosen after the loop because the two fields may come in either order; the disposition's name
  // wins.
  part.fileName = !fromDisposition.empty() ? fromDisposition : fromType;
}

}  // namespace tarnwick
