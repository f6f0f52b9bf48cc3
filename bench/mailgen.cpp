/*
 * Builds synthetic mail in memory from a seeded number generator and can write bytes to a file.
 * Generate advances a clock in minutes, lets MakeProfileMessage choose a builder for each message,
 * and frames the result as a mailbox or a folder until the target size is reached. The builders
 * fill a Message with a header and a body that use bare LF; line ends are converted only when a
 * finished message is appended. One Random is passed by reference through all of this, so adding,
 * removing or moving a single draw changes whatever is generated after it.
 */
#include "mailgen.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace tarnwick::mailgen {
namespace {

// splitmix64: small, fast and the same on every platform, unlike the
// distributions of <random>.
struct Random {
  // The seed is the first state. Zero works too, since Next adds its odd constant before mixing.
  std::uint64_t state;

  // Steps the state by a fixed amount and returns a scrambled copy. The state itself is never
  // scrambled, so the sequence depends only on the seed and the number of calls; unsigned overflow
  // wraps and is part of the method.
  std::uint64_t Next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. n must be positive: zero would divide by zero.
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
  // Both ends are included: Between(1, 4) is 1 + Below(4), so 1, 2, 3 or 4.
  int Between(int low, int high) { return low + Below(high - low + 1); }
  // Takes one draw whatever p is, so changing a percentage leaves this draw in place, though the
  // branch it selects may draw differently.
  bool Percent(int p) { return Below(100) < p; }
  template <typename T, std::size_t N>
  const T& Pick(const std::array<T, N>& items) {
    return items[static_cast<std::size_t>(Below(static_cast<int>(N)))];
  }
};

// --- Word material (ISO-8859-2) ---------------------------------------------------

constexpr std::array<std::string_view, 40> kWords = {
    "lev\xe9l",
    "\xfczenet",
    "k\xf6sz\xf6n\xf6m",
    "\xe1rv\xedzt\xfbr\xf5",
    "t\xfck\xf6rf\xfar\xf3g\xe9p",
    "holnap",
    "tal\xe1lkoz\xf3",
    "szerver",
    "program",
    "hiba",
    "jav\xedt\xe1s",
    "mell\xe9kelt",
    "f\xe1jl",
    "k\xe9rd\xe9s",
    "v\xe1lasz",
    "egyetem",
    "h\xe1l\xf3zat",
    "g\xe9p",
    "\xfaj",
    "r\xe9gi",
    "j\xf3",
    "\xe9s",
    "nem",
    "igen",
    "cs\xfct\xf6rt\xf6k",
    "h\xe9tf\xf5",
    "the",
    "meeting",
    "report",
    "attached",
    "please",
    "list",
    "server",
    "update",
    "version",
    "kernel",
    "patch",
    "thanks",
    "tomorrow",
    "question",
};

// The mailbox is only the part before the "@"; AddressOf joins it to a host drawn separately, so
// one person appears at several hosts.
struct Person {
  std::string_view name;  // ISO-8859-2
  std::string_view mailbox;
};

// Some names are split into two literals because a hex escape swallows every hex digit after it:
// "\xe1" followed directly by "cs" would read the "c" as part of the number. Only the last two
// names are plain ASCII, so they are the ones that skip the encoded forms.
constexpr std::array<Person, 10> kPeople = {{
    {"Kov\xe1"
     "cs J\xe1nos",
     "kovacs.janos"},
    {"Nagy \xc9va", "nagy.eva"},
    {"Szab\xf3 P\xe9ter", "szabo"},
    {"T\xf3th Anna", "toth.anna"},
    {"Horv\xe1th G\xe1"
     "bor",
     "hgabor"},
    {"Kiss Zolt\xe1n", "kissz"},
    {"Varga Ildik\xf3", "varga.ildiko"},
    {"\xd6rd\xf6g \xc1"
     "d\xe1m",
     "ordog"},
    {"John Smith", "jsmith"},
    {"Mary Jones", "mjones"},
}};

constexpr std::array<std::string_view, 8> kHosts = {
    "math.bme.hu", "inf.elte.hu", "sztaki.hu",      "iif.hu",
    "kfki.hu",     "example.com", "uni-miskolc.hu", "c3.hu",
};

// Indexed by CivilDate::dayOfWeek, so Sunday must stay first. Entries are handed to snprintf
// through data(), which works because each view covers a whole literal with its closing zero.
constexpr std::array<std::string_view, 7> kDayNames = {"Sun", "Mon", "Tue", "Wed",
                                                       "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The order is the Base64 alphabet itself. QueueId also relies on it: the first 62 characters are
// the letters and digits.
constexpr std::string_view kBase64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// --- Pieces ---------------------------------------------------------------------------

struct CivilDate {
  // month runs from 1 to 12 and day from 1, so name lookups subtract one from the month; dayOfWeek
  // runs from 0, Sunday, to 6.
  int year, month, day, dayOfWeek, hour, minute, second;
};

// Minutes since 1970-01-01 00:00 as a civil date (proleptic Gregorian).
CivilDate DateOfMinutes(std::int64_t minutes) {
  // Division truncates toward zero, so minutes must not be negative. The callers stay far above
  // that: their clocks start at day 9490 and step back by days at most.
  const std::int64_t days = minutes / 1440;
  const int inDay = static_cast<int>(minutes % 1440);
  // Counts days from 1 March of year 0. With the year starting in March, the leap day falls at its
  // end and the month lengths follow one formula. Day 9490 gives z = 728958.
  const std::int64_t z = days + 719468;
  // An era is 400 years, always 146097 days. For z = 728958 the era is 4 and the day within it,
  // doe, is 144570.
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing by 365: (144570 - 99 + 3 - 0) / 365 gives year 395 of
  // the era. The last term keeps the era's final day, doe = 146096, from spilling into year 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, and 153 days make five of them. In the example doy is 300, so mp
  // = 1502 / 153 = 9, which is December, and the day is 300 - 275 + 1 = 26.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the March-based year before, hence the extra 1. The example
  // ends as 395 + 1600 = 1995, giving 26 December 1995.
  const int year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
  const int dayOfWeek = static_cast<int>((days + 4) % 7);  // 1970-01-01 was a Thursday
  // The input has no seconds, so they are derived from the minute: minute 61 gives 427 % 60 = 7.
  // The same stamp therefore shows the same seconds wherever it is printed.
  return {
      year, month, day, dayOfWeek, inDay / 60, inDay % 60, static_cast<int>((minutes * 7) % 60)};
}

// For minute 13665600 the usual form is "Tue, 26 Dec 1995 00:00:00 +0100" and the rare one "26 Dec
// 95 00:00 GMT". The zone is only a label: the clock time is not shifted to match it.
std::string DateText(Random& random, std::int64_t minutes) {
  const CivilDate d = DateOfMinutes(minutes);
  char text[64];
  if (random.Percent(5)) {  // an old two-digit year without a day name
    std::snprintf(text, sizeof text, "%d %s %02d %02d:%02d GMT", d.day,
                  kMonthNames[static_cast<std::size_t>(d.month - 1)].data(), d.year % 100, d.hour,
                  d.minute);
  } else {
    std::snprintf(text, sizeof text, "%s, %d %s %d %02d:%02d:%02d %s",
                  kDayNames[static_cast<std::size_t>(d.dayOfWeek)].data(), d.day,
                  kMonthNames[static_cast<std::size_t>(d.month - 1)].data(), d.year, d.hour,
                  d.minute, d.second, random.Percent(70) ? "+0100" : "+0200");
  }
  return text;
}

// Draws nothing, so it can be called without disturbing the sequence. The day is padded to two
// columns with a space, as in "Thu Jan  4 10:05:35 1996".
std::string MailboxFromLineDate(std::int64_t minutes) {
  const CivilDate d = DateOfMinutes(minutes);
  char text[48];
  std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %d",
                kDayNames[static_cast<std::size_t>(d.dayOfWeek)].data(),
                kMonthNames[static_cast<std::size_t>(d.month - 1)].data(), d.day, d.hour, d.minute,
                d.second, d.year);
  return text;
}

bool IsPlainAscii(std::string_view text) {
  // The cast matters where char is signed, since bytes from 0x80 up would compare as negative. An
  // empty text counts as plain.
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Uses only the low four bits, so callers may pass a whole byte for its second digit: for 0xE9, b
// >> 4 gives "E" and b gives "9".
char HexDigit(int v) {
  return "0123456789ABCDEF"[v & 15];
}

// An RFC 2047 encoded word of the Q encoding.
std::string QEncodedWord(std::string_view charset, std::string_view text) {
  std::string word = "=?" + std::string(charset) + "?Q?";
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // In this encoding a bare underscore means a space, which is why a real underscore must be
    // escaped below. "Nagy \xc9va" becomes "Nagy_=C9va".
    if (b == ' ') {
      word += '_';
    } else if (b >= 0x80 || b == '=' || b == '?' || b == '_') {
      word += '=';
      word += HexDigit(b >> 4);
      word += HexDigit(b);
    } else {
      word += c;
    }
  }
  return word + "?=";
}

// An ISO-8859-2 text as one encoded word.
std::string EncodedWord(std::string_view text) {
  return QEncodedWord("ISO-8859-2", text);
}

// Joins words with single spaces and adds no line end. The bytes are ISO-8859-2, so text meant for
// a UTF-8 body has to go through Utf8OfLatin2. A count of zero gives an empty string.
std::string Words(Random& random, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    text += random.Pick(kWords);
  }
  return text;
}

std::string AddressOf(const Person& person, std::string_view host) {
  return std::string(person.mailbox) + "@" + std::string(host);
}

std::string FromText(Random& random, const Person& person, std::string_view host) {
  const std::string address = AddressOf(person, host);
  // One in four has the name in a comment after the address, one in four has no name, and the
  // other half put the name first. The comment form keeps raw ISO-8859-2 bytes, so headers can
  // contain unencoded 8-bit text.
  switch (random.Below(4)) {
    case 0:
      return address + " (" + std::string(person.name) + ")";
    case 1:
      return address;
    default:
      if (IsPlainAscii(person.name))
        return "\"" + std::string(person.name) + "\" <" + address + ">";
      return EncodedWord(person.name) + " <" + address + ">";
  }
}

// Quoted-printable lines of at most 76 characters, soft breaks with "=".
std::string QuotedPrintable(std::string_view text) {
  std::string out;
  std::size_t column = 0;
  for (const char c : text) {
    if (c == '\n') {
      out += '\n';
      column = 0;
      continue;
    }
    const auto b = static_cast<unsigned char>(c);
    std::string piece(1, c);
    // An escape is kept as one three-character piece, so a soft break cannot fall inside it.
    if (b >= 0x80 || b == '=') piece = {'=', HexDigit(b >> 4), HexDigit(b)};
    // Stops at 75 to leave the last column for the "=" of a soft break. An escape at column 72
    // still fits, ending at 75; at column 73 it would reach 76, so the line is broken first.
    if (column + piece.size() > 75) {
      out += "=\n";
      column = 0;
    }
    out += piece;
    column += piece.size();
  }
  return out;
}

// Produces random symbols rather than encoding data. Each step stands for three bytes and the size
// is rounded up to them: 1024 bytes take 342 groups of four symbols, which fill exactly 18 lines
// of 76.
std::string Base64Lines(Random& random, int bytes) {
  std::string out;
  std::size_t column = 0;
  for (int i = 0; i < bytes; i += 3) {
    const std::uint64_t v = random.Next();
    for (int k = 0; k < 4; ++k) out += kBase64[(v >> (6 * k)) & 63];
    column += 4;
    if (column == 76) {
      out += '\n';
      column = 0;
    }
  }
  if (column != 0) out += "==\n";
  return out;
}

std::string UuencodedLines(Random& random, int lines) {
  std::string out = "begin 644 archive.zip\n";
  for (int i = 0; i < lines; ++i) {
    // "M" is the length mark for 45 bytes, 0x20 + 45, and 45 bytes take the 60 symbols that
    // follow. The two numbers must change together.
    out += 'M';
    // The symbols run from 0x21 to 0x60, so the backquote stands for zero and no line contains a
    // space.
    for (int k = 0; k < 60; ++k) out += static_cast<char>(0x21 + random.Below(64));
    out += '\n';
  }
  return out + "`\nend\n";
}

// Paragraphs of text, some lines quoted, now and then a very long line.
std::string TextBody(Random& random, int lines) {
  std::string out;
  for (int i = 0; i < lines; ++i) {
    // Each chance applies to what the tests before it left over: 4% long lines, 14.4% quoted,
    // about 8.2% empty and about 73.4% ordinary. Putting a new case in front lowers the share of
    // those after it.
    if (random.Percent(4)) {
      out += Words(random, random.Between(60, 150)) + "\n";  // a line of 400-1500 bytes
    } else if (random.Percent(15)) {
      out += "> " + Words(random, random.Between(4, 10)) + "\n";
    } else if (random.Percent(10)) {
      out += "\n";
    } else {
      out += Words(random, random.Between(5, 11)) + "\n";
    }
  }
  return out;
}

std::string ReceivedChain(Random& random, std::int64_t minutes, std::string_view recipient) {
  std::string out;
  const int hops = random.Between(1, 4);
  for (int hop = 0; hop < hops; ++hop) {
    const std::string_view from = random.Pick(kHosts);
    const std::string_view by = random.Pick(kHosts);
    const std::string continuation = random.Percent(50) ? "\t" : "    ";
    // Three letters, five digits and the closing zero take 9 of the 16 bytes; %05d cannot grow
    // because the number stays below 100000.
    char id[16];
    std::snprintf(id, sizeof id, "%c%c%c%05d", 'A' + random.Below(26), 'A' + random.Below(26),
                  'A' + random.Below(26), random.Below(100000));
    out += "Received: from mail." + std::string(from) + " (mail." + std::string(from) + " [193.6." +
           std::to_string(random.Below(256)) + "." + std::to_string(random.Below(256)) + "])\n";
    out += continuation + "by " + std::string(by) + " (8.9.3/8.9.3) with ESMTP id " + id + "\n";
    // The first block carries the message's own time; later ones are up to three minutes earlier
    // per hop, so at most 9 for the fourth.
    out += continuation + "for <" + std::string(recipient) + ">; " +
           DateText(random, minutes - hop * random.Between(0, 3)) + "\n";
  }
  return out;
}

// Builders append to both parts freely because the empty line between them is added only when the
// message is framed. A header that already ended in an empty line would push later fields into the
// body.
struct Message {
  std::string header;  // lines, each ended by LF, without the empty line
  std::string body;
};

void AddSinglePart(Random& random, Message& message) {
  // The text is drawn before the encoding is chosen, so both branches carry the same kind of
  // content and differ only in its transfer form.
  const std::string text = TextBody(random, random.Between(5, 60));
  if (random.Percent(40)) {
    message.header += "Content-Type: text/plain; charset=ISO-8859-2\n";
    message.header += "Content-Transfer-Encoding: quoted-printable\n";
    message.body = QuotedPrintable(text);
  } else {
    message.header += "Content-Type: text/plain; charset=ISO-8859-2\n";
    message.header += "Content-Transfer-Encoding: 8bit\n";
    message.body = text;
  }
}

void AddMultipart(Random& random, Message& message, int index) {
  // The index keeps boundaries distinct within one run. The "=_" in them cannot occur in either
  // part: QuotedPrintable follows "=" with hex digits or a line end, and the Base64 alphabet has
  // no underscore.
  const std::string boundary = "----=_NextPart_000_" + std::to_string(index);
  message.header += "Content-Type: multipart/mixed;\n\tboundary=\"" + boundary + "\"\n";
  std::string& body = message.body;
  body += "This is a multi-part message in MIME format.\n\n--" + boundary + "\n";
  body += "Content-Type: text/plain; charset=ISO-8859-2\n";
  body += "Content-Transfer-Encoding: quoted-printable\n\n";
  body += QuotedPrintable(TextBody(random, random.Between(3, 25)));
  body += "\n--" + boundary + "\n";
  body +=
      "Content-Type: application/octet-stream; name=\"adat" + std::to_string(index) + ".zip\"\n";
  body += "Content-Transfer-Encoding: base64\n";
  body += "Content-Disposition: attachment; filename=\"adat" + std::to_string(index) + ".zip\"\n\n";
  body += Base64Lines(random, random.Between(1, 40) * 1024);
  body += "\n--" + boundary + "--\n";
}

// A mailing-list digest in the RFC 1153 layout, its articles with headers.
void AddDigest(Random& random, Message& message, std::int64_t minutes) {
  message.header += "Content-Type: text/plain; charset=ISO-8859-2\n";
  std::string& body = message.body;
  const int articles = random.Between(3, 12);
  body += "Linux-HU Digest\t\tVolume 3 : Issue " + std::to_string(random.Below(500)) + "\n\n";
  body += "Today's Topics:\n\n";
  // The topics are drawn independently of the articles' subjects below, so the list agrees with
  // the articles in number but not in wording.
  for (int i = 0; i < articles; ++i) body += "  " + Words(random, 4) + "\n";
  // The rule after the topics is 70 hyphens and the one after each article is 30; the two lengths
  // tell the preamble from the articles.
  body += std::string(70, '-') + "\n\n";
  for (int i = 0; i < articles; ++i) {
    const Person& person = random.Pick(kPeople);
    body += "Date: " + DateText(random, minutes - random.Between(10, 2000)) + "\n";
    body += "From: " + FromText(random, person, random.Pick(kHosts)) + "\n";
    body += "Subject: " + Words(random, random.Between(2, 6)) + "\n\n";
    body += TextBody(random, random.Between(3, 30));
    body += "\n" + std::string(30, '-') + "\n\n";
  }
  body += "End of Linux-HU Digest\n******************************\n";
}

// Who sends a message to whom, drawn in this order.
struct Parties {
  // References into kPeople, which lives as long as the program, so Parties can be returned and
  // copied. The address is joined at run time and therefore has to be an owned string. Sender and
  // recipient may be the same person.
  const Person& sender;
  const Person& recipient;
  std::string_view senderHost;
  std::string recipientAddress;
};

Parties PickParties(Random& random) {
  const Person& sender = random.Pick(kPeople);
  const Person& recipient = random.Pick(kPeople);
  const std::string_view senderHost = random.Pick(kHosts);
  // A braced list is evaluated from left to right, and the earlier draws are separate statements,
  // so the order of the draws is fixed.
  return {sender, recipient, senderHost, AddressOf(recipient, random.Pick(kHosts))};
}

Message MakeMessage(Random& random, int index, std::int64_t minutes) {
  Message message;
  const Parties parties = PickParties(random);
  const auto& [sender, recipient, senderHost, recipientAddress] = parties;
  std::string& h = message.header;

  h += ReceivedChain(random, minutes, recipientAddress);
  if (random.Percent(10)) h += "Return-Path: <" + AddressOf(sender, senderHost) + ">\n";
  // The random number may repeat, but the index differs for each message of a run, so the
  // identifiers stay distinct.
  h += "Message-ID: <" + std::to_string(random.Next() % 1000000007) + "." + std::to_string(index) +
       "@" + std::string(senderHost) + ">\n";
  if (random.Percent(95)) h += "Date: " + DateText(random, minutes) + "\n";
  h += "From: " + FromText(random, sender, senderHost) + "\n";
  h += "To: " + FromText(random, recipient, random.Pick(kHosts)) + "\n";
  if (random.Percent(25)) {
    h += "Cc: " + AddressOf(random.Pick(kPeople), random.Pick(kHosts));
    // One address is already written, so a Cc field has two to seven, each further one on its own
    // folded line.
    for (int i = random.Between(1, 6); i > 0; --i) {
      h += ",\n\t" + AddressOf(random.Pick(kPeople), random.Pick(kHosts));
    }
    h += "\n";
  }
  const std::string subjectWords = Words(random, random.Between(2, 8));
  // The second draw happens only when the first fails: 30% "Re: ", 7% "Fwd: " and 63% without a
  // prefix.
  const std::string prefix = random.Percent(30) ? "Re: " : (random.Percent(10) ? "Fwd: " : "");
  // A plain subject ends the test without a draw. Of the others, about one in five keeps its raw
  // ISO-8859-2 bytes and the rest become an encoded word.
  h += "Subject: " + prefix +
       (IsPlainAscii(subjectWords) || random.Percent(20) ? subjectWords
                                                         : EncodedWord(subjectWords)) +
       "\n";
  if (random.Percent(30)) h += "Reply-To: " + AddressOf(sender, senderHost) + "\n";
  if (random.Percent(40)) h += "X-Mailer: Microsoft Outlook Express 5.00.2919.6600\n";
  h += "MIME-Version: 1.0\n";

  // A single draw splits the shapes: 60% one text part, 22% multipart, 6% text with a uuencoded
  // file and 12% digests. The limits are running totals, so widening one shape narrows the next.
  const int shape = random.Below(100);
  if (shape < 60) {
    AddSinglePart(random, message);
  } else if (shape < 82) {
    AddMultipart(random, message, index);
  } else if (shape < 88) {
    message.header += "Content-Type: text/plain\n";
    message.body =
        TextBody(random, random.Between(2, 8)) + UuencodedLines(random, random.Between(10, 300));
  } else {
    AddDigest(random, message, minutes);
  }
  return message;
}

// --- The small-message profile ----------------------------------------------------

// The Unicode letter of an ISO-8859-2 byte of the word material: Latin-1
// but for the Hungarian double acute letters.
char32_t UnicodeOfLatin2(unsigned char b) {
  // Covers just the letters of kWords and kPeople. Other ISO-8859-2 letters that differ from
  // Latin-1 would fall to the default and come out as the wrong character, so a new word using one
  // needs a case here.
  switch (b) {
    case 0xD5:
      return 0x150;
    case 0xF5:
      return 0x151;
    case 0xDB:
      return 0x170;
    case 0xFB:
      return 0x171;
    default:
      return b;
  }
}

std::string Utf8OfLatin2(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const char32_t u = UnicodeOfLatin2(static_cast<unsigned char>(c));
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else {
      // Two bytes are enough because the highest value is 0x171, below the limit of 0x800. Byte
      // 0xF5 becomes 0x151 and is written as C5 91.
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

std::string Base64Of(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Packs up to three bytes into 24 bits, with missing ones left as zero and their symbols
    // replaced by "=". The two bytes of "hi" give 0x686900 and so "aGk=".
    std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kBase64[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kBase64[v & 63] : '=';
  }
  return out;
}

// An ISO-8859-2 text as one UTF-8 encoded word, B or Q.
std::string Utf8EncodedWord(Random& random, std::string_view latin2) {
  const std::string utf8 = Utf8OfLatin2(latin2);
  if (random.Percent(50)) return "=?UTF-8?B?" + Base64Of(utf8) + "?=";
  return QEncodedWord("UTF-8", utf8);
}

std::string IpAddress(Random& random) {
  return std::to_string(random.Between(80, 212)) + "." + std::to_string(random.Below(256)) + "." +
         std::to_string(random.Below(256)) + "." + std::to_string(random.Below(256));
}

std::string QueueId(Random& random, int length) {
  std::string id;
  // Below(62) leaves out "+" and "/", so the result is only letters and digits and fits into
  // identifiers and boundaries alike.
  for (int i = 0; i < length; ++i) id += kBase64[static_cast<std::size_t>(random.Below(62))];
  return id;
}

// One Received block of a delivery path, folded as the mail servers that
// write them fold them; a few carry no ";" and so no date.
std::string ReceivedBlock(Random& random, std::int64_t minutes, std::string_view recipient) {
  const std::string_view from = random.Pick(kHosts);
  const std::string_view by = random.Pick(kHosts);
  // Drawn before the form is chosen, so the dateless form uses up these draws too. Forms 0 to 2
  // each come up once in six; the default takes the other half.
  const std::string date = DateText(random, minutes);
  switch (random.Below(6)) {
    case 0:
      return "Received: by 2002:a05:6a10:" + QueueId(random, 4) + ":0:0:0:0 with SMTP id " +
             QueueId(random, 20) + ";\n        " + date + "\n";
    case 1:
      return "Received: from localhost (localhost [127.0.0.1])\n\tby mx." + std::string(by) +
             " (Postfix) with ESMTP id " + QueueId(random, 12) + "\n\tfor <" +
             std::string(recipient) + ">; " + date + " (CET)\n";
    case 2:
      // No date: a relay that names itself only.
      return "Received: from [" + IpAddress(random) +
             "] (port=" + std::to_string(random.Between(1024, 65535)) + " helo=mail." +
             std::string(from) + ")\n\tby smtp." + std::string(by) +
             " with esmtpsa (TLS1.3)\n\t(Exim 4.96)\n\tid " + QueueId(random, 6) + "-" +
             QueueId(random, 6) + "-" + QueueId(random, 2) + "\n";
    default:
      return "Received: from mail." + std::string(from) + " (mail." + std::string(from) + " [" +
             IpAddress(random) + "]:" + std::to_string(random.Between(1024, 65535)) +
             ")\n\tby mx." + std::string(by) + " (Postfix) with ESMTPS id " + QueueId(random, 14) +
             "\n\t(version=TLS1_3 cipher=TLS_AES_256_GCM_SHA384)\n\tfor <" +
             std::string(recipient) + ">; " + date + "\n";
  }
}

std::string SmallFromText(Random& random, const Person& person, std::string_view host) {
  const std::string address = AddressOf(person, host);
  // A plain name is quoted without a draw. Of the others, 30% are quoted as raw ISO-8859-2 bytes
  // and the rest become UTF-8 encoded words.
  if (IsPlainAscii(person.name) || random.Percent(30))
    return "\"" + std::string(person.name) + "\" <" + address + ">";
  return Utf8EncodedWord(random, person.name) + " <" + address + ">";
}

// A subject, now and then long enough to be folded, encoded where it has
// letters beyond ASCII.
std::string SmallSubject(Random& random) {
  const std::string prefix = random.Percent(40) ? "Re: " : "";
  const std::string first = Words(random, random.Between(2, 6));
  std::string subject = "Subject: " + prefix + "[list-hu] " +
                        (IsPlainAscii(first) ? first : Utf8EncodedWord(random, first));
  if (random.Percent(25)) {
    const std::string second = Words(random, random.Between(2, 5));
    // The space after the line end makes this a continuation of the subject. Each half is encoded
    // by itself, so an encoded word is never cut by the fold.
    subject += "\n " + (IsPlainAscii(second) ? second : Utf8EncodedWord(random, second));
  }
  return subject + "\n";
}

// Converts each line to UTF-8 to match the charset its callers declare, and has none of TextBody's
// very long lines.
std::string PlainTextBody(Random& random, int lines) {
  std::string out;
  for (int i = 0; i < lines; ++i) {
    if (random.Percent(12)) {
      out += "\n";
    } else if (random.Percent(20)) {
      out += "> " + Utf8OfLatin2(Words(random, random.Between(5, 10))) + "\n";
    } else {
      out += Utf8OfLatin2(Words(random, random.Between(6, 12))) + "\n";
    }
  }
  return out;
}

Message MakeSmallMessage(Random& random, int index, std::int64_t minutes, int bodyLines) {
  Message message;
  const Parties parties = PickParties(random);
  const auto& [sender, recipient, senderHost, recipientAddress] = parties;
  std::string& h = message.header;

  for (int hop = random.Between(2, 4); hop > 0; --hop) {
    // The hop counts down to 1, so the first block may be up to 8 minutes early and the last up to
    // 2.
    h += ReceivedBlock(random, minutes - hop * random.Between(0, 2), recipientAddress);
  }
  h += "Return-Path: <" + AddressOf(sender, senderHost) + ">\n";
  h += "Message-ID: <" + QueueId(random, 16) + "." + std::to_string(index) + "@" +
       std::string(senderHost) + ">\n";
  h += "Date: " + DateText(random, minutes) + "\n";
  h += "From: " + SmallFromText(random, sender, senderHost) + "\n";
  h += "To: " + SmallFromText(random, recipient, random.Pick(kHosts));
  if (random.Percent(20)) h += ",\n\t" + AddressOf(random.Pick(kPeople), random.Pick(kHosts));
  h += "\n";
  h += SmallSubject(random);
  h += "MIME-Version: 1.0\n";
  if (random.Percent(50)) h += "List-Id: <list-hu.lists.example.com>\n";
  if (random.Percent(30)) h += "User-Agent: Mozilla/5.0 Thunderbird/115.6.0\n";

  if (random.Percent(3)) {
    const std::string boundary = "------------" + QueueId(random, 24);
    h += "Content-Type: multipart/mixed;\n boundary=\"" + boundary + "\"\n";
    std::string& body = message.body;
    body += "This is a multi-part message in MIME format.\n--" + boundary + "\n";
    body += "Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n\n";
    // The added line keeps the text part from being empty: a bodyLines of 1 gives 0 + 1.
    body += PlainTextBody(random, bodyLines / 2 + 1);
    body += "\n--" + boundary + "\n";
    body += "Content-Type: application/pdf; name=\"doc" + std::to_string(index) + ".pdf\"\n";
    body += "Content-Disposition: attachment; filename=\"doc" + std::to_string(index) + ".pdf\"\n";
    body += "Content-Transfer-Encoding: base64\n\n";
    body += Base64Lines(random, random.Between(1, 3) * 1024);
    body += "\n--" + boundary + "--\n";
  } else {
    h += "Content-Type: text/plain; charset=UTF-8; format=flowed\n";
    h += "Content-Transfer-Encoding: 8bit\n";
    message.body = PlainTextBody(random, bodyLines);
  }
  return message;
}

Message MakeSparseMessage(Random& random, int index, std::int64_t minutes) {
  Message message = MakeSmallMessage(random, index, minutes, 3);
  // This can still follow the Content fields because the header has not been closed yet.
  message.header += "X-Archive: base64 follows\n";
  // 48 to 80 MiB of data, which grows by a third as Base64, so one message takes at least 64 MiB.
  // The shift stays within int: 80 << 20 is 83886080.
  message.body += Base64Lines(random, random.Between(48, 80) << 20);
  return message;
}

Message MakeProfileMessage(Random& random, Profile profile, int index, std::int64_t minutes) {
  switch (profile) {
    case Profile::kSmall:
      return MakeSmallMessage(random, index, minutes, random.Between(2, 12));
    case Profile::kSparse:
      return MakeSparseMessage(random, index, minutes);
    // Leaves the switch for the shared return below, so kLarge gets the mixed shapes of
    // MakeMessage.
    case Profile::kLarge:
      break;
  }
  return MakeMessage(random, index, minutes);
}

// Body lines beginning "From " would start a new message in a mailbox.
std::string EscapeFromLines(std::string body) {
  std::string out;
  out.reserve(body.size() + 16);
  std::size_t begin = 0;
  while (begin < body.size()) {
    std::size_t end = body.find('\n', begin);
    // A last line without a line end runs to the end of the text, so it is checked and copied like
    // the others.
    end = end == std::string::npos ? body.size() : end + 1;
    // The fifth character must be a space, so the "From: " lines of a digest's articles stay as
    // they are.
    if (body.compare(begin, 5, "From ") == 0) out += '>';
    out.append(body, begin, end - begin);
    begin = end;
  }
  return out;
}

void AppendWithLineEnds(std::string& out, std::string_view text, bool crlf) {
  if (!crlf) {
    out.append(text);
    return;
  }
  // Expects bare LF; a text that already had CR LF would end up with two CRs.
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
}

}  // namespace

GeneratedMail Generate(Layout layout, std::int64_t targetBytes, std::uint64_t seed,
                       Profile profile) {
  Random random{seed};
  GeneratedMail mail;
  // The extra 1 MiB leaves room for the message that crosses the target. targetBytes must not be
  // negative, as the cast would turn it into an enormous size.
  mail.bytes.reserve(static_cast<std::size_t>(targetBytes) + (1 << 20));
  const bool crlf = layout == Layout::kMailboxCrLf;
  if (layout == Layout::kFolder) {
    std::string header = "Synthetic folder";
    // The folder header has a fixed length of 128 bytes: 16 of text, then zeros. It counts toward
    // the target size.
    header.resize(128, '\0');
    mail.bytes = header;
  }
  // From 1996 on, about an hour apart, now and then out of order.
  std::int64_t minutes = std::int64_t{26} * 365 * 1440;
  // Makes at least one message, even for a target of zero, and never cuts one short, so the result
  // can exceed the target by part of the last message.
  while (mail.messages == 0 || static_cast<std::int64_t>(mail.bytes.size()) < targetBytes) {
    minutes += random.Between(1, 120);
    // Only this message's stamp is moved back, by an hour to almost 14 days; the running clock
    // keeps its value, so the next message carries on from it.
    const std::int64_t stamp = random.Percent(5) ? minutes - random.Between(60, 20000) : minutes;
    const int index = static_cast<int>(mail.messages);
    Message message = MakeProfileMessage(random, profile, index, stamp);
    if (layout == Layout::kFolder) {
      mail.bytes += message.header;
      mail.bytes += '\n';
      mail.bytes += message.body;
      if (!message.body.empty() && message.body.back() != '\n') mail.bytes += '\n';
      // 0x1A ends each message of a folder. The builders write no control characters but tab and
      // LF, so the mark cannot turn up inside a message. The line above makes sure it starts a
      // line of its own.
      mail.bytes += '\x1A';
    } else {
      std::string text = "From " + std::string(kPeople[0].mailbox) + "@" + std::string(kHosts[0]) +
                         " " + MailboxFromLineDate(stamp) + "\n" + message.header + "\n" +
                         EscapeFromLines(std::move(message.body));
      if (text.back() != '\n') text += '\n';
      // The empty line separates this message from the "From " line of the next one.
      text += '\n';
      AppendWithLineEnds(mail.bytes, text, crlf);
    }
    ++mail.messages;
  }
  return mail;
}

// Returns one string per file, with CR LF line ends and neither a "From " line nor escaping, since
// nothing follows the message. Stamps only move forward here, and bodies have 20 to 75 lines, or
// about half that in the rare multipart ones.
std::vector<std::string> GenerateMessageFiles(int count, std::uint64_t seed) {
  Random random{seed};
  std::vector<std::string> files;
  files.reserve(static_cast<std::size_t>(count));
  std::int64_t minutes = std::int64_t{26} * 365 * 1440;
  for (int i = 0; i < count; ++i) {
    minutes += random.Between(1, 30);
    const Message message = MakeSmallMessage(random, i, minutes, random.Between(20, 75));
    std::string file;
    AppendWithLineEnds(file, message.header + "\n" + message.body, true);
    files.push_back(std::move(file));
  }
  return files;
}

bool WriteHostFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is still buffered, so a late write error shows in the result only if the
  // stream is tested afterwards. A failed open also ends up as false, because the stream stays in
  // its failed state.
  out.close();
  return static_cast<bool>(out);
}

}  // namespace tarnwick::mailgen
