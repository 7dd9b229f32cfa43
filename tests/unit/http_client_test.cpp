/*
 * Exercises `send` against a local server whose lambda picks the canned answer, then checks the
 * returned status and the requests the server recorded. Replies, dropped or stalled connections
 * and refused input must all come back as a result to test with `ok()`.
 */
#include <gtest/gtest.h>

#include <string>

#include "http/client.h"
#include "test_http_server.h"

namespace qelo::http {
namespace {

using qelo::testing::CannedResponse;
using qelo::testing::RecordedRequest;
using qelo::testing::TestHttpServer;

TEST(HttpClient, SendsOnlyTheNamedHeadersAndHandsBackStatusAndBody) {
  TestHttpServer server(
      [](const RecordedRequest&) {
        return CannedResponse{.status = 422, .body = "{\"x\":1}", .content_type = "application/json; charset=utf-8"};
      });
  std::string big(4096, 'a');  // large enough that curl would otherwise ask for 100-continue
  auto reply = send({.url = server.base_url() + "/v1/x",
                     .headers = {{"Authorization", "Bearer t"}, {"Content-Type", "application/json"}},
                     .body = big});
  ASSERT_TRUE(reply.ok()) << reply.message();
  // An HTTP error status is still a delivered reply: `ok()` is about the exchange, not the code.
  EXPECT_EQ(reply->status, 422);
  EXPECT_EQ(reply->body, "{\"x\":1}");
  EXPECT_EQ(reply->content_type, "application/json; charset=utf-8");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The request above names no method, so this pins POST as the default.
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/x");
  EXPECT_EQ(requests[0].headers.at("authorization"), "Bearer t");
  EXPECT_EQ(requests[0].body, big);
  EXPECT_FALSE(requests[0].headers.contains("expect"));
  EXPECT_FALSE(requests[0].headers.contains("accept"));
}

TEST(HttpClient, ReportsADroppedExchangeAsATransportError) {
  TestHttpServer server([](const RecordedRequest&) { return CannedResponse{.drop = true}; });
  auto reply = send({.url = server.base_url() + "/"});
  ASSERT_FALSE(reply.ok());
  EXPECT_FALSE(reply.message().empty());
}

TEST(HttpClient, GivesUpOnAStalledPeerAfterItsTimeOut) {
  TestHttpServer server([](const RecordedRequest&) { return CannedResponse{.stall = true}; });
  auto reply = send({.url = server.base_url() + "/", .timeout = std::chrono::milliseconds(200)});
  // Comes before the checks because a failing ASSERT returns from the test at once and would skip
  // it.
  server.release();
  ASSERT_FALSE(reply.ok());
  // Leaves out the first letter so that both "Timed out" and "timed out" match.
  EXPECT_NE(reply.message().find("imed out"), std::string::npos) << reply.message();
}

TEST(HttpClient, RefusesHeaderValuesThatWouldSplitTheRequest) {
  auto reply = send({.url = "http://127.0.0.1:9/", .headers = {{"Authorization", "Bearer a\r\nX: y"}}});
  ASSERT_FALSE(reply.ok());
}

TEST(HttpClient, RefusesSchemesOtherThanHttp) {
  auto reply = send({.method = "GET", .url = "file:///etc/passwd"});
  ASSERT_FALSE(reply.ok());
}

}  // namespace
}  // namespace qelo::http
