#pragma once
// What the DevTools client tests run against: an event loop on background threads, a
// scripted WebSocket peer standing in for Chrome, and a loopback HTTP server for real Chrome.
// All of it is the tests' shared support; this names it for the tests here.

#include "async_loop.hpp"
#include "cdp_client/error.hpp"
#include "http_server.hpp"
#include "scratch_directory.hpp"
#include "scripted_devtools.hpp"

#include <boost/asio.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cdp_test {

using nlohmann::json;
namespace asio = boost::asio;

using corvane_test::answering;
using corvane_test::HttpServer;
using corvane_test::Loop;
using corvane_test::read_file;
using corvane_test::reply;
using corvane_test::ScratchDirectory;
using corvane_test::ScriptedServer;
using corvane_test::write_file;

}  // namespace cdp_test
