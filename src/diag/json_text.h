#pragma once
// A small JSON writer for the C entries of the diagnostics and of the
// checker's verdict (the page's WebAssembly module reads their results): strings escaped and made valid UTF-8, and the
// few value kinds the diagnostics need. The server uses a JSON library.
#include <string>
#include <string_view>

namespace tami::diag {

class JsonText {
 public:
  JsonText& beginObject();
  JsonText& endObject();
  JsonText& beginArray();
  JsonText& endArray();
  JsonText& key(std::string_view name);
  JsonText& value(std::string_view text);
  JsonText& value(const char* text) { return value(std::string_view(text)); }
  JsonText& value(int number);
  JsonText& value(bool truth);
  const std::string& text() const { return mOut; }

 private:
  void separate();
  JsonText& open(char bracket);   // an object or an array, its members to follow
  JsonText& close(char bracket);  // and what follows it takes a comma
  std::string mOut;
  bool mFirst = true;  // nothing written yet in the open object or array
};

}  // namespace tami::diag
