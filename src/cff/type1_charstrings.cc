// The Type 1 interpreter follows FreeType's Type 1 decoder where the format
// leaves room (operands taken from the top of the stack, the large-integer
// rule before div, div rounded as FT_DivFix, seac placement), so the Type 2
// outline has the points FreeType computes for the Type 1 glyph.
#include "cff/type1_charstrings.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "font/curve_roots.h"
#include "glyphs/encodings.h"

namespace kelmetra {
namespace {

// Values as FreeType's decoder keeps them: 16.16 in a 64-bit integer.
using Fixed = std::int64_t;
constexpr Fixed kOne = 65536;

constexpr std::size_t kMaxStack = 256;     // operands, as FreeType allows
constexpr std::size_t kMaxNesting = 16;    // subroutine calls deep
constexpr std::size_t kMaxWork = 1 << 20;  // tokens read, subroutines included
constexpr std::size_t kMaxPath = 1 << 16;  // path operators of one glyph
constexpr std::size_t kMaxStems = 96;      // Type 2's limit for one glyph
constexpr std::size_t kMaxCharstring = 65535;
constexpr std::size_t kMaxArgs = 48;  // Type 2's argument stack

class Unconvertible : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// FreeType's FT_DivFix: a / b in 16.16, rounded half away from zero, and the
// largest value for a division by zero.
Fixed DivFix(Fixed a, Fixed b) {
  int sign = 1;
  auto ua = static_cast<std::uint64_t>(a), ub = static_cast<std::uint64_t>(b);
  if (a < 0) ua = 0 - ua, sign = -sign;
  if (b < 0) ub = 0 - ub, sign = -sign;
  const std::uint64_t q = ub > 0 ? ((ua << 16) + (ub >> 1)) / ub : 0x7FFFFFFFu;
  const auto result = static_cast<Fixed>(q);
  return sign < 0 ? -result : result;
}

Fixed MulFix(Fixed a, Fixed b) {
  const long double product = static_cast<long double>(a) * static_cast<long double>(b) / kOne;
  return static_cast<Fixed>(std::llround(product));
}

// Every value and coordinate is held within 2^46, far past any real font's
// and safe from overflow however hostile the charstring; the writer refuses
// what does not fit Type 2's 16.16.
constexpr Fixed kLimit = Fixed{1} << 46;
Fixed Held(Fixed v) {
  // One comparison, with no 64-bit constant, for the values in range as
  // nearly all are: v >> 46 is -1 or 0 from -kLimit up to kLimit - 1, and
  // kLimit itself comes back from the clamp as it was.
  if (static_cast<std::uint64_t>((v >> 46) + 1) <= 1) [[likely]]
    return v;
  return std::clamp(v, -kLimit, kLimit);
}

// Whether Held keeps every one of `v` as it is, in one test: each offset
// by kLimit lies below 2^47. (kLimit itself fails it, and Held gives it
// back unchanged.)
template <class... Values>
[[gnu::always_inline]] inline bool AllHeld(Values... v) {
  constexpr auto kOffset = static_cast<std::uint64_t>(kLimit);
  return ((... | (static_cast<std::uint64_t>(v) + kOffset)) >> 47) == 0;
}

// The integer part as FreeType's Fix2Int takes it.
int FixToInt(Fixed v) { return static_cast<std::int16_t>(static_cast<std::int32_t>(v >> 16)); }

struct Point {
  Fixed x = 0, y = 0;
};

enum class Segment : std::uint8_t { kMove, kLine, kCurve, kFlex };

// The points' extent, what each path operator adds to, kept by the
// interpreter where it stays in registers; and the fraction bits of the
// points' steps, which are whole where every point is (the path starts at
// 0, 0), gathered only for a run that may have drawn a point off the units.
struct PointBounds {
  Fixed low[2] = {INT64_MAX, INT64_MAX}, high[2] = {INT64_MIN, INT64_MIN};
  Fixed fractions = 0;

  [[gnu::always_inline]] void Take(Point p) {
    if (p.x < low[0]) low[0] = p.x;
    if (p.x > high[0]) high[0] = p.x;
    if (p.y < low[1]) low[1] = p.y;
    if (p.y > high[1]) high[1] = p.y;
  }
};

// The exact box of the outline: every end point and each curve's extrema,
// taken as the charstring draws them.
class Box {
 public:
  bool empty() const { return points.low[0] > points.high[0]; }
  // The points' extent and the curves' extrema met in whichever order:
  // neither is ever -0, so the minimum and maximum are the same.
  void Into(CffGlyph& glyph) const {
    if (empty()) return;
    glyph.has_outline = true;
    glyph.x_min = std::min(Units(points.low[0]), min_[0]);
    glyph.y_min = std::min(Units(points.low[1]), min_[1]);
    glyph.x_max = std::max(Units(points.high[0]), max_[0]);
    glyph.y_max = std::max(Units(points.high[1]), max_[1]);
    glyph.whole_points = (points.fractions & (kOne - 1)) == 0;
  }

  static double Units(Fixed v) { return static_cast<double>(v) / kOne; }
  void Put(int axis, double v) {
    min_[axis] = std::min(min_[axis], v);
    max_[axis] = std::max(max_[axis], v);
  }
  // A curve into `bounds` (the points, which the caller may hold apart
  // from the box) and its extrema into the box.
  [[gnu::always_inline]] void Curve(PointBounds& bounds, Point p0, Point p1, Point p2, Point p3) {
    bounds.Take(p3);
    if (!InHull(p0.x, p1.x, p2.x, p3.x)) Extrema(0, p0.x, p1.x, p2.x, p3.x);
    if (!InHull(p0.y, p1.y, p2.y, p3.y)) Extrema(1, p0.y, p1.y, p2.y, p3.y);
  }

  PointBounds points;

 private:
  // A curve stays within its points' hull: control points between the
  // ends leave no extremum inside. (Units keeps the order exactly.)
  static bool InHull(Fixed f0, Fixed f1, Fixed f2, Fixed f3) {
    const Fixed low = std::min(f0, f3), high = std::max(f0, f3);
    return f1 >= low && f1 <= high && f2 >= low && f2 <= high;
  }
  [[gnu::noinline]] void Extrema(int axis, Fixed f0, Fixed f1, Fixed f2, Fixed f3) {
    const double c0 = Units(f0), c1 = Units(f1), c2 = Units(f2), c3 = Units(f3);
    // The derivative over 3: qa t^2 + qb t + qc.
    const double qa = -c0 + 3 * c1 - 3 * c2 + c3, qb = 2 * (c0 - 2 * c1 + c2), qc = c1 - c0;
    EachRootInUnitInterval(qa, qb, qc, [&](double t) {
      const double u = 1 - t;
      Put(axis, u * u * u * c0 + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * c3);
    });
  }

  double min_[2] = {HUGE_VAL, HUGE_VAL}, max_[2] = {-HUGE_VAL, -HUGE_VAL};  // the extrema
};

// A path operator by its steps from the point before it: a move's or a
// line's d[0] and d[1], a curve's three, a flex's in the outline's flexes
// at d[0].
// (A line of cache apiece: 64 bytes, indexed by a shift.)
struct alignas(64) PathOp {
  Segment kind = Segment::kMove;
  std::uint32_t hint_set = 0;
  Fixed d[6] = {0, 0, 0, 0, 0, 0};
  bool curve() const { return kind == Segment::kCurve; }
};

struct Flex {
  Fixed d[12];  // the two curves' steps
  Fixed depth;
};

// A stem as the charstring gives it: an edge and a width, the width -20
// or -21 for a ghost stem (an edge at the top, or at the bottom, alone).
struct Stem {
  Fixed edge = 0, width = 0;
  // The span the stem covers, a ghost's single edge as the hinters place
  // it: kept, as the table sorts and compares by it.
  Fixed low = 0, high = 0;

  static Stem Of(Fixed edge, Fixed width) {
    Stem stem{edge, width, std::min(edge, edge + width), std::max(edge, edge + width)};
    if (width == -21 * kOne) stem.low = stem.high = edge + width;
    if (width == -20 * kOne) stem.low = stem.high = edge;
    return stem;
  }
  friend bool operator==(const Stem& a, const Stem& b) {
    return a.edge == b.edge && a.width == b.width;
  }
};

// What one run of a charstring gives but its box, in buffers kept from
// glyph to glyph.
// The stems come hint set by hint set: set s holds h from h_start[s] up to
// the next set's start (or the end), and likewise v.
// A buffer that only grows, kept from glyph to glyph: the growth out of
// the way of the one store each item takes.
template <class T>
class Pile {
 public:
  void push_back(const T& item) {
    if (size_ == items_.size()) [[unlikely]]
      Grow();
    items_[size_++] = item;
  }
  void clear() { size_ = 0; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T* data() const { return items_.data(); }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }
  const T& operator[](std::size_t i) const { return items_[i]; }
  // For a writer that keeps the count itself: the items, room for
  // capacity() of them, and the count given back.
  T* items() { return items_.data(); }
  std::size_t capacity() const { return items_.size(); }
  void Resize(std::size_t size) { size_ = size; }
  [[gnu::noinline]] void Grow() { items_.resize(std::max<std::size_t>(32, 2 * items_.size())); }

 private:
  std::vector<T> items_;
  std::size_t size_ = 0;
};

struct Outline {
  Pile<PathOp> ops;
  // Where the lines and curves break: the moves and flexes, by index in ops.
  Pile<std::uint32_t> breaks;
  std::vector<Flex> flexes;
  Pile<Stem> h, v;
  std::vector<std::uint32_t> h_start, v_start;
  std::vector<Fixed> unknown_args;

  void Clear() {
    ops.clear();
    breaks.clear();
    flexes.clear();
    h.clear();
    v.clear();
    // Set 0 starts at the first stem (clear and push_back keep the room).
    h_start.clear();
    h_start.push_back(0);
    v_start.clear();
    v_start.push_back(0);
    unknown_args.clear();
  }
  std::size_t sets() const { return h_start.size(); }
  std::span<const Stem> H(std::size_t set) const { return Of(h, h_start, set); }
  std::span<const Stem> V(std::size_t set) const { return Of(v, v_start, set); }

 private:
  static std::span<const Stem> Of(const Pile<Stem>& stems, const std::vector<std::uint32_t>& start,
                                  std::size_t set) {
    const std::size_t end = set + 1 < start.size() ? start[set + 1] : stems.size();
    return std::span<const Stem>(stems.data() + start[set], end - start[set]);
  }
};

struct Seac {
  Fixed asb = 0, adx = 0, ady = 0;
  int bchar = 0, achar = 0;
};

// What the interpreter draws with, held in Run's locals (in registers) as
// it runs and in the interpreter's own member for the othersubrs.
struct Pen {
  Point at;    // the current point
  Point last;  // where the last path operator ended
  std::size_t depth = 0;  // values on the stack
  std::uint32_t set = 0;  // the current hint set
  int move_set = -1;      // the hint set at the pending moveto
  bool open = false;
  PointBounds bounds;
  // The path: operators from `ops` up to `next`, room up to `room`, where
  // the buffer grows or the limit is reached.
  PathOp* ops = nullptr;
  PathOp* next = nullptr;
  PathOp* room = nullptr;
  std::size_t count() const { return static_cast<std::size_t>(next - ops); }
};

// One charstring run to its end: the path in absolute coordinates, the
// hint sets, the width and, for an accented glyph, its seac.
class Interpreter {
 public:
  Interpreter(const Type1Program& program, bool component, Point origin, Outline& outline, Box& box)
      : out(outline),
        program_(program),
        box_(box),
        component_(component),
        origin_(origin),
        fractional_(((origin.x | origin.y) & (kOne - 1)) != 0) {
    out.Clear();
    pen_.at = origin;
  }

  void Run(std::span<const std::uint8_t> charstring);

  Outline& out;
  std::optional<Seac> seac;
  Fixed width = 0;
  Fixed sidebearing_x = 0;
  bool have_width = false;

 private:
  [[noreturn]] void Fail(const std::string& why) const { throw Unconvertible(why); }
  void Need(std::size_t depth, std::size_t count, const char* op) const {
    if (depth < count) [[unlikely]]
      Underflow(op);
  }
  // These out of the way of the checks on every operator and point.
  [[noreturn, gnu::cold, gnu::noinline]] void Underflow(const char* op) const {
    Fail(std::string("stack underflow at ") + op);
  }
  [[noreturn, gnu::cold, gnu::noinline]] void BeforeWidth(const char* op) const {
    Fail(std::string(op) + " before hsbw or sbw");
  }
  [[noreturn, gnu::cold, gnu::noinline]] void TooMany(std::size_t limit, const char* what) const {
    Fail("more than " + std::to_string(limit) + what);
  }
  // How far from `at` a token starts within the charstring, with work
  // left and room on the stack, as each token takes a byte at least and
  // adds a value at most; only its bytes after the first need a check.
  static const std::uint8_t* Sure(const std::uint8_t* at, const std::uint8_t* end,
                                  std::size_t work_left, std::size_t depth) {
    return at + std::min({static_cast<std::size_t>(end - at), work_left, kMaxStack - depth});
  }
  // The checks of one token past that, in the order a charstring meets
  // them: its end, the work and, for a number, the stack's room once its
  // bytes are there (the decoding checks those otherwise).
  [[gnu::always_inline]] void CheckToken(const std::uint8_t* at, const std::uint8_t* end,
                                         std::size_t work_left, std::size_t depth) const {
    if (at >= end || work_left == 0) [[unlikely]]
      Refuse(at, end);
    const std::uint8_t b = *at;
    if (b >= 32 && depth >= kMaxStack) [[unlikely]] {
      Rest(at + 1, end, More(b));
      Fail("stack overflow");
    }
  }
  // An othersubr's results not yet taken stay for callsubr, return and
  // pop only (the escape's second byte, when it is there, says which).
  void KeepResults(std::uint8_t b, const std::uint8_t* at, const std::uint8_t* end) {
    if (b != 10 && b != 11 && !(b == 12 && at < end && *at == 17)) unknown_results_ = 0;
  }
  // Where the stretch from `at` ends: at once while an othersubr's results
  // are not yet taken, so that each token meets KeepResults.
  const std::uint8_t* KeepingResults(const std::uint8_t* at, const std::uint8_t* sure) const {
    return unknown_results_ > 0 ? at : sure;
  }
  // The charstring's end or, short of it, the work's.
  [[noreturn, gnu::cold, gnu::noinline]] void Refuse(const std::uint8_t* at,
                                                     const std::uint8_t* end) const {
    if (at >= end) Fail("the charstring ends without endchar");
    TooMany(kMaxWork, " operations");
  }
  // The bytes a token takes after its first.
  static std::ptrdiff_t More(std::uint8_t b) {
    return b == 12 ? 1 : b < 247 ? 0 : b < 255 ? 1 : 4;
  }
  // Whether the `count` bytes after a number's or an escape's first are
  // there.
  void Rest(const std::uint8_t* at, const std::uint8_t* end, std::ptrdiff_t count) const {
    if (end - at < count) [[unlikely]]
      EndsInside();
  }
  [[noreturn, gnu::cold, gnu::noinline]] void EndsInside() const {
    Fail("the charstring ends inside a number");
  }
  // A number's integer from its first byte `b` on, `at` past that; its
  // further bytes checked, read and given back to the work, which counts
  // the token once.
  [[gnu::always_inline]] Fixed Integer(std::uint8_t b, const std::uint8_t*& at,
                                       const std::uint8_t* end, std::size_t& work_left) const {
    if (b < 247) return Fixed{b} - 139;
    if (b < 251) {
      Rest(at, end, 1);
      ++work_left;
      return (Fixed{b} - 247) * 256 + *at++ + 108;
    }
    if (b < 255) {
      Rest(at, end, 1);
      ++work_left;
      return -((Fixed{b} - 251) * 256 + *at++ + 108);
    }
    Rest(at, end, 4);
    work_left += 4;
    const std::uint32_t u = std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 |
                            std::uint32_t{at[2]} << 8 | at[3];
    at += 4;
    return static_cast<std::int32_t>(u);
  }
  // The operands of an operator: the top `count` values, taken off. They
  // stay readable until the next push.
  [[gnu::always_inline]] const Fixed* Take(Pen& pen, std::size_t count, const char* op) {
    Need(pen.depth, count, op);
    pen.depth -= count;
    return stack_.data() + pen.depth;
  }
  void Push(Pen& pen, Fixed v) {
    if (pen.depth >= kMaxStack) Fail("stack overflow");
    stack_[pen.depth++] = Held(v);
    Fractional(stack_[pen.depth - 1]);
  }
  // A value made here, not read as a number: one off the units makes the
  // run gather its steps' fractions at its end.
  void Fractional(Fixed v) {
    if ((v & (kOne - 1)) != 0) fractional_ = true;
  }
  // The run's end: its path operators counted and, where some value may
  // have been off the units, their steps' fraction bits gathered.
  void End(Pen& pen) {
    out.ops.Resize(pen.count());
    if (fractional_) [[unlikely]]
      pen.bounds.fractions |= StepFractions();
    box_.points = pen.bounds;
  }
  [[gnu::noinline]] Fixed StepFractions() const {
    Fixed bits = 0;
    for (const PathOp& op : out.ops) {
      switch (op.kind) {
        case Segment::kCurve:
          for (const Fixed d : op.d) bits |= d;
          break;
        case Segment::kFlex:  // its steps are the flex's
          for (const Fixed d : out.flexes[static_cast<std::size_t>(op.d[0])].d) bits |= d;
          break;
        default: bits |= op.d[0] | op.d[1];
      }
    }
    return bits;
  }

  // A path operator and its steps.
  [[gnu::always_inline]] void Add(Pen& pen, Segment kind, std::uint32_t hint_set, Fixed d0,
                                  Fixed d1, Fixed d2, Fixed d3, Fixed d4, Fixed d5) {
    PathOp& op = Next(pen, kind, hint_set, d0, d1);
    op.d[2] = d2;
    op.d[3] = d3;
    op.d[4] = d4;
    op.d[5] = d5;
  }
  // A move, a line or a flex: their two steps only, as nothing reads the
  // rest of theirs (which keep what an earlier glyph left there).
  [[gnu::always_inline]] PathOp& Next(Pen& pen, Segment kind, std::uint32_t hint_set, Fixed d0,
                                      Fixed d1) {
    if (pen.next == pen.room) [[unlikely]] {
      const std::size_t count = pen.count();
      pen.ops = MakeRoom(count);
      pen.next = pen.ops + count;
      pen.room = pen.ops + Room();
    }
    PathOp& op = *pen.next++;
    op.kind = kind;
    op.hint_set = hint_set;
    op.d[0] = d0;
    op.d[1] = d1;
    return op;
  }
  // The path's buffer grown past `count` operators; the pen's own fields
  // stay apart from it, in registers.
  [[gnu::noinline]] PathOp* MakeRoom(std::size_t count) {
    if (count >= kMaxPath) TooMany(kMaxPath, " path operators");
    out.ops.Resize(count);
    out.ops.Grow();
    return out.ops.items();
  }
  std::size_t Room() const { return std::min(out.ops.capacity(), kMaxPath); }
  void TakePath(Pen& pen) {
    pen.ops = out.ops.items();
    pen.next = pen.ops + out.ops.size();
    pen.room = pen.ops + Room();
  }
  // A move or a line to the current point.
  [[gnu::always_inline]] void AddPoint(Pen& pen, Segment kind, std::uint32_t hint_set) {
    const Point from = pen.last, to = pen.at;
    pen.last = to;
    pen.bounds.Take(to);
    Next(pen, kind, hint_set, to.x - from.x, to.y - from.y);
  }
  // A drawing operator starts a contour at the current point when none is
  // open, as FreeType's builder does.
  [[gnu::always_inline]] void StartPoint(Pen& pen) {
    if (pen.open) [[likely]]
      return;
    // The contour's first point takes the hints of its moveto.
    const std::uint32_t set = pen.move_set < 0 ? pen.set : static_cast<std::uint32_t>(pen.move_set);
    out.breaks.push_back(static_cast<std::uint32_t>(pen.count()));
    AddPoint(pen, Segment::kMove, set);
    pen.move_set = -1;
    pen.open = true;
  }
  [[gnu::always_inline]] void LineTo(Pen& pen, Fixed dx, Fixed dy) {
    StartPoint(pen);
    // A line that goes nowhere draws nothing; FreeType's Type 2 reader
    // drops it too.
    if (dx == 0 && dy == 0) return;
    pen.at = {pen.at.x + dx, pen.at.y + dy};
    if (!AllHeld(pen.at.x, pen.at.y)) [[unlikely]]
      pen.at = {Held(pen.at.x), Held(pen.at.y)};
    AddPoint(pen, Segment::kLine, pen.set);
  }
  [[gnu::always_inline]] void CurveTo(Pen& pen, Fixed dx1, Fixed dy1, Fixed dx2, Fixed dy2,
                                      Fixed dx3, Fixed dy3) {
    StartPoint(pen);
    const Point from = pen.last;
    // Clamped step by step only when some point leaves the range; the
    // sums cannot overflow, every value being held.
    Point p1{pen.at.x + dx1, pen.at.y + dy1};
    Point p2{p1.x + dx2, p1.y + dy2};
    Point p3{p2.x + dx3, p2.y + dy3};
    if (!AllHeld(p1.x, p1.y, p2.x, p2.y, p3.x, p3.y)) [[unlikely]] {
      p1 = {Held(pen.at.x + dx1), Held(pen.at.y + dy1)};
      p2 = {Held(p1.x + dx2), Held(p1.y + dy2)};
      p3 = {Held(p2.x + dx3), Held(p2.y + dy3)};
    }
    pen.at = p3;
    pen.last = p3;
    // The steps stored first: the extrema's call, when one comes, finds
    // them no longer wanted.
    Add(pen, Segment::kCurve, pen.set, p1.x - from.x, p1.y - from.y, p2.x - p1.x, p2.y - p1.y,
        p3.x - p2.x, p3.y - p2.y);
    box_.Curve(pen.bounds, from, p1, p2, p3);
  }
  void MoveBy(Pen& pen, Fixed dx, Fixed dy, const char* op) {
    pen.at = {Held(pen.at.x + dx), Held(pen.at.y + dy)};
    if (!flex_) {
      if (!have_width) [[unlikely]]
        BeforeWidth(op);
      pen.open = false;
      pen.move_set = static_cast<int>(pen.set);
    }
  }
  void AddStem(bool horizontal, Fixed edge, Fixed w) {
    (horizontal ? out.h : out.v).push_back(Stem::Of(edge, w));
  }
  // On pen_, which Run fills before and takes back after.
  [[gnu::noinline]] void CallOtherSubr();
  // A flex point: the first is the reference, then the curves'.
  void FlexPoint(Point at) {
    const int index = flex_points_++;
    if (index > 0 && index < 7) flex_points_at_[index - 1] = at;
  }
  // Hint replacement's new set, which holds from the next point on (a
  // moveto before it keeps the set it was given in).
  std::uint32_t NewHintSet() {
    if (out.sets() >= kMaxPath) Fail("more than " + std::to_string(kMaxPath) + " hint sets");
    out.h_start.push_back(static_cast<std::uint32_t>(out.h.size()));
    out.v_start.push_back(static_cast<std::uint32_t>(out.v.size()));
    return static_cast<std::uint32_t>(out.sets() - 1);
  }

  const Type1Program& program_;
  Box& box_;
  const bool component_;
  const Point origin_;
  Pen pen_;
  std::array<Fixed, kMaxStack> stack_;
  Fixed sidebearing_y_ = 0;
  bool flex_ = false;
  bool unscaled_ = false;  // numbers read as they stand, after a large one
  bool fractional_;        // some value may have been off the units
  int flex_points_ = 0;
  Point flex_points_at_[6];
  int known_results_ = 0;
  int unknown_results_ = 0;
};

void Interpreter::CallOtherSubr() {
  Pen& pen = pen_;
  Need(pen.depth, 2, "callothersubr");
  const int number = FixToInt(stack_[pen.depth - 1]);
  const int count = FixToInt(stack_[pen.depth - 2]);
  pen.depth -= 2;
  if (count < 0 || static_cast<std::size_t>(count) > pen.depth)
    Fail("stack underflow at callothersubr " + std::to_string(number));
  const std::size_t base = pen.depth - static_cast<std::size_t>(count);
  known_results_ = 0;
  unknown_results_ = 0;
  auto expect = [&](int wanted) {
    if (count != wanted) {
      Fail("othersubr " + std::to_string(number) + " with " + std::to_string(count) + " arguments");
    }
  };
  switch (number) {
    case 0: {  // the flex's end: its two curves
      expect(3);
      if (!flex_ || flex_points_ != 7) Fail("a flex without its seven points");
      out.breaks.push_back(static_cast<std::uint32_t>(pen.count()));
      Next(pen, Segment::kFlex, pen.set, static_cast<Fixed>(out.flexes.size()), 0);
      Flex& flex = out.flexes.emplace_back();
      const Point* p = flex_points_at_;
      Point from = pen.last;
      for (int k = 0; k < 6; ++k) {
        flex.d[2 * k] = p[k].x - from.x;
        flex.d[2 * k + 1] = p[k].y - from.y;
        from = p[k];
      }
      flex.depth = stack_[base];
      box_.Curve(pen.bounds, pen.last, p[0], p[1], p[2]);
      box_.Curve(pen.bounds, p[2], p[3], p[4], p[5]);
      pen.last = p[5];
      // The results, taken by two pops and setcurrentpoint, are where the
      // flex ended.
      stack_[base] = pen.at.x;
      stack_[base + 1] = pen.at.y;
      pen.depth = base + 2;
      known_results_ = 2;
      return;
    }
    case 1:  // the flex's start
      expect(0);
      StartPoint(pen);
      flex_ = true;
      flex_points_ = 0;
      break;
    case 2: {  // a flex point: the first is the reference, then the curves'
      expect(0);
      if (!flex_) Fail("a flex point outside a flex");
      FlexPoint(pen.at);
      break;
    }
    case 3:  // hint replacement: the subroutine number comes back by pop
      expect(1);
      pen.set = NewHintSet();
      known_results_ = 1;
      break;
    case 12:
    case 13:
      // Counter control: FreeType's hinters ignore counter hints, and the
      // Type 2 cntrmask only serves rasterizers that do not render these
      // fonts' sizes differently for them; the hints are dropped and the
      // stack cleared, as FreeType's decoder clears it.
      pen.depth = 0;
      return;
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
    case 24:
    case 25:
    case 26:
    case 27:
    case 28:
      // Multiple master blends, the BuildCharArray and random numbers have
      // no meaning outside the interpreter that runs them.
      Fail("othersubr " + std::to_string(number) + ", which is not converted");
    case 20:
    case 21:
    case 22:
    case 23: {
      expect(2);
      Fixed& a = stack_[base];
      const Fixed b = stack_[base + 1];
      a = Held(number == 20   ? a + b
               : number == 21 ? a - b
               : number == 22 ? MulFix(Held(a), Held(b))
                              : DivFix(a, b));
      Fractional(a);
      known_results_ = 1;
      break;
    }
    default:
      if (number < 0) Fail("othersubr " + std::to_string(number));
      // An othersubr nobody knows: its arguments come back one pop at a
      // time, as FreeType gives them.
      unknown_results_ = count;
      out.unknown_args.assign(stack_.begin() + static_cast<std::ptrdiff_t>(base),
                              stack_.begin() + static_cast<std::ptrdiff_t>(pen.depth));
      pen.depth = base;
      return;
  }
  pen.depth = base + static_cast<std::size_t>(known_results_);
}

void Interpreter::Run(std::span<const std::uint8_t> charstring) {
  // Where the charstring or subroutine being read is, and where each of
  // those that called it goes on.
  struct Zone {
    const std::uint8_t* at;
    const std::uint8_t* end;
  };
  std::array<Zone, kMaxNesting + 1> callers;
  std::size_t nesting = 1;
  const std::uint8_t* at = charstring.data();
  const std::uint8_t* end = at + charstring.size();
  std::size_t work_left = kMaxWork;
  Pen pen = pen_;
  pen.bounds = box_.points;
  TakePath(pen);
  // A token that starts below `sure` is within the charstring and the
  // work and has room on the stack, as each takes a byte at least and adds
  // a value at most: those checks are made at once for a stretch of
  // tokens, and past it for each; only a number's or an escape's further
  // bytes are checked as they come. (The pen is never captured, by
  // reference or pointer, so that it can stay in registers.)
  // The work is settled at the stretch's end: its bytes taken off, each
  // token's bytes past its first given back as they are read.
  const std::uint8_t* sure = at;
  const std::uint8_t* stretch = at;
  for (;;) {
    if (at >= sure) [[unlikely]] {
      work_left -= static_cast<std::size_t>(at - stretch);
      stretch = at;
      sure = Sure(at, end, work_left, pen.depth);
      if (at >= sure) CheckToken(at, end, work_left, pen.depth);
      // An othersubr's results not yet taken: each token comes this way
      // while they last.
      if (unknown_results_ > 0) [[unlikely]] {
        if (*at < 32) KeepResults(*at, at + 1, end);
        sure = at;
      }
      // After a large number the numbers up to the next operator are kept
      // as they stand, each read here; the operator scales them again (a
      // large one's effect ends at the div after it).
      if (unscaled_) [[unlikely]] {
        if (*at >= 32) {
          const std::uint8_t first = *at++;
          stack_[pen.depth++] = Integer(first, at, end, work_left);
          sure = at;
          continue;
        }
        unscaled_ = false;
      }
    }
    const std::uint8_t b = *at++;
    if (b >= 32) {
      // Every number read is within the limit: no clamp.
      if (b < 247) [[likely]] {
        stack_[pen.depth++] = (Fixed{b} - 139) * kOne;
        continue;
      }
      const Fixed value = Integer(b, at, end, work_left);
      // Past 32000 (five bytes) a number is kept unscaled for the div that
      // must follow.
      if (value > 32000 || value < -32000) [[unlikely]] {
        stack_[pen.depth++] = value;
        unscaled_ = true;
        fractional_ = true;  // the numbers unscaled are 16.16 with fractions
        sure = at;
        continue;
      }
      stack_[pen.depth++] = value * kOne;
      continue;
    }
    switch (b & 31) {  // b is below 32: no range test
      case 14:  // endchar, also from inside a subroutine
        End(pen);
        return;
      case 13: {  // hsbw
        const auto a = Take(pen, 2, "hsbw");
        sidebearing_x = Held(sidebearing_x + a[0]);
        width = a[1];
        have_width = true;
        pen.at = {Held(origin_.x + a[0]), origin_.y};
        break;
      }
      case 9:  // closepath
        pen.open = false;
        break;
      case 6: {
        const auto a = Take(pen, 1, "hlineto");
        LineTo(pen, a[0], 0);
        break;
      }
      case 7: {
        const auto a = Take(pen, 1, "vlineto");
        LineTo(pen, 0, a[0]);
        break;
      }
      case 5: {
        const auto a = Take(pen, 2, "rlineto");
        LineTo(pen, a[0], a[1]);
        break;
      }
      case 8: {
        const auto a = Take(pen, 6, "rrcurveto");
        CurveTo(pen, a[0], a[1], a[2], a[3], a[4], a[5]);
        break;
      }
      case 30: {
        const auto a = Take(pen, 4, "vhcurveto");
        CurveTo(pen, 0, a[0], a[1], a[2], a[3], 0);
        break;
      }
      case 31: {
        const auto a = Take(pen, 4, "hvcurveto");
        CurveTo(pen, a[0], 0, a[1], a[2], 0, a[3]);
        break;
      }
      case 21: {
        const auto a = Take(pen, 2, "rmoveto");
        MoveBy(pen, a[0], a[1], "rmoveto");
        break;
      }
      case 22: {
        const auto a = Take(pen, 1, "hmoveto");
        MoveBy(pen, a[0], 0, "hmoveto");
        break;
      }
      case 4: {
        const auto a = Take(pen, 1, "vmoveto");
        MoveBy(pen, 0, a[0], "vmoveto");
        break;
      }
      case 1: {  // hstem, from the sidebearing's y as FreeType's hinter reads it
        const auto a = Take(pen, 2, "hstem");
        AddStem(true, a[0] + sidebearing_y_, a[1]);
        break;
      }
      case 3: {
        const auto a = Take(pen, 2, "vstem");
        AddStem(false, a[0] + sidebearing_x, a[1]);
        break;
      }
      case 10: {  // callsubr
        const auto a = Take(pen, 1, "callsubr");
        const int number = FixToInt(a[0]);
        if (number < 0 || static_cast<std::size_t>(number) >= program_.has_subr.size() ||
            !program_.has_subr[static_cast<std::size_t>(number)]) {
          Fail("callsubr " + std::to_string(number) + ", a subroutine the font lacks");
        }
        if (nesting > kMaxNesting) {
          Fail("subroutines nested more than " + std::to_string(kMaxNesting) + " deep");
        }
        const std::span<const std::uint8_t> subr = program_.subrs[static_cast<std::size_t>(number)];
        callers[nesting - 1] = {at, end};
        ++nesting;
        work_left -= static_cast<std::size_t>(at - stretch);
        at = subr.data();
        end = at + subr.size();
        stretch = at;
        sure = KeepingResults(at, Sure(at, end, work_left, pen.depth));
        break;
      }
      case 11:  // return
        if (nesting < 2) Fail("return outside a subroutine");
        --nesting;
        work_left -= static_cast<std::size_t>(at - stretch);
        at = callers[nesting - 1].at;
        end = callers[nesting - 1].end;
        stretch = at;
        sure = KeepingResults(at, Sure(at, end, work_left, pen.depth));
        break;
      case 15:  // an obsolete operator of two operands, nothing else
        Take(pen, 2, "operator 15");
        break;
      case 12: {  // an escape: the second byte picks among the rest
        Rest(at, end, 1);
        const int escaped = *at++;
        ++work_left;
        switch (escaped) {
          case 7: {  // sbw
            const auto a = Take(pen, 4, "sbw");
            sidebearing_x = Held(sidebearing_x + a[0]);
            sidebearing_y_ = Held(sidebearing_y_ + a[1]);
            width = a[2];  // CFF has no vertical advance
            have_width = true;
            pen.at = {Held(origin_.x + a[0]), Held(origin_.y + a[1])};
            break;
          }
          case 6: {  // seac
            const auto a = Take(pen, 5, "seac");
            if (component_) Fail("a seac inside a seac's base or accent");
            seac = Seac{a[0], a[1], a[2], FixToInt(a[3]), FixToInt(a[4])};
            End(pen);
            return;
          }
          case 2: {
            const auto a = Take(pen, 6, "hstem3");
            for (int i = 0; i < 6; i += 2) AddStem(true, a[i] + sidebearing_y_, a[i + 1]);
            break;
          }
          case 1: {
            const auto a = Take(pen, 6, "vstem3");
            for (int i = 0; i < 6; i += 2) AddStem(false, a[i] + sidebearing_x, a[i + 1]);
            break;
          }
          case 0:  // dotsection: no Type 2 counterpart, and FreeType ignores it
            break;
          case 12: {  // div
            const auto a = Take(pen, 2, "div");
            Push(pen, DivFix(a[0], a[1]));
            break;
          }
          case 16: {  // callothersubr
            // A flex point and hint replacement, the most frequent by far,
            // are taken here when their arguments are the usual ones.
            const Fixed* top = stack_.data() + pen.depth;
            if (pen.depth >= 2 && flex_ && top[-1] == 2 * kOne && top[-2] == 0) {
              pen.depth -= 2;
              known_results_ = 0;
              unknown_results_ = 0;
              FlexPoint(pen.at);
              break;
            }
            if (pen.depth >= 3 && top[-1] == 3 * kOne && top[-2] == kOne) {
              pen.depth -= 2;  // the subroutine number stays for pop
              known_results_ = 1;
              unknown_results_ = 0;
              pen.set = NewHintSet();
              break;
            }
            // The flex's start and end draw with the whole pen; the others
            // take only the stack's depth, the hint set and the point.
            if (pen.depth >= 2 && static_cast<unsigned>(FixToInt(stack_[pen.depth - 1])) <= 1) {
              pen_ = pen;
              CallOtherSubr();
              pen = pen_;
            } else {
              pen_.depth = pen.depth;
              pen_.set = pen.set;
              pen_.at = pen.at;
              CallOtherSubr();
              pen.depth = pen_.depth;
              pen.set = pen_.set;
            }
            sure = KeepingResults(at, sure);
            break;
          }
          case 17:  // pop
            if (known_results_ > 0) {
              --known_results_;  // already on the stack
            } else if (unknown_results_ > 0) {
              --unknown_results_;
              // The arguments come back in the order they were given, as
              // FreeType hands them.
              Push(pen, out.unknown_args[out.unknown_args.size() - 1 -
                                         static_cast<std::size_t>(unknown_results_)]);
            } else {
              Fail("pop without an othersubr result");
            }
            break;
          case 33: {  // setcurrentpoint
            const auto a = Take(pen, 2, "setcurrentpoint");
            pen.at = {a[0], a[1]};
            flex_ = false;
            break;
          }
          default: Fail("operator 12 " + std::to_string(escaped));
        }
        break;
      }
      default: Fail("operator " + std::to_string(b));
    }
  }
}

// The Type 2 bytes, into a buffer kept from glyph to glyph.
class Type2Writer {
 public:
  explicit Type2Writer(std::vector<std::uint8_t>& buffer) : buffer_(buffer) {
    if (buffer_.size() < 512) buffer_.resize(512);
    p_ = buffer_.data();
    end_ = p_ + buffer_.size();
  }

  // Where one operator and its arguments go, in room made for the most
  // Type 2 allows: the bytes go in without a check each.
  class Cursor {
   public:
    [[gnu::always_inline]] void Number(Fixed v) {
      // Most steps are whole and small: one byte, one test. Rotated, a
      // fraction lands in the high bits, so only a whole -107..107 (0..214
      // once offset) passes.
      const std::uint64_t small = std::rotr(static_cast<std::uint64_t>(v) + (107u << 16), 16);
      if (small <= 214) [[likely]] {
        *p_++ = static_cast<std::uint8_t>(small + 32);
        return;
      }
      // Likewise two bytes for a whole -1131..1131, past -107..107: the
      // first byte by the sign, 247 up or 251 down, and |n| - 108 in both.
      const std::uint64_t medium = std::rotr(static_cast<std::uint64_t>(v) + (1131u << 16), 16);
      if (medium <= 2262) {
        const Fixed n = v >> 16, sign = n >> 63;
        const auto m = static_cast<std::uint32_t>((n ^ sign) - sign - 108);
        p_[0] = static_cast<std::uint8_t>((m >> 8) + 247 + (sign & 4));
        p_[1] = static_cast<std::uint8_t>(m);
        p_ += 2;
        return;
      }
      if (static_cast<std::int32_t>(v) != v) [[unlikely]]
        throw Unconvertible("a coordinate out of range");
      std::uint8_t* p = p_;
      if ((v & (kOne - 1)) == 0) {
        // Whole, and past -1131..1131, which the tests above took.
        const Fixed n = v >> 16;
        *p++ = 28;
        *p++ = static_cast<std::uint8_t>((n >> 8) & 0xFF);
        *p++ = static_cast<std::uint8_t>(n & 0xFF);
      } else {
        const auto u = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
        p[0] = 255;
        p[1] = static_cast<std::uint8_t>(u >> 24);
        p[2] = static_cast<std::uint8_t>(u >> 16);
        p[3] = static_cast<std::uint8_t>(u >> 8);
        p[4] = static_cast<std::uint8_t>(u);
        p += 5;
      }
      p_ = p;
    }
    void Op(int op) {
      if (op >= 32) {
        *p_++ = 12;
        *p_++ = static_cast<std::uint8_t>(op - 32);
      } else {
        *p_++ = static_cast<std::uint8_t>(op);
      }
    }

   private:
    friend class Type2Writer;
    explicit Cursor(std::uint8_t* p) : p_(p) {}
    std::uint8_t* p_;
  };
  static constexpr std::size_t kOperatorRoom = 5 * kMaxArgs + 2;
  Cursor Begin() {
    Room(kOperatorRoom);
    return Cursor(p_);
  }
  void End(Cursor cursor) { p_ = cursor.p_; }
  // Room made once for what several cursors from Here() write.
  void Reserve(std::size_t n) { Room(n); }
  Cursor Here() { return Cursor(p_); }

  [[gnu::always_inline]] void Number(Fixed v) {
    Room(5);
    Cursor cursor(p_);
    cursor.Number(v);
    p_ = cursor.p_;
  }
  void Op(int op) {
    Room(2);
    if (op >= 32) {
      *p_++ = 12;
      *p_++ = static_cast<std::uint8_t>(op - 32);
    } else {
      *p_++ = static_cast<std::uint8_t>(op);
    }
  }
  void Byte(std::uint8_t b) {
    Room(1);
    *p_++ = b;
  }
  std::size_t size() const { return static_cast<std::size_t>(p_ - buffer_.data()); }
  std::span<const std::uint8_t> Bytes() const { return {buffer_.data(), size()}; }

 private:
  void Room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n) [[unlikely]]
      Grow(n);
  }
  void Grow(std::size_t n) {
    const std::size_t used = size();
    buffer_.resize(2 * buffer_.size() + n);
    p_ = buffer_.data() + used;
    end_ = buffer_.data() + buffer_.size();
  }
  std::vector<std::uint8_t>& buffer_;
  std::uint8_t* p_;
  std::uint8_t* end_;
};

enum Type2 {
  kHStem = 1,
  kVStem = 3,
  kVMoveTo = 4,
  kRLineTo = 5,
  kHLineTo = 6,
  kVLineTo = 7,
  kRRCurveTo = 8,
  kEndChar = 14,
  kHStemHM = 18,
  kHintMask = 19,
  kVStemHM = 23,
  kRCurveLine = 24,
  kRLineCurve = 25,
  kVVCurveTo = 26,
  kHHCurveTo = 27,
  kRMoveTo = 21,
  kHMoveTo = 22,
  kVHCurveTo = 30,
  kHVCurveTo = 31,
  kHFlex = 32 + 34,
  kFlex = 32 + 35,
  kHFlex1 = 32 + 36,
  kFlex1 = 32 + 37,
};

// Packs a run of lines and curves into as few Type 2 operators and
// arguments as a greedy pass finds: alternating h/v runs, the hh, vv and
// hv/vh curve forms, and rlinecurve/rcurveline.
class PathPacker {
 public:
  explicit PathPacker(Type2Writer& out) : out_(out) {}

  [[gnu::always_inline]] void Pack(std::span<const PathOp> run) {
    // Each operator written takes one path operator at least, and its
    // arguments are six numbers a path operator at most: room for the
    // whole run at once.
    out_.Reserve(run.size() * (6 * 5 + 2));
    std::size_t i = 0;
    while (i < run.size()) i = run[i].curve() ? Curves(run, i) : Lines(run, i);
  }

 private:
  // Lines from i: an alternating hlineto/vlineto run, or an rlineto run
  // that may take one curve after it.
  [[gnu::always_inline]] std::size_t Lines(std::span<const PathOp> run, std::size_t i) {
    Type2Writer::Cursor out = out_.Here();
    const PathOp& first = run[i];
    const bool h = first.d[1] == 0, v = first.d[0] == 0;
    if (h || v) {
      bool horizontal = h;
      const int op = horizontal ? kHLineTo : kVLineTo;
      std::size_t j = i, args = 0;
      while (j < run.size() && !run[j].curve() && args < kMaxArgs) {
        const PathOp& s = run[j];
        if (horizontal ? s.d[1] != 0 : s.d[0] != 0) break;
        out.Number(horizontal ? s.d[0] : s.d[1]);
        ++args;
        horizontal = !horizontal;
        ++j;
      }
      out.Op(op);
      out_.End(out);
      return j;
    }
    std::size_t j = i, args = 0;
    while (j < run.size() && !run[j].curve() && args + 2 <= kMaxArgs) {
      // A horizontal or vertical line that starts a run of its own ends
      // this one.
      if (j > i && (run[j].d[0] == 0 || run[j].d[1] == 0) && j + 1 < run.size() &&
          !run[j + 1].curve())
        break;
      out.Number(run[j].d[0]);
      out.Number(run[j].d[1]);
      args += 2;
      ++j;
    }
    if (j < run.size() && run[j].curve() && args + 6 <= kMaxArgs && !CompactCurve(run[j])) {
      for (Fixed d : run[j].d) out.Number(d);
      out.Op(kRLineCurve);
      out_.End(out);
      return j + 1;
    }
    out.Op(kRLineTo);
    out_.End(out);
    return j;
  }

  static bool CompactCurve(const PathOp& s) {
    return (s.d[1] == 0 && s.d[4] == 0) || (s.d[0] == 0 && s.d[5] == 0) ||
           (s.d[1] == 0 && s.d[5] == 0) || (s.d[0] == 0 && s.d[4] == 0);
  }

  // Whether one of the hv, vh, hh or vv forms can take the curve as its
  // first: CountForms from it would give a count above 0.
  static bool StartsForm(const PathOp& s) {
    return s.d[1] == 0 || s.d[0] == 0 || s.d[5] == 0 || s.d[4] == 0;
  }

  // How many curves from i each form takes, in one pass: the alternating
  // hv/vh runs, starting horizontal or vertical, where only the last may
  // end off the other axis; and hhcurveto (horizontal) or vvcurveto, where
  // the first may start off the axis. Each form stops at the argument limit.
  struct FormCounts {
    std::size_t hv = 0, vh = 0, hh = 0, vv = 0;
  };
  static FormCounts CountForms(std::span<const PathOp> run, std::size_t i) {
    if (i + 1 == run.size() || !run[i + 1].curve()) {
      // A curve alone: each form takes it or not, hh and vv whatever its
      // start, hv and vh whatever its end.
      const PathOp& s = run[i];
      return {s.d[1] == 0, s.d[0] == 0, s.d[5] == 0, s.d[4] == 0};
    }
    FormCounts n;
    bool hv = true, vh = true, hh = true, vv = true;  // still going
    bool hv_horizontal = true, vh_horizontal = false;
    auto alternate = [](const PathOp& s, bool& going, bool& horizontal, std::size_t& count) {
      if (horizontal ? s.d[1] != 0 : s.d[0] != 0) {
        going = false;
        return;
      }
      ++count;
      if (horizontal ? s.d[4] != 0 : s.d[5] != 0) going = false;
      horizontal = !horizontal;
    };
    // Four arguments a curve and one more at most: 11 curves.
    const std::size_t last = std::min(run.size(), i + (kMaxArgs - 1) / 4);
    for (std::size_t j = i; j < last && run[j].curve() && (hv | vh | hh | vv); ++j) {
      const PathOp& s = run[j];
      if (hv) alternate(s, hv, hv_horizontal, n.hv);
      if (vh) alternate(s, vh, vh_horizontal, n.vh);
      if (hh) {
        if ((j > i && s.d[1] != 0) || s.d[5] != 0)
          hh = false;
        else
          ++n.hh;
      }
      if (vv) {
        if ((j > i && s.d[0] != 0) || s.d[4] != 0)
          vv = false;
        else
          ++n.vv;
      }
    }
    return n;
  }

  static std::size_t ParallelArgs(std::span<const PathOp> run, std::size_t i, std::size_t n,
                                  bool horizontal) {
    return 4 * n + (run[i].d[horizontal ? 1 : 0] != 0 ? 1 : 0);
  }
  static std::size_t AlternatingArgs(std::span<const PathOp> run, std::size_t i, std::size_t n,
                                     bool horizontal) {
    if (n == 0) return 0;
    // The last curve starts horizontal when n is odd for hv.
    const bool last_horizontal = (n % 2 == 1) == horizontal;
    return 4 * n + (run[i + n - 1].d[last_horizontal ? 4 : 5] != 0 ? 1 : 0);
  }

  [[gnu::always_inline]] std::size_t Curves(std::span<const PathOp> run, std::size_t i) {
    if (StartsForm(run[i])) {
      const FormCounts counts = CountForms(run, i);
      const std::size_t hv = counts.hv, vh = counts.vh, hh = counts.hh, vv = counts.vv;
      const std::size_t best = std::max({hv, vh, hh, vv});
      // The most curves in one operator; of those, the fewest arguments:
      // the parallel forms may need one to start off their axis, the
      // alternating ones one to end off it.
      // Ties go to the first of hh, vv, hv and vh.
      int kind = -1;  // 0 hh, 1 vv, 2 hv, 3 vh
      std::size_t fewest = SIZE_MAX;
      auto consider = [&](std::size_t count, int form, auto args) {
        if (count != best) return;
        const std::size_t n = args();
        if (n < fewest) kind = form, fewest = n;
      };
      consider(hh, 0, [&] { return ParallelArgs(run, i, hh, true); });
      consider(vv, 1, [&] { return ParallelArgs(run, i, vv, false); });
      consider(hv, 2, [&] { return AlternatingArgs(run, i, hv, true); });
      consider(vh, 3, [&] { return AlternatingArgs(run, i, vh, false); });
      if (kind < 2) return Hh(run, i, best, kind == 0);
      return Hv(run, i, best, kind == 2);
    }
    Type2Writer::Cursor out = out_.Here();
    std::size_t j = i, args = 0;
    while (j < run.size() && run[j].curve() && args + 6 <= kMaxArgs) {
      if (j > i && StartsForm(run[j])) break;
      for (Fixed d : run[j].d) out.Number(d);
      args += 6;
      ++j;
    }
    if (j < run.size() && !run[j].curve() && args + 2 <= kMaxArgs) {
      out.Number(run[j].d[0]);
      out.Number(run[j].d[1]);
      out.Op(kRCurveLine);
      out_.End(out);
      return j + 1;
    }
    out.Op(kRRCurveTo);
    out_.End(out);
    return j;
  }

  std::size_t Hh(std::span<const PathOp> run, std::size_t i, std::size_t n, bool horizontal) {
    Type2Writer::Cursor out = out_.Here();
    const int a = horizontal ? 0 : 1, b = 1 - a;  // along, across
    if (run[i].d[b] != 0) out.Number(run[i].d[b]);
    for (std::size_t j = i; j < i + n; ++j) {
      const PathOp& s = run[j];
      out.Number(s.d[a]);
      out.Number(s.d[2]);
      out.Number(s.d[3]);
      out.Number(s.d[4 + a]);
    }
    out.Op(horizontal ? kHHCurveTo : kVVCurveTo);
    out_.End(out);
    return i + n;
  }

  std::size_t Hv(std::span<const PathOp> run, std::size_t i, std::size_t n, bool horizontal) {
    Type2Writer::Cursor out = out_.Here();
    const int op = horizontal ? kHVCurveTo : kVHCurveTo;
    for (std::size_t j = i; j < i + n; ++j) {
      const PathOp& s = run[j];
      out.Number(horizontal ? s.d[0] : s.d[1]);
      out.Number(s.d[2]);
      out.Number(s.d[3]);
      out.Number(horizontal ? s.d[5] : s.d[4]);
      const Fixed last = horizontal ? s.d[4] : s.d[5];
      if (j + 1 == i + n && last != 0) out.Number(last);
      horizontal = !horizontal;
    }
    out.Op(op);
    out_.End(out);
    return i + n;
  }

  Type2Writer& out_;
};

// A hint mask as hintmask writes it: a bit a stem, the horizontal first,
// the first stem the top bit of the first byte.
using Mask = std::array<std::uint8_t, kMaxStems / 8>;
bool Bit(const Mask& mask, std::size_t i) { return (mask[i >> 3] & (0x80 >> (i & 7))) != 0; }
void SetBit(Mask& mask, std::size_t i) {
  mask[i >> 3] = static_cast<std::uint8_t>(mask[i >> 3] | (0x80 >> (i & 7)));
}
// Two masks compared a word at a time, not by a library call.
bool SameMask(const Mask& a, const Mask& b) {
  static_assert(sizeof(Mask) == 12);
  std::uint64_t a8, b8;
  std::uint32_t a4, b4;
  std::memcpy(&a8, a.data(), 8);
  std::memcpy(&b8, b.data(), 8);
  std::memcpy(&a4, a.data() + 8, 4);
  std::memcpy(&b4, b.data() + 8, 4);
  return ((a8 ^ b8) | (a4 ^ b4)) == 0;
}

// Every stem of the glyph once, sorted by its lower edge, and for each hint
// set the stems it selects. Where hints are replaced, a stem that overlaps
// one its set took earlier (sharing only an edge is no overlap) is left out
// of that set's mask, so each mask holds what the Type 1 hinter kept.
struct StemTable {
  std::vector<Stem> h, v;
  std::vector<Mask> masks;  // by hint set, only where hints are replaced

  // `used` by hint set where hints are replaced; otherwise `one_set` is
  // the one the path uses, if it has any.
  void Build(const Outline& glyph, const std::vector<std::uint8_t>& used, bool replaced,
             std::optional<std::uint32_t> one_set) {
    if (!replaced) {
      // The one set selects every stem the table keeps, and needs no mask.
      h.clear();
      v.clear();
      if (one_set) {
        h.assign(glyph.H(*one_set).begin(), glyph.H(*one_set).end());
        v.assign(glyph.V(*one_set).begin(), glyph.V(*one_set).end());
      }
      Sort(h);
      Sort(v);
      Limit();
      return;
    }
    // Where hints are replaced, the used sets' stems one set after another,
    // each with the place it takes in the table: no search for them after.
    given_h_.clear();
    given_v_.clear();
    for (std::size_t s = 0; s < glyph.sets(); ++s) {
      if (!used[s]) continue;
      const std::span<const Stem> hs = glyph.H(s), vs = glyph.V(s);
      given_h_.insert(given_h_.end(), hs.begin(), hs.end());
      given_v_.insert(given_v_.end(), vs.begin(), vs.end());
    }
    Place(given_h_, h, place_h_);
    Place(given_v_, v, place_v_);
    Limit();
    masks.assign(glyph.sets(), Mask{});
    const std::uint32_t* at_h = place_h_.data();
    const std::uint32_t* at_v = place_v_.data();
    for (std::size_t s = 0; s < glyph.sets(); ++s) {
      if (!used[s]) continue;
      const std::size_t nh = glyph.H(s).size(), nv = glyph.V(s).size();
      Select(at_h, nh, h, 0, masks[s]);
      Select(at_v, nv, v, h.size(), masks[s]);
      at_h += nh;
      at_v += nv;
    }
  }
  std::size_t count() const { return h.size() + v.size(); }

  static bool Before(const Stem& a, const Stem& b) {
    if (a.low != b.low) return a.low < b.low;
    if (a.high != b.high) return a.high < b.high;
    if (a.edge != b.edge) return a.edge < b.edge;
    return a.width < b.width;
  }
  static void Sort(std::vector<Stem>& stems) {
    // Charstrings mostly give their stems in order already.
    if (!std::is_sorted(stems.begin(), stems.end(), Before))
      std::sort(stems.begin(), stems.end(), Before);
    stems.erase(std::unique(stems.begin(), stems.end()), stems.end());
  }

 private:
  // Past Type 2's limit the last stems go: the vertical first.
  void Limit() {
    while (h.size() + v.size() > kMaxStems) (v.empty() ? h : v).pop_back();
  }
  // The stems sorted into `table`, each once (stems the same by edge and
  // width are the same in every field), and where each of them went.
  void Place(const std::vector<Stem>& stems, std::vector<Stem>& table,
             std::vector<std::uint32_t>& place) {
    order_.resize(stems.size());
    const Stem* const given = stems.data();
    const auto before = [given](std::uint32_t a, std::uint32_t b) {
      return Before(given[a], given[b]);
    };
    if (stems.size() <= 32) {
      // The few stems a glyph's sets mostly hold: each put in its place
      // among those before it.
      for (std::uint32_t k = 0; k < stems.size(); ++k) {
        std::size_t j = k;
        for (; j > 0 && before(k, order_[j - 1]); --j) order_[j] = order_[j - 1];
        order_[j] = k;
      }
    } else {
      for (std::size_t k = 0; k < stems.size(); ++k) order_[k] = static_cast<std::uint32_t>(k);
      if (!std::is_sorted(order_.begin(), order_.end(), before))
        std::sort(order_.begin(), order_.end(), before);
    }
    table.clear();
    place.resize(stems.size());
    for (const std::uint32_t k : order_) {
      if (table.empty() || !(table.back() == given[k])) table.push_back(given[k]);
      place[k] = static_cast<std::uint32_t>(table.size() - 1);
    }
  }

  // A set's stems by their places in the table, less those past the limit
  // and those that overlap one taken before.
  static void Select(const std::uint32_t* places, std::size_t count, const std::vector<Stem>& all,
                     std::size_t first, Mask& mask) {
    // Each stem is taken once at most, so no more than the table holds.
    std::array<const Stem*, kMaxStems> taken;
    std::size_t taken_count = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t place = places[i];
      if (place >= all.size()) continue;  // past the limit
      const Stem& stem = all[place];
      const std::size_t bit = first + place;
      if (Bit(mask, bit)) continue;  // the same stem again
      bool overlaps = false;
      for (std::size_t k = 0; k < taken_count && !overlaps; ++k) {
        // Stems that only touch both stay, as Type 1 hinters take them.
        overlaps = stem.low < taken[k]->high && taken[k]->low < stem.high;
      }
      if (overlaps) continue;
      SetBit(mask, bit);
      taken[taken_count++] = &stem;
    }
  }

  std::vector<Stem> given_h_, given_v_;
  std::vector<std::uint32_t> order_, place_h_, place_v_;
};

// The stems as hstem or vstem operators, each edge from the last stem's
// top, as many a time as the argument stack takes; the last operator left
// out where a hintmask implies it.
void WriteStems(Type2Writer& writer, const std::vector<Stem>& stems, int op, bool last_implicit) {
  if (stems.empty()) return;
  constexpr std::size_t kStemsAtOnce = kMaxArgs / 2;
  const std::size_t count = stems.size();
  writer.Reserve(count * 10 + 2 * (count / kStemsAtOnce + 1));
  Type2Writer::Cursor out = writer.Here();
  Fixed previous = 0;
  std::size_t left = kStemsAtOnce;
  for (const Stem& stem : stems) {
    if (left == 0) {
      out.Op(op);
      left = kStemsAtOnce;
    }
    out.Number(stem.edge - previous);
    out.Number(stem.width);
    previous = stem.edge + stem.width;
    --left;
  }
  if (!last_implicit) out.Op(op);
  writer.End(out);
}

void WriteMask(Type2Writer& out, const Mask& mask, std::size_t count) {
  out.Op(kHintMask);
  for (std::size_t i = 0; i < count; i += 8) out.Byte(mask[i / 8]);
}

}  // namespace

// What a glyph's conversion needs beyond its own result, kept from glyph to
// glyph so that a font's glyphs allocate next to nothing.
struct CharstringScratch::Buffers {
  Outline glyph;                   // the glyph's own run
  Outline part;                    // a seac's base, then its accent
  std::vector<std::uint8_t> used;  // by hint set: some point takes it
  StemTable stems;
  std::vector<std::uint8_t> bytes;
};

CharstringScratch::CharstringScratch() : buffers_(std::make_unique<Buffers>()) {}
CharstringScratch::~CharstringScratch() = default;
CharstringScratch::CharstringScratch(CharstringScratch&&) noexcept = default;

namespace {

void WriteFlex(Type2Writer& out, const Outline& glyph, const PathOp& op);

// A move or a flex, the operators that break the runs of lines and curves.
[[gnu::always_inline]] inline void WriteBreak(Type2Writer& out, const Outline& glyph,
                                              const PathOp& op) {
  if (op.kind != Segment::kMove) [[unlikely]] {
    WriteFlex(out, glyph, op);
    return;
  }
  const Fixed dx = op.d[0], dy = op.d[1];
  Type2Writer::Cursor move = out.Begin();
  if (dy == 0) {
    move.Number(dx);
    move.Op(kHMoveTo);
  } else if (dx == 0) {
    move.Number(dy);
    move.Op(kVMoveTo);
  } else {
    move.Number(dx);
    move.Number(dy);
    move.Op(kRMoveTo);
  }
  out.End(move);
}

[[gnu::noinline]] void WriteFlex(Type2Writer& out, const Outline& glyph, const PathOp& op) {
  const Flex& flex = glyph.flexes[static_cast<std::size_t>(op.d[0])];
  const Fixed* d = flex.d;
  // The short forms imply the usual depth and some steps: hflex
  // both curves flat at their ends at the start's height, hflex1
  // flat in the middle and back at that height, flex1 back at the
  // start's height or place along its longer direction.
  const Fixed dx = d[0] + d[2] + d[4] + d[6] + d[8], dy = d[1] + d[3] + d[5] + d[7] + d[9];
  const bool usual = flex.depth == 50 * kOne;
  const bool level = d[5] == 0 && d[7] == 0;
  if (usual && level && d[1] == 0 && d[9] == -d[3] && d[11] == 0) {
    for (int k : {0, 2, 3, 4, 6, 8, 10}) out.Number(d[k]);
    out.Op(kHFlex);
  } else if (usual && level && d[11] == -dy) {
    for (int k : {0, 1, 2, 3, 4, 6, 8, 9, 10}) out.Number(d[k]);
    out.Op(kHFlex1);
  } else if (usual && (std::abs(dx) > std::abs(dy) ? d[11] == -dy : d[10] == -dx)) {
    for (int k = 0; k < 10; ++k) out.Number(d[k]);
    out.Number(std::abs(dx) > std::abs(dy) ? d[10] : d[11]);
    out.Op(kFlex1);
  } else {
    for (int k = 0; k < 12; ++k) out.Number(d[k]);
    out.Number(flex.depth);
    out.Op(kFlex);
  }
}

// The glyph's Type 2 charstring, in the scratch's bytes until the next glyph.
std::span<const std::uint8_t> WriteType2(CharstringScratch::Buffers& scratch,
                                         const std::optional<Seac>& seac) {
  const Outline& glyph = scratch.glyph;
  Type2Writer out(scratch.bytes);
  std::vector<std::uint8_t>& used = scratch.used;
  // The operators' sets never go down (sets only ever follow, and a move
  // takes the one current at its moveto): a path that starts and ends in
  // the same set uses that one alone, and any other uses two or more.
  // A glyph of one hint set declares all its stems and no mask: Type 2
  // hinters then settle overlaps as they do for the Type 1 glyph, blue zones
  // first. Where sets change, each mask leaves out what overlaps.
  bool replaced = false;
  std::optional<std::uint32_t> one_set;
  if (!glyph.ops.empty()) {
    const std::uint32_t first = glyph.ops[0].hint_set;
    if (first == glyph.ops[glyph.ops.size() - 1].hint_set) {
      one_set = first;
    } else {
      replaced = true;
      used.assign(glyph.sets(), 0);
      std::uint8_t* const mark = used.data();
      for (const PathOp& op : glyph.ops) mark[op.hint_set] = 1;
    }
  }
  StemTable& stems = scratch.stems;
  stems.Build(glyph, used, replaced, one_set);
  const std::size_t count = stems.count();
  // Masks only where the sets differ or one leaves a stem out.
  bool masks = false;
  if (replaced && !glyph.ops.empty() && count > 0) {
    Mask all{};
    for (std::size_t i = 0; i < count; ++i) SetBit(all, i);
    for (std::size_t s = 0; s < used.size(); ++s)
      if (used[s] && !SameMask(stems.masks[s], all)) masks = true;
  }
  WriteStems(out, stems.h, masks ? kHStemHM : kHStem, false);
  // Before the first hintmask the vertical stems need no operator.
  WriteStems(out, stems.v, masks ? kVStemHM : kVStem, masks);

  // Lines and curves are packed a run at a time: from run_begin up to a
  // move, a flex or a new mask.
  const PathOp* const ops_end = glyph.ops.data() + glyph.ops.size();
  const PathOp* run_begin = glyph.ops.data();
  PathPacker packer(out);
  auto flush = [&](const PathOp* end) {
    if (end != run_begin) packer.Pack({run_begin, end});
  };
  if (!masks) {
    // The runs lie between the breaks.
    for (const std::uint32_t k : glyph.breaks) {
      const PathOp* at = glyph.ops.data() + k;
      flush(at);
      WriteBreak(out, glyph, *at);
      run_begin = at + 1;
    }
  } else {
    const Mask* mask = nullptr;
    for (const PathOp* at = glyph.ops.data(); at != ops_end; ++at) {
      const PathOp& op = *at;
      const Mask& wanted = stems.masks[op.hint_set];
      if (mask == nullptr || (mask != &wanted && !SameMask(*mask, wanted))) {
        flush(at);
        run_begin = at;
        WriteMask(out, wanted, count);
        mask = &wanted;
      }
      if (op.kind == Segment::kMove || op.kind == Segment::kFlex) {
        flush(at);
        WriteBreak(out, glyph, op);
        run_begin = at + 1;
      }
    }
  }
  flush(ops_end);
  if (seac) {
    out.Number(seac->adx);
    out.Number(seac->ady);
    out.Number(seac->bchar * kOne);
    out.Number(seac->achar * kOne);
  }
  out.Op(kEndChar);
  if (out.size() > kMaxCharstring) {
    throw Unconvertible("a Type 2 charstring of " + std::to_string(out.size()) + " bytes, past " +
                        std::to_string(kMaxCharstring));
  }
  return out.Bytes();
}

// A seac's base or accent by its StandardEncoding code; kNoGlyph when the
// code names no glyph of the font.
std::uint32_t SeacGlyph(const Type1Program& program, int code) {
  if (code < 0 || code > 255) return Type1Font::kNoGlyph;
  const std::string_view name = StandardEncoding[code];
  if (name.empty()) return Type1Font::kNoGlyph;
  return program.font.Find(name);
}

std::string SeacName(int code) {
  if (code < 0 || code > 255 || StandardEncoding[code].empty()) return "nothing";
  return std::string(StandardEncoding[code]);
}

}  // namespace

CffGlyph ConvertType1Glyph(const Type1Program& program, std::uint32_t index, std::string& problem,
                           CharstringScratch& scratch) {
  CharstringScratch::Buffers& buffers = scratch.buffers();
  CffGlyph glyph;
  glyph.name = std::string(program.font.Name(index));
  problem.clear();
  Box box;
  Interpreter main(program, false, {0, 0}, buffers.glyph, box);
  try {
    main.Run(program.charstrings[index]);
    std::optional<Seac> placed;
    if (main.seac) {
      const Seac& seac = *main.seac;
      const std::uint32_t base = SeacGlyph(program, seac.bchar);
      const std::uint32_t accent = SeacGlyph(program, seac.achar);
      for (auto [code, found, role] :
           {std::tuple{seac.bchar, base, "base"}, std::tuple{seac.achar, accent, "accent"}}) {
        if (found == Type1Font::kNoGlyph) {
          throw Unconvertible("its seac's " + std::string(role) + " is code " +
                              std::to_string(code) + " (" + SeacName(code) +
                              "), which the font lacks");
        }
      }
      // The base and the accent add only to the box, one after the other
      // in the same buffers.
      Interpreter base_glyph(program, true, {0, 0}, buffers.part, box);
      base_glyph.Run(program.charstrings[base]);
      // The accent goes where FreeType's Type 1 decoder puts it: moved by
      // the accented glyph's own sidebearing less asb; Type 2 has no asb.
      const Fixed adx = seac.adx + main.sidebearing_x - seac.asb;
      Interpreter accent_glyph(program, true, {adx, seac.ady}, buffers.part, box);
      accent_glyph.Run(program.charstrings[accent]);
      if (!main.have_width) {  // FreeType takes the base's metrics then
        main.width = base_glyph.width;
        main.have_width = base_glyph.have_width;
      }
      placed = seac;
      placed->adx = adx;
    }
    const std::span<const std::uint8_t> bytes = WriteType2(buffers, placed);
    glyph.charstring.assign(bytes.begin(), bytes.end());
    box.Into(glyph);
  } catch (const Unconvertible& e) {
    problem = e.what();
    glyph.charstring = {kEndChar};
    glyph.has_outline = false;
    glyph.x_min = glyph.y_min = glyph.x_max = glyph.y_max = 0;
  }
  glyph.width = main.have_width ? static_cast<double>(main.width) / kOne : 0;
  return glyph;
}

}  // namespace kelmetra
