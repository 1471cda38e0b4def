// The connection against a scripted WebSocket peer: frames, correlation, events, errors.

#include "cdp_client/connection.hpp"
#include "cdp_client/session.hpp"

#include "test_support.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

namespace cdp_test {
namespace {

using cdp_client::CdpConnection;
using cdp_client::CdpError;
using cdp_client::CdpResult;
using Connection = std::shared_ptr<CdpConnection>;

// Connects on the loop and unwraps the result. EXPECT_TRUE is used because the ASSERT macros
// return without a value and so do not compile in a function that returns one.
Connection connect(Loop& loop, const ScriptedServer& server) {
  auto connection = loop.run(CdpConnection::connect(server.url()));
  EXPECT_TRUE(connection.has_value()) << connection.error();
  return *connection;
}

// Over the size from which messages are routed by a scan of their top level.
const std::string LARGE_PADDING = R"(,"padding":")" + std::string(300 << 10, 'p') + '"';

// `response` with "{id}" (if any) replaced and `padding` (members) added before its last brace.
std::string with_id(std::string response, const json& id, std::string_view padding) {
  // Just the first "{id}" is replaced, and 4 is its length. With id 7, {"id":{id}} becomes
  // {"id":7}, and the quoted form becomes "7".
  if (auto at = response.find("{id}"); at != std::string::npos)
    response.replace(at, 4, id.dump());  // "{id}" in quotes: a text id
  // The padding begins with a comma and goes in front of the last brace, so it becomes a further
  // top-level member. The message must therefore be an object that already has a member. Text that
  // is to follow the closing brace has to be appended after this call.
  response.insert(response.rfind('}'), padding);
  return response;
}

// Blocks until the command has its result. It suits servers that answer by themselves and
// connections that have ended; where a test writes the answer by hand, it must start the command
// with loop.spawn, or it would wait here for an answer it has yet to send.
CdpResult<json> send(Loop& loop, Connection connection, std::string method, json params = json::object(),
                     std::optional<std::string> session_id = std::nullopt) {
  return loop.run(connection->send_command(std::move(method), std::move(params), std::move(session_id)));
}

// Pins the exact text of the frames: ids count up from 1, members come in the order id, method,
// params, sessionId, and the session id is left out when there is none.
TEST(CdpConnectionTest, WritesCommandsWithCountingIdsAndMembersInOrder) {
  Loop loop;
  // Answers each command at once with an empty object, so the blocking send can be used and the
  // commands go out strictly one after the other.
  ScriptedServer server(loop, answering([](const json&) { return json::object(); }));
  auto connection = connect(loop, server);

  ASSERT_TRUE(send(loop, connection, "Browser.getVersion"));
  ASSERT_TRUE(send(loop, connection, "Page.enable", json::object(), "S1"));
  // Null params are written as null; they are neither dropped nor turned into {}.
  ASSERT_TRUE(send(loop, connection, "Runtime.evaluate", nullptr));
  // "a" moves ahead of "url" because object keys are sorted, and 1.0 keeps its decimal point.
  ASSERT_TRUE(send(loop, connection, "Page.navigate", {{"url", "about:blank"}, {"a", 1.0}}, "S2"));
  // A BrowserSession sends no sessionId. The {} makes a null JSON value, not an empty object,
  // hence "params":null in frame 5.
  ASSERT_TRUE(loop.run(cdp_client::BrowserSession{connection}.send_command("Target.getTargets", {})));
  // A CdpSession adds its own id to the command, so the caller does not pass one.
  ASSERT_TRUE(loop.run(cdp_client::CdpSession{"S3", connection}.send_command("DOM.enable", json::object())));

  EXPECT_EQ(
      server.frames(6),
      (std::vector<std::string>{
          R"({"id":1,"method":"Browser.getVersion","params":{}})",
          R"({"id":2,"method":"Page.enable","params":{},"sessionId":"S1"})",
          R"({"id":3,"method":"Runtime.evaluate","params":null})",
          R"({"id":4,"method":"Page.navigate","params":{"a":1.0,"url":"about:blank"},"sessionId":"S2"})",
          R"({"id":5,"method":"Target.getTargets","params":null})",
          R"({"id":6,"method":"DOM.enable","params":{},"sessionId":"S3"})",
      }));
}

// Reads all responses over one connection, which also shows that an error answer to one command
// leaves the connection usable for the next.
TEST(CdpConnectionTest, ReadsResponsesOfEveryShape) {
  struct Case {
    std::string response;  // "{id}" stands for the command's id
    std::string expected;  // the result as JSON, or the error text
  };
  // An "error" member decides the outcome even when it is null or a result stands beside it. The
  // code has to be an integer that fits 64 signed bits: 9223372036854775808 is one too large and
  // reads as -1, while -9223372036854775808 just fits. The expected literals are split after \xBD
  // because a hex escape would swallow a following "b" or "A" as another digit.
  const std::vector<Case> cases{
      {R"({"id":{id},"result":{"value":3}})", R"({"value":3})"},
      {R"({"id":{id},"result":[1,2]})", "[1,2]"},
      {R"({"id":{id}})", "null"},
      {R"({"id":{id},"method":"Also.event","result":7})", "7"},
      {R"({"id":{id},"error":{"code":-32601,"message":"'Foo.bar' wasn't found"}})",
       "CDP protocol error (code -32601): 'Foo.bar' wasn't found"},
      {R"({"id":{id},"error":null})", "CDP protocol error (code -1): Unknown error"},
      {R"({"id":{id},"error":{"message":"no code"}})", "CDP protocol error (code -1): no code"},
      {R"({"id":{id},"error":{"code":1.5,"message":"m"}})", "CDP protocol error (code -1): m"},
      {R"({"id":{id},"error":{"code":9223372036854775808,"message":"m"}})",
       "CDP protocol error (code -1): m"},
      {R"({"id":{id},"error":{"code":-9223372036854775808,"message":"m"}})",
       "CDP protocol error (code -9223372036854775808): m"},
      {R"({"id":{id},"error":{"code":5,"message":7}})", "CDP protocol error (code 5): Unknown error"},
      {R"({"id":{id},"error":"text","result":1})", "CDP protocol error (code -1): Unknown error"},
      // Lone UTF-16 surrogates (a JavaScript string may hold one) read as U+FFFD; pairs, other
      // escapes and an escaped backslash before "u" stay as they are.
      {R"({"id":{id},"result":"a\ud800b\udc00"})",
       "\"a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD\""},
      {R"({"id":{id},"result":"\ud83d\ude00\ud800\u0041\ud83d"})",
       "\"\xF0\x9F\x98\x80\xEF\xBF\xBD"
       "A\xEF\xBF\xBD\""},
      {R"({"id":{id},"result":["\\ud800","\n",)"
       "\"\\ud800x\"]}",
       R"(["\\ud800","\n",")"
       "\xEF\xBF\xBD"
       R"(x"])"},
  };
  Loop loop;
  ScriptedServer server(loop);
  auto connection = connect(loop, server);
  // Counts commands across both padding rounds, since the connection and its recorded commands are
  // shared by them.
  std::size_t sent = 0;
  // Large messages are routed without being parsed first: they must read the same.
  for (const std::string& padding : {std::string(), LARGE_PADDING}) {
    for (const auto& c : cases) {
      // Started without waiting, because the answer can be written only once the command's id is
      // known.
      auto pending = loop.spawn(connection->send_command("X.y", json::object()));
      // The newest command is the one just started, and its id goes into the response.
      const auto response = with_id(c.response, server.commands(++sent).back()["id"], padding);
      server.send_text(response);
      auto result = pending.get();
      // Shows no more than the first 80 characters on a failure, as a padded response is over 300
      // KiB long.
      EXPECT_EQ(result ? result->dump() : result.error().text(), c.expected) << response.substr(0, 80);
    }
  }
}

// The whole message for callers that read it themselves, unless it is an error answer.
TEST(CdpConnectionTest, RawCallersGetTheMessageAsSentOrItsError) {
  struct Case {
    std::string response;
    std::string error;  // empty: the message itself
  };
  // In the second case the id stands behind the result, so finding it must not depend on its being
  // the first member.
  const std::vector<Case> cases{
      {R"({"id":{id},"result":{"nodes":[1,2]},"sessionId":"S"})", ""},
      {R"({"result":"id last","id":{id}})", ""},
      {R"({"id":{id},"result":[1,2,]})", ""},  // malformed inside: the caller's reading finds out
      {R"({"id":{id},"error":{"code":-32000,"message":"No node"}})",
       "CDP protocol error (code -32000): No node"},
      {R"({"id":{id},"error":null})", "CDP protocol error (code -1): Unknown error"},
  };
  Loop loop;
  ScriptedServer server(loop);
  auto connection = connect(loop, server);
  std::size_t sent = 0;
  for (const std::string& padding : {std::string(), LARGE_PADDING}) {
    for (const auto& c : cases) {
      auto pending = loop.spawn(connection->send_command_raw("X.y", json::object(), "S"));
      const auto response = with_id(c.response, server.commands(++sent).back()["id"], padding);
      server.send_text(response);
      auto result = pending.get();
      if (c.error.empty()) {
        ASSERT_TRUE(result) << result.error();
        // The text must match byte for byte, with member order and padding included, and not
        // merely hold the same values.
        EXPECT_EQ(cdp_client::text_of(*result), response);
      } else {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text(), c.error);
      }
    }
  }
}

// Two commands wait at once while the peer sends frames that must not complete either of them,
// then answers in reverse order.
TEST(CdpConnectionTest, MatchesResponsesOutOfOrderAndSkipsWhatIsNoResponse) {
  Loop loop;
  ScriptedServer server(loop);
  auto connection = connect(loop, server);
  auto first = loop.spawn(connection->send_command("A.first", json::object()));
  auto second = loop.spawn(connection->send_command("B.second", json::object()));
  auto commands = server.commands(2);
  // Looks the id up by method, because the two commands were started independently and the test
  // does not rely on which was written first.
  auto id_of = [&](const std::string& method) {
    return commands[0]["method"] == method ? commands[0]["id"] : commands[1]["id"];
  };

  server.send_text("not json at all");
  // The id 1 belongs to a waiting command, so a client that read binary frames would complete that
  // command with "binary".
  server.send_binary(R"({"id":1,"result":"binary"})");
  server.send_text(R"({"id":999,"result":"unknown id"})");
  // The text "1" is not the number 1: a client that converted ids would take this for an answer.
  server.send_text(R"({"id":"1","result":"text id"})");
  server.send_text(R"([1,2,3])");
  server.send_text(json{{"id", id_of("B.second")}, {"result", "second"}}.dump());
  // The first answer has already settled the command, so this one finds nobody waiting and must
  // neither replace the result nor reach the other command.
  server.send_text(json{{"id", id_of("B.second")}, {"result", "answered twice"}}.dump());
  server.send_text(json{{"id", id_of("A.first")}, {"result", "first"}}.dump());

  EXPECT_EQ(second.get(), json("second"));
  EXPECT_EQ(first.get(), json("first"));
}

// Events go to the subscribers of their method, regardless of the session, and are told from
// responses by the type of their id.
TEST(CdpConnectionTest, DeliversEventsToEverySubscriberOfTheirMethodInOrder) {
  Loop loop;
  ScriptedServer server(loop);
  auto connection = connect(loop, server);
  cdp_client::CdpSession page_a{"A", connection};
  // Subscribing through a session does not filter by it: this receiver is expected to get the
  // event of session "B" and the one without a session as well.
  auto first = loop.run(page_a.subscribe_events("Page.frameNavigated"));
  auto second = loop.run(connection->subscribe_events("Page.frameNavigated"));
  auto other = loop.run(connection->subscribe_events("Network.requestWillBeSent"));
  { auto dropped = loop.run(connection->subscribe_events("Page.frameNavigated")); }

  // A text id leaves a message an event, but the numeric id 12345 makes it a response, even though
  // no command with that id is waiting. The unsubscribed method must simply be passed over.
  const std::vector<std::string> sent{
      R"({"method":"Page.frameNavigated","params":{"n":1},"sessionId":"A"})",
      R"({"method":"Unsubscribed.event","params":{}})",
      R"({"method":"Page.frameNavigated","params":{"n":2},"sessionId":"B"})",
      R"({"id":"x","method":"Network.requestWillBeSent","params":{}})",
      R"({"id":12345,"method":"Network.requestWillBeSent","params":{"routed":"as response"}})",
      R"({"method":"Page.frameNavigated","params":{"n":3}})",
  };
  for (const auto& frame : sent) server.send_text(frame);

  // Both receivers have their own copy of the sequence, so reading one to its end takes nothing
  // from the other.
  for (auto* receiver : {&first, &second}) {
    for (int n = 1; n <= 3; ++n) {
      auto event = loop.run(receiver->receive());
      ASSERT_TRUE(event);
      EXPECT_EQ((*event)["params"]["n"], n);
    }
  }
  auto event = loop.run(other.receive());
  EXPECT_EQ(*event, json::parse(sent[3]));
  // The message with id 12345 was sent before the event with n = 3, which has already arrived. Had
  // it been delivered as an event, it would be here by now.
  EXPECT_FALSE(other.try_receive());
}

// Large messages are routed by their top level: events reach parsed and unread subscribers
// alike, and a response that is no JSON is not taken for one by a caller that wants values.
TEST(CdpConnectionTest, RoutesLargeMessagesAsSmallOnes) {
  // The padding pushes the messages over the size at which routing changes, and the outcome has to
  // be the same as for small ones.
  Loop loop;
  ScriptedServer server(loop);
  auto connection = connect(loop, server);
  // One subscriber gets parsed values and the other the message text, both for the same method, so
  // each event has to reach the two in its own form.
  auto parsed = loop.run(connection->subscribe_events("Big.event"));
  auto raw = loop.run(connection->subscribe_raw_events("Big.event"));
  auto waiting = loop.spawn(connection->send_command("X.y", json::object()));
  const auto id = server.commands(1)[0]["id"];

  // The first message bears the waiting command's id, so accepting it would finish the command too
  // early. The second has the id as text and is therefore an event. The third names two methods,
  // and the last one counts. The positions 1 and 2 match the values of n.
  const std::vector<std::string> sent{
      with_id(R"({"id":{id},"result":[1,2,]})", id, LARGE_PADDING),  // no JSON: not the answer
      with_id(R"({"method":"Big.event","id":"{id}","params":{"n":1}})", id, LARGE_PADDING),
      with_id(R"({"method":"Other.event","method":"Big.event","params":{"n":2},"sessionId":"S"})", id,
              LARGE_PADDING),
      with_id(R"({"id":{id},"result":"answer"})", id, LARGE_PADDING),
  };
  for (const auto& message : sent) server.send_text(message);

  // Getting "answer" shows that the malformed message was dropped and the command went on waiting.
  EXPECT_EQ(waiting.get(), json("answer"));
  for (int n = 1; n <= 2; ++n) {
    auto event = loop.run(parsed.receive());
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["params"]["n"], n);
    auto message = loop.run(raw.receive());
    ASSERT_TRUE(message);
    // The raw text still has both "method" members, as nothing was rewritten on the way.
    EXPECT_EQ(cdp_client::text_of(*message), sent[n]);
  }
  EXPECT_FALSE(parsed.try_receive());
  EXPECT_FALSE(raw.try_receive());
}

// A value nested deeper than any Chrome sends (a broken or hostile peer) would be copied and
// written out level by level on the stack: such a message, small or large, is no answer.
TEST(CdpConnectionTest, DropsMessagesNestedTooDeeply) {
  Loop loop;
  ScriptedServer server(loop);
  auto connection = connect(loop, server);
  auto events = loop.run(connection->subscribe_events("Deep.event"));
  auto waiting = loop.spawn(connection->send_command("X.y", json::object()));
  const auto id = server.commands(1)[0]["id"];
  // Builds lists within lists: a depth of 3 gives [[[]]].
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };

  for (const auto* padding : {"", LARGE_PADDING.c_str()}) {
    // This uses the id of the waiting command, so the value "answer" further down proves that the
    // message was dropped and the command left pending.
    server.send_text(with_id(R"({"id":{id},"result":)" + nested(1'000'000) + "}", id, padding));
    server.send_text(
        with_id(R"({"method":"Deep.event","params":{"v":)" + nested(1'000'000) + "}}", id, padding));
  }
  // 500 levels must still get through, so the limit lies between that and the million above. It
  // also shows that the subscription survives the dropped messages.
  server.send_text(R"({"method":"Deep.event","params":{"v":)" + nested(500) + "}}");
  server.send_text(with_id(R"({"id":{id},"result":"answer"})", id, ""));

  EXPECT_EQ(waiting.get(), json("answer"));
  auto event = loop.run(events.receive());
  ASSERT_TRUE(event);
  // Compares the whole nested value as text, which checks that none of the 500 levels was lost.
  EXPECT_EQ((*event)["params"]["v"].dump(), nested(500));
  EXPECT_FALSE(events.try_receive());
}

// JSON has no place for a NUL byte: text after one is still part of the message, which is then
// no answer and no event, small or large.
TEST(CdpConnectionTest, ANulByteEndsNoMessageEarly) {
  Loop loop;
  ScriptedServer server(loop);
  auto connection = connect(loop, server);
  auto events = loop.run(connection->subscribe_events("X.event"));
  auto waiting = loop.spawn(connection->send_command("X.y", json::object()));
  const auto id = server.commands(1)[0]["id"];
  // The length 5 is given explicitly; without it the constructor would stop at the leading NUL and
  // make an empty string.
  const std::string junk("\0junk", 5);

  for (const auto* padding : {"", LARGE_PADDING.c_str()}) {
    // Up to the NUL this is a complete and valid answer to the waiting command. A reader that
    // treated the byte as the end of the text would accept it, and so would one that ignored what
    // follows the closing brace.
    server.send_text(with_id(R"({"id":{id},"result":{"x":1}})", id, padding) + junk);
    server.send_text(with_id(R"({"method":"X.event","params":{"x":1}})", id, padding) + junk);
  }
  server.send_text(R"({"method":"X.event","params":{"x":2}})");
  server.send_text(with_id(R"({"id":{id},"result":"answer"})", id, ""));

  EXPECT_EQ(waiting.get(), json("answer"));
  auto event = loop.run(events.receive());
  ASSERT_TRUE(event);
  // The value 2 belongs to the well-formed event; a 1 would mean that one of the messages with
  // trailing bytes had been delivered.
  EXPECT_EQ((*event)["params"]["x"], 2);
  EXPECT_FALSE(events.try_receive());
}

// A message is read in a first piece and, when longer, the rest: every size on either side of
// where the rest begins arrives whole and in order, and binary frames between them are skipped.
TEST(CdpConnectionTest, DeliversMessagesOfEverySizeWholeAndInOrder) {
  Loop loop;
  ScriptedServer server(loop);
  auto connection = connect(loop, server);
  auto events = loop.run(connection->subscribe_raw_events("Size.event"));
  std::vector<std::string> sent;
  // The size counts the letters in "p", and the text around them adds 41 bytes, so size 0 makes a
  // message of 41 bytes. The list ends with a small one after the 4 MiB message, to show that
  // nothing of the large one lingers.
  for (std::size_t size :
       {0u, 1u, 1400u, 1535u, 1536u, 1537u, 3000u, (16u << 10) - 1, 16u << 10, 300u << 10, 4u << 20, 10u}) {
    sent.push_back(R"({"method":"Size.event","params":{"p":")" + std::string(size, 'p') + R"("}})");
    // Each binary frame is longer than the text message after it. If it were not read to its end
    // and discarded, its bytes would run into that message.
    server.send_binary(std::string(size + 2000, 'b'));
    server.send_text(sent.back());
  }
  for (const auto& expected : sent) {
    auto message = loop.run(events.receive());
    ASSERT_TRUE(message);
    // Compared inside EXPECT_TRUE so that a failure reports the size and does not print megabytes
    // of text.
    EXPECT_TRUE(cdp_client::text_of(*message) == expected)
        << "the message of " << expected.size() << " bytes";
  }
  EXPECT_FALSE(events.try_receive());
}

TEST(CdpConnectionTest, CarriesMessagesOfTensOfMegabytes) {
  Loop loop;
  // 48 << 20 is 50331648 bytes. The string is declared before the server because the handler
  // refers to it while the server lives.
  const std::string big(48 << 20, 'x');
  ScriptedServer server(loop, answering([&](const json&) { return json{{"data", big}}; }));
  auto connection = connect(loop, server);
  auto result = send(loop, connection, "Page.captureScreenshot");
  ASSERT_TRUE(result) << result.error();
  // Takes a reference to the string to avoid a copy of 48 MiB, and compares the length alone.
  EXPECT_EQ((*result)["data"].get_ref<const std::string&>().size(), big.size());
}

// Close frame, end of stream without one: every waiting command fails, and so does every
// later one, at once.
TEST(CdpConnectionTest, EndOfConnectionFailsWaitingAndLaterCommands) {
  for (bool close_frame : {true, false}) {
    Loop loop;
    ScriptedServer server(loop);
    auto connection = connect(loop, server);
    auto first = loop.spawn(connection->send_command("A.a", json::object()));
    auto second = loop.spawn(connection->send_command("B.b", json::object()));
    // The result is not used: the call is there so that both commands have reached the peer before
    // the connection ends, and thus fail as waiting ones.
    server.frames(2);
    // With or without a close frame, the callers must see the same error.
    close_frame ? server.close() : server.drop();
    for (auto* waiting : {&first, &second}) {
      auto result = waiting->get();
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().text(), "WebSocket connection closed unexpectedly");
    }
    // Nobody is left to answer, so this blocking call returns only if the client fails the command
    // by itself.
    auto later = send(loop, connection, "C.c");
    ASSERT_FALSE(later);
    EXPECT_TRUE(later.error().is<CdpError::ConnectionClosed>());
  }
}

TEST(CdpConnectionTest, CancelledCallerStopsWaitingAndOthersGoOn) {
  using namespace boost::asio::experimental::awaitable_operators;
  Loop loop;
  ScriptedServer server(loop);
  auto connection = connect(loop, server);
  // The connection comes in as a parameter, so the coroutine frame owns it and the lambda needs no
  // capture that might dangle.
  auto outcome = loop.run([](Connection client) -> asio::awaitable<std::size_t> {
    asio::steady_timer soon(co_await asio::this_coro::executor, std::chrono::milliseconds(50));
    // The operator waits for the first of the two to succeed and cancels the other. Index 0 would
    // be the command and 1 is the timer; as the peer does not answer, the timer ends the wait
    // after 50 ms.
    auto raced =
        co_await (client->send_command("Slow.never", json::object()) || soon.async_wait(asio::use_awaitable));
    co_return raced.index();
  }(connection));
  EXPECT_EQ(outcome, 1u);  // the timer won; the command was abandoned

  auto abandoned_id = server.commands(1)[0]["id"];
  // The command had been sent before it was abandoned, so its answer can still come. It has to be
  // ignored and must not upset the command that follows.
  server.send_text(json{{"id", abandoned_id}, {"result", "late"}}.dump());
  auto next = loop.spawn(connection->send_command("Next.one", json::object()));
  server.send_text(json{{"id", server.commands(2)[1]["id"]}, {"result", "ok"}}.dump());
  EXPECT_EQ(next.get(), json("ok"));
}

// Runs the loop on four threads, so ids are handed out and answers matched under real concurrency.
TEST(CdpConnectionTest, ServesManyConcurrentCallersOnSeveralThreads) {
  Loop loop(4);
  // Sends the params back as the result, so each caller can recognise its own answer by n.
  ScriptedServer server(loop, answering([](const json& command) { return command["params"]; }));
  auto connection = connect(loop, server);
  std::vector<std::future<CdpResult<json>>> calls;
  for (int i = 0; i < 500; ++i)
    calls.push_back(loop.spawn(connection->send_command("Echo.n", {{"n", i}}, "S")));
  for (int i = 0; i < 500; ++i) {
    auto result = calls[i].get();
    ASSERT_TRUE(result) << result.error();
    // An answer delivered to the wrong caller would carry another n.
    EXPECT_EQ((*result)["n"], i);
  }
  std::set<std::int64_t> ids;
  for (const auto& command : server.commands(500)) ids.insert(command["id"].get<std::int64_t>());
  // 500 distinct ids with 1 as the smallest and 500 as the largest leave no gap and no repeat.
  // Their order of arrival is not checked, since the threads may interleave.
  EXPECT_EQ(ids.size(), 500u);
  EXPECT_EQ(*ids.begin(), 1);
  EXPECT_EQ(*ids.rbegin(), 500);
}

TEST(CdpConnectionTest, ConnectFailuresNameTheCause) {
  Loop loop;
  // Port 0 lets the system choose a free port. Closing the acceptor afterwards leaves a port where
  // nobody listens, so connecting is refused.
  asio::ip::tcp::acceptor closed(loop.context(), {asio::ip::make_address("127.0.0.1"), 0});
  // The port has to be read before the acceptor is closed, as a closed socket has no endpoint to
  // report.
  auto port = closed.local_endpoint().port();
  closed.close();
  struct Case {
    std::string url;
    std::string expected;
  };
  // A refused connection and an unusable URL share the same prefix. For the latter the URL is
  // quoted in the message, and an http address is rejected as well as an empty one.
  for (const Case& c : std::vector<Case>{
           {"ws://127.0.0.1:" + std::to_string(port) + "/devtools",
            "WebSocket connection failed: Connection refused"},
           {"", "WebSocket connection failed: Invalid WebSocket URL: \"\""},
           {"http://127.0.0.1:9222/",
            "WebSocket connection failed: Invalid WebSocket URL: \"http://127.0.0.1:9222/\""},
       }) {
    auto connection = loop.run(CdpConnection::connect(c.url));
    ASSERT_FALSE(connection) << c.url;
    EXPECT_EQ(connection.error().text(), c.expected);
  }
}

TEST(CdpConnectionTest, AttachToTargetSendsFlattenFirstAndNeedsATextSessionId) {
  Loop loop;
  // Two good answers, then three without a text sessionId: a number, an object lacking the member,
  // and a null result.
  std::vector<json> results{
      {{"sessionId", "S-1"}}, {{"sessionId", "S-2"}}, {{"sessionId", 5}}, json::object(), nullptr};
  // Advances with each command, so the order of the calls below decides which answer they get, and
  // there must be no more than five of them.
  std::size_t next = 0;
  ScriptedServer server(loop, answering([&](const json&) { return results[next++]; }));
  cdp_client::BrowserSession browser{connect(loop, server)};

  EXPECT_EQ(loop.run(browser.attach_to_target("T"))->session_id, "S-1");
  EXPECT_EQ(loop.run(browser.attach_to_target("T"))->session_id, "S-2");
  // Three rounds use up the remaining answers, and all of them must give the same error.
  for (int i = 0; i < 3; ++i) {
    auto session = loop.run(browser.attach_to_target("T"));
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().text(), "Session not found: No sessionId in attachToTarget response");
  }
  // "flatten" stands before "targetId" because params are written with sorted keys. No sessionId
  // appears, as the command goes out through the browser session.
  EXPECT_EQ(server.frames(1)[0],
            R"({"id":1,"method":"Target.attachToTarget","params":{"flatten":true,"targetId":"T"}})");
}

}  // namespace
}  // namespace cdp_test
