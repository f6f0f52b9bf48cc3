/*
 * Turns an HTML page into plain text and rewrites a saved copy of a message part with that text.
 * RenderHtmlCopy splits the copy into header lines and HTML, RenderHtml passes the HTML to an
 * outside filter, and HtmlToText does the work when the filter is missing or gives nothing but
 * white space. HtmlToText is one forward scan without a document tree: ReadTag and ReadReference
 * each take a position and tell where reading goes on. What it finds goes to a TextOut, which
 * holds back blanks and line breaks until more text follows.
 */
#include "reading/html_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "reading/html_entities.h"

namespace tarnwick {
namespace {

using ascii::LowerAscii;

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// ASCII only, whatever the locale: the bytes of a UTF-8 character are never part of a tag or
// entity name.
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// One tag: its lower-case name, whether it closes ("</p>"), and the text
// between the name and ">" where its attributes stand.
struct Tag {
  std::string name;
  // Can be true with an empty name, for a "</" that no name follows, so the name has to be looked
  // at too.
  bool closing = false;
  // A view into the html given to ReadTag, valid only as long as that text is.
  std::string_view attributes;
};

// The tag that begins at html[at] == '<'; end is where the text after it
// begins. A "<" that opens no tag (a lone "<" in text) has no name.
Tag ReadTag(std::string_view html, std::size_t at, std::size_t& end) {
  Tag tag;
  std::size_t i = at + 1;
  if (i < html.size() && html[i] == '/') {
    tag.closing = true;
    ++i;
  }
  const std::size_t nameStart = i;
  while (i < html.size() && IsNameChar(html[i])) tag.name += LowerAscii(html[i++]);
  // Only the "<" itself is used up: in "a < b" the caller writes "<" as text and reads on from the
  // blank after it.
  if (i == nameStart) {
    end = at + 1;
    tag.name.clear();
    return tag;
  }
  // Attributes run to the ">" outside quotes.
  const std::size_t attributesStart = i;
  // Holds the quote character that is open, 0 when none is. A ">" inside quotes does not end the
  // tag, so alt="a > b" stays whole.
  char quote = 0;
  for (; i < html.size(); ++i) {
    const char c = html[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      break;
    }
  }
  tag.attributes = html.substr(attributesStart, i - attributesStart);
  // A tag cut off by the end of the html has no ">" to step over; the minimum keeps end within the
  // text.
  end = std::min(i + 1, html.size());
  return tag;
}

// The value of an attribute ("href", "alt"), quotes taken off; empty
// when the tag has none.
std::string_view AttributeValue(std::string_view attributes, std::string_view name) {
  std::size_t i = 0;
  while (i < attributes.size()) {
    while (i < attributes.size() && (IsSpace(attributes[i]) || attributes[i] == '/')) ++i;
    const std::size_t nameStart = i;
    while (i < attributes.size() && !IsSpace(attributes[i]) && attributes[i] != '=') ++i;
    std::string key;
    for (std::size_t k = nameStart; k < i; ++k) key += LowerAscii(attributes[k]);
    while (i < attributes.size() && IsSpace(attributes[i])) ++i;
    // A name without "=", such as "hidden" in "hidden alt=x", has no value; i already stands at
    // the next name, so the loop just goes on.
    if (i >= attributes.size() || attributes[i] != '=') {
      if (i == nameStart) ++i;
      continue;
    }
    ++i;
    while (i < attributes.size() && IsSpace(attributes[i])) ++i;
    std::string_view value;
    if (i < attributes.size() && (attributes[i] == '"' || attributes[i] == '\'')) {
      const char quote = attributes[i];
      const std::size_t close = attributes.find(quote, i + 1);
      // A value whose closing quote is missing runs to the end of the attributes. Then i ends up
      // one past the size, which the loop condition catches.
      const std::size_t stop = close == std::string_view::npos ? attributes.size() : close;
      value = attributes.substr(i + 1, stop - i - 1);
      i = stop + 1;
    } else {
      const std::size_t start = i;
      while (i < attributes.size() && !IsSpace(attributes[i])) ++i;
      value = attributes.substr(start, i - start);
    }
    if (key == name) return value;
  }
  return {};
}

// The character reference at html[at] == '&' read into out; returns where
// the text after it begins. One that names nothing stays as written.
std::size_t ReadReference(std::string_view html, std::size_t at, std::string& out) {
  std::size_t i = at + 1;
  char32_t code = 0;
  if (i < html.size() && html[i] == '#') {
    ++i;
    const bool hex = i < html.size() && (html[i] == 'x' || html[i] == 'X');
    if (hex) ++i;
    const std::size_t digitsStart = i;
    std::uint32_t value = 0;
    for (; i < html.size(); ++i) {
      const char c = html[i];
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) break;
      // Held at 0x110000, one past the last Unicode number, so a long row of digits cannot
      // overflow 32 bits and wrap round to a valid character.
      value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit),
                                      0x110000);
    }
    // "&#;" and "&#x;" have no digits: only the "&" is written, and the rest is read again as
    // ordinary text.
    if (i == digitsStart) {
      out += '&';
      return at + 1;
    }
    // NUL, surrogates and numbers past Unicode read as the replacement mark.
    const bool valid = value != 0 && value < 0x110000 && (value < 0xD800 || value > 0xDFFF);
    code = valid ? static_cast<char32_t>(value) : U'\uFFFD';
  } else {
    const std::size_t nameStart = i;
    while (i < html.size() && IsNameChar(html[i]) && i - nameStart < 10) ++i;
    const std::string_view name = html.substr(nameStart, i - nameStart);
    // The binary search needs kNamedEntities sorted by name in byte order. Names are
    // case-sensitive and matched as a whole: "&ampx" is looked up as "ampx", not as "amp" and an
    // "x".
    const auto* found = std::lower_bound(
        std::begin(html::kNamedEntities), std::end(html::kNamedEntities), name,
        [](const html::NamedEntity& entity, std::string_view key) { return entity.name < key; });
    if (found == std::end(html::kNamedEntities) || found->name != name) {
      out += '&';
      return at + 1;
    }
    code = found->code;
  }
  // The semicolon is optional: "&#65;" and "&#65" both give "A".
  if (i < html.size() && html[i] == ';') ++i;
  // The blank goes into the caller's word and not through TextOut::Space, so "a&nbsp;&nbsp;b"
  // keeps both blanks.
  if (code == 0xA0) code = U' ';  // a no-break space reads as a blank
  AppendUtf8(out, code);
  return i;
}

// An attribute's value with its character references read.
std::string DecodedValue(std::string_view value) {
  std::string decoded;
  for (std::size_t at = 0; at < value.size();) {
    if (value[at] == '&') {
      at = ReadReference(value, at, decoded);
    } else {
      decoded += value[at++];
    }
  }
  return decoded;
}

// Where the element's end tag ("</script>") ends, or the end of the html.
std::size_t AfterEndTag(std::string_view html, std::size_t from, std::string_view name) {
  for (std::size_t at = html.find("</", from); at != std::string_view::npos;
       at = html.find("</", at + 2)) {
    std::size_t end = 0;
    const Tag tag = ReadTag(html, at, end);
    if (tag.closing && tag.name == name) return end;
  }
  return html.size();
}

bool OneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Elements whose content is not text to read.
bool IsSkipped(std::string_view name) {
  return OneOf(name, {"script", "style", "head", "title", "template", "noscript"});
}

// Elements that stand apart by an empty line.
bool IsParagraph(std::string_view name) {
  return OneOf(name, {"p", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "table", "pre", "ul",
                      "ol", "dl", "figure"});
}

// Elements that begin and end on a line of their own.
bool IsBlock(std::string_view name) {
  // Includes the paragraph elements, so a caller asks this first and then IsParagraph to choose
  // between one line break and two.
  return IsParagraph(name) ||
         OneOf(name, {"div",     "tr",       "li",      "dt",     "dd",    "hr",    "section",
                      "article", "header",   "footer",  "nav",    "aside", "main",  "form",
                      "center",  "address",  "caption", "tbody",  "thead", "tfoot", "body",
                      "html",    "fieldset", "details", "summary"});
}

// The text being written: words with single blanks between them (runs of
// white space kept inside <pre>), line breaks and empty lines asked for
// as the blocks come and go.
class TextOut {
 public:
  void Word(std::string_view text) {
    if (text.empty()) return;
    Flush();
    out_ += text;
  }
  void Space() {
    // White space at the start of the text, at the start of a line or after a requested break
    // would only indent the next word, so it is dropped.
    if (!out_.empty() && out_.back() != '\n' && pendingBreaks_ == 0) blank_ = true;
  }
  void Raw(char c) {
    if (c == '\r') return;
    Flush();
    out_ += c;
  }
  // A line break (1) or an empty line (2) before the next word.
  void Break(int lines) {
    if (out_.empty()) return;
    blank_ = false;
    // Requests do not add up, the largest counts: "</p></div><p>" asks for 2, 1 and 2 and gives a
    // single empty line.
    pendingBreaks_ = std::max(pendingBreaks_, lines);
  }
  // Ends the text with a newline unless it is empty; breaks still waiting are dropped. The text is
  // moved out, so this is the last call on the object.
  std::string Take() {
    TrimLineEnd();
    if (!out_.empty()) out_ += '\n';
    return std::move(out_);
  }

 private:
  void Flush() {
    if (pendingBreaks_ > 0) {
      TrimLineEnd();
      int have = 0;
      // Newlines already written, for example from inside <pre>, count towards the request: after
      // "a\n" a request for 2 adds just one.
      for (std::size_t i = out_.size(); i > 0 && out_[i - 1] == '\n' && have < 2; --i) ++have;
      for (int i = have; i < pendingBreaks_; ++i) out_ += '\n';
      pendingBreaks_ = 0;
    } else if (blank_) {
      out_ += ' ';
    }
    blank_ = false;
  }
  void TrimLineEnd() {
    while (!out_.empty() && (out_.back() == ' ' || out_.back() == '\t')) out_.pop_back();
  }

  std::string out_;
  // This and pendingBreaks_ are owed output, not yet in out_. Flush settles it before the next
  // text: breaks win over the blank, and both are then cleared.
  bool blank_ = false;
  int pendingBreaks_ = 0;
};

// What a link adds after its text: its address, unless the text says it
// already or it leads nowhere a reader can follow.
std::string LinkTail(std::string_view href, std::string_view linkText) {
  if (href.empty() || href.front() == '#') return {};
  std::string lower;
  // 11 is the length of "javascript:", the longer of the two schemes looked for; lower case makes
  // the test ignore the case of the href.
  for (const char c : href.substr(0, 11)) lower += LowerAscii(c);
  if (lower.starts_with("javascript:")) return {};
  std::string_view shown = href;
  if (lower.starts_with("mailto:")) shown.remove_prefix(7);
  // For a mail link the comparison is made without "mailto:", so a link whose text is the bare
  // address does not repeat it.
  if (linkText.find(shown) != std::string_view::npos) return {};
  return " <" + std::string(shown) + ">";
}

}  // namespace

std::string HtmlToText(std::string_view html) {
  TextOut text;
  int preDepth = 0;
  std::string linkHref;  // of the <a> being read
  std::string linkText;  // its text so far
  bool inLink = false;
  std::size_t at = 0;
  std::string word;
  // Closes the word being gathered. It has to run before a tag or white space acts on the output,
  // or the break or blank would land ahead of the word. It adds no blank itself, so "<b>a</b>b"
  // comes out as "ab".
  const auto endWord = [&] {
    if (inLink) linkText += word;
    text.Word(word);
    word.clear();
  };
  while (at < html.size()) {
    const char c = html[at];
    if (c == '<') {
      // Has to come before the "<!" case below, which stops at the first ">" and would end "<!-- a
      // > b -->" in the middle.
      if (html.substr(at, 4) == "<!--") {
        endWord();
        const std::size_t close = html.find("-->", at + 4);
        at = close == std::string_view::npos ? html.size() : close + 3;
        continue;
      }
      if (html.substr(at, 2) == "<!" || html.substr(at, 2) == "<?") {
        endWord();
        const std::size_t close = html.find('>', at);
        at = close == std::string_view::npos ? html.size() : close + 1;
        continue;
      }
      std::size_t end = 0;
      const Tag tag = ReadTag(html, at, end);
      if (tag.name.empty()) {
        word += '<';
        at = end;
        continue;
      }
      endWord();
      at = end;
      if (!tag.closing && IsSkipped(tag.name)) {
        at = AfterEndTag(html, at, tag.name);
        continue;
      }
      if (tag.name == "br") {
        text.Break(1);
      } else if (tag.name == "li" && !tag.closing) {
        text.Break(1);
        text.Word("* ");
      } else if (tag.name == "td" || tag.name == "th") {
        // Two blanks keep the cells of a row apart; those after the last cell are trimmed when the
        // row's line break is written.
        if (tag.closing) text.Word("  ");
      } else if (tag.name == "img" && !tag.closing) {
        const std::string alt = DecodedValue(AttributeValue(tag.attributes, "alt"));
        // Does not go into linkText, so a link made of just an image still gets its address
        // written after it.
        if (!alt.empty()) text.Word("[" + alt + "]");
      } else if (tag.name == "a") {
        if (!tag.closing) {
          // Links do not nest: a second <a> before the end tag starts over, and the first one's
          // address is not written.
          inLink = true;
          linkHref = DecodedValue(AttributeValue(tag.attributes, "href"));
          linkText.clear();
        } else if (inLink) {
          inLink = false;
          text.Word(LinkTail(linkHref, linkText));
        }
      } else if (IsBlock(tag.name)) {
        text.Break(IsParagraph(tag.name) ? 2 : 1);
        // A depth and not a flag, so that nested <pre> elements work; the maximum keeps a stray
        // "</pre>" from making it negative.
        if (tag.name == "pre") preDepth = std::max(0, preDepth + (tag.closing ? -1 : 1));
      }
      continue;
    }
    if (IsSpace(c)) {
      endWord();
      if (preDepth > 0) {
        text.Raw(c);
      } else {
        text.Space();
        if (inLink && !linkText.empty()) linkText += ' ';
      }
      ++at;
      continue;
    }
    if (c == '&') {
      at = ReadReference(html, at, word);
      continue;
    }
    word += c;
    ++at;
  }
  endWord();
  return text.Take();
}

std::string HtmlFilterCommand(ProcessRunner& processes, std::string_view configured) {
  // A setting of nothing but blanks counts as not set. A configured command is returned as it
  // stands, without asking whether its program is installed.
  if (configured.find_first_not_of(' ') != std::string_view::npos) return std::string(configured);
  struct Browser {
    std::string_view program;
    std::string_view command;
  };
  static constexpr std::array<Browser, 3> kBrowsers = {{
      {"w3m", "w3m -dump -T text/html -I UTF-8 -O UTF-8 -o display_link_number=1"},
      {"lynx", "lynx -dump -stdin -assume_charset=UTF-8 -display_charset=UTF-8"},
      {"html2text", "html2text -utf8"},
  }};
  for (const Browser& browser : kBrowsers) {
    if (processes.HasProgram(browser.program)) return std::string(browser.command);
  }
  return {};
}

std::string RenderHtml(ProcessRunner& processes, std::string_view configured,
                       std::string_view html) {
  constexpr int kFilterSeconds = 30;
  const std::string command = HtmlFilterCommand(processes, configured);
  if (!command.empty()) {
    std::optional<std::string> text = processes.Filter(command, html, kFilterSeconds);
    // Output of nothing but white space counts as a failure, so the reader gets the built-in
    // reading and not an empty page.
    if (text && text->find_first_not_of(" \t\r\n") != std::string::npos) return std::move(*text);
  }
  return HtmlToText(html);
}

void RenderHtmlCopy(Platform& platform, std::string_view configured, std::string_view copyFile) {
  constexpr std::int64_t kMostRendered = 16 << 20;
  std::vector<std::string> header;
  std::string html;
  {
    TextReader reader(OpenFile(platform.files, copyFile, OpenMode::kRead));
    if (reader.file().Size() > kMostRendered) return;
    bool inHeader = true;
    std::string line;
    while (!reader.AtEnd()) {
      // The file is at most kMostRendered bytes here, so no line in it can be longer than this
      // limit.
      reader.ReadLine(line, kMostRendered);
      if (inHeader) {
        inHeader = !line.empty();
        // The empty line that ends the header is stored too, so writing the header back also
        // restores the separator.
        header.push_back(line);
      } else {
        html += line;
        html += '\n';
      }
    }
    // A copy without header lines is HTML from its first line.
    if (inHeader) {
      for (const std::string& headerLine : header) html += headerLine + '\n';
      header.clear();
    }
  }
  // Rendered in full before the copy is opened for writing, since that open replaces the file the
  // HTML came from.
  const std::string text = RenderHtml(platform.processes, configured, html);
  TextWriter copy(OpenFile(platform.files, copyFile, OpenMode::kCreatePrivate));
  for (const std::string& line : header) copy.WriteLine(line, "\n");
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    // A filter may end its lines with CR LF; the copy gets LF alone.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    copy.WriteLine(line, "\n");
    // Steps over the newline. Text that ends in one stops the loop here, so no extra empty line is
    // written, while a last line without one is still written.
    start = end + 1;
  }
  copy.Close();
}

}  // namespace tarnwick
