/*
 * Loads the settings file into a GatewayConfig and answers questions about the paths it names.
 * LoadGatewayConfig gives each line to the reader's ApplySettingsLine and to ApplyGatewayLine,
 * which checks the gateway's own keys and stops the load at the first value it cannot take. Only
 * after the last line are the drive paths copied into config.files, so HostDirectory needs a
 * loaded configuration to resolve a directory. The two netrc functions work from the keys alone.
 */
#include "gateway/config.h"

#include <sys/stat.h>

#include <cstdlib>

#include "platform/runtime_error.h"
#include "platform/settings.h"
#include "store/header_fields.h"

namespace tarnwick::gateway {
namespace {

// "yes", "y", "on", "true", "1" and "no", "n", "off", "false", "0", in any case.
std::optional<bool> ParseYesNo(std::string_view text) {
  const std::string word = UpperCopy(text);
  if (word == "YES" || word == "Y" || word == "ON" || word == "TRUE" || word == "1") return true;
  if (word == "NO" || word == "N" || word == "OFF" || word == "FALSE" || word == "0") return false;
  return std::nullopt;
}

// A whole number from 1 to the most (seconds up to a day, megabytes).
std::optional<long> ParseWhole(const std::string& text, long most) {
  // Text after the digits ("12x"), an empty value and 0 are all refused. A number too big for long
  // comes back as LONG_MAX, which is above the limits used here.
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < 1 || value > most) return std::nullopt;
  return value;
}

// A value the key cannot take, and what it takes.
Status BadValue(const std::string& key, const std::string& value, const char* wanted) {
  // Gives a reason such as "TLS_VERIFY=maybe: give yes or no", under the name of the settings
  // file.
  return FailedStatus(std::string(kConfigFileName), key + "=" + value + ": " + wanted);
}

// One line of the file, for the gateway's own keys; fails for a value it
// cannot take.
Status ApplyGatewayLine(std::string_view line, GatewayKeys& keys) {
  const std::optional<SettingsLine> split = SplitSettingsLine(line);
  // A line that is no setting is passed over without complaint, as is a key that matches none of
  // the branches below, since the reader's keys share the file.
  if (!split) return {};
  const std::string value(split->value);
  if (split->key == "SMTP_URL") {
    keys.SMTP_URL = value;
  } else if (split->key == "FETCH_URL") {
    keys.FETCH_URL = value;
  } else if (split->key == "MAIL_USER") {
    keys.MAIL_USER = value;
  } else if (split->key == "NETRC") {
    keys.NETRC = value;
  } else if (split->key == "TLS_CA_FILE") {
    keys.TLS_CA_FILE = value;
  } else if (split->key == "TLS_VERIFY" || split->key == "FETCH_DELETE") {
    const std::optional<bool> flag = ParseYesNo(value);
    if (!flag) return BadValue(split->key, value, "give yes or no");
    (split->key == "TLS_VERIFY" ? keys.TLS_VERIFY : keys.FETCH_DELETE) = *flag;
  } else if (split->key == "SMTP_WAIT" || split->key == "SMTP_DOT_WAIT" ||
             split->key == "FETCH_TIMEOUT") {
    const std::optional<long> seconds = ParseWhole(value, 86400);
    if (!seconds) return BadValue(split->key, value, "give seconds from 1 to 86400");
    (split->key == "SMTP_WAIT"       ? keys.SMTP_WAIT
     : split->key == "SMTP_DOT_WAIT" ? keys.SMTP_DOT_WAIT
                                     : keys.FETCH_TIMEOUT) = *seconds;
  } else if (split->key == "OUTBOX_LOCK_WAIT") {
    // ParseWhole starts at 1, so the single text "0", meaning one try without waiting, is accepted
    // ahead of it.
    const std::optional<long> seconds = value == "0" ? 0L : ParseWhole(value, 3600);
    if (!seconds) return BadValue(split->key, value, "give seconds from 0 to 3600");
    keys.OUTBOX_LOCK_WAIT = *seconds;
  } else if (split->key == "MAX_MESSAGE_MB") {
    // The upper limit keeps the later shift to bytes small: 1048576 MB is 2 to the power 40 bytes,
    // well within 64 bits.
    const std::optional<long> megabytes = ParseWhole(value, 1048576);
    if (!megabytes) return BadValue(split->key, value, "give megabytes from 1 to 1048576");
    keys.MAX_MESSAGE_MB = *megabytes;
  }
  return {};
}

}  // namespace

Status LoadGatewayConfig(GatewayConfig& config) {
  // Starting from the defaults keeps values of an earlier load out. After a failure the
  // configuration may be half filled and is not to be used.
  config = GatewayConfig{};
  try {
    Result<File> file = TryOpenFile(config.files, kConfigFileName, OpenMode::kRead);
    if (!file) {
      return Status{file.status().errnoValue, std::string(kConfigFileName),
                    "not found in the current directory (give --dir DIRECTORY)"};
    }
    TextReader reader(std::move(*file));
    while (!reader.AtEnd()) {
      const std::string line = reader.ReadLine(255);
      ApplySettingsLine(line, config.settings);
      // Lines take effect in file order, so when a gateway key appears twice the later value
      // stands.
      if (Status problem = ApplyGatewayLine(line, config.keys); !problem.ok()) return problem;
    }
  } catch (const RuntimeError&) {
    return FailedStatus(std::string(kConfigFileName), "cannot be read");
  }
  // The drive settings may stand on any line, so they are copied once the whole file has been
  // read. DRIVE must have an entry for each element of drives.
  for (std::size_t drive = 0; drive < config.files.drives.size(); ++drive) {
    config.files.drives[drive] = config.settings.DRIVE[drive].str();
  }
  return {};
}

std::optional<std::string> HostDirectory(const GatewayConfig& config, std::string_view dosDir) {
  if (dosDir.empty()) return std::string(".");
  const HostPath host = ResolveExisting(config.files, dosDir);
  struct stat info {};
  // The path must exist and be a directory; an ordinary file of that name counts as nothing found.
  // stat follows symbolic links, so a link to a directory will do.
  if (!host || ::stat(host->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return *host;
}

std::string NetrcPath(const GatewayKeys& keys) {
  if (!keys.NETRC.empty()) return keys.NETRC;
  const char* home = std::getenv("HOME");
  // Without HOME the result is "/.netrc", so callers get a path in any case and find out by using
  // it whether the file exists.
  return std::string(home != nullptr ? home : "") + "/.netrc";
}

std::string NetrcWarning(const GatewayKeys& keys) {
  const std::string path = NetrcPath(keys);
  struct stat info {};
  // The mask keeps the group's and others' bits: mode 0600 leaves 0 and no warning, 0640 leaves
  // 040 and warns. A file that cannot be examined gives no warning either.
  if (::stat(path.c_str(), &info) != 0 || (info.st_mode & (S_IRWXG | S_IRWXO)) == 0) return {};
  return path +
         ": the passwords in it are open to other users (its group or others may read "
         "or write it); make it yours alone with chmod 600 " +
         path;
}

}  // namespace tarnwick::gateway
