#pragma once
// The pages the browser tool tests load from the loopback server.

#include "http_server.hpp"

#include <map>
#include <string>

namespace browser_tools_test {

using corvane_test::HttpResponse;
using corvane_test::HttpServer;

// "/console.html" logs five messages of every argument kind (stack traces included) and
// fetches "/missing" (404) and a closed port; "/app.js" logs one more; "/pic.svg" is an
// image; "/second.html" logs two messages; "/quiet.html" logs nothing.
std::map<std::string, HttpResponse> test_pages();

}  // namespace browser_tools_test
