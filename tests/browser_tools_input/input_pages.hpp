#pragma once
// The pages the page, input and debug tool tests load, and how a test finds an element's uid.

#include "browser_harness.hpp"
#include "http_server.hpp"

#include <map>
#include <optional>
#include <string>

namespace browser_tools_test {

using corvane_test::HttpResponse;
using corvane_test::HttpServer;

// "/form.html": text inputs (one already holding text), a textarea, a file input, a Submit
// button that writes "Submitted {name}" into the page, a 100x50 box, a drag source and
// target, and a log of focus, key, click and hover events in `window.events`.
// "/dialogs.html": buttons that open alert, confirm and prompt and keep the answer.
// "/delayed.html": shows "Ready now" 500 ms after loading.
// "/leave.html": a beforeunload handler asks before the page is left.
// "/second.html": a page titled Second.
std::map<std::string, HttpResponse> input_pages();

// The uid that the selected page's latest snapshot gave the node with this role and name.
std::optional<std::string> find_uid(BrowserHarness& browser, const std::string& role,
                                    const std::string& name);

}  // namespace browser_tools_test
