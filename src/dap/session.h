#pragma once
// A debugging session: the requests of the Debug Adapter Protocol answered
// over one program's run. Messages come in as JSON texts, one at a time, from
// the adapter's reading thread; answers and events go out through send,
// from that thread or the run's (send is called under the session's lock).
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace tami::dap {

class Run;
class RelayPoint;

class Session {
 public:
  using Send = std::function<void(const std::string& body)>;
  struct Options {
    bool allowLaunch = true;  // the fuzz target runs nothing
  };
  Session(Send send, Options options);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // One message; whatever it holds, it is answered or dropped, never fatal.
  void handle(const std::string& body);
  // After disconnect: the adapter ends.
  bool ended() const { return mEnded; }
  // Ends the run, waiting at most ms for it; true when it has ended.
  bool finish(int ms);

 private:
  using json = nlohmann::json;
  void mDispatch(const json& request);
  void mRespond(const json& request, bool success, json body = json::object(), const std::string& message = "");
  void mEvent(const std::string& event, json body = json::object());
  void mSendJson(json message);
  bool mNeedStop(const json& request);

  void mInitialize(const json& rq);
  void mLaunch(const json& rq);
  void mConfigurationDone(const json& rq);
  void mSetBreakpoints(const json& rq);
  void mStackTrace(const json& rq);
  void mScopes(const json& rq);
  void mVariables(const json& rq);
  void mEvaluate(const json& rq);
  void mSetVariable(const json& rq);
  void mStep(const json& rq, const std::string& command);
  void mExceptionInfo(const json& rq);
  void mPause(const json& rq);
  void mEnd(const json& rq, bool disconnect);

  Send mSend;
  Options mOptions;
  std::recursive_mutex mSendLock;
  long long mSeq = 1;
  void mOfferTerminal(const json& arguments, const std::string& cwd);
  std::unique_ptr<RelayPoint> mRelay;  // declared before the run, which uses its socket
  std::unique_ptr<Run> mRun;
  bool mClientHasTerminal = false;
  bool mLaunched = false;
  bool mRunnable = false;
  bool mEnded = false;
  bool mSaidBack = false;
  std::string mExceptionCode, mExceptionText;
};

}  // namespace tami::dap
