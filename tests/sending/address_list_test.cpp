/*
 * Checks the two directions between an address field's text and its mailboxes: parsing a list into
 * names and addresses, and writing one mailbox back as text. Each test walks its own table and
 * shares no state, so a case can be added alone.
 */
#include "sending/address_list.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// A comma inside quotes belongs to the name, a group's label and empty entries yield no mailbox,
// and a comment after a bare address becomes its name.
TEST(ParseAddressList, MailboxesAsRfc5322WritesThem) {
  const struct {
    const char* text;
    std::vector<std::pair<std::string, std::string>> mailboxes;  // name, address
  } cases[] = {
      {"anna@example.org", {{"", "anna@example.org"}}},
      {"Anna Kiss <anna@example.org>", {{"Anna Kiss", "anna@example.org"}}},
      {"\"Nagy, Péter\" <p@example.hu>, b@example.hu",
       {{"Nagy, Péter", "p@example.hu"}, {"", "b@example.hu"}}},
      {"bob@example.net (Bob Builder)", {{"Bob Builder", "bob@example.net"}}},
      {"\"a \\\"quoted\\\" name\" <q@x.org>", {{"a \"quoted\" name", "q@x.org"}}},
      {"team: a@x.org, B <b@x.org>;", {{"", "a@x.org"}, {"B", "b@x.org"}}},
      {"  , ,  ", {}},
      {"<only@x.org>", {{"", "only@x.org"}}},
  };
  for (const auto& c : cases) {
    // Comparing whole vectors makes the order and number of mailboxes count too.
    std::vector<std::pair<std::string, std::string>> got;
    for (const Mailbox& m : ParseAddressList(c.text)) got.emplace_back(m.name, m.address);
    EXPECT_EQ(got, c.mailboxes) << c.text;
  }
}

// Unquoted, the comma in "Nagy, Peter" would read as the end of one list entry. Inner quotes gain
// a backslash, and an empty name leaves the bare address without angle brackets.
TEST(FormatMailbox, NamesThatNeedQuotesAreQuoted) {
  const struct {
    Mailbox mailbox;
    const char* written;
  } cases[] = {
      {{"", "a@x.org"}, "a@x.org"},
      {{"Anna Kiss", "a@x.org"}, "Anna Kiss <a@x.org>"},
      {{"Nagy, Peter", "p@x.org"}, "\"Nagy, Peter\" <p@x.org>"},
      {{"attacker@evil.example, Bob", "b@x.org"}, "\"attacker@evil.example, Bob\" <b@x.org>"},
      {{"say \"hi\"", "h@x.org"}, "\"say \\\"hi\\\"\" <h@x.org>"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatMailbox(c.mailbox), c.written);
}

}  // namespace
}  // namespace tarnwick
