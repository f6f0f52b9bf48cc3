#pragma once
// The settings of "darazo3.ini", one field per key, read once at start-up
// (the shell's LoadSettings) and read directly by every part of the program;
// and the reading of the file's lines into them, which the reader and the
// mail gateway share. The record lives at the bottom so that every layer can
// read it; only the shell fills the reader's (the gateway fills a copy of its
// own). FOLDER_DIR and FROM also change at run time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/key_decoder.h"
#include "platform/text.h"

namespace tarnwick {

struct Settings {
  ShortText<80> COMMAND = "c:\\command.com";
  ShortText<68> TEMP1_PATH;
  ShortText<68> TEMP2_PATH;
  ShortText<80> VIEWER = "HVIEW";
  ShortText<80> EDITOR = "Q";
  ShortText<68> ATTACH_DIR = "FILES\\";
  ShortText<68> FOLDER_DIR = "VUD\\";
  ShortText<68> ADDRESSBOOK = "ADDRBOOK\\";
  ShortText<80> CNM_INDEX = "CNMFILES.IDX";
  ShortText<80> SAVEFILE = "Savemail.txt";
  ShortText<80> COPYSELF1 = "VUD\\COPYSELF.VUD";
  ShortText<80> COPYSELF2;
  ShortText<80> ALIASFILE = "aliases.adr";
  ShortText<80> SERVER = "mail";
  ShortText<80> DOMAIN = ".tarnwick.example";
  ShortText<68> SMTPMAIL = "F:\\SMTPMAIL\\";
  ShortText<68> MSG_DIR = "CNM\\";
  ShortText<80> OUTBOX;
  ShortText<68> NEWMAIL = "CNM\\";
  ShortText<255> FROM;
  ShortText<80> ORGANIZATION = "Tarnwick Mail v3.2 beta user";
  ShortText<80> MULTI_TO = "Multiple recipients of list ";
  ShortText<16> REPLY_STR = "> ";
  ShortText<16> REPLY_PREFIX = "Re: ";
  // What a reply quotes: "text", the attribution line and the decoded text
  // of the message; "all", every part as the part viewer has it.
  ShortText<16> REPLY_QUOTE = "text";
  ShortText<80> SIGNFILE;
  ShortText<80> TAGLINES;
  ShortText<80> FILTERS_INI = "filters.ini";
  std::int16_t SENDMAIL = 1;  // the number as the file has it; SendModeOf reads it

  // Marks of mailing-list publishers, settings with built-in defaults.
  ShortText<80> CODER_LIST_PREFIX = "coder-list@";
  ShortText<80> DIGEST_PUBLISHER = "hix@hix.tarnwick.example";
  ShortText<80> DIGEST_PUBLISHER2 = "digest@hix.tarnwick.example";
  ShortText<80> NEWSLETTER_OWNER = "newsletter-owner@tarnwick.example";

  // Keys of this program on Linux.
  ShortText<255> DRIVE[26];        // DRIVE_A to DRIVE_Z: host directory of a drive letter
  ShortText<16> EXTERNAL_CHARSET;  // "CWI-2": outside programs get files unconverted
  // A command that turns HTML on its standard input into text on its
  // standard output; empty: the first text browser installed.
  ShortText<255> HTML_FILTER;
  // Milliseconds to wait after an Esc for a digit (Esc 1 is F1) or the rest
  // of a key's sequence.
  std::int16_t ESC_DELAY = kDefaultEscapeWaitMilliseconds;

  // Fixed, not read from the file.
  ShortText<16> ForwardPrefix = "Fwd: ";
};

// Where an outgoing message goes, by the number SENDMAIL holds.
enum class SendMode : std::int16_t {
  kSmtpMailFile = 1,  // a ".101" file of its own in the SMTPMAIL directory
  kOutboxFile = 3,    // appended to the OUTBOX file
  kMsgDirFile = 8,    // a ".msg" file of its own in the MSG_DIR directory
};

// The send mode SENDMAIL names; none for a number that is no send mode.
inline std::optional<SendMode> SendModeOf(const Settings& settings) {
  switch (static_cast<SendMode>(settings.SENDMAIL)) {
    case SendMode::kSmtpMailFile:
    case SendMode::kOutboxFile:
    case SendMode::kMsgDirFile:
      return static_cast<SendMode>(settings.SENDMAIL);
  }
  return std::nullopt;
}

// The temporary files of the running program, built from TEMP1_PATH and
// TEMP2_PATH once the settings are read.
// The first three get a random part of their own at start-up: TEMP1_PATH
// (68) and the longest name with it (21) fit.
struct TempFiles {
  ShortText<100> ListTempFile;
  ShortText<100> WorkFile1;
  ShortText<100> WorkFile2;
  ShortText<80> DeleteTempFile;
  ShortText<80> DeleteIndexTempFile;
};

inline constexpr std::string_view kConfigFileName = "darazo3.ini";

// Reads "darazo3.ini" from the current directory into settings, line by
// line as ApplySettingsLine takes them; false, with settings as they were,
// when there is no such file. A byte-order mark before the first line is
// skipped; a file written in UTF-8 is read as the CWI-2 letters it names.
bool ReadSettingsFile(const FileSystem& files, Settings& settings);

// A directory setting written without its closing "\" that names an
// existing directory becomes that directory; the others stay as written.
void CompleteDirectorySettings(const FileSystem& files, Settings& settings);

// One line of the file: the field of its key takes the value, cut to the
// field's capacity; an unknown key, a comment or a line without "=" changes
// nothing.
void ApplySettingsLine(std::string_view line, Settings& settings);

// The key (upper-cased) and the value (unquoted) of one line, by the rules
// ApplySettingsLine reads it with; nothing for an empty line, a comment or a
// line without "=". The gateway reads its own keys of the file with it.
struct SettingsLine {
  std::string key;
  std::string_view value;
};
std::optional<SettingsLine> SplitSettingsLine(std::string_view line);

// A signed 16-bit number as the settings write it: leading blanks, an
// optional sign and decimal digits, or "$" and hexadecimal digits. Nothing
// when the text is not such a number or does not fit.
std::optional<std::int16_t> ParseSettingNumber(std::string_view text);

}  // namespace tarnwick
