#pragma once
// What the reading tests share: a working directory with a scripted
// platform, messages shown as a folder, mailbox or new-mail list, and the
// text an export writes.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/files.h"
#include "reading/parts.h"
#include "screen/scripted_terminal.h"
#include "shown_message.h"
#include "store/index_builder.h"
#include "store/index_scan.h"
#include "store/newmail.h"
#include "store/store.h"
#include "work_dir.h"

namespace tarnwick {

inline std::string JoinLines(const std::vector<std::string>& lines, std::string_view end) {
  std::string text;
  for (const std::string& line : lines) text += line + std::string(end);
  return text;
}

// The forms a stored message takes in the lists.
enum class Stored { kFolder, kMailbox, kNewMail };

inline const char* StoredName(Stored form) {
  switch (form) {
    case Stored::kFolder:
      return "folder";
    case Stored::kMailbox:
      return "mailbox";
    case Stored::kNewMail:
      return "new-mail file";
  }
  return "";
}

// Child programs: each run is recorded with the text of the file it was
// given, read while the program runs, as a viewer would show it; with
// runsPrograms, the machine runs the program itself instead.
class ViewerRunner final : public ProcessRunner {
 public:
  int Run(const std::vector<std::string>& argv) override {
    commands.push_back(argv);
    if (runsPrograms && machine) return machine->Run(argv);
    std::string path = argv.back().substr(argv.back().rfind(' ') + 1);
    if (path.size() >= 2 && path.front() == '\'') path = path.substr(1, path.size() - 2);
    std::ifstream in(path, std::ios::binary);
    shown.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return 0;
  }
  // Filters and the programs installed are the machine's own when asked.
  std::optional<std::string> Filter(const std::string& commandLine, std::string_view input,
                                    int seconds) override {
    return machine ? machine->Filter(commandLine, input, seconds) : std::nullopt;
  }
  bool HasProgram(std::string_view name) override { return machine && machine->HasProgram(name); }
  std::vector<std::vector<std::string>> commands;
  std::vector<std::string> shown;  // UTF-8, as the viewer gets it
  std::unique_ptr<ProcessRunner> machine;
  bool runsPrograms = false;
};

class ReadingFixture {
 public:
  WorkDir dir;
  struct {
    ScriptedTerminal terminal;
    FixedClock clock{CivilTime{}};
    ViewerRunner processes;
  } scripted;
  Platform platform{scripted.terminal, scripted.clock, scripted.processes};
  Store store;
  IndexRecord shownRecord;  // the record of the message Show showed

  // The machine's own mailcap files are not asked: a test writes MAILCAP.
  ReadingFixture() {
    SetTextMode(platform.console);
    platform.files.mailcapFiles = {"MAILCAP"};
  }

  // Parts that are no text open through a mailcap whose programs write
  // the file's bytes as text to read (cat), run by the machine's shell.
  void UseMailcap() {
    dir.Write("MAILCAP",
              "# test mailcap\napplication/pdf; cat %s; copiousoutput\n"
              "image/*; cat '%s'; copiousoutput; nametemplate=%s.img\n");
    scripted.processes.machine = MakeSystemProcessRunner();
  }

  // Shows the message (lines ended by LF in a file, CR LF in a new-mail
  // file) as the second message of a folder or mailbox, or as a new-mail
  // file, and keeps its record in shownRecord.
  void Show(Stored form, const std::string& text) {
    std::vector<std::uint8_t> bytes;
    const std::string other = "From: x@y\nSubject: before\n\nfirst message\n";
    switch (form) {
      case Stored::kFolder: {
        std::string folder("Folder");
        folder.resize(kFolderHeaderSize, '\0');
        folder += other + "\x1A" + text + "\x1A";
        ShowFile(FolderKind::kFolder, "VUD/F.VUD", folder, 1);
        break;
      }
      case Stored::kMailbox:
        ShowFile(FolderKind::kMailbox, "MBOX/M.MBX",
                 "From x@y Mon Jan 12 10:20:30 2026\n" + other +
                     "\nFrom a@b Mon Jan 12 10:20:30 2026\n" + text,
                 1);
        break;
      case Stored::kNewMail:
        ShowNewMail("00000001.CNM", ToCrLf(text));
        break;
    }
  }

  void ShowFile(FolderKind kind, const std::string& path, const std::string& bytes, int n) {
    shownRecord = ShowFileMessage(dir, store, kind, path, bytes, n);
  }
  void ShowNewMail(const std::string& name, const std::string& bytes) {
    shownRecord = ShowNewMailMessage(dir, platform, store, name, bytes);
  }

  static std::string ToCrLf(const std::string& text) {
    std::string out;
    for (const char c : text) {
      if (c == '\n') out += '\r';
      out += c;
    }
    return out;
  }

  // The reply text the message's parts produce, quoted with "> ".
  std::string Reply(std::string_view to = "x") {
    ShortText<255> recipient = to;
    ShortText<255> id;
    ReplyCapture capture{recipient, id};
    {
      TextWriter out(OpenFile(platform.files, "REPLY.TXT", OpenMode::kCreate));
      QuoteMessageParts(platform, store, shownRecord, out, "> ", &capture);
      out.Close();
    }
    return dir.Read("REPLY.TXT");
  }

  // The screen when each key was asked for.
  std::vector<std::string> screens;
  void RecordScreens() {
    scripted.terminal.onReadKey = [this](const Console& console) {
      screens.push_back(ScreenText(console));
    };
  }
  bool Showed(std::string_view text) const {
    for (const std::string& screen : screens) {
      if (screen.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

}  // namespace tarnwick
