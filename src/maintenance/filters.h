#pragma once
// Filters: rules in the filters file (FILTERS_INI) that move the messages
// of the shown list into folders by a text in their sender, recipient or
// subject.
//
// Each line of the file is a comment (empty, or beginning with ";") or a
// rule: a one-word pattern, one blank and the target folder's path to the
// end of the line; or a pattern in double quotes, one separating character
// and the path. The pattern "*" takes the messages with the attachment mark.

#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/settings.h"
#include "store/store.h"

namespace tarnwick {

struct FilterRule {
  std::string pattern;  // upper-cased; empty matches nothing
  std::string target;   // the folder file, as written
};

// The rule of one line that is not a comment.
FilterRule ParseFilterRule(std::string_view line);

// Applies every rule, in the file's order, to every record of the list in
// file order: a matching message not yet marked deleted is appended to the
// rule's folder and then marked deleted (in the directory kinds its file is
// erased as well), so that the next removal of marked mail completes the
// move. A message is copied before it is marked: a run cut short leaves it
// in both places, never in neither. Ends by waiting for a key.
void ApplyFilters(Platform& platform, Store& store, const Settings& settings);

}  // namespace tarnwick
