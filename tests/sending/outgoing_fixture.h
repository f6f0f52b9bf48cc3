#pragma once
// A mail directory for the writer's tests: an outgoing directory, a
// copy-to-self folder and a body, with the settings and the mail a test
// changes as it needs.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "screen/scripted_terminal.h"
#include "sending/encoders.h"
#include "sending/outgoing.h"
#include "work_dir.h"

namespace tarnwick {

// A final separator adds no empty line, while a tail without one is kept: "a\r\n\r\nb" gives "a",
// "" and "b". The separator must not be empty, or the loop would never advance.
inline std::vector<std::string> SplitLines(const std::string& text, std::string_view end = "\r\n") {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t next = text.find(end, at);
    if (next == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, next - at));
    at = next + end.size();
  }
  return lines;
}

// Lines as /etc/mime.types writes them: a comment, a type without
// extensions, tabs and blanks between the fields.
inline constexpr std::string_view kSmallMediaTypes =
    "# media types for the tests\n"
    "application/pdf\t\t\t\tpdf\n"
    "application/x-empty\n"
    "image/gif gif\n"
    "image/png\t\tpng  # a comment after the fields\n"
    "text/plain\t\t\ttxt text\n";

struct OutgoingFixture {
  WorkDir dir;
  ScriptedPlatform scripted;
  Settings settings;
  SendingState state;
  Platform& platform = scripted.platform;

  OutgoingFixture() {
    std::filesystem::create_directories(dir.path() / "OUT");
    dir.Write("VUD/COPYSELF.VUD", "");
    SetBody("Hello there,\r\nsee you.\r\n");
    // A small media-type table of its own, whatever the machine's holds.
    dir.Write("MIME.TYP", kSmallMediaTypes);
    platform.files.mediaTypesFile = "MIME.TYP";
    settings.SMTPMAIL = "OUT\\";
    settings.MSG_DIR = "OUT\\";
    settings.COPYSELF1 = "VUD\\COPYSELF.VUD";
    settings.ORGANIZATION = "Tarnwick Test";
    SeedRandom(platform.random, 42);
    state.mail.from = "Anna Kiss <anna@mail.tarnwick.example>";
    state.mail.to = "bela@example.org";
    state.mail.subject = "Lunch";
    state.mail.date = "Mon, 05 Jan 1998 09:03:07 +0100";
    state.mail.parts[0] = {"TEMP\\WORK1.TXT", transfer::kAscii7};
  }
  void SetBody(const std::string& cwi) { dir.Write("TEMP/WORK1.TXT", cwi); }
  void Attach(const std::string& name, const std::string& bytes, int choice) {
    dir.Write("FILES/" + name, bytes);
    const int n = ++state.mail.attachmentCount;
    state.mail.parts[static_cast<std::size_t>(n)] = {"FILES\\" + name, choice};
  }
  std::vector<std::string> OutFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "OUT")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

}  // namespace tarnwick
