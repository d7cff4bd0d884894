// Values in registers: ints in general registers and rats in XMM registers
// across entries, written back to their symbols only where something can
// see them.
//
// Entries pass values to one another within a group: the entries joined by
// the transfers of translated code (falling through, a jump, a cond, a
// fused branch). A barrier (Access) joins nothing after it: the code after
// a call out goes on through the table. Within a group each live range of a
// value (a web: from a write to the reads it reaches) has one register
// wherever it is live, so a transfer within translated code finds every
// value where the code it reaches expects it, and the code entered from the
// table (after a call out, a return, at the start) loads from their symbols
// the values live there.
//
// The interpreter sees a symbol only when it is called: so before every
// call out (a barrier, a slow path) the values written in a register since
// they were last in their symbols (dirty) are written back, and memory then
// holds every value, as a table entry needs. A compiler temporary is read
// once, by the instruction that takes its value (the rule decode.cpp's text
// fusions rely on), so once read it is nobody's and is not written back.
//
// The analysis: which values may be dirty at each entry (forward), which
// are live (backward: read by a template later, or dirty where a call out
// comes), each value's webs, then the webs by weight (their reads and
// writes, ten times more in each loop around them: loop-carried values
// first), each given the first register of its kind that no web live at one
// of its points holds, the register of a web it is set from or into where
// that one is free (the set then moves nothing). A web that finds none stays
// in its symbol: a spill.
#include "native/translator.h"

#ifdef TAMI_NATIVE_TIER
#include <algorithm>
#include <numeric>
#include <unordered_map>

#include "core/sym.h"

namespace tami {

namespace {

using Bits = std::vector<std::uint64_t>;

// The largest group the allocator works on, in entries times values: a
// larger one keeps its values in their symbols.
constexpr std::size_t kMostBits = std::size_t{1} << 22;
// The most loads from the table an entry of a group may have on average.
constexpr std::size_t kMostLoads = 16;

bool mTest(const std::uint64_t* b, int i) { return ((b[i >> 6] >> (i & 63)) & 1) != 0; }
void mSet(std::uint64_t* b, int i) { b[i >> 6] |= std::uint64_t{1} << (i & 63); }

}  // namespace

// One group's analysis and assignment, into the plan.
class RegsAllocator {
 public:
  RegsAllocator(RegsPlan& plan, const std::vector<const sym*>& values, std::vector<int>& pool, std::size_t entries)
      : mPlan(plan), mValues(values), mPool(pool), mLocal(entries, -1), mNumber(values.size(), -1) {}

  void group(const std::vector<int>& entries, std::vector<RegsNode>& nodes) {
    mEntries = &entries;
    mNodes = &nodes;
    index(entries, nodes);
    mW = 0;
    if (mSyms.empty() || entries.size() * mSyms.size() > kMostBits) return;
    mW = (mSyms.size() + 63) / 64;
    dirty();
    live();
    keepLoadsInBounds();
    assign();
  }

 private:
  // The group's values, numbered, and each node's operands by number.
  void index(const std::vector<int>& entries, std::vector<RegsNode>& nodes) {
    for (int v : mSyms) mNumber[static_cast<std::size_t>(v)] = -1;
    mSyms.clear();
    auto renumber = [&](int& v) {
      if (v < 0) return;
      int& number = mNumber[static_cast<std::size_t>(v)];
      if (number < 0) {
        number = static_cast<int>(mSyms.size());
        mSyms.push_back(v);
      }
      v = number;
    };
    for (std::size_t l = 0; l < entries.size(); ++l) {
      RegsNode& n = nodes[static_cast<std::size_t>(entries[l])];
      mLocal[static_cast<std::size_t>(entries[l])] = static_cast<int>(l);
      for (int j = n.from; j < n.to; ++j) renumber(mPool[static_cast<std::size_t>(j)]);
      renumber(n.copyFrom);
      renumber(n.consumedAfter);
    }
  }
  // A node's reads and writes, and where it goes on to, by local index.
  struct Range {
    const int* first;
    const int* last;
    const int* begin() const { return first; }
    const int* end() const { return last; }
  };
  Range reads(const RegsNode& e) const { return {mPool.data() + e.from, mPool.data() + e.writesFrom}; }
  Range writes(const RegsNode& e) const { return {mPool.data() + e.writesFrom, mPool.data() + e.to}; }
  int localOf(int entry) const { return mLocal[static_cast<std::size_t>(entry)]; }
  std::uint64_t* row(Bits& b, std::size_t l) { return b.data() + l * mW; }
  RegsNode& node(std::size_t l) { return (*mNodes)[static_cast<std::size_t>((*mEntries)[l])]; }

  // The stubs that load the values live at each entry may hold kMostLoads
  // loads an entry on average: past that, the values of least weight stay in
  // their symbols (counted as spills), rather than a translation many times
  // the size of its code.
  void keepLoadsInBounds() {
    std::vector<std::size_t> liveCount(mSyms.size(), 0);
    std::vector<double> weight(mSyms.size(), 0);
    std::size_t live = 0;
    for (std::size_t l = 0; l < mEntries->size(); ++l) {
      forEachBit(row(mIn, l), [&](int v) { ++liveCount[static_cast<std::size_t>(v)]; });
      for (int v : reads(node(l))) weight[static_cast<std::size_t>(v)] += node(l).weight;
      for (int v : writes(node(l))) weight[static_cast<std::size_t>(v)] += node(l).weight;
    }
    for (std::size_t n : liveCount) live += n;
    mDropped.assign(mSyms.size(), false);
    if (live <= kMostLoads * mEntries->size()) return;
    std::vector<int> order(mSyms.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
      return weight[static_cast<std::size_t>(x)] < weight[static_cast<std::size_t>(y)];
    });
    for (int v : order) {
      if (live <= kMostLoads * mEntries->size()) break;
      live -= liveCount[static_cast<std::size_t>(v)];
      mDropped[static_cast<std::size_t>(v)] = true;
      ++mPlan.mSpills;
      const std::uint64_t keep = ~(std::uint64_t{1} << (v & 63));
      for (std::size_t l = 0; l < mEntries->size(); ++l)
        for (Bits* b : {&mIn, &mOut, &mDirtyIn}) row(*b, l)[static_cast<std::size_t>(v >> 6)] &= keep;
    }
  }

  // Forward: what may be in a register and not in its symbol at each entry.
  void dirty() {
    const std::size_t n = mEntries->size();
    mDirtyIn.assign(n * mW, 0);
    Bits out(mW);
    for (bool changed = true; changed;) {
      changed = false;
      for (std::size_t l = 0; l < n; ++l) {
        const RegsNode& e = node(l);
        if (e.barrier) continue;
        std::copy_n(row(mDirtyIn, l), mW, out.begin());
        for (int v : reads(e))
          if (mValues[static_cast<std::size_t>(mSyms[static_cast<std::size_t>(v)])]->temp)
            out[static_cast<std::size_t>(v >> 6)] &= ~(std::uint64_t{1} << (v & 63));
        for (int v : writes(e)) {
          if (e.writesThrough)
            out[static_cast<std::size_t>(v >> 6)] &= ~(std::uint64_t{1} << (v & 63));
          else
            mSet(out.data(), v);
        }
        if (e.consumedAfter >= 0)
          out[static_cast<std::size_t>(e.consumedAfter >> 6)] &= ~(std::uint64_t{1} << (e.consumedAfter & 63));
        for (int s : e.next) {
          if (s < 0) continue;
          std::uint64_t* in = row(mDirtyIn, static_cast<std::size_t>(localOf(s)));
          for (std::size_t w = 0; w < mW; ++w) {
            if ((out[w] & ~in[w]) != 0) changed = true;
            in[w] |= out[w];
          }
        }
      }
    }
  }

  // Backward: the values live into and out of each entry.
  void live() {
    const std::size_t n = mEntries->size();
    mIn.assign(n * mW, 0);
    mOut.assign(n * mW, 0);
    Bits in(mW);
    for (bool changed = true; changed;) {
      changed = false;
      for (std::size_t l = n; l-- > 0;) {
        const RegsNode& e = node(l);
        std::uint64_t* out = row(mOut, l);
        for (int s : e.next) {
          if (s < 0) continue;
          const std::uint64_t* next = row(mIn, static_cast<std::size_t>(localOf(s)));
          for (std::size_t w = 0; w < mW; ++w) out[w] |= next[w];
        }
        if (e.barrier) {
          std::copy_n(row(mDirtyIn, l), mW, in.begin());
        } else {
          std::copy_n(out, mW, in.begin());
          for (int v : writes(e)) in[static_cast<std::size_t>(v >> 6)] &= ~(std::uint64_t{1} << (v & 63));
          for (int v : reads(e)) mSet(in.data(), v);
          if (e.callsOut)
            for (std::size_t w = 0; w < mW; ++w) in[w] |= row(mDirtyIn, l)[w];
        }
        std::uint64_t* was = row(mIn, l);
        for (std::size_t w = 0; w < mW; ++w) {
          if (in[w] != was[w]) changed = true;
          was[w] = in[w];
        }
      }
    }
  }

  // A live range of a value (a web): the points where one value of it is
  // live, in and out of entries, joined where it passes through an entry or
  // from an entry to the next; a write starts a new one. Each is given a
  // register of its own, so a temporary written in many places, or a
  // variable between two writes, needs none beyond its own stretch.
  struct Web {
    int value = -1;
    std::size_t firstWord = 0;  // points holds the words from this one on
    Bits points;
    double weight = 0;
    int slot = -1;  // index in its kind's registers
    int reg = -1;   // that register
    std::vector<int> partners;
  };

  // The points of value v: 2l in, 2l + 1 out of local entry l.
  bool liveAt(int v, std::size_t point) {
    const std::size_t l = point / 2;
    if (point % 2 == 0) return mTest(row(mIn, l), v);
    if (mTest(row(mOut, l), v)) return true;
    for (int w : writes(node(l)))
      if (w == v) return true;
    return false;
  }

  int findPoint(std::size_t p) {
    while (mParent[p] != static_cast<int>(p)) {
      mParent[p] = mParent[static_cast<std::size_t>(mParent[p])];
      p = static_cast<std::size_t>(mParent[p]);
    }
    return static_cast<int>(p);
  }
  void join(std::size_t p, std::size_t q) { mParent[static_cast<std::size_t>(findPoint(p))] = findPoint(q); }

  // Value v's webs, appended to mWebs.
  void websOf(int v) {
    const std::vector<std::size_t>& points = mPointsOf[static_cast<std::size_t>(v)];
    for (std::size_t p : points) mParent[p] = static_cast<int>(p);
    for (std::size_t p : points) {
      const std::size_t l = p / 2;
      const RegsNode& e = node(l);
      if (p % 2 == 0) {
        bool written = false;
        for (int w : writes(e)) written = written || w == v;
        if (!written && !e.barrier && liveAt(v, p + 1)) join(p, p + 1);
        continue;
      }
      for (int s : e.next)
        if (s >= 0 && mTest(row(mIn, static_cast<std::size_t>(localOf(s))), v))
          join(p, 2 * static_cast<std::size_t>(localOf(s)));
    }
    // Each web over the words from its first point to its last (the points
    // come in order).
    for (std::size_t p : points) {
      int& web = mWebOfRoot[static_cast<std::size_t>(findPoint(p))];
      if (web < 0) {
        web = static_cast<int>(mWebs.size());
        mWebs.push_back({v, p / 64, {}, 0, -1, -1, {}});
      }
      mWebs[static_cast<std::size_t>(web)].points.resize(p / 64 - mWebs[static_cast<std::size_t>(web)].firstWord + 1);
    }
    std::vector<int>& webs = mPointWebsOf[static_cast<std::size_t>(v)];
    webs.clear();
    for (std::size_t p : points) {
      const int w = mWebOfRoot[static_cast<std::size_t>(findPoint(p))];
      Web& web = mWebs[static_cast<std::size_t>(w)];
      mSet(web.points.data(), static_cast<int>(p - 64 * web.firstWord));
      webs.push_back(w);
    }
    for (std::size_t p : points) mWebOfRoot[static_cast<std::size_t>(findPoint(p))] = -1;
  }

  template <typename F>
  void forEachBit(const std::uint64_t* bits, F f) const {
    for (std::size_t w = 0; w < mW; ++w)
      for (std::uint64_t b = bits[w]; b != 0; b &= b - 1) f(static_cast<int>(w * 64) + __builtin_ctzll(b));
  }

  // Each value's points, in order.
  void findPoints() {
    mPointsOf.resize(mSyms.size());
    mPointWebsOf.resize(mSyms.size());
    for (auto& points : mPointsOf) points.clear();
    for (std::size_t l = 0; l < mEntries->size(); ++l) {
      forEachBit(row(mIn, l), [&](int v) { mPointsOf[static_cast<std::size_t>(v)].push_back(2 * l); });
      auto out = [&](int v) {
        std::vector<std::size_t>& points = mPointsOf[static_cast<std::size_t>(v)];
        if (points.empty() || points.back() != 2 * l + 1) points.push_back(2 * l + 1);
      };
      forEachBit(row(mOut, l), out);
      for (int v : writes(node(l)))
        if (!mDropped[static_cast<std::size_t>(v)]) out(v);
    }
  }

  // The web of value v at a point, or -1.
  int webAt(int v, std::size_t point) const {
    const std::vector<std::size_t>& points = mPointsOf[static_cast<std::size_t>(v)];
    auto at = std::lower_bound(points.begin(), points.end(), point);
    if (at == points.end() || *at != point) return -1;
    return mPointWebsOf[static_cast<std::size_t>(v)][static_cast<std::size_t>(at - points.begin())];
  }

  void assign() {
    const std::size_t n = mEntries->size();
    const std::size_t pointWords = (2 * n + 63) / 64;
    mWebs.clear();
    mParent.resize(2 * n);
    mWebOfRoot.assign(2 * n, -1);
    findPoints();
    for (std::size_t v = 0; v < mSyms.size(); ++v) websOf(static_cast<int>(v));
    // Weights: the reads and writes at each web's points; partners: a set's
    // two sides.
    for (std::size_t l = 0; l < n; ++l) {
      const RegsNode& e = node(l);
      for (int v : reads(e))
        if (int w = webAt(v, 2 * l); w >= 0) mWebs[static_cast<std::size_t>(w)].weight += e.weight;
      for (int v : writes(e))
        if (int w = webAt(v, 2 * l + 1); w >= 0) mWebs[static_cast<std::size_t>(w)].weight += e.weight;
      if (e.copyFrom >= 0 && e.to - e.writesFrom == 1) {
        const int from = webAt(e.copyFrom, 2 * l);
        const int into = webAt(mPool[static_cast<std::size_t>(e.writesFrom)], 2 * l + 1);
        if (from < 0 || into < 0) continue;
        mWebs[static_cast<std::size_t>(from)].partners.push_back(into);
        mWebs[static_cast<std::size_t>(into)].partners.push_back(from);
      }
    }
    std::vector<int> order(mWebs.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
      return mWebs[static_cast<std::size_t>(x)].weight > mWebs[static_cast<std::size_t>(y)].weight;
    });
    std::vector<Bits> intHeld(std::size(kIntRegs), Bits(pointWords)), ratHeld(std::size(kRatRegs), Bits(pointWords));
    for (int w : order) give(mWebs[static_cast<std::size_t>(w)], intHeld, ratHeld);
    lists();
  }

  // The first register of its kind free at all of web's points, the one of a
  // partner first.
  void give(Web& web, std::vector<Bits>& intHeld, std::vector<Bits>& ratHeld) {
    const sym* s = symOf(web.value);
    const bool rat = s->type == T_rat;
    std::vector<Bits>& held = rat ? ratHeld : intHeld;
    auto isFree = [&](int r) {
      for (std::size_t w = 0; w < web.points.size(); ++w)
        if ((held[static_cast<std::size_t>(r)][web.firstWord + w] & web.points[w]) != 0) return false;
      return true;
    };
    int chosen = -1;
    for (int p : web.partners) {
      const int r = mWebs[static_cast<std::size_t>(p)].slot;
      if (r >= 0 && mWebs[static_cast<std::size_t>(p)].reg >= 0 && isFree(r) &&
          (symOf(mWebs[static_cast<std::size_t>(p)].value)->type == T_rat) == rat) {
        chosen = r;
        break;
      }
    }
    for (int r = 0; chosen < 0 && r < static_cast<int>(held.size()); ++r)
      if (isFree(r)) chosen = r;
    if (chosen < 0) {
      ++mPlan.mSpills;
      return;
    }
    for (std::size_t w = 0; w < web.points.size(); ++w)
      held[static_cast<std::size_t>(chosen)][web.firstWord + w] |= web.points[w];
    web.slot = chosen;
    web.reg = rat ? static_cast<int>(kRatRegs[chosen]) : static_cast<int>(kIntRegs[chosen]);
    ++mPlan.mInRegisters;
    if (rat && web.reg >= kFirstKeptXmm) mPlan.mUsesKeptXmm = true;
  }

  const sym* symOf(int v) const { return mValues[static_cast<std::size_t>(mSyms[static_cast<std::size_t>(v)])]; }
  int regAt(int v, std::size_t point) const {
    const int w = webAt(v, point);
    return w < 0 ? -1 : mWebs[static_cast<std::size_t>(w)].reg;
  }

  // Each entry's operands' registers, its loads from the table (its live
  // values) and its writes back before a call out (its dirty values), of the
  // values in registers.
  void lists() {
    roomForPlaces();
    for (std::size_t l = 0; l < mEntries->size(); ++l) {
      const auto k = static_cast<std::size_t>((*mEntries)[l]);
      const RegsNode& e = node(l);
      RegsPlan::Lists& lists = mPlan.mLists[k];
      lists.at[0] = static_cast<std::uint32_t>(mPlan.mOperands.size());
      auto operand = [&](int v) -> RegsOperand& {
        for (std::size_t o = lists.at[0]; o < mPlan.mOperands.size(); ++o)
          if (mPlan.mOperands[o].s == symOf(v)) return mPlan.mOperands[o];
        return mPlan.mOperands.emplace_back(RegsOperand{symOf(v)});
      };
      for (int v : reads(e)) operand(v).read = static_cast<std::int8_t>(regAt(v, 2 * l));
      for (int v : writes(e)) {
        operand(v).write = static_cast<std::int8_t>(regAt(v, 2 * l + 1));
        operand(v).writeLive = mTest(row(mOut, l), v);
      }
      lists.at[1] = static_cast<std::uint32_t>(mPlan.mLoads.size());
      lists.at[2] = static_cast<std::uint32_t>(mPlan.mStores.size());
      eachPlace(l, [&](std::vector<RegsPlace>& list, int v, int reg) { list.push_back(
          {static_cast<std::uint32_t>(mSyms[static_cast<std::size_t>(v)]), static_cast<std::int8_t>(reg)});
      });
      lists.count[0] = static_cast<std::uint32_t>(mPlan.mOperands.size() - lists.at[0]);
      lists.count[1] = static_cast<std::uint32_t>(mPlan.mLoads.size() - lists.at[1]);
      lists.count[2] = static_cast<std::uint32_t>(mPlan.mStores.size() - lists.at[2]);
    }
  }

  // Room for the group's loads and stores before they are listed, counted
  // as lists() lists them: the largest group, which makes most of them, then
  // takes one block of each instead of a chain of doublings, each left
  // behind in the heap.
  void roomForPlaces() {
    std::size_t loads = mPlan.mLoads.size(), stores = mPlan.mStores.size();
    for (std::size_t l = 0; l < mEntries->size(); ++l)
      eachPlace(l, [&](const std::vector<RegsPlace>& list, int, int) { ++(&list == &mPlan.mLoads ? loads : stores); });
    mPlan.mLoads.reserve(loads);
    mPlan.mStores.reserve(stores);
  }

  // Each value in a register at entry l's start that the entry loads where
  // the table enters it (a barrier loads none), and each it writes back
  // before it calls out (its dirty ones): f(the plan's list, value, register).
  template <typename F>
  void eachPlace(std::size_t l, F f) {
    const RegsNode& e = node(l);
    forEachBit(row(mIn, l), [&](int v) {
      const int reg = regAt(v, 2 * l);
      if (reg < 0) return;
      if (!e.barrier) f(mPlan.mLoads, v, reg);
      if ((e.barrier || e.callsOut) && mTest(row(mDirtyIn, l), v)) f(mPlan.mStores, v, reg);
    });
  }

  RegsPlan& mPlan;
  const std::vector<const sym*>& mValues;
  std::vector<int>& mPool;
  const std::vector<int>* mEntries = nullptr;
  std::vector<RegsNode>* mNodes = nullptr;
  std::vector<int> mSyms;    // the group's values, as indices of mValues
  std::vector<int> mLocal;   // each entry's index in its group
  std::vector<int> mNumber;  // each value's in the group, or -1
  std::size_t mW = 0;
  Bits mDirtyIn, mIn, mOut;
  std::vector<Web> mWebs;
  std::vector<int> mParent, mWebOfRoot;
  std::vector<std::vector<std::size_t>> mPointsOf;
  std::vector<std::vector<int>> mPointWebsOf;  // the web of each of those points
  std::vector<bool> mDropped;                  // kept in their symbols (keepLoadsInBounds)
};

int RegsPlan::readReg(int k, const sym* s) const {
  for (const RegsOperand& o : operandsAt(k))
    if (o.s == s) return o.read;
  return -1;
}

int RegsPlan::writeReg(int k, const sym* s) const {
  for (const RegsOperand& o : operandsAt(k))
    if (o.s == s) return o.write;
  return -1;
}

bool RegsPlan::writeLive(int k, const sym* s) const {
  for (const RegsOperand& o : operandsAt(k))
    if (o.s == s) return o.writeLive;
  return false;
}

void regs_allocate(RegsPlan& plan, std::vector<RegsNode>& nodes, const std::vector<const sym*>& values,
                   std::vector<int>& pool, const std::vector<std::vector<int>>& groups) {
  RegsAllocator allocator(plan, values, pool, nodes.size());
  for (const std::vector<int>& group : groups) allocator.group(group, nodes);
}

}  // namespace tami
#endif
