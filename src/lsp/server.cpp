// The protocol's methods over the diagnostics module. Every document is
// compiled again on each change from its folder, with the open buffers
// standing in for files on disk; its reports and warnings are published per
// file. nlohmann's parser runs without exceptions; a message that is not a
// request or notification of the protocol gets its error answer.
#include "lsp/server.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>

namespace tami::lsp {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The first four are JSON-RPC's own codes; -32002 is the language server protocol's answer to a
// request that comes ahead of initialize.
enum ErrorCode : int {
  kParseError = -32700,
  kInvalidRequest = -32600,
  kMethodNotFound = -32601,
  kInvalidParams = -32602,
  kServerNotInitialized = -32002,
};

// The protocol's numbers, under its names.
enum class TextDocumentSyncKind : int { Full = 1 };
enum class DiagnosticSeverity : int { Error = 1, Warning = 2, Hint = 4 };
enum class SymbolKind : int { Function = 12, Variable = 13, Constant = 14, Key = 20 };
enum class CompletionItemKind : int { Function = 3, Variable = 6, Keyword = 14, Constant = 21 };

template <typename Enum>
int mNumber(Enum e) {
  return static_cast<int>(e);
}

// With no default case, a compiler that checks enum switches can point out a kind added later;
// until it gets a case it goes out as Variable.
SymbolKind mSymbolKind(diag::SymbolKind kind) {
  switch (kind) {
    case diag::SymbolKind::routine: return SymbolKind::Function;
    case diag::SymbolKind::constant: return SymbolKind::Constant;
    case diag::SymbolKind::label: return SymbolKind::Key;
    case diag::SymbolKind::parameter:
    case diag::SymbolKind::variable: break;
  }
  return SymbolKind::Variable;
}

// A label would come out as Variable too, but completion() drops labels before it asks.
CompletionItemKind mCompletionKind(diag::SymbolKind kind) {
  if (kind == diag::SymbolKind::routine) return CompletionItemKind::Function;
  if (kind == diag::SymbolKind::constant) return CompletionItemKind::Constant;
  return CompletionItemKind::Variable;
}

json mPosition(const diag::Position& p) { return {{"line", p.line}, {"character", p.character}}; }
json mRange(const diag::Range& r) { return {{"start", mPosition(r.start)}, {"end", mPosition(r.end)}}; }

// False leaves at as it was. Numbers are read as 64 bits and then clamped, so character 4294967296
// becomes 2147483647, where a plain cast to int would wrap it to 0. The contains tests must come
// first: indexing a const json by a missing key is undefined.
bool mReadPosition(const json& params, diag::Position& at) {
  const json* p = params.is_object() && params.contains("position") ? &params["position"] : nullptr;
  if (!p || !p->is_object() || !p->contains("line") || !p->contains("character")) return false;
  const json& line = (*p)["line"];
  const json& character = (*p)["character"];
  if (!line.is_number_integer() || !character.is_number_integer()) return false;
  at.line = static_cast<int>(std::clamp<std::int64_t>(line.get<std::int64_t>(), 0, INT32_MAX));
  at.character = static_cast<int>(std::clamp<std::int64_t>(character.get<std::int64_t>(), 0, INT32_MAX));
  return true;
}

// An empty result stands for a missing or malformed uri. No document is stored under the empty
// string, since didOpen refuses it, so lookups with it simply fail.
std::string mUriOf(const json& params) {
  if (!params.is_object() || !params.contains("textDocument")) return {};
  const json& doc = params["textDocument"];
  if (!doc.is_object() || !doc.contains("uri") || !doc["uri"].is_string()) return {};
  return doc["uri"].get<std::string>();
}

int mHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The same parts in the same order as printCheck, without its indentation.
std::string mDiagnosticText(const diag::Report& r) {
  std::string text = r.text();
  for (const std::string& more : r.continued) text += "\n" + more;
  for (const std::string& p : r.particulars) text += "\n" + p;
  if (!r.mend.empty()) text += "\nmend: " + r.mend;
  return text;
}

}  // namespace

std::string pathOfUri(const std::string& uri) {
  if (uri.rfind("file://", 0) != 0) return {};
  std::string path;
  for (std::size_t i = 7; i < uri.size(); ++i) {
    if (uri[i] == '%' && i + 2 < uri.size() && mHex(uri[i + 1]) >= 0 && mHex(uri[i + 2]) >= 0) {
      path += static_cast<char>(mHex(uri[i + 1]) * 16 + mHex(uri[i + 2]));
      i += 2;
    } else {
      path += uri[i];
    }
  }
  // A Windows path comes as /C:/folder/file.
  if (path.size() >= 3 && path[0] == '/' && std::isalpha(static_cast<unsigned char>(path[1])) && path[2] == ':')
    path.erase(0, 1);
  // Tested after decoding, so that a zero byte written as %00 is caught as well; it would cut the
  // path short in any C call.
  bool absolute = !path.empty() && (path[0] == '/' || (path.size() >= 2 && path[1] == ':'));
  if (!absolute || path.find('\0') != std::string::npos) return {};
  return fs::path(path).lexically_normal().generic_string();
}

std::string uriOfPath(const std::string& path) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string uri = "file://";
  bool drive = path.size() >= 2 && path[1] == ':';
  if (drive) uri += '/';
  for (char ch : path) {
    auto c = static_cast<unsigned char>(ch);
    if (drive && c == '\\') c = '/';
    if (std::isalnum(c) || c == '/' || (drive && c == ':' && uri.size() == 9) || c == '-' || c == '.' || c == '_' ||
        c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

// The methods' bodies, made anew for each message. It holds references to the id and params that
// live in handle(), so it must not outlast that call.
struct Handlers {
  Server& s;
  const json& id;
  const json& params;

  // Results can quote source text, whose bytes need not be UTF-8. The replace handler turns bad
  // ones into U+FFFD, where dump's default would throw.
  void answer(json result) const {
    s.mSend(json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}.dump(-1, ' ', false,
                                                                                     json::error_handler_t::replace));
  }
  void fail(int code, const std::string& message) const { sendError(s, id, code, message); }
  // Static because handle() also needs it before there are params to build a Handlers from. The
  // strict dump is enough here: ids and method names come out of parsed JSON, whose strings the
  // parser has checked to be UTF-8.
  static void sendError(Server& s, const json& id, int code, const std::string& message) {
    s.mSend(json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}}.dump());
  }

  void initialize() const {
    s.mInitialized = true;
    std::string encoding = "utf-16";
    const json* offered = nullptr;
    if (params.is_object() && params.contains("capabilities") && params["capabilities"].is_object()) {
      const json& caps = params["capabilities"];
      if (caps.contains("general") && caps["general"].is_object() && caps["general"].contains("positionEncodings"))
        offered = &caps["general"]["positionEncodings"];
    }
    // UTF-16 is the protocol's default and stays whenever the client lists it, lists nothing, or
    // lists no encoding known here. Otherwise UTF-8 goes before UTF-32, whatever the client's
    // order: ["utf-32","utf-8"] gives utf-8.
    if (offered && offered->is_array() && std::find(offered->begin(), offered->end(), "utf-16") == offered->end()) {
      if (std::find(offered->begin(), offered->end(), "utf-8") != offered->end())
        encoding = "utf-8";
      else if (std::find(offered->begin(), offered->end(), "utf-32") != offered->end())
        encoding = "utf-32";
    }
    // Must agree with the encoding announced below: diagnose counts columns in this unit, and the
    // client's positions are looked up in its results.
    s.mUnit = encoding == "utf-8" ? diag::Unit::utf8 : encoding == "utf-32" ? diag::Unit::utf32 : diag::Unit::utf16;
    // Announcing Full sync is what lets didChange pass over changes that carry a range.
    answer({{"capabilities",
             {{"positionEncoding", encoding},
              {"textDocumentSync", {{"openClose", true}, {"change", mNumber(TextDocumentSyncKind::Full)}}},
              {"hoverProvider", true},
              {"definitionProvider", true},
              {"documentSymbolProvider", true},
              {"completionProvider", json::object()}}},
            {"serverInfo", {{"name", "tamils"}}}});
  }

  // A URI that is no local file is ignored, so later requests for it fail as an unknown document.
  // Opening a known URI again replaces the text but keeps its published set, from which the next
  // run clears outdated lists.
  void didOpen() const {
    std::string uri = mUriOf(params);
    std::string path = pathOfUri(uri);
    if (path.empty()) return;
    const json& doc = params["textDocument"];
    if (!doc.contains("text") || !doc["text"].is_string()) return;
    Server::Document& d = s.mDocs[uri];
    d.path = path;
    d.text = doc["text"].get<std::string>();
    s.diagnoseAndPublish(d);
  }

  // Finding the document proves that params is an object, so it can be indexed from here on. When
  // no change is usable, the old text is compiled again.
  void didChange() const {
    Server::Document* d = s.document(mUriOf(params));
    if (!d || !params.contains("contentChanges") || !params["contentChanges"].is_array()) return;
    // Whole texts only, as the server announced: the last one is the buffer.
    for (const json& change : params["contentChanges"])
      if (change.is_object() && !change.contains("range") && change.contains("text") && change["text"].is_string())
        d->text = change["text"].get<std::string>();
    s.diagnoseAndPublish(*d);
  }

  void didClose() const {
    std::string uri = mUriOf(params);
    auto it = s.mDocs.find(uri);
    if (it == s.mDocs.end()) return;
    // Taken out before the erase destroys it. The document's own URI is added because
    // diagnoseAndPublish leaves it out of the set; each file then gets an empty list, which
    // removes its marks in the client.
    std::set<std::string> cleared = std::move(it->second.published);
    cleared.insert(uri);
    s.mDocs.erase(it);
    for (const std::string& other : cleared) s.publish(other, json::array());
  }

  // Null means that the error answer has already gone out, so the caller must return without
  // answering. Callers that need no position pass null for at.
  const Server::Document* requestedDocument(diag::Position* at) const {
    const Server::Document* d = s.document(mUriOf(params));
    if (!d) {
      fail(kInvalidParams, "unknown document");
      return nullptr;
    }
    if (at && !mReadPosition(params, *at)) {
      fail(kInvalidParams, "no position");
      return nullptr;
    }
    return d;
  }

  void hover() const {
    diag::Position at;
    const Server::Document* d = requestedDocument(&at);
    if (!d) return;
    // Answers from the last compile, without a new one. The file is given relative to the
    // document's folder because that is the name diagnose was given.
    std::string text = diag::hoverAt(d->result, s.relative(*d, d->path), at);
    if (text.empty()) return answer(nullptr);
    answer({{"contents", {{"kind", "markdown"}, {"value", text}}}});
  }

  void definition() const {
    diag::Position at;
    const Server::Document* d = requestedDocument(&at);
    if (!d) return;
    const diag::Symbol* sym = diag::definitionAt(d->result, s.relative(*d, d->path), at);
    if (!sym) return answer(nullptr);
    answer({{"uri", uriOfPath(s.absolute(*d, sym->file))}, {"range", mRange(sym->range)}});
  }

  void documentSymbol() const {
    const Server::Document* d = requestedDocument(nullptr);
    if (!d) return;
    std::string file = s.relative(*d, d->path);
    json out = json::array();
    // Routine name to its index in out. An index stays good when out grows; a pointer to the
    // element would not.
    std::map<std::string, std::size_t> routines;
    for (const diag::Symbol& sym : d->result.symbols) {
      if (sym.file != file) continue;
      json item = {{"name", sym.name},
                   {"detail", sym.type},
                   {"kind", mNumber(mSymbolKind(sym.kind))},
                   {"range", mRange(sym.range)},
                   {"selectionRange", mRange(sym.range)}};
      // Nests a symbol under its routine if that routine has already been listed. One that comes
      // before its routine, or whose routine is in another file, stays at the top level.
      auto owner = routines.find(sym.routine);
      if (sym.kind != diag::SymbolKind::routine && !sym.routine.empty() && owner != routines.end()) {
        out[owner->second]["children"].push_back(std::move(item));
        continue;
      }
      // The size before the push is the index the item is about to get.
      if (sym.kind == diag::SymbolKind::routine) routines[sym.name] = out.size();
      item["children"] = json::array();
      out.push_back(std::move(item));
    }
    answer(out);
  }

  void completion() const {
    diag::Position at;
    const Server::Document* d = requestedDocument(&at);
    if (!d) return;
    json items = json::array();
    for (const std::string& word : diag::keywords())
      items.push_back({{"label", word}, {"kind", mNumber(CompletionItemKind::Keyword)}});
    std::string file = s.relative(*d, d->path);
    std::string routine = diag::routineAt(d->result, file, at);
    std::set<std::string> seen;
    for (const diag::Symbol& sym : d->result.symbols) {
      // The insert into seen stands last so that a symbol refused by the earlier tests does not
      // use up its name: a local x of another routine must not hide a visible global x. Among
      // accepted symbols of one name, the first is offered.
      if (!diag::visibleIn(sym, routine) || sym.kind == diag::SymbolKind::label ||
          !diag::definedBefore(sym, file, at) || !seen.insert(sym.name).second)
        continue;
      items.push_back({{"label", sym.name},
                       {"kind", mNumber(mCompletionKind(sym.kind))},
                       {"detail", std::string(diag::kindName(sym.kind)) + " " + sym.type}});
    }
    answer(items);
  }
};

Server::Server(Send send, std::string docsUrl) : mSend(std::move(send)), mDocsUrl(std::move(docsUrl)) {}

// Keys are the URIs as the client spelled them, so a lookup needs the same spelling as didOpen
// had.
Server::Document* Server::document(const std::string& uri) {
  auto it = mDocs.find(uri);
  return it == mDocs.end() ? nullptr : &it->second;
}

// Rooted: "/x" is a full path here even on Windows, where a path without a
// drive is on the current one.
bool mRooted(const fs::path& p) { return p.has_root_directory(); }

std::string Server::relative(const Document& d, const std::string& path) const {
  fs::path p(path);
  if (!mRooted(p)) return path;
  return p.lexically_relative(fs::path(d.path).parent_path()).generic_string();
}

// Undoes relative(): from /p/main.tam, ../q/b.tam gives /q/b.tam. The result has the normal form
// pathOfUri produces, which overlay() needs to compare paths as strings.
std::string Server::absolute(const Document& d, const std::string& file) const {
  fs::path p(file);
  if (mRooted(p)) return p.lexically_normal().generic_string();
  return (fs::path(d.path).parent_path() / p).lexically_normal().generic_string();
}

// Searches every open document, not just d, so unsaved includes are seen too; d merely supplies
// the folder. On false, data is untouched.
bool Server::overlay(const Document& d, const std::string& path, std::string& data) const {
  std::string full = absolute(d, path);
  for (const auto& [uri, open] : mDocs)
    if (open.path == full) {
      data = open.text;
      return true;
    }
  return false;
}

// A notification, so it has no id. The client replaces its whole list for the URI with this one,
// and an empty array clears it.
void Server::publish(const std::string& uri, json diagnostics) {
  mSend(json{{"jsonrpc", "2.0"},
             {"method", "textDocument/publishDiagnostics"},
             {"params", {{"uri", uri}, {"diagnostics", std::move(diagnostics)}}}}
            .dump(-1, ' ', false, json::error_handler_t::replace));
}

// Compiles d, keeps the result for later hover, definition, symbol and completion requests, and
// sends one list per file concerned. d must already be in mDocs with its text set, since the
// compile gets just a name and finds the buffer through overlay().
void Server::diagnoseAndPublish(Document& d) {
  // The compile names files as the console does from the document's folder.
  std::string dir = fs::path(d.path).parent_path().string();
  // The working directory belongs to the whole process, and documents can lie in different
  // folders, so each run sets it again.
  if (::chdir(dir.c_str()) != 0) {
    // An unsaved document in a folder that is gone still gets its reports.
  }
  diag::Overlay over = [this, &d](const std::string& path, std::string& data) { return overlay(d, path, data); };
  d.result = diag::diagnose(relative(d, d.path), over, mUnit);
  diag::markLibrary(d.result);
  std::map<std::string, json> byUri;
  std::string self = uriOfPath(d.path);
  // Entered up front so that a run without reports still sends an empty list and clears the
  // previous marks.
  byUri[self] = json::array();
  for (const diag::Report& r : d.result.reports) {
    json item = {{"range", mRange(r.range)},
                 {"severity", mNumber(DiagnosticSeverity::Error)},
                 {"source", "tami"},
                 {"code", r.code},
                 {"message", mDiagnosticText(r)}};
    if (diag::entryOf(r.code)) item["codeDescription"] = {{"href", mDocsUrl + "#" + diag::entryAnchor(r.code)}};
    // A file's first report finds a null value here, which push_back turns into an array.
    byUri[uriOfPath(absolute(d, r.file))].push_back(std::move(item));
  }
  for (auto [list, severity] : {std::pair{&d.result.warnings, DiagnosticSeverity::Warning},
                                std::pair{&d.result.hints, DiagnosticSeverity::Hint}})
    for (const diag::Warning& w : *list)
      byUri[uriOfPath(absolute(d, w.file))].push_back(
          {{"range", mRange(w.range)},
           {"severity", mNumber(severity)},
           {"source", "tami"},
           {"code", w.name},
           {"message", w.text + "\n" + w.explanation + "\nmend: " + w.mend}});
  // Holds the other files alone; the document's own list goes out on each run and needs no record.
  std::set<std::string> published;
  for (auto& [uri, list] : byUri) {
    if (uri != self) published.insert(uri);
    publish(uri, std::move(list));
  }
  // Files reported last time but not now get an empty list. If the last run published for a.tam
  // and b.tam and this one for b.tam, a.tam is cleared here. The old set is read here, so it is
  // replaced afterwards.
  for (const std::string& old : d.published)
    if (!published.count(old)) publish(old, json::array());
  d.published = std::move(published);
}

// Runs one message through the protocol's states. The order of the tests matters: exit works in
// every state, shutdown then refuses the rest, and initialize must pass before the test that
// refuses everything ahead of it.
void Server::handle(std::string_view body) {
  // The final false makes bad input a discarded value instead of an exception. The lone "{" that
  // main passes for an oversized message ends here as a parse error.
  json message = json::parse(body.begin(), body.end(), nullptr, false);
  if (message.is_discarded()) return Handlers::sendError(*this, nullptr, kParseError, "Parse error");
  json id = nullptr;
  if (message.is_object() && message.contains("id")) {
    const json& given = message["id"];
    // An id of another type, such as 1.5 or null, leaves id null; the test below then refuses the
    // message, and the error carries a null id.
    if (given.is_string() || given.is_number_integer()) id = given;
  }
  bool valid = message.is_object() && message.contains("method") && message["method"].is_string() &&
               (!message.contains("id") || !id.is_null());
  if (!valid) return Handlers::sendError(*this, id, kInvalidRequest, "Invalid Request");
  std::string method = message["method"].get<std::string>();
  // Without an id the message is a notification, which JSON-RPC forbids answering, even with an
  // error.
  bool request = !id.is_null();
  static const json kNoParams = json::object();
  // A reference into message, or to the shared empty object. Its type is unchecked here, so
  // handlers test for an object before they index it.
  const json& params = message.contains("params") ? message["params"] : kNoParams;
  Handlers h{*this, id, params};
  if (method == "exit") {
    mExited = true;
    return;
  }
  // Stands before initialize, so a server that has shut down cannot be started again.
  if (mShutdown) {
    if (request) h.fail(kInvalidRequest, "the server is shutting down");
    return;
  }
  if (method == "initialize") return request ? h.initialize() : void();
  // Dropping notifications here means that no document is opened, and so none compiled, before
  // initialize has settled the column unit.
  if (!mInitialized) {
    if (request) h.fail(kServerNotInitialized, "not initialized");
    return;
  }
  if (method == "shutdown") {
    mShutdown = true;
    return request ? h.answer(nullptr) : void();
  }
  if (method == "textDocument/didOpen") return h.didOpen();
  if (method == "textDocument/didChange") return h.didChange();
  if (method == "textDocument/didClose") return h.didClose();
  if (!request) return;  // other notifications need nothing
  if (method == "textDocument/hover") return h.hover();
  if (method == "textDocument/definition") return h.definition();
  if (method == "textDocument/documentSymbol") return h.documentSymbol();
  if (method == "textDocument/completion") return h.completion();
  h.fail(kMethodNotFound, "method not found: " + method);
}

}  // namespace tami::lsp
