// The server's message handling in-process: answers to odd messages, and a
// heap that does not grow over many open/change/close cycles.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lsp/server.h"

namespace tami::lsp {
namespace {

using nlohmann::json;

// Drives a Server object directly, with no transport between: JSON text goes in through handle,
// and what the server sends back is parsed into a vector. The server tests build a Client,
// initialize it, send messages and then look at that vector straight away, so answers have to
// arrive before handle returns. Clearing the vector between steps is what lets a test count
// messages or read the first one as the answer. The URI test at the end needs no Client and calls
// the two conversion functions alone.
struct Client {
  std::vector<json> received;
  // The callback holds this, so a Client has to stay where it was built: a copied or moved one
  // would still write into the old object's vector. Declaring received first means it is
  // constructed before the server and destroyed after it.
  Server server{[this](const std::string& body) { received.push_back(json::parse(body)); }, "file:///doc/reports.md"};
  void send(const json& m) { server.handle(m.dump()); }
  void initialize() {
    send({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", json::object()}});
    // Drops the answer to initialize, so that tests see only what their own messages cause.
    received.clear();
  }
};

TEST(Server, OddMessagesGetErrorAnswersAndNoCrash) {
  Client c;
  c.initialize();
  for (const char* body : {"", "null", "42", "\"x\"", "{}", "{\"id\": {}}", "{\"method\": 3, \"id\": 1}",
                           "{\"method\": \"initialize\", \"id\": [1]}", "\xff\xfe", "{\"a\":"}) {
    c.received.clear();
    c.server.handle(body);
    // ASSERT rather than EXPECT, because the next line indexes element 0.
    ASSERT_EQ(c.received.size(), 1u) << body;
    EXPECT_TRUE(c.received[0].contains("error")) << body;
  }
  // Notifications with parameters of every wrong shape are dropped silently.
  c.received.clear();
  for (const char* params : {"null", "[]", "{\"textDocument\": 1}", "{\"textDocument\": {\"uri\": 5}}",
                             "{\"textDocument\": {\"uri\": \"http://x/y.tam\", \"text\": \"\"}}",
                             "{\"textDocument\": {\"uri\": \"file:///t.tam\", \"text\": 1}}",
                             "{\"textDocument\": {\"uri\": \"file:///t.tam\"}, \"contentChanges\": 3}"}) {
    // None of these messages has an id, so by JSON-RPC they are notifications and may not be
    // answered, not even with an error. Seven shapes times three methods gives 21 messages,
    // checked together after the loop.
    for (const char* method : {"textDocument/didOpen", "textDocument/didChange", "textDocument/didClose"})
      c.server.handle(std::string("{\"jsonrpc\":\"2.0\",\"method\":\"") + method + "\",\"params\":" + params + "}");
  }
  EXPECT_TRUE(c.received.empty());
  EXPECT_EQ(c.server.openDocuments(), 0u);
}

TEST(Server, PositionsOutOfEveryRangeAreAnswered) {
  Client c;
  c.initialize();
  c.send({{"jsonrpc", "2.0"},
          {"method", "textDocument/didOpen"},
          {"params", {{"textDocument", {{"uri", "file:///nowhere/t.tam"}, {"text", "rout main\n  _prim_cout 1\n"}}}}}});
  for (json position : {json{{"line", -5}, {"character", -1}}, json{{"line", 1e12}, {"character", 3}},
                        json{{"line", 1}, {"character", 2147483648LL}}}) {
    c.received.clear();
    c.send({{"jsonrpc", "2.0"},
            {"id", 9},
            {"method", "textDocument/hover"},
            {"params", {{"textDocument", {{"uri", "file:///nowhere/t.tam"}}}, {"position", position}}}});
    ASSERT_EQ(c.received.size(), 1u);
    // Only the id is checked, so either a result or an error counts as an answer.
    EXPECT_EQ(c.received[0]["id"], 9);
  }
}

void open(Client& c, const std::string& uri, const std::string& text) {
  c.send({{"jsonrpc", "2.0"},
          {"method", "textDocument/didOpen"},
          {"params", {{"textDocument", {{"uri", uri}, {"text", text}}}}}});
}

// Line and character count from zero, as in the protocol. Only the first message received is read,
// hence the clear before sending; at(0) throws if no answer came.
std::vector<std::string> completionAt(Client& c, const std::string& uri, int line, int character) {
  c.received.clear();
  c.send({{"jsonrpc", "2.0"},
          {"id", 5},
          {"method", "textDocument/completion"},
          {"params", {{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}}}});
  std::vector<std::string> labels;
  for (const json& item : c.received.at(0)["result"]) labels.push_back(item["label"]);
  return labels;
}

bool has(const std::vector<std::string>& labels, const char* label) {
  return std::find(labels.begin(), labels.end(), label) != labels.end();
}

// Names defined further down, and after a fatal report, and the reserved words.
TEST(Server, CompletionOffersWhatTheCursorCanUse) {
  Client c;
  c.initialize();
  const std::string uri = "file:///nowhere/t.tam";
  open(c, uri,
       "rout main\n  def early: int\n  \n  def late: int\n  + 1\n  def past: int\n  \n"
       "rout f(a: int)\n  _prim_cout a\n");
  std::vector<std::string> onLine3 = completionAt(c, uri, 2, 2);
  EXPECT_TRUE(has(onLine3, "early"));
  EXPECT_TRUE(has(onLine3, "cond"));
  for (const char* absent : {"late", "past", "f", "pop", "push", "file"}) EXPECT_FALSE(has(onLine3, absent)) << absent;
  // Past the fatal F12 of line 5 the names are still known.
  EXPECT_TRUE(has(completionAt(c, uri, 6, 2), "past"));
}

// A file of routines without main is a library: a hint, no F24; a file
// without any routine keeps its F24.
TEST(Server, LibraryFileGetsAHintInsteadOfF24) {
  Client c;
  c.initialize();
  // Returns the diagnostics of the first message for this uri, or an empty array if there is none.
  // The result is a copy, so it survives the clear in the next call.
  auto published = [&c](const std::string& uri, const std::string& text) {
    c.received.clear();
    open(c, uri, text);
    for (const json& m : c.received)
      if (m["params"]["uri"] == uri) return m["params"]["diagnostics"];
    return json::array();
  };
  json library = published("file:///nowhere/lib.tam", "rout shout(t: str)\n  _prim_cout t & \"!\"\n");
  ASSERT_EQ(library.size(), 1u) << library.dump();
  // In the protocol, severity 4 is a hint and 1 an error.
  EXPECT_EQ(library[0]["severity"], 4);
  EXPECT_EQ(library[0]["code"], "library");
  json none = published("file:///nowhere/none.tam", "def x: int\n");
  ASSERT_EQ(none.size(), 1u) << none.dump();
  EXPECT_EQ(none[0]["code"], "F24");
  EXPECT_EQ(none[0]["severity"], 1);
}

// Bytes in allocated blocks; memory already freed but kept by the allocator is not counted.
std::size_t heapInUse() { return mallinfo2().uordblks; }

// Under the sanitizers the allocator is theirs, and mallinfo2 sees nothing.
#if defined(__SANITIZE_ADDRESS__)
#define TAMI_SKIP_HEAP GTEST_SKIP() << "the sanitizer's allocator is not measured"
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAMI_SKIP_HEAP GTEST_SKIP() << "the sanitizer's allocator is not measured"
#endif
#endif
#ifndef TAMI_SKIP_HEAP
// Keeps the macro usable as a plain statement in ordinary builds. The skipping variant returns
// from the function it stands in, so it belongs directly in the test body.
#define TAMI_SKIP_HEAP (void)0
#endif

TEST(Server, HeapStableOverAThousandOpenChangeCloseCycles) {
  TAMI_SKIP_HEAP;
  Client c;
  c.initialize();
  const std::string uri = "file:///nowhere/t.tam";
  auto cycle = [&](int i) {
    c.send({{"jsonrpc", "2.0"},
            {"method", "textDocument/didOpen"},
            {"params", {{"textDocument", {{"uri", uri}, {"text", "rout main\n  _prim_cout totl\n"}}}}}});
    c.send({{"jsonrpc", "2.0"},
            {"method", "textDocument/didChange"},
            {"params",
             {{"textDocument", {{"uri", uri}}},
              {"contentChanges",
               {{{"text", "rout main\n  def x: int <- " + std::to_string(i) +
                              "\n  cond x > 1 and x < 3\n    _prim_cout x\n"}}}}}}});
    c.send({{"jsonrpc", "2.0"},
            {"id", i},
            {"method", "textDocument/hover"},
            {"params", {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 2}, {"character", 7}}}}}});
    c.send({{"jsonrpc", "2.0"}, {"method", "textDocument/didClose"}, {"params", {{"textDocument", {{"uri", uri}}}}}});
    c.received.clear();
    // clear alone keeps the vector's capacity, which would count as heap in use.
    c.received.shrink_to_fit();
  };
  // Warm-up, so that one-time allocations are made before the first measurement.
  for (int i = 0; i < 100; ++i) cycle(i);
  std::size_t before = heapInUse();
  for (int i = 100; i < 1100; ++i) cycle(i);
  std::size_t after = heapInUse();
  EXPECT_EQ(c.server.openDocuments(), 0u);
  // 64 KiB over 1000 cycles allows about 65 bytes each, so a steady leak of 66 bytes per cycle
  // already fails.
  EXPECT_LT(after, before + 64 * 1024) << "heap in use grew from " << before << " to " << after << " bytes";
}

TEST(Uri, PathsAndUrisRoundTrip) {
  EXPECT_EQ(pathOfUri("file:///a%20b/c.tam"), "/a b/c.tam");
  // The letter ü is two bytes in UTF-8, and each is escaped separately.
  EXPECT_EQ(uriOfPath("/a b/ü.tam"), "file:///a%20b/%C3%BC.tam");
  // The round trip also resolves "..", and a literal percent sign comes back unchanged.
  EXPECT_EQ(pathOfUri(uriOfPath("/x/../y/%z.tam")), "/y/%z.tam");
  // An empty path stands for a URI that names no file.
  EXPECT_EQ(pathOfUri("untitled:1"), "");
  EXPECT_EQ(pathOfUri("file:///c%3A/x/y.tam"), "c:/x/y.tam");
  // The colon of a drive letter stays as it is, while the one in /a:b below is escaped.
  EXPECT_EQ(uriOfPath("C:\\x\\y.tam"), "file:///C:/x/y.tam");
  EXPECT_EQ(uriOfPath("/a:b"), "file:///a%3Ab");
  EXPECT_EQ(pathOfUri("file://%00"), "");
}

}  // namespace
}  // namespace tami::lsp
