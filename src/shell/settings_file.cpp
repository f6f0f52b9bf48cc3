#include "shell/settings_file.h"

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/random.h"
#include "platform/runtime_error.h"
#include "screen/boxes.h"
#include "store/header_fields.h"

namespace tarnwick {
namespace {

using Setter = void (*)(Settings&, std::string_view);

struct SettingKey {
  std::string_view key;
  Setter store;
};

// Each text field takes the value cut to its capacity.
#define TEXT_SETTING(NAME)                                      \
  SettingKey {                                                  \
#NAME, [](Settings & s, std::string_view v) { s.NAME = v; } \
  }
#define DRIVE_SETTING(LETTER)                                                                \
  SettingKey {                                                                               \
    "DRIVE_" #LETTER, [](Settings& s, std::string_view v) { s.DRIVE[#LETTER[0] - 'A'] = v; } \
  }

constexpr std::array kSettingKeys = {
    TEXT_SETTING(COMMAND),
    TEXT_SETTING(TEMP1_PATH),
    TEXT_SETTING(TEMP2_PATH),
    TEXT_SETTING(VIEWER),
    TEXT_SETTING(EDITOR),
    TEXT_SETTING(ATTACH_DIR),
    TEXT_SETTING(FOLDER_DIR),
    TEXT_SETTING(ADDRESSBOOK),
    TEXT_SETTING(CNM_INDEX),
    TEXT_SETTING(SAVEFILE),
    TEXT_SETTING(COPYSELF1),
    TEXT_SETTING(COPYSELF2),
    TEXT_SETTING(ALIASFILE),
    TEXT_SETTING(SERVER),
    TEXT_SETTING(DOMAIN),
    TEXT_SETTING(SMTPMAIL),
    TEXT_SETTING(MSG_DIR),
    TEXT_SETTING(OUTBOX),
    TEXT_SETTING(NEWMAIL),
    TEXT_SETTING(FROM),
    TEXT_SETTING(ORGANIZATION),
    TEXT_SETTING(MULTI_TO),
    TEXT_SETTING(REPLY_STR),
    TEXT_SETTING(REPLY_PREFIX),
    TEXT_SETTING(REPLY_QUOTE),
    TEXT_SETTING(SIGNFILE),
    TEXT_SETTING(TAGLINES),
    TEXT_SETTING(FILTERS_INI),
    SettingKey{
        "SENDMAIL",
        [](Settings& s, std::string_view v) { s.SENDMAIL = ParseSettingNumber(v).value_or(0); }},
    TEXT_SETTING(CODER_LIST_PREFIX),
    TEXT_SETTING(DIGEST_PUBLISHER),
    TEXT_SETTING(DIGEST_PUBLISHER2),
    TEXT_SETTING(NEWSLETTER_OWNER),
    TEXT_SETTING(EXTERNAL_CHARSET),
    TEXT_SETTING(HTML_FILTER),
    // A value that is no number leaves the default wait.
    SettingKey{"ESC_DELAY",
               [](Settings& s, std::string_view v) {
                 s.ESC_DELAY = ParseSettingNumber(v).value_or(s.ESC_DELAY);
               }},
    DRIVE_SETTING(A),
    DRIVE_SETTING(B),
    DRIVE_SETTING(C),
    DRIVE_SETTING(D),
    DRIVE_SETTING(E),
    DRIVE_SETTING(F),
    DRIVE_SETTING(G),
    DRIVE_SETTING(H),
    DRIVE_SETTING(I),
    DRIVE_SETTING(J),
    DRIVE_SETTING(K),
    DRIVE_SETTING(L),
    DRIVE_SETTING(M),
    DRIVE_SETTING(N),
    DRIVE_SETTING(O),
    DRIVE_SETTING(P),
    DRIVE_SETTING(Q),
    DRIVE_SETTING(R),
    DRIVE_SETTING(S),
    DRIVE_SETTING(T),
    DRIVE_SETTING(U),
    DRIVE_SETTING(V),
    DRIVE_SETTING(W),
    DRIVE_SETTING(X),
    DRIVE_SETTING(Y),
    DRIVE_SETTING(Z),
};

#undef TEXT_SETTING
#undef DRIVE_SETTING

// A value that begins with the quote loses it and ends before the next one
// (or runs to the end of the line without one).
std::string_view Unquote(std::string_view value, char quote) {
  if (value.empty() || value.front() != quote) return value;
  value.remove_prefix(1);
  const auto close = value.find(quote);
  return close == std::string_view::npos ? value : value.substr(0, close);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::size_t kLongestLine = 255;
// A line of 255 letters written in UTF-8 takes up to four bytes a letter.
constexpr std::size_t kLongestUtf8Line = 4 * kLongestLine;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The lines of the file as written, without a UTF-8 byte-order mark before
// the first.
std::vector<std::string> ReadConfigLines(File file) {
  TextReader reader(std::move(file));
  std::vector<std::string> lines;
  while (!reader.AtEnd()) lines.push_back(reader.ReadLine(kLongestUtf8Line));
  if (!lines.empty() && lines.front().starts_with(kByteOrderMark)) {
    lines.front().erase(0, kByteOrderMark.size());
  }
  return lines;
}

// A file that is well-formed UTF-8 with letters beyond ASCII was written in
// UTF-8 (a CWI-2 file with accented letters almost never is).
bool WrittenInUtf8(const std::vector<std::string>& lines) {
  bool eightBit = false;
  for (const std::string& line : lines) {
    if (!IsValidUtf8(line)) return false;
    for (const char c : line) eightBit = eightBit || static_cast<std::uint8_t>(c) > 0x7F;
  }
  return eightBit;
}

// Directory values are joined to file names as they stand; one written
// without its closing "\" that names an existing directory is that directory.
void CompleteDirectorySettings(const FileSystem& files, Settings& settings) {
  ShortText<68>* const directories[] = {
      &settings.TEMP1_PATH,  &settings.TEMP2_PATH, &settings.ATTACH_DIR, &settings.FOLDER_DIR,
      &settings.ADDRESSBOOK, &settings.SMTPMAIL,   &settings.MSG_DIR,    &settings.NEWMAIL};
  for (ShortText<68>* directory : directories) {
    const std::string value = directory->str();
    if (value.empty() || value.back() == '\\' || value.back() == '/' || value.back() == ':') {
      continue;
    }
    if (DirectoryExists(files, value)) *directory = value + "\\";
  }
}

}  // namespace

std::optional<std::int16_t> ParseSettingNumber(std::string_view text) {
  std::size_t pos = text.find_first_not_of(' ');
  if (pos == std::string_view::npos) return std::nullopt;
  text.remove_prefix(pos);
  long value = 0;
  if (text.front() == '$') {
    text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (const char c : text) {
      const int digit = HexDigit(c);
      if (digit < 0 || value > 0xFFFF) return std::nullopt;
      value = value * 16 + digit;
    }
    // Hexadecimal numbers name the 16 bits themselves: $FFFF is -1.
    if (value > 0xFFFF) return std::nullopt;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
  }
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9' || value > 32768) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (negative) value = -value;
  if (value < -32768 || value > 32767) return std::nullopt;
  return static_cast<std::int16_t>(value);
}

std::optional<SettingsLine> SplitSettingsLine(std::string_view line) {
  if (line.empty() || line.front() == ';') return std::nullopt;
  const auto equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return SettingsLine{UpperCopy(line.substr(0, equals)),
                      Unquote(Unquote(line.substr(equals + 1), '\''), '"')};
}

void ApplySettingsLine(std::string_view line, Settings& settings) {
  const std::optional<SettingsLine> split = SplitSettingsLine(line);
  if (!split) return;
  for (const SettingKey& entry : kSettingKeys) {
    if (entry.key == split->key) {
      entry.store(settings, split->value);
      return;
    }
  }
}

TempFiles MakeTempFiles(const Settings& settings) {
  const std::string temp1(settings.TEMP1_PATH.view());
  const std::string temp2(settings.TEMP2_PATH.view());
  TempFiles temps;
  temps.ListTempFile = temp1 + "$$mail$$.tmp";
  temps.WorkFile1 = temp1 + "$-mail-1.tmp";
  temps.WorkFile2 = temp1 + "$-mail-2.tmp";
  temps.DeleteTempFile = temp2 + "$delmail.tmp";
  temps.DeleteIndexTempFile = temp2 + "$delindx.tmp";
  return temps;
}

namespace {

// The name with a random part before its ".tmp", made anew; tried again
// while the name is taken.
void ReserveTempFile(const FileSystem& files, ShortText<100>& name) {
  const std::string_view plain = name.view();
  const std::string_view stem = plain.substr(0, plain.rfind('.'));
  constexpr int kTries = 16;
  for (int i = 0; i < kTries; ++i) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%08x.tmp",
                  static_cast<unsigned>(SystemRandomBits() & 0xFFFFFFFFu));
    const std::string candidate = std::string(stem) + suffix;
    int error = 0;
    const bool made = TryOpenFile(files, candidate, OpenMode::kCreateNew, &error).has_value();
    if (made || error != dos_error::kFileExists) {
      name = candidate;
      return;
    }
  }
}

}  // namespace

void ReserveTempFiles(const FileSystem& files, TempFiles& temps) {
  for (ShortText<100>* name : {&temps.ListTempFile, &temps.WorkFile1, &temps.WorkFile2}) {
    ReserveTempFile(files, *name);
  }
}

void LoadSettings(Platform& platform, Settings& settings, TempFiles& temps) {
  settings = Settings{};
  if (auto file = TryOpenFile(platform.files, kConfigFileName, OpenMode::kRead)) {
    const std::vector<std::string> lines = ReadConfigLines(std::move(*file));
    const bool utf8 = WrittenInUtf8(lines);
    for (const std::string& line : lines) {
      std::string text = utf8 ? Utf8TextToCwi(line) : line;
      if (text.size() > kLongestLine) text.resize(kLongestLine);
      ApplySettingsLine(text, settings);
    }
  } else {
    MessageBox2(platform.console, "Configfile not found:", "   DARAZO3.INI", colour::kRed,
                colour::kWhite);
    GetKey(platform);
  }
  for (std::size_t drive = 0; drive < platform.files.drives.size(); ++drive) {
    platform.files.drives[drive] = settings.DRIVE[drive].str();
  }
  CompleteDirectorySettings(platform.files, settings);
  temps = MakeTempFiles(settings);
  platform.externalCharsetIsCwi = UpperCopy(settings.EXTERNAL_CHARSET.view()) == "CWI-2";
  platform.terminal.SetEscapeWait(settings.ESC_DELAY);
}

}  // namespace tarnwick
