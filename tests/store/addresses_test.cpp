#include "store/addresses.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick {
namespace {

TEST(AddressesTest, FitAddressTextKeepsTheNameTheListShows) {
  const std::string address = "dhowells-H+wXaHxf7aLQT0dZR+AlfA@public.gmane.org";
  struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"Kiss Feri <feri@x.hu>", "Kiss Feri <feri@x.hu>"},
      // The name whole, the address what is left (a gmane list).
      {"David Howells <" + address + ">",
       "David Howells <dhowells-H+wXaHxf7aLQT0dZR+AlfA@public.gmane.or>"},
      {address + " (David Howells)",
       "David Howells <dhowells-H+wXaHxf7aLQT0dZR+AlfA@public.gmane.or>"},
      // An Exim bounce: the name is cut to the 25 characters of the column.
      {"Mail Delivery System of example.org <MAILER-DAEMON@mx01.mail-relay.example.org>",
       "Mail Delivery System of e <MAILER-DAEMON@mx01.mail-relay.examp>"},
      // A name that needs its quotes keeps them, so that it reads back whole.
      {"\"Mattock, Justin P.\" <justin.p.mattock-long-mailbox@gmail-relay.example.com>",
       "\"Mattock, Justin P.\" <justin.p.mattock-long-mailbox@gmail-rela>"},
      // Several mailboxes: the first one alone.
      {"Anna Kiss <anna@example.hu>, Kiss Bence <bence.kiss@example.hu>, Team <t@example.hu>",
       "Anna Kiss <anna@example.hu>"},
      // No name beside the address: the address in brackets, or cut alone.
      {"<" + address + "-extra-bits-x>", "<" + address + "-extra-bits-x>"},
      {"<" + address + "-and-more-bits>", (address + "-and-more-bits").substr(0, 63)},
      {std::string(70, 'n'), std::string(63, 'n')},
  };
  for (const auto& c : cases) {
    const std::string fitted = FitAddressText(c.input, 63);
    EXPECT_EQ(fitted, c.expected) << c.input;
    EXPECT_LE(fitted.size(), 63u);
    // The list's name column shows the same.
    EXPECT_EQ(DisplayNameOf(fitted, false).substr(0, 25),
              DisplayNameOf(c.input, false).substr(0, 25))
        << c.input;
  }
}

TEST(AddressesTest, DisplayNameAndAddress) {
  struct {
    std::string input;
    std::string name;
    std::string shownAddress;
    std::string address;
  } cases[] = {
      {"\"John Smith\" <user@host>", "John Smith", "user@host", "user@host"},
      {"user@host (Full Name)", "Full Name", "user@host", "user@host"},
      {"user@host", "user@host", "user@host", "user@host"},
      {"<>", "", "", ""},
      {"Full Name <user@host>", "Full Name", "user@host", "user@host"},
      {"Full Name", "Full Name", "Full Name", "Full Name"},
      // A ">" before the "<" is no address bracket.
      {"a> b <c", "a> b <c", "a> b <c", "a> b <c"},
      // Outlook quotes a name with a comma; the quotes go, the comma stays.
      {"\"Nagy, P\x82ter\" <nagy.peter@example.hu>", "Nagy, P\x82ter", "nagy.peter@example.hu",
       "nagy.peter@example.hu"},
      {"Brian O'Donoghue <brian@example.ie>", "Brian O'Donoghue", "brian@example.ie",
       "brian@example.ie"},
      {"\"Dan \\\"The Man\\\" Lee\" <dan@x.org>", "Dan \"The Man\" Lee", "dan@x.org", "dan@x.org"},
      // Several mailboxes: the first one's name and address.
      {"Anna Kiss <anna@example.hu>, Kiss Bence <bence@example.hu>", "Anna Kiss", "anna@example.hu",
       "anna@example.hu"},
      {"\"Kiss, Anna\" <anna@example.hu>, bence@example.hu", "Kiss, Anna", "anna@example.hu",
       "anna@example.hu"},
      {"anna@example.hu, bence@example.hu", "anna@example.hu", "anna@example.hu",
       "anna@example.hu"},
      // A comma before any address is part of an unquoted name.
      {"Nagy, Peter <nagy@example.hu>", "Nagy, Peter", "nagy@example.hu", "nagy@example.hu"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DisplayNameOf(c.input, false), c.name) << c.input;
    EXPECT_EQ(DisplayNameOf(c.input, true), c.shownAddress) << c.input;
    EXPECT_EQ(AddressOf(c.input), c.address) << c.input;
  }
}

}  // namespace
}  // namespace tarnwick
