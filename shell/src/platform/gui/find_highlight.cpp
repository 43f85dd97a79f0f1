#include "find_highlight.h"

#include "boxed_ptr.h"
#include "user_scripts.h"

namespace platform {
namespace {

// GNOME's yellow for the matches, its orange for the current one, half see-through: WebKit
// keeps the page's text colour in a highlight, so a light page's dark text and a dark page's
// light text both stay readable on them.
constexpr const char* match_style =
    "::highlight(orvel-find-match) { background-color: rgb(246 211 45 / 55%); }"
    "::highlight(orvel-find-current) { background-color: rgb(255 120 0 / 80%); }";

// In the shell's world, with `text`: the matches, as CSS highlights (they change nothing in the
// document). A match may cross inline elements ("en<b>gine</b>"), as WebKit's find does, but
// not a block's edge. The current match is WebKit's selection.
constexpr const char* mark_script = R"js(
const highlights = globalThis.CSS && CSS.highlights;
if (!highlights) return;
highlights.delete("orvel-find-match");
highlights.delete("orvel-find-current");
if (!text) return;
const inline = new Set(["a", "abbr", "b", "bdi", "bdo", "cite", "code", "data", "del", "dfn",
  "em", "font", "i", "ins", "kbd", "label", "mark", "q", "s", "samp", "small", "span", "strong",
  "sub", "sup", "time", "u", "var"]);
const blockOf = node => {
  let element = node.parentElement;
  while (element && inline.has(element.localName)) element = element.parentElement;
  return element;
};
const needle = text.toLowerCase(), matches = new Highlight();
// Runs of text nodes under one block, searched as one string.
const search = run => {
  let joined = "";
  const starts = run.map(node => { const at = joined.length; joined += node.data; return at; });
  const lower = joined.toLowerCase();
  // Where lowering changes the length, offsets would shift: the run is searched as it is.
  const haystack = lower.length === joined.length ? lower : joined;
  const locate = offset => {
    let i = 0;
    while (i + 1 < run.length && starts[i + 1] <= offset) ++i;
    return [run[i], offset - starts[i]];
  };
  for (let at = haystack.indexOf(needle); at >= 0 && matches.size < 10000;
       at = haystack.indexOf(needle, at + needle.length)) {
    const range = new Range();
    range.setStart(...locate(at));
    range.setEnd(...locate(at + needle.length - 1));
    range.setEnd(range.endContainer, range.endOffset + 1);
    matches.add(range);
  }
};
const walker = document.createTreeWalker(document.body || document.documentElement,
                                         NodeFilter.SHOW_TEXT);
let run = [], block = null;
for (let node = walker.nextNode(); node; node = walker.nextNode()) {
  const parent = node.parentElement && node.parentElement.localName;
  if (parent === "script" || parent === "style" || parent === "noscript") continue;
  const at = blockOf(node);
  if (at !== block && run.length) { search(run); run = []; }
  block = at;
  run.push(node);
}
if (run.length) search(run);
highlights.set("orvel-find-match", matches);
const selection = getSelection();
if (selection.rangeCount && selection.toString().toLowerCase() === needle) {
  const current = new Highlight(selection.getRangeAt(0).cloneRange());
  current.priority = 1;
  highlights.set("orvel-find-current", current);
}
)js";

} // namespace

void style_find_matches(WebKitWebView* view) {
    const WebKitUserStyleSheetPtr sheet(
        webkit_user_style_sheet_new(match_style, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                    WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr));
    webkit_user_content_manager_add_style_sheet(webkit_web_view_get_user_content_manager(view),
                                                sheet.get());
}

void mark_find_matches(WebKitWebView* view, const char* text) {
    call_in_page(view, mark_script, g_variant_new_parsed("{'text': <%s>}", text), shell_world);
}

} // namespace platform
