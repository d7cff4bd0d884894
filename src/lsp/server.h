#pragma once
// The language server's message handling: one JSON-RPC message in, the
// answers and notifications out, with no input or output of its own so that
// the program, the tests and the fuzzer drive it alike.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "diag/diag.h"

namespace tami::lsp {

// Receives each outgoing message's JSON text, without its header.
using Send = std::function<void(const std::string& body)>;

class Server {
 public:
  explicit Server(Send send, std::string docsUrl);
  // Handles one message body. Never throws; a malformed one gets the
  // protocol's error answer.
  void handle(std::string_view body);
  bool exited() const { return mExited; }
  // The process status the protocol asks for: 0 after shutdown, else 1.
  int exitStatus() const { return mShutdown ? 0 : 1; }
  std::size_t openDocuments() const { return mDocs.size(); }

 private:
  struct Document {
    std::string path;  // absolute
    std::string text;
    diag::Result result;
    std::set<std::string> published;  // the other files' URIs it published to
  };
  void diagnoseAndPublish(Document& d);
  // The open buffer of a path the compile asks for, as the document's folder sees it.
  bool overlay(const Document& d, const std::string& path, std::string& data) const;
  Document* document(const std::string& uri);
  // A file as the compile names it from the document's folder, and back.
  std::string relative(const Document& d, const std::string& path) const;
  std::string absolute(const Document& d, const std::string& file) const;
  void publish(const std::string& uri, nlohmann::json diagnostics);

  Send mSend;
  std::string mDocsUrl;
  diag::Unit mUnit = diag::Unit::utf16;
  bool mInitialized = false;
  bool mShutdown = false;
  bool mExited = false;
  std::map<std::string, Document> mDocs;  // by URI
  friend struct Handlers;
};

// file:///a%20b/c.tam <-> /a b/c.tam; empty for a URI that is no file.
std::string pathOfUri(const std::string& uri);
std::string uriOfPath(const std::string& path);

}  // namespace tami::lsp
