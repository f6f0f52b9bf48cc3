/*
 * Reports each folder that RecoverRewrites finished, and finds the directory part of a DOS path.
 */
#include "maintenance/recovery.h"

#include "platform/safe_rewrite.h"
#include "screen/boxes.h"

namespace tarnwick {

void FinishInterruptedRewrites(Platform& platform, std::string_view directory) {
  for (const std::string& folder : RecoverRewrites(platform.files, directory)) {
    MessageBox2(platform.console, "An interrupted rewrite was finished from its work copy:", folder,
                colour::kCyan, colour::kWhite);
    GetKey(platform);
  }
}

std::string_view DirectoryOfFolder(std::string_view folder) {
  // A colon also ends the directory: "C:MAIN.VUD" gives "C:". The result is a view into the
  // caller's text.
  const std::size_t cut = folder.find_last_of("\\/:");
  return cut == std::string_view::npos ? std::string_view() : folder.substr(0, cut + 1);
}

}  // namespace tarnwick
