#include "reading/part_header.h"

#include <map>
#include <optional>

#include "reading/export.h"
#include "reading/text_tools.h"
#include "store/header_fields.h"

namespace tarnwick {
namespace {

using text::IsBlank;
using text::Lower;
using text::StartsWith;
using text::Trimmed;

constexpr std::size_t kFieldCapacity = 4000;  // an unfolded field

struct Parameter {
  std::string key;  // lower case
  std::string value;
};

// The parameters after the first ";" of a field value, quoted strings
// unquoted.
std::vector<Parameter> ParametersOf(std::string_view value) {
  std::vector<Parameter> parameters;
  std::size_t at = value.find(';');
  while (at != std::string_view::npos && at < value.size()) {
    ++at;
    while (at < value.size() && (IsBlank(value[at]) || value[at] == ';')) ++at;
    const std::size_t keyEnd = value.find_first_of("=;", at);
    Parameter parameter;
    parameter.key = Lower(Trimmed(value.substr(at, keyEnd - at)));
    if (keyEnd == std::string_view::npos || value[keyEnd] == ';') {
      at = keyEnd;
      continue;
    }
    at = keyEnd + 1;
    while (at < value.size() && IsBlank(value[at])) ++at;
    if (at < value.size() && value[at] == '"') {
      for (++at; at < value.size() && value[at] != '"'; ++at) {
        if (value[at] == '\\' && at + 1 < value.size()) ++at;
        parameter.value.push_back(value[at]);
      }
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
    if (text[i] == '%' && i + 2 < text.size()) {
      const std::uint8_t high = HexDigitValue(text[i + 1]);
      const std::uint8_t low = HexDigitValue(text[i + 2]);
      if (high != 255 && low != 255) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Bytes of a named charset as CWI-2 letters.
std::string CharsetToCwi(std::string_view charset, std::string_view bytes) {
  const std::string name = Lower(charset);
  if (name == "utf-8" || name == "utf8") return Utf8TextToCwi(bytes);
  if (StartsWith(name, "iso-8859") || StartsWith(name, "windows-125")) {
    return MapHeaderCharset(bytes);
  }
  return std::string(bytes);
}

// A parameter by its name, in any of its forms: plain (its encoded words
// decoded), extended ("name*=charset''%XX") or cut into numbered sections
// ("name*0*=", "name*1=").
std::string ParameterValue(const std::vector<Parameter>& parameters, std::string_view name) {
  std::map<int, std::pair<std::string, bool>> sections;
  std::optional<std::string> plain;
  for (const Parameter& parameter : parameters) {
    const std::string_view key = parameter.key;
    if (key == name) {
      plain = parameter.value;
      continue;
    }
    if (!StartsWith(key, name) || key.size() <= name.size() || key[name.size()] != '*') continue;
    std::string_view rest = key.substr(name.size() + 1);
    const bool extended = !rest.empty() && rest.back() == '*';
    if (extended) rest.remove_suffix(1);
    if (rest.empty() && extended) continue;  // "name**" is nothing
    int number = 0;
    if (!rest.empty()) {
      for (const char c : rest) {
        if (c < '0' || c > '9') return plain ? DecodeHeaderText(*plain) : std::string();
        number = number * 10 + (c - '0');
      }
    }
    const bool isExtended = rest.empty() || extended;
    sections[number] = {parameter.value, isExtended};
  }
  if (sections.empty()) return plain ? DecodeHeaderText(*plain) : std::string();
  std::string charset;
  std::string bytes;
  for (auto& [number, section] : sections) {
    std::string_view text = section.first;
    if (section.second) {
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
  return CharsetToCwi(charset, bytes);
}

}  // namespace

void PartHeader::Add(std::string_view line) {
  if (!line.empty() && IsBlank(line[0])) {
    if (keeping && fields.back().size() < kFieldCapacity) {
      fields.back() += " ";
      fields.back() += Trimmed(line);
    }
    return;
  }
  keeping = Lower(line.substr(0, 8)) == "content-";
  if (keeping) fields.emplace_back(line);
}

void ApplyPartHeader(MessagePart& part, const PartHeader& header) {
  std::string fromType;
  std::string fromDisposition;
  for (const std::string& field : header.fields) {
    const std::size_t colon = field.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = Lower(Trimmed(std::string_view(field).substr(0, colon)));
    const std::string_view value = std::string_view(field).substr(colon + 1);
    if (name == "content-type") {
      const std::string type = Lower(Trimmed(value.substr(0, value.find(';'))));
      part.isText = type.empty() || StartsWith(type, "text/");
      part.mediaType = type;
      const std::vector<Parameter> parameters = ParametersOf(value);
      part.charset = Lower(Trimmed(ParameterValue(parameters, "charset")));
      part.isUtf8 = part.charset == "utf-8" || part.charset == "utf8";
      fromType = ParameterValue(parameters, "name");
    } else if (name == "content-disposition") {
      fromDisposition = ParameterValue(ParametersOf(value), "filename");
    } else if (name == "content-transfer-encoding") {
      part.transfer = Lower(Trimmed(value));
    }
  }
  part.fileName = !fromDisposition.empty() ? fromDisposition : fromType;
}

}  // namespace tarnwick
