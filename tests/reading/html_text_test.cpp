// HTML mail read as text: the program's own reading of the tags, and the
// filter that stands in for it when a text browser is installed.

#include "reading/html_text.h"

#include <gtest/gtest.h>

#include <string>

#include "screen/scripted_terminal.h"

namespace tarnwick {
namespace {

TEST(HtmlToText, TagsBlocksListsLinksAndReferences) {
  const struct {
    const char* what;
    std::string html;
    std::string text;
  } cases[] = {
      {"paragraphs stand apart, blanks made one",
       "<html><head><title>T</title><style>p {x}</style></head><body>"
       "<p>First   line\n of <b>bold</b> text.</p><p>Second</p></body></html>",
       "First line of bold text.\n\nSecond\n"},
      {"breaks, divisions and list items",
       "<div>one<br>two</div><ul><li>apple</li><li>pear</li></ul>after",
       "one\ntwo\n\n* apple\n* pear\n\nafter\n"},
      {"a link keeps its address, unless the text says it",
       "See <a href=\"https://example.org/a?b=1&amp;c=2\">the page</a> or "
       "<A HREF='https://x.example'>https://x.example</a>, mail "
       "<a href=\"mailto:anna@example.org\">Anna</a>, <a href=\"#top\">top</a>.",
       "See the page <https://example.org/a?b=1&c=2> or https://x.example, mail Anna "
       "<anna@example.org>, top.\n"},
      {"named and numeric references",
       "caf&eacute; &amp; cr&egrave;me &#8364;5 &#x263A; &lt;tag&gt; a&nbsp;b &apos;q&quot; "
       "&bogus; &#0; 5 & 6",
       "caf\xC3\xA9 & cr\xC3\xA8me \xE2\x82\xAC"
       "5 \xE2\x98\xBA <tag> a b 'q\" &bogus; "
       "\xEF\xBF\xBD 5 & 6\n"},
      {"scripts, comments and doctype are no text",
       "<!DOCTYPE html><!-- hidden <p>x</p> --><script>if (a < b) alert('x')</script>"
       "<SCRIPT type=x>more</script >shown",
       "shown\n"},
      {"pre keeps its blanks and lines", "<pre>a  b\n  c</pre>d   e", "a  b\n  c\n\nd e\n"},
      {"images by their alt text, table cells apart",
       "<table><tr><td>Name</td><td>Ann</td></tr><tr><td>Age</td><td>7</td></tr></table>"
       "<img src=x.png alt=\"logo\">",
       "Name  Ann\nAge  7\n\n[logo]\n"},
      {"a lone < and an unclosed tag", "1 < 2 and <b", "1 < 2 and\n"},
      {"nothing", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(HtmlToText(c.html), c.text) << c.what;
}

// A runner that says which programs are installed and answers filters
// with a text of its own, writing down the command lines.
class FakeBrowsers final : public ProcessRunner {
 public:
  std::vector<std::string> installed;
  std::optional<std::string> answer;
  std::vector<std::string> commands;
  int Run(const std::vector<std::string>&) override { return kNotExecuted; }
  std::optional<std::string> Filter(const std::string& commandLine, std::string_view,
                                    int) override {
    commands.push_back(commandLine);
    return answer;
  }
  bool HasProgram(std::string_view name) override {
    return std::find(installed.begin(), installed.end(), name) != installed.end();
  }
};

TEST(RenderHtml, TheSettingThenTheFirstBrowserInstalledElseTheOwnReading) {
  std::string configured;
  FakeBrowsers browsers;
  const std::string html = "<p>Hello <i>there</i></p>";
  EXPECT_EQ(RenderHtml(browsers, configured, html), "Hello there\n");
  EXPECT_TRUE(browsers.commands.empty());

  browsers.installed = {"html2text", "lynx"};
  browsers.answer = "from lynx\n";
  EXPECT_EQ(RenderHtml(browsers, configured, html), "from lynx\n");
  ASSERT_EQ(browsers.commands.size(), 1u);
  EXPECT_EQ(browsers.commands[0].rfind("lynx -dump -stdin", 0), 0u) << browsers.commands[0];

  browsers.installed.push_back("w3m");
  EXPECT_EQ(HtmlFilterCommand(browsers, configured).rfind("w3m -dump -T text/html", 0), 0u);
  configured = "my-filter --plain";
  EXPECT_EQ(HtmlFilterCommand(browsers, configured), "my-filter --plain");

  // A filter that fails or writes nothing leaves the own reading.
  browsers.answer.reset();
  EXPECT_EQ(RenderHtml(browsers, configured, html), "Hello there\n");
  browsers.answer = " \n";
  EXPECT_EQ(RenderHtml(browsers, configured, html), "Hello there\n");
}

// The real runner: a shell command line fed the input on its standard
// input; a failing or endless one returns nothing.
TEST(SystemFilter, FeedsTheInputAndTakesTheOutput) {
  auto runner = MakeSystemProcessRunner();
  const std::string big(1 << 20, 'x');  // more than a pipe holds either way
  EXPECT_EQ(runner->Filter("tr x y", big, 10), std::string(1 << 20, 'y'));
  EXPECT_EQ(runner->Filter("echo out; echo err >&2", "", 10), "out\n");
  EXPECT_EQ(runner->Filter("exit 3", "input", 10), std::nullopt);
  EXPECT_EQ(runner->Filter("sleep 30", "", 1), std::nullopt);
  EXPECT_TRUE(runner->HasProgram("sh"));
  EXPECT_FALSE(runner->HasProgram("no-such-program-here"));
}

}  // namespace
}  // namespace tarnwick
