/*
 * Holds the HTML documents the tests load, maps each to its path on the test server, and looks up
 * elements in the stored snapshot. The pages record what happens to them in script variables or
 * visible text, which the tests read back to see what a tool really did.
 */
#include "input_pages.hpp"

#include <browser_tools/dispatcher/helpers.hpp>

namespace browser_tools_test {

namespace {

// The raw string ends at the first closing parenthesis followed by a double quote, so the page
// must not contain that pair. Tests rely on the box's place and size (10, 300, 100x50) and on the
// exact wording of the log entries. Modifiers are logged in the fixed order alt, ctrl, meta,
// shift, whatever order they were pressed in.
constexpr auto FORM_PAGE = R"(<!doctype html>
<html><head><title>Form</title>
<style>body { margin: 0 } #box { position: absolute; left: 10px; top: 300px; width: 100px;
height: 50px; background: red } .pad { display: inline-block; width: 80px; height: 40px }</style>
</head><body>
<input id="name" aria-label="Name" value="old text">
<input id="email" aria-label="Email">
<textarea id="notes" aria-label="Notes">first line</textarea>
<input id="upload" type="file" aria-label="Upload" multiple>
<button id="submit" onclick="result.textContent = 'Submitted ' + document.getElementById('name').value">Submit</button>
<div role="button" aria-label="Source" id="source" class="pad"></div>
<div role="button" aria-label="Drop here" id="target" class="pad"></div>
<div role="img" aria-label="Red box" id="box"></div>
<p id="result"></p>
<script>
window.events = [];
const describe = (e) => e.target.id || e.target.tagName;
document.addEventListener('keydown', (e) => events.push(
    'keydown ' + e.key + (e.altKey ? ' alt' : '') + (e.ctrlKey ? ' ctrl' : '') +
    (e.metaKey ? ' meta' : '') + (e.shiftKey ? ' shift' : '')));
document.addEventListener('focusin', (e) => events.push('focus ' + describe(e)));
document.addEventListener('mousedown', (e) => events.push('mousedown ' + describe(e)));
document.addEventListener('mouseup', (e) => events.push('mouseup ' + describe(e)));
document.addEventListener('click', (e) => events.push('click ' + e.clientX + ',' + e.clientY));
document.getElementById('box').addEventListener('mouseover', () => events.push('hover box'));
</script>
</body></html>)";

// The zero timeout lets the script that calls later() return before the dialog blocks the page.
// The dialog's return value is pushed only once it has been answered.
constexpr auto DIALOGS_PAGE = R"(<!doctype html>
<html><head><title>Dialogs</title></head><body>
<p>Dialogs</p>
<script>
window.answers = [];
function later(ask) { setTimeout(() => answers.push(ask()), 0); }
</script>
</body></html>)";

// The text is missing at load, so a wait has to keep looking until it appears.
constexpr auto DELAYED_PAGE = R"(<!doctype html>
<html><head><title>Delayed</title></head><body>
<p>Loading</p>
<script>setTimeout(() => { document.body.append('Ready now'); }, 500);</script>
</body></html>)";

// Asks before it is left, once the user has interacted with it.
constexpr auto LEAVE_PAGE = R"(<!doctype html>
<html><head><title>Leave</title></head><body><p>Unsaved work</p>
<script>
addEventListener('beforeunload', (event) => { event.preventDefault(); event.returnValue = ''; });
</script>
</body></html>)";

constexpr auto SECOND_PAGE = R"(<!doctype html>
<html><head><title>Second</title></head><body><p>Second page</p></body></html>)";

}  // namespace

std::map<std::string, HttpResponse> input_pages() {
  return {{"/form.html", {"text/html", FORM_PAGE}},
          {"/dialogs.html", {"text/html", DIALOGS_PAGE}},
          {"/delayed.html", {"text/html", DELAYED_PAGE}},
          {"/leave.html", {"text/html", LEAVE_PAGE}},
          {"/second.html", {"text/html", SECOND_PAGE}}};
}

// Matches role and name exactly and returns the first hit. It gives nullopt without a selected
// page, a snapshot or a match. It reads stored data only, so an element removed since the snapshot
// is still found.
std::optional<std::string> find_uid(BrowserHarness& browser, const std::string& role,
                                    const std::string& name) {
  return browser.run([](auto context, std::string wanted_role,
                        std::string wanted_name) -> boost::asio::awaitable<std::optional<std::string>> {
    // The lock is held while the map is searched.
    auto ctx = co_await context->lock();
    const auto* page = ctx->selected_page();
    if (!page || !page->snapshot) co_return std::nullopt;
    for (const auto& [uid, node] : page->snapshot->uid_map)
      if (node.role == wanted_role && node.name == wanted_name) co_return uid;
    co_return std::nullopt;
  }(browser.dispatcher().context, role, name));
}

}  // namespace browser_tools_test
