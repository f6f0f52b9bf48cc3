#pragma once
// A folder opened as the shown list, for the maintenance commands: the
// folder files in a working directory, the store built over them as the
// main loop builds it, and a look at the folder as a fresh program would
// open it afterwards.

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "screen/scripted_terminal.h"
#include "screen/store_notices.h"
#include "store/date_order.h"
#include "store/index_builder.h"
#include "store/index_scan.h"
#include "store/records.h"
#include "store/store.h"
#include "work_dir.h"

namespace tarnwick {

struct TestMail {
  std::string subject;
  std::string date = "Mon, 12 Jan 2026 10:20:30 +0100";
  std::string from = "Anna <anna@example.org>";
  std::string extraHeader;  // whole lines, each ended by "\n"
  std::string body = "Body line\n";
};

inline std::string MailText(const TestMail& mail) {
  return "Received: from gw.example.org by tarnwick.example; " + mail.date + "\n" +
         "From: " + mail.from + "\nTo: demo@tarnwick.example\nSubject: " + mail.subject +
         "\nDate: " + mail.date + "\n" + mail.extraHeader + "\n" + mail.body;
}

inline std::string FolderHeader(const std::string& name) {
  std::string header = name;
  header.resize(128, '\0');
  return header;
}

// A folder of the mails, each ended by 0x1A.
inline std::string FolderOf(const std::vector<TestMail>& mails) {
  std::string bytes = FolderHeader("Test folder");
  for (const TestMail& mail : mails) bytes += MailText(mail) + "\x1A";
  return bytes;
}

inline std::vector<TestMail> NumberedMails(int count) {
  std::vector<TestMail> mails;
  for (int i = 0; i < count; ++i) {
    TestMail mail;
    mail.subject = "Message " + std::to_string(i);
    mail.date = "Mon, " + std::to_string(1 + i % 28) + " Jan " + std::to_string(2001 + i / 28) +
                " 10:20:30 +0100";
    mail.body = "Body of message " + std::to_string(i) + "\n";
    mails.push_back(mail);
  }
  return mails;
}

class MaintenanceFixture {
 public:
  MaintenanceFixture() {
    settings.FOLDER_DIR = "VUD\\";
    dir.Write("VUD/.keep", "");
  }

  // Opens the file as the shown list of the kind: its index built or read,
  // the list in date order.
  void Open(const std::string& dosPath, FolderKind kind = FolderKind::kFolder) {
    OpenInto(store, dosPath, kind);
  }
  // The same into another store: a second copy of the program on the same files.
  void OpenInto(Store& into, const std::string& dosPath, FolderKind kind = FolderKind::kFolder) {
    CloseList(into.list);
    into.shown.CurrentKind = kind;
    into.shown.CurrentPath = dosPath;
    into.shown.IsFolderList = true;
    into.shown.IndexPath = dosPath.substr(0, dosPath.size() - 4) + ".IDX";
    into.counters = ListCounters{};
    BuildIndexWith(scripted.platform, notices, into, IndexBuildOptions{});
    SortListByDate(notices, into);
  }

  std::vector<IndexRecord> Records() { return RecordsOf(store); }
  static std::vector<IndexRecord> RecordsOf(Store& of) {
    std::vector<IndexRecord> records;
    for (std::int32_t i = 0; i < of.list.ListCount; ++i) {
      SeekRecordNumber(of.list, i);
      records.push_back(ReadRecord(of.list));
    }
    return records;
  }

  // Marks the records deleted as the list commands do.
  void MarkDeleted(std::initializer_list<int> numbers) { MarkDeletedIn(store, numbers); }
  static void MarkDeletedIn(Store& in, std::initializer_list<int> numbers) {
    for (const int n : numbers) {
      SeekRecordNumber(in.list, n);
      IndexRecord record = ReadRecord(in.list);
      record.deleted = 1;
      SeekRecordNumber(in.list, n);
      WriteRecord(in.list, record);
      ++in.counters.DeletedCount;
    }
  }

  // The messages of the folder file as its records cut them, each record's
  // bytes; checks on the way that the index matches the file exactly: its
  // records are those a fresh build of the file produces (flags aside), they
  // are contiguous and they end where the file ends.
  std::vector<std::string> MessagesAsIndexed(const std::string& relative,
                                             FolderKind kind = FolderKind::kFolder) {
    const std::string bytes = dir.Read(relative);
    const std::vector<IndexRecord> records = Records();
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::vector<IndexRecord> scanned =
        ScanFolderBytes(std::span<const std::uint8_t>(data, bytes.size()), kind);
    EXPECT_EQ(records.size(), scanned.size()) << relative;
    std::vector<std::string> messages;
    for (std::size_t i = 0; i < records.size(); ++i) {
      const IndexRecord& r = records[i];
      if (i < scanned.size()) {
        EXPECT_EQ(r.offset, scanned[i].offset) << relative << " record " << i;
        EXPECT_EQ(r.size, scanned[i].size) << relative << " record " << i;
        EXPECT_EQ(r.subject.view(), scanned[i].subject.view()) << relative << " record " << i;
        EXPECT_EQ(r.checksum, scanned[i].checksum) << relative << " record " << i;
      }
      messages.push_back(
          bytes.substr(static_cast<std::size_t>(r.offset), static_cast<std::size_t>(r.size)));
    }
    if (!records.empty()) {
      EXPECT_EQ(static_cast<std::size_t>(records.back().offset + records.back().size),
                bytes.size());
    }
    return messages;
  }

  WorkDir dir;
  ScriptedPlatform scripted;
  ScreenNotices notices{scripted.platform};
  Store store;
  Settings settings;
};

// The message texts of a folder's bytes, cut at every 0x1A.
inline std::vector<std::string> MessagesOfFolder(const std::string& bytes) {
  std::vector<std::string> messages;
  std::size_t start = 128;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find('\x1A', start);
    const std::size_t stop = end == std::string::npos ? bytes.size() : end + 1;
    messages.push_back(bytes.substr(start, stop - start));
    start = stop;
  }
  return messages;
}

}  // namespace tarnwick
