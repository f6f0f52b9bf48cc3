#pragma once
// HTML mail as text to read: through the user's HTML_FILTER command, else
// the first text browser installed (w3m, lynx, html2text), else the
// program's own reading of the tags. The HTML comes in UTF-8 and the text
// goes out in UTF-8.

#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/process.h"

namespace tarnwick {

// The program's own reading: tags dropped (scripts, styles and the head
// with their content, comments), a line break where a block or a break
// ends and an empty line around paragraphs, headings, quotes and tables,
// "* " before list items, runs of blanks made one outside <pre>, every
// named and numeric character reference read, a link's address after its
// text ("the text <https://...>") and an image's alt text in brackets.
std::string HtmlToText(std::string_view html);

// The command that turns HTML into text: the configured one (HTML_FILTER)
// when set, else the first of w3m, lynx and html2text that is installed,
// with the options that make it read standard input as UTF-8 HTML and
// list the links; empty when there is none.
std::string HtmlFilterCommand(ProcessRunner& processes, std::string_view configured);

// The text of the HTML: the filter's output when one ran and wrote
// something, else HtmlToText.
std::string RenderHtml(ProcessRunner& processes, std::string_view configured,
                       std::string_view html);

// The viewer's copy of an HTML part (its header lines, an empty line, the
// decoded HTML) with the HTML made text; a copy too big to hold (over
// 16 MB) stays as it is.
void RenderHtmlCopy(Platform& platform, std::string_view configured, std::string_view copyFile);

}  // namespace tarnwick
