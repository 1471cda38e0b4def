/*
 * Supplies the fixed content for the tests' local HTTP server, as a map from path to content type
 * and body. The console page pulls in the script and the image by path, so one load yields console
 * messages and network entries together.
 */
#include "test_pages.hpp"

namespace browser_tools_test {

std::map<std::string, HttpResponse> test_pages() {
  // Line and column numbers in the tests' expectations come from these exact texts.
  const std::string console_page = R"(<!doctype html>
<html><head><title>Console</title><script src="/app.js"></script></head>
<body><img src="/pic.svg">
<script>
console.log('hello', 42, true, null, undefined);
console.warn({a: 1});
function thrower() { console.error(new Error('boom')); }
thrower();
fetch('/missing').catch(() => {});
fetch('http://127.0.0.1:1/refused').catch(() => {});
</script></body></html>
)";
  const std::string second_page = R"(<!doctype html>
<html><head><title>Second</title></head><body><script>
console.info('second page', 1.5);
console.debug(-0, 1n, NaN);
</script></body></html>
)";
  // There is no entry for /missing, which the console page fetches; the network tests rely on a
  // 404 for it.
  return {
      {"/console.html", {"text/html", console_page}},
      {"/app.js", {"text/javascript", "console.log('from app.js');\n"}},
      {"/pic.svg", {"image/svg+xml", R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/>)"}},
      {"/second.html", {"text/html", second_page}},
      {"/quiet.html", {"text/html", "<!doctype html><title>Quiet</title><p>quiet</p>"}},
  };
}

}  // namespace browser_tools_test
