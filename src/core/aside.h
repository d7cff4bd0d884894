#pragma once
// A module's state set aside while a compile nested in a live one runs (the
// debugger compiles an expression while the program's compile and run hold
// the store): the live state is moved out, the module starts again from a
// fresh one, and the holder's end moves the live state back whole. A moved
// vector or string keeps its elements where they are, so what points into the
// live state (a stopped run's instructions and symbols) stays good.
#include <memory>
#include <tuple>
#include <utility>

namespace tami {

class Aside {
 public:
  Aside() = default;
  virtual ~Aside() = default;
  Aside(const Aside&) = delete;
  Aside& operator=(const Aside&) = delete;
};

template <class... States>
class StateAside final : public Aside {
 public:
  explicit StateAside(States&... live) : mLive(live...), mKept(std::exchange(live, States{})...) {}
  ~StateAside() override { mPutBack(std::index_sequence_for<States...>{}); }

 private:
  template <std::size_t... K>
  void mPutBack(std::index_sequence<K...>) {
    ((std::get<K>(mLive) = std::move(std::get<K>(mKept))), ...);
  }
  std::tuple<States&...> mLive;
  std::tuple<States...> mKept;
};

// The states of one module, set aside until the holder ends.
template <class... States>
std::unique_ptr<Aside> aside_of(States&... live) {
  return std::make_unique<StateAside<States...>>(live...);
}

}  // namespace tami
