// The client against a real headless Chromium, launched by Browser::launch, on pages served
// from loopback.

#include "cdp_client/accessibility.hpp"
#include "cdp_client/browser.hpp"
#include "cdp_client/dom.hpp"
#include "cdp_client/input.hpp"
#include "cdp_client/page.hpp"
#include "cdp_client/target.hpp"
#include "cdp_client/tracing.hpp"

#include "eventually.hpp"
#include "scoped_env.hpp"
#include "test_chrome.hpp"
#include "test_support.hpp"

namespace cdp_test {
namespace {

using namespace cdp_client;

// The tests rely on details here: the button sits 1500 pixels down a page made tall enough to
// scroll, and the form page logs each key, with "up:" before releases, in window.keys. The form
// uses GET, so that the submitted name can be read from the address.
const std::map<std::string, std::string> PAGES{
    {"/", "<title>Home</title><h1>Hello</h1>"},
    {"/one", "<title>One</title>one"},
    {"/two", "<title>Two</title>two"},
    {"/click",
     "<button id=b style='position:absolute;left:50px;top:1500px;width:120px;height:40px'"
     " onclick=\"document.getElementById('out').textContent='clicked'\">Press</button>"
     "<p id=out>waiting</p><div style='height:3000px'></div>"},
    {"/form",
     "<form action='/submitted' method='get'><input id=name name=name></form>"
     "<script>window.keys = []; document.addEventListener('keydown', e => keys.push(e.key));"
     "document.addEventListener('keyup', e => keys.push('up:' + e.key));</script>"},
    {"/submitted", "<title>Submitted</title>thanks"},
    {"/a11y",
     "<title>A11y</title><main><h1>Title</h1><button>OK</button><a href='/one'>Link</a>"
     "<input aria-label='Name' value='v'><div><div><span>deep text</span></div></div></main>"},
};

// The loop, page server and browser are shared by the whole suite, while every test opens its own
// target in SetUp and closes it in TearDown. Tests therefore start on a blank page with a session
// of their own.
class ChromeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    loop_ = std::make_unique<Loop>(2);
    home_ = std::make_unique<ScratchDirectory>();
    // Chromium writes below HOME whatever the profile.
    home_env_ = std::make_unique<corvane_test::ScopedEnv>();
    // Has to come before the launch, because a child process gets the environment as it is when it
    // starts.
    home_env_->set("HOME", home_->path().string());
    http_ = std::make_unique<HttpServer>(PAGES);
    LaunchConfig config;
    config.headless = true;
    // Chromium refuses to run as root unless its sandbox is switched off.
    config.extra_args = {"--no-sandbox"};
    chrome_ = std::make_unique<corvane_test::TestChrome>();
    auto launched = loop_->run(chrome_->launch(config));
    // FAIL returns from this function and leaves browser_ null, which SetUp checks for.
    if (!launched) FAIL() << launched.error();
    browser_ = chrome_->browser();
  }

  // Releases users before what they use: the browser handles go before the loop they run on, and
  // the scratch directory goes last, after HOME no longer points to it.
  static void TearDownTestSuite() {
    browser_.reset();
    chrome_.reset();
    http_.reset();
    loop_.reset();
    home_env_.reset();
    home_.reset();
  }

  void SetUp() override {
    // Stops here after a failed launch, since browser() dereferences this pointer.
    ASSERT_TRUE(browser_);
    auto target_id = run(target::create_target(browser(), "about:blank", false));
    ASSERT_TRUE(target_id) << target_id.error();
    auto session = run(browser().attach_to_target(*target_id));
    ASSERT_TRUE(session) << session.error();
    page_ = CdpPage{*session, *target_id, "about:blank"};
    // Without this command Chrome sends no Page events to the session, and load would wait for its
    // load event in vain.
    ASSERT_TRUE(run(page_.session.send_command("Page.enable", json::object())));
  }

  void TearDown() override {
    // GoogleTest calls TearDown even when SetUp stopped at a failed assertion; the id is then
    // still empty and there is no target to close.
    if (!page_.target_id.empty()) run(target::close_target(browser(), page_.target_id));
  }

  template <class T>
  static T run(asio::awaitable<T> task) {
    return loop_->run(std::move(task));
  }
  static BrowserSession browser() { return BrowserSession{browser_->connection()}; }
  static std::string url(const std::string& path) { return http_->url(path); }

  // Navigates and waits for this page's load event.
  void load(const std::string& path) {
    // Subscribed before navigating, since a fast page could otherwise fire its load event before
    // anyone listens. A failed assertion in this method leaves only the method, not the test that
    // called it.
    auto loaded = run(page_.session.subscribe_events("Page.loadEventFired"));
    auto navigated = run(page_.navigate(url(path)));
    ASSERT_TRUE(navigated) << navigated.error();
    for (;;) {
      auto event = run(loaded.receive());
      ASSERT_TRUE(event);
      // The connection is shared by several sessions, so load events of other sessions are skipped
      // until the one for this page arrives.
      if ((*event)["sessionId"] == page_.session.session_id) break;
    }
  }

  json eval(const std::string& expression) {
    // A failed evaluation is recorded and returned as JSON null, which is also what undefined
    // gives.
    auto value = run(page_.evaluate(expression));
    EXPECT_TRUE(value) << value.error();
    return value.value_or(nullptr);
  }

  // Re-evaluates until the expression is true; history moves finish after their command.
  bool eventually(const std::string& expression) {
    // An evaluation that fails, as it may while one document replaces another, counts as "not yet"
    // and is tried again. Only the JSON value true ends the wait; a truthy string or number does
    // not.
    return corvane_test::eventually([&] {
      const auto value = run(page_.evaluate(expression));
      return value && *value == true;
    });
  }

  std::int64_t backend_id(const std::string& selector) {
    // The session and selector are passed as parameters, which are copied into the coroutine's
    // frame, so the coroutine depends on no captures. DOM.getDocument comes first because the
    // selector query needs the root's node id. The last step trades the found node id for the
    // backend id that the input and box model calls take.
    return run([](CdpSession s, std::string css) -> asio::awaitable<std::int64_t> {
      json depth = {{"depth", 0}};
      auto document = co_await s.send_command("DOM.getDocument", depth);
      json query = {{"nodeId", (*document)["root"]["nodeId"]}, {"selector", css}};
      auto found = co_await s.send_command("DOM.querySelector", query);
      json describe = {{"nodeId", (*found)["nodeId"]}};
      auto node = co_await s.send_command("DOM.describeNode", describe);
      co_return (*node)["node"]["backendNodeId"].get<std::int64_t>();
    }(page_.session, selector));
  }

  static inline std::unique_ptr<Loop> loop_;
  static inline std::unique_ptr<ScratchDirectory> home_;
  static inline std::unique_ptr<corvane_test::ScopedEnv> home_env_;
  static inline std::unique_ptr<corvane_test::TestChrome> chrome_;
  static inline std::unique_ptr<HttpServer> http_;
  static inline std::shared_ptr<Browser> browser_;
  // Rebuilt for every test, unlike the static members above. An empty target id means that no page
  // was opened.
  CdpPage page_;
};

TEST_F(ChromeTest, LaunchedBrowserListsAndAttachesItsPages) {
  ASSERT_TRUE(browser_->temp_dir());
  EXPECT_TRUE(std::filesystem::is_directory(*browser_->temp_dir()));
  auto targets = run(target::get_targets(browser()));
  ASSERT_TRUE(targets) << targets.error();
  // Searches by id instead of taking the first entry, since the browser may have other targets
  // open.
  auto ours = std::ranges::find(*targets, page_.target_id, &TargetInfo::target_id);
  ASSERT_NE(ours, targets->end());
  EXPECT_EQ(ours->type, "page");
  EXPECT_TRUE(ours->attached);

  // Attaching again to the same target yields a further session with its own id; it does not hand
  // back the existing one.
  auto second = run(browser().attach_to_target(page_.target_id));
  ASSERT_TRUE(second);
  EXPECT_NE(second->session_id, page_.session.session_id);
  auto unknown = run(browser().attach_to_target("NO-SUCH-TARGET"));
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().is<CdpError::Protocol>()) << unknown.error();
}

TEST_F(ChromeTest, EvaluatesValuesUndefinedAndExceptions) {
  struct Case {
    std::string expression;
    std::string expected;  // the value as JSON, or the error text
  };
  // A promise is awaited, so its resolved value comes back. The error texts differ: a thrown Error
  // gives just "Uncaught", while a rejected promise also brings the error's message.
  for (const Case& c : std::vector<Case>{
           {"1+1", "2"},
           {"undefined", "null"},
           {"({a: [1, 'x', true], b: null})", R"({"a":[1,"x",true],"b":null})"},
           {"Promise.resolve('later')", R"("later")"},
           {"'\u00e9\u65e5'", "\"\u00e9\u65e5\""},
           {"throw new Error('boom')", "JavaScript evaluation failed: Uncaught"},
           {"Promise.reject(new Error('no'))",
            "JavaScript evaluation failed: Uncaught (in promise) Error: no"},
       }) {
    auto value = run(page_.evaluate(c.expression));
    EXPECT_EQ(value ? value->dump() : value.error().text(), c.expected) << c.expression;
  }
}

TEST_F(ChromeTest, NavigatesMovesThroughHistoryAndReportsChromesErrorText) {
  load("/one");
  EXPECT_EQ(page_.url, url("/one"));
  EXPECT_EQ(eval("document.title"), "One");
  load("/two");
  auto reloaded = run(page_.reload());
  EXPECT_TRUE(reloaded) << reloaded.error();
  // Page.reload answers before the reloaded document commits; until then Chrome refuses
  // history requests with "Not attached to an active page".
  EXPECT_TRUE(eventually(
      "document.readyState == 'complete' && performance.getEntriesByType('navigation')[0].type == 'reload'"));
  // A reload adds no history entry, so one step back from /two leads to /one.
  auto back = run(page_.go_back());
  ASSERT_TRUE(back) << back.error();
  EXPECT_TRUE(eventually("location.pathname == '/one'"));
  ASSERT_TRUE(run(page_.go_forward()));
  EXPECT_TRUE(eventually("location.pathname == '/two'"));
  ASSERT_TRUE(run(page_.go_forward()));  // at the end: nothing to do
  EXPECT_EQ(page_.url, url("/two"));

  // Port 0 lets the system pick a free port. Closing the acceptor before navigating leaves nothing
  // listening there, so the connection is refused.
  asio::ip::tcp::acceptor closed(loop_->context(), {asio::ip::make_address("127.0.0.1"), 0});
  std::string refused = "http://127.0.0.1:" + std::to_string(closed.local_endpoint().port()) + "/";
  closed.close();
  auto failed = run(page_.navigate(refused));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "Navigation failed: net::ERR_CONNECTION_REFUSED");
  // A navigation that fails leaves the stored address at the last page that was reached.
  EXPECT_EQ(page_.url, url("/two"));
}

TEST_F(ChromeTest, CapturesScreenshots) {
  load("/");
  auto png = run(page_.capture_screenshot("png", std::nullopt, std::nullopt, false));
  ASSERT_TRUE(png) << png.error();
  // The image arrives as base64 text, so comparing its opening characters is enough to tell the
  // format.
  EXPECT_TRUE(png->starts_with("iVBORw0KGgo"));
  json clip = {{"x", 0}, {"y", 0}, {"width", 10}, {"height", 10}, {"scale", 1}};
  auto jpeg = run(page_.capture_screenshot("jpeg", 50, clip, true));
  ASSERT_TRUE(jpeg) << jpeg.error();
  EXPECT_TRUE(jpeg->starts_with("/9j/"));
  // The format name is not checked before sending: the error is of the protocol kind, so it is the
  // browser that turned "gif" down.
  auto bad = run(page_.capture_screenshot("gif", std::nullopt, std::nullopt, false));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().is<CdpError::Protocol>());
}

TEST_F(ChromeTest, ClicksAnElementBelowTheFoldAtItsCentre) {
  load("/click");
  auto button = backend_id("#b");
  auto model = run(dom::get_box_model(page_.session, button));
  ASSERT_TRUE(model) << model.error();
  // A box is given as four corners, so one axis yields four values.
  EXPECT_EQ(input::quad_axis_values((*model)["content"], 0).size(), 4u);

  auto center = run(input::get_element_center(page_.session, button));
  ASSERT_TRUE(center) << center.error();
  EXPECT_GT(center->y, 0);  // scrolled into view first
  // In the page the button spans 1500 to 1540, with its centre at 1520. A value below 1500 shows
  // that the coordinates are relative to the scrolled viewport, which is what mouse events need.
  EXPECT_LT(center->y, 1500);
  ASSERT_TRUE(run(input::mouse_move(page_.session, center->x, center->y)));
  ASSERT_TRUE(run(input::click(page_.session, center->x, center->y, "left")));
  EXPECT_EQ(eval("document.getElementById('out').textContent"), "clicked");

  // The id is assumed to belong to no node, so the lookup has to fail instead of returning a
  // point.
  auto missing = run(input::get_element_center(page_.session, 999999));
  ASSERT_FALSE(missing);
}

TEST_F(ChromeTest, TypesTextOnceEachWithKeyEvents) {
  load("/form");
  // Key events go to the focused element, so without this the typed text would not reach the
  // field.
  ASSERT_TRUE(run(input::focus_element(page_.session, backend_id("#name"))));
  ASSERT_TRUE(run(input::type_text(page_.session, "Alice")));
  EXPECT_EQ(eval("document.getElementById('name').value"), "Alice");
  // Each key is released before the next is pressed. Together with the value above, this shows
  // that a character is entered once although key events are sent as well.
  EXPECT_EQ(eval("keys.join(',')"), "A,up:A,l,up:l,i,up:i,c,up:c,e,up:e");

  // Cleared by script, which keeps the focus, so that the next text is not added after "Alice".
  ASSERT_TRUE(run(page_.evaluate("document.getElementById('name').value = ''")));
  // Mixes characters of one to four UTF-8 bytes; the last is two units long in JavaScript strings,
  // so splitting it would damage the text.
  const std::string text = "Gr\u00fc\u00dfe \u65e5\u672c \U0001F600";
  ASSERT_TRUE(run(input::type_text(page_.session, text)));
  EXPECT_EQ(eval("document.getElementById('name').value"), text);
}

TEST_F(ChromeTest, PressedKeysActAsOnAKeyboard) {
  load("/form");
  ASSERT_TRUE(run(page_.evaluate("document.getElementById('name').value = 'filled'")));
  ASSERT_TRUE(run(input::focus_element(page_.session, backend_id("#name"))));
  ASSERT_TRUE(run(input::press_key(page_.session, "a", 2)));  // Ctrl+A
  // Removes the whole selection. Had Ctrl+A selected nothing, one letter at most would go and text
  // would be left.
  ASSERT_TRUE(run(input::press_key(page_.session, "Backspace", 0)));
  EXPECT_EQ(eval("document.getElementById('name').value"), "");

  // The value grows as Bob, then the cursor steps left before the last b, x makes it Boxb, and End
  // puts the "!" after it. B and "!" are sent with modifier 8, the protocol's Shift.
  for (const char* key : {"B", "o", "b", "ArrowLeft", "x", "End", "!"})
    ASSERT_TRUE(run(input::press_key(page_.session, key,
                                     std::string_view(key) == "B" || std::string_view(key) == "!" ? 8 : 0)));
  EXPECT_EQ(eval("document.getElementById('name').value"), "Boxb!");

  // Enter in the form's only text field submits it, which needs the key to act as a real one. The
  // "!" appears as %21 in the address.
  ASSERT_TRUE(run(input::press_key(page_.session, "Enter", 0)));
  EXPECT_TRUE(eventually("location.pathname == '/submitted' && location.search == '?name=Boxb%21'"));
}

TEST_F(ChromeTest, ReadsTheFullAccessibilityTree) {
  load("/a11y");
  auto nodes = run(accessibility::get_full_ax_tree(page_.session));
  ASSERT_TRUE(nodes) << nodes.error();
  auto tree = accessibility::build_accessibility_tree(*nodes);
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->role, "RootWebArea");
  EXPECT_EQ(tree->name, "A11y");

  std::vector<std::string> seen;
  // Children are pushed in reverse, so that the stack hands them back in document order, which the
  // expected list depends on.
  std::vector<const AccessibilityNode*> todo{&*tree};
  while (!todo.empty()) {
    const auto* node = todo.back();
    todo.pop_back();
    // Text nodes repeat what headings, buttons and links already carry as their name, and unnamed
    // containers say nothing, so both are left out of the list but still walked through.
    if (!node->name.empty() && node->role != "StaticText" && node->role != "InlineTextBox")
      seen.push_back(node->role + ":" + node->name);
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) todo.push_back(&*it);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"RootWebArea:A11y", "heading:Title", "button:OK", "link:Link",
                                            "textbox:Name"}));
}

TEST_F(ChromeTest, TraceDataArrivesAsEvents) {
  load("/");
  // Both subscriptions are made before tracing starts, so that no event is missed.
  auto collected = run(page_.session.subscribe_events("Tracing.dataCollected"));
  auto complete = run(page_.session.subscribe_events("Tracing.tracingComplete"));
  ASSERT_TRUE(run(tracing::start_tracing(page_.session, std::nullopt, 500)));
  load("/one");
  ASSERT_TRUE(run(tracing::end_tracing(page_.session)));
  // Chrome sends this event after the last data event, so by now the chunks are waiting and can be
  // drained without blocking.
  auto done = run(complete.receive());
  ASSERT_TRUE(done);
  std::size_t events = 0;
  while (auto chunk = collected.try_receive()) events += (*chunk)["params"]["value"].size();
  EXPECT_GT(events, 0u);
}

}  // namespace
}  // namespace cdp_test
