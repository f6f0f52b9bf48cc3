#include "store/addresses.h"

#include <algorithm>

#include "platform/text.h"
#include "store/clean_text.h"
#include "store/header_text.h"

namespace tarnwick {
namespace {

using header_text::Find;
using header_text::kBlank;

// Characters of the list's name column, which a long sender's name keeps.
constexpr std::size_t kNameColumnWidth = 25;

// The address split of a From or To text: the mail address, and what is left
// of the text as the name part.
struct AddressParts {
  std::string address;
  std::string rest;
};

AddressParts SplitAddress(std::string_view text) {
  AddressParts parts;
  const std::size_t lt = Find(text, '<');
  const std::size_t gt = Find(text, '>');
  if (lt != std::string_view::npos && gt != std::string_view::npos && lt < gt) {
    parts.address = std::string(text.substr(lt + 1, gt - lt - 1));
    parts.rest = std::string(text.substr(0, lt)) + std::string(text.substr(gt + 1));
  } else if (const std::size_t sp = Find(text, kBlank);
             Find(text, '@') != std::string_view::npos && sp != std::string_view::npos) {
    // «user@host (Full Name)»
    parts.address = std::string(text.substr(0, sp));
    parts.rest = std::string(text.substr(sp + 1));
  } else {
    parts.address = std::string(text);
    parts.rest = std::string(text);
  }
  if (parts.address.empty()) parts.address = parts.rest;
  return parts;
}

// The text without spaces at either end, as a string of its own.
std::string TrimmedCopy(std::string_view text) {
  return std::string(text::TrimmedSpaces(text));
}

// The first mailbox of a list of them («A <a@x>, B <b@x>»): the text up to
// the first comma outside quotes, angle brackets and parentheses that
// follows an address. A comma with no address before it belongs to the
// name, as in an unquoted «Nagy, Péter <nagy@x>».
std::string_view FirstMailbox(std::string_view text) {
  bool quoted = false;
  bool sawAddress = false;
  int angles = 0;
  int comments = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        quoted = false;
      }
      continue;
    }
    if (c == '"') quoted = true;
    if (c == '(') ++comments;
    if (c == ')' && comments > 0) --comments;
    if (comments > 0) continue;
    if (c == '<') ++angles;
    if (c == '>' && angles > 0) {
      --angles;
      sawAddress = true;
    }
    if (c == '@') sawAddress = true;
    if (c == ',' && angles == 0 && sawAddress) return text.substr(0, i);
  }
  return text;
}

// The display name from what the address split left: the quotes that
// enclose a name («"Nagy, Péter" <…>», an RFC 5322 quoted-string) and the
// parentheses of a comment name («addr (Full Name)») go; quotes and
// parentheses inside a name stay.
std::string NameOfRest(std::string_view rest) {
  std::string name = TrimmedCopy(rest);
  if (name.size() >= 2 && name.front() == '(' && name.back() == ')') {
    return TrimmedCopy(std::string_view(name).substr(1, name.size() - 2));
  }
  if (name.empty() || name.front() != '"') return name;
  // A name cut before its closing quote still loses its opening one.
  const std::size_t end = name.size() >= 2 && name.back() == '"' ? name.size() - 1 : name.size();
  std::string unquoted;
  for (std::size_t i = 1; i < end; ++i) {
    if (name[i] == '\\' && i + 1 < end) ++i;
    unquoted.push_back(name[i]);
  }
  return TrimmedCopy(unquoted);
}

// A name as it stands before an address: in quotes when it holds a
// character that would otherwise end it or read as an address.
std::string QuotedIfNeeded(std::string_view name) {
  if (name.find_first_of(",;:<>@()\"\\") == std::string_view::npos) return std::string(name);
  std::string quoted = "\"";
  for (const char c : name) {
    if (c == '"' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  return quoted + "\"";
}

}  // namespace

std::string DisplayNameOf(std::string_view text, bool showAddresses) {
  const AddressParts parts = SplitAddress(FirstMailbox(CleanText(text)));
  std::string address = TrimmedCopy(parts.address);
  if (showAddresses) return address;
  const std::string name = NameOfRest(parts.rest);
  return name.empty() ? address : name;
}

std::string AddressOf(std::string_view text) {
  return TrimmedCopy(CleanText(SplitAddress(FirstMailbox(text)).address));
}

std::string FitAddressText(std::string_view text, std::size_t capacity) {
  if (text.size() <= capacity) return std::string(text);
  const std::string_view mailbox = FirstMailbox(text);
  if (mailbox.size() <= capacity) return std::string(mailbox);
  const AddressParts parts = SplitAddress(mailbox);
  const std::string address = TrimmedCopy(parts.address);
  const std::string bracketed = "<" + address + ">";
  std::string name = NameOfRest(parts.rest);
  // Nothing but the address: the split found no name beside it.
  if (name.empty() || name == address) {
    return bracketed.size() <= capacity ? bracketed : address.substr(0, capacity);
  }
  // The name keeps what the list's name column shows, and the address the
  // rest: the list shows the name, the address is there for the reader.
  name.resize(std::min(name.size(), kNameColumnWidth));
  name = QuotedIfNeeded(TrimmedCopy(name));
  if (name.size() + 4 > capacity) return address.substr(0, capacity);
  return name + " <" + address.substr(0, capacity - name.size() - 3) + ">";
}

}  // namespace tarnwick
