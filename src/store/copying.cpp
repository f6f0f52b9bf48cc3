#include "store/copying.h"

#include <string>

namespace tarnwick {

void PrepareMessageFile(Platform& platform, Store& store, std::string_view workFile,
                        ShortText<255>& messageFile) {
  const ShownList& shown = store.shown;
  const IndexRecord& record = store.list.CurrentRecord;
  if (!shown.IsFolderList) {
    messageFile = shown.CurrentPath.str() + record.fileName.str();
    return;
  }
  messageFile = workFile;
  TextWriter work(OpenFile(platform.files, messageFile.view(), OpenMode::kCreate));
  FolderReader& reader = store.reader;
  StartReader(reader, OpenFile(platform.files, shown.CurrentPath.view(), OpenMode::kRead),
              shown.CurrentKind, record.offset,
              static_cast<std::int64_t>(record.offset) + record.size);
  // Every 255-character piece of a longer line gets a line of its own, and
  // the line read when the end was found is written too (usually empty).
  do {
    ReadFolderLine(reader);
    work.WriteLine(reader.CurrentLine, "\r\n");
  } while (!reader.AtMessageEnd);
  reader.file.Close();
  work.Close();
}

}  // namespace tarnwick
