/*
 * Interprets a linked Program. A Machine owns the operand stack, a stack of frames, a stack of
 * pending static links and the globals, and invoke runs one function by threaded dispatch until
 * that function returns to the host. Each cell holds either a scalar's bits or a counted reference
 * to calloc'd array storage: Ref loads retain, and stores, pops and returns release, so an array
 * is freed when its last holder lets go. A Call or Builtin takes its static link from the pending
 * stack, so an Open form must run before it. run_program runs every init function in order, then
 * main, and passes out main's int result and the run's counters.
 */
#include "machine.h"

// The dispatch loop jumps through a table of label addresses, an extension
// of GNU C++ that g++ and clang++ both provide.
#pragma GCC diagnostic ignored "-Wpedantic"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace fernvm {
namespace {

// A cell of the operand stack, a local, or a global: a scalar's bits, or a
// counted reference to array storage when `ref` is set. Scalars are read
// back through the type the instruction names.
struct Value {
  // A scalar's bits, or the address of an ArrayHeader when `ref` is set.
  std::uint64_t bits;
  // Nonzero when `bits` is an array address on which this cell holds one count; retain and release
  // look only at this flag.
  std::uint64_t ref;
};

// Array storage: this header, then `length` cells of 8 bytes. Elements are
// scalars, so counting references is exact.
struct ArrayHeader {
  // The number of cells that currently hold this array; release frees the storage when the count
  // reaches 0.
  std::uint64_t refs;
  // The element count given to NewArray; element() rejects any index at or above it.
  std::uint64_t length;
};

// The cells begin right after the 16-byte header, so `a + 1` is element 0 and the cells stay
// 8-byte aligned.
std::uint64_t* cells(ArrayHeader* a) { return reinterpret_cast<std::uint64_t*>(a + 1); }
// Only meaningful when `v.ref` is set: the pointer is stored in `bits` and turned back into a
// pointer here.
ArrayHeader* array_of(const Value& v) { return reinterpret_cast<ArrayHeader*>(static_cast<std::uintptr_t>(v.bits)); }

// Does nothing for a scalar cell, so the Ref load handlers can call it on any value.
void retain(const Value& v) {
  if (v.ref) ++array_of(v)->refs;
}
// The cell itself keeps its old bits and flag, so a caller that goes on using the cell must
// overwrite it or clear `ref`, as store_local does.
void release(const Value& v) {
  if (!v.ref) return;
  ArrayHeader* a = array_of(v);
  if (--a->refs == 0) std::free(a);
}

// Ints live in the low 32 bits; the high half is ignored on read.
std::uint32_t u32(const Value& v) { return static_cast<std::uint32_t>(v.bits); }
std::int32_t i32(const Value& v) { return static_cast<std::int32_t>(u32(v)); }
// Floats use all 64 bits of the cell.
double f64(const Value& v) { return std::bit_cast<double>(v.bits); }
// Results into a cell that holds a scalar (an operand: the checker allows
// no array there), whose `ref` is therefore 0 already.
void put_int(Value& v, std::uint32_t u) { v.bits = u; }
// Leaves `ref` untouched, which relies on the cell already being a scalar.
void put_float(Value& v, double d) { v.bits = std::bit_cast<std::uint64_t>(d); }
// Booleans are stored as 1 or 0; readers treat any nonzero bits as true.
void put_bool(Value& v, bool b) { v.bits = b ? 1u : 0u; }
// Copies only the bits and keeps the cell's flag, so `cell` must already hold a scalar.
void set_scalar(Value& cell, Value v) { cell.bits = v.bits; }

// Operand readers and result makers of the fused forms, by kind.
std::uint32_t uint_of(const Value& v) { return u32(v); }
// The fused macros pick one of these families by the `kind` prefix: `_of` reads a cell, `_bits`
// reinterprets a raw 64-bit field such as a descriptor's `b`, and `_result` builds a scalar cell.
std::int32_t sint_of(const Value& v) { return i32(v); }
double flt_of(const Value& v) { return f64(v); }
// Keeps the low half of a raw field, so a constant stored in `Code::b` reads the same way as an
// int cell.
std::uint32_t uint_bits(std::uint64_t b) { return static_cast<std::uint32_t>(b); }
// Goes through the unsigned low half first, so that 0xffffffff reads as -1.
std::int32_t sint_bits(std::uint64_t b) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(b)); }
// Reinterprets all 64 bits of a field as a double.
double flt_bits(std::uint64_t b) { return std::bit_cast<double>(b); }
// `ref` is 0: no result of an arithmetic form is an array.
Value uint_result(std::uint32_t u) { return Value{u, 0}; }
// The bits of a sum of two values of a kind: wrapping for ints.
std::uint64_t sint_sum(std::uint64_t a, std::uint64_t b) { return uint_bits(a) + uint_bits(b); }
// Adds as doubles and re-encodes the sum; for example, the bits of 0.5 and of 0.25 give the bits
// of 0.75.
std::uint64_t flt_sum(std::uint64_t a, std::uint64_t b) { return std::bit_cast<std::uint64_t>(flt_bits(a) + flt_bits(b)); }
// `ref` is 0, as for uint_result.
Value flt_result(double d) { return Value{std::bit_cast<std::uint64_t>(d), 0}; }

// A scalar result into a local, letting go of an array the local held.
void store_local(Value& slot, Value v) {
  // A local can hold an array after a Ref store; overwriting it with a scalar must first drop that
  // count, and clearing `ref` stops a later release from freeing the storage a second time.
  if (slot.ref) [[unlikely]] {
    release(slot);
    slot.ref = 0;
  }
  // Only the bits are copied; the slot is now a scalar.
  slot.bits = v.bits;
}

// iinc: an int local stepped by an amount (the low half of `amount`),
// wrapping; returns the new value.
std::uint32_t step_local(Value& slot, std::uint64_t amount) {
  // Adds in unsigned arithmetic so that overflow wraps: 0x7fffffff + 1 gives 0x80000000, which
  // reads back as INT_MIN. The high half of `amount` plays no part here; steps_on reads it as the
  // loop bound.
  const std::uint32_t stepped = u32(slot) + static_cast<std::uint32_t>(amount);
  // store_local also drops any array the local held before the step.
  store_local(slot, Value{stepped, 0});
  // The caller compares this value, not the slot, against the loop bound.
  return stepped;
}

// The instruction at a byte offset in the code, as fusing writes the
// targets of some jumps.
const Code* at_byte(const Code* code, std::uint32_t offset) {
  // The offset counts bytes, not instructions, so instruction k sits at k * sizeof(Code).
  return reinterpret_cast<const Code*>(reinterpret_cast<const char*>(code) + offset);
}

// Where a jump to a branch_f leads on a condition that was just computed.
const Code* branch_after_jump(const Code* code, std::int32_t branch, bool condition) {
  // `branch` is an instruction index; `b` is the branch_f itself.
  const Code* b = code + branch;
  // When the condition holds, control skips the branch and goes on after it; otherwise it takes
  // the branch's target in `a`. For example, with the branch at 40 and a = 55, true leads to 41
  // and false to 55.
  return condition ? b + 1 : code + b->a;
}

// Truncation towards zero; NaN gives 0 and values beyond the range saturate.
std::int32_t float_to_int(double d) {
  // NaN compares false with everything, so it must be caught before the range tests or it would
  // reach the cast.
  if (std::isnan(d)) return 0;
  // 2147483648.0 is 2^31, the first double above INT_MAX; for example, 3e9 gives 2147483647.
  if (d >= 2147483648.0) return std::numeric_limits<std::int32_t>::max();
  // -2147483649.0 lies one below INT_MIN, so values between the two, such as -2147483648.5, still
  // truncate to INT_MIN through the cast below.
  if (d <= -2147483649.0) return std::numeric_limits<std::int32_t>::min();
  // Inside the range the cast truncates towards zero: 2.7 gives 2 and -2.7 gives -2.
  return static_cast<std::int32_t>(d);
}

// The caller has already rejected b == 0.
std::uint32_t int_quotient(std::int32_t a, std::int32_t b) {
  // Negating in unsigned arithmetic avoids the signed overflow of INT_MIN / -1; for example, a = 7
  // gives 0 - 7 = 0xfffffff9, which reads as -7.
  if (b == -1) return 0u - static_cast<std::uint32_t>(a);  // INT_MIN / -1 wraps to INT_MIN
  // C++ division truncates towards zero, so -7 / 2 gives -3.
  return static_cast<std::uint32_t>(a / b);
}

// As with int_quotient, the divisor is nonzero here.
std::uint32_t int_remainder(std::int32_t a, std::int32_t b) {
  // Every remainder by -1 is 0, and returning 0 directly avoids the overflow that INT_MIN % -1
  // would cause.
  if (b == -1) return 0;  // INT_MIN % -1 is 0
  // The sign follows the dividend: -7 % 2 gives -1.
  return static_cast<std::uint32_t>(a % b);
}

// abs of the smallest int is that int, as the wrapping negation gives it.
std::uint32_t int_abs(std::int32_t n) {
  // Negating in unsigned arithmetic keeps the operation defined for every input.
  const auto u = static_cast<std::uint32_t>(n);
  // For example, -5 gives 5, while INT_MIN (0x80000000) comes back unchanged.
  return n < 0 ? 0u - u : u;
}

// The mathematical built-ins: pure functions of the values on the stack,
// with the C library's results.
Value* call_maths(BuiltinId id, Value* sp) {
  // `x` is the top of the stack: the only argument of a one-argument form, and the second argument
  // of a two-argument form.
  Value& x = sp[-1];
  // One-argument forms overwrite the top in place and return `sp` unchanged. Two-argument forms
  // write into sp[-2], the first argument, and return sp - 1, which pops one cell.
  switch (id) {
    // Domain errors raise no runtime error; the C library's result stands, so sqrt of a negative
    // number gives NaN.
    case BuiltinId::Sqrt: put_float(x, std::sqrt(f64(x))); return sp;
    case BuiltinId::Sin: put_float(x, std::sin(f64(x))); return sp;
    case BuiltinId::Cos: put_float(x, std::cos(f64(x))); return sp;
    case BuiltinId::Tan: put_float(x, std::tan(f64(x))); return sp;
    case BuiltinId::Atan: put_float(x, std::atan(f64(x))); return sp;
    case BuiltinId::Exp: put_float(x, std::exp(f64(x))); return sp;
    case BuiltinId::Log: put_float(x, std::log(f64(x))); return sp;
    case BuiltinId::Floor: put_float(x, std::floor(f64(x))); return sp;
    case BuiltinId::Ceil: put_float(x, std::ceil(f64(x))); return sp;
    case BuiltinId::Fabs: put_float(x, std::fabs(f64(x))); return sp;
    // The only integer form here; it reads and writes the low half.
    case BuiltinId::Abs: put_int(x, int_abs(i32(x))); return sp;
    // atan2(y, x): y was pushed first, so it sits at sp[-2].
    case BuiltinId::Atan2: put_float(sp[-2], std::atan2(f64(sp[-2]), f64(x))); return sp - 1;
    // pow(base, exponent), with the base deeper in the stack.
    case BuiltinId::Pow: put_float(sp[-2], std::pow(f64(sp[-2]), f64(x))); return sp - 1;
    case BuiltinId::Fmod: put_float(sp[-2], std::fmod(f64(sp[-2]), f64(x))); return sp - 1;
    // An id not handled here leaves the stack as it was.
    default: return sp;
  }
}

// The slots of nameER and nameEC forms: a neighbour's access, then the
// operation.
constexpr std::ptrdiff_t kNeighbourSpan = 10;
// The slots of an element update by a product (FAddMulLEE, FSubMulLEE).
constexpr std::ptrdiff_t kUpdateSpan = 32;

// One activation on the frame stack; frames_[0] is always the function invoked from the host.
struct Frame {
  // The frame's locals begin here and its operands follow them. The parameters are the first
  // locals and are already on the stack when the call starts.
  Value* base;            // local 0
  // Where to resume in the caller; RETURN_WITH leaves invoke when it finds nullptr.
  const Code* ret;        // nullptr: return to the host
  // An index into frames_, which walk_links follows for outer locals and OpenCurrent copies for a
  // sibling call.
  std::int32_t link;      // frame of the enclosing function; -1: global level
  // An index into p_.functions; fail reports it, and outer_local checks local indexes against that
  // function's count of locals.
  std::uint32_t fn;
  // The value of npending when this frame was entered. Calls in this frame may consume only
  // entries above this mark, and a return restores npending to it.
  std::uint32_t pending;  // pending frames open when this one was entered
};

// 2^24 cells of 16 bytes each, allocated once per Machine and shared by all frames' locals and
// operands.
constexpr std::size_t kStackValues = std::size_t{1} << 24;
// The depth limit of the frame stack; a Call at this depth fails with "stack overflow".
constexpr std::size_t kMaxFrames = std::size_t{1} << 20;
// The limit on static links pushed by Open forms and not yet consumed.
constexpr std::size_t kMaxPending = std::size_t{1} << 20;

// Holds the state of one run across several invokes: each invoke starts from sp_ and leaves it
// there again on return or failure, so the init functions and main share the stack, the globals
// and the counters.
class Machine {
 public:
  // Globals start as scalar zeros, one for each global in the program.
  Machine(const Program& p, Io& io)
      : p_(p),
        io_(io),
        globals_(p.globals.size(), Value{0, 0}),
        stack_(new Value[kStackValues]),
        frames_(new Frame[kMaxFrames]),
        pending_(new std::int32_t[kMaxPending]),
        sp_(stack_.get()) {}

  // Releases the array references still held on the stack below sp_, which fail records when a run
  // ends in an error, and those held in the globals.
  ~Machine() {
    for (Value* v = stack_.get(); v < sp_; ++v) release(*v);
    for (const Value& v : globals_) release(v);
  }

  // kCount selects at compile time whether each dispatched instruction is counted, so the
  // uncounted loop does no counting work.
  template <bool kCount>
  Value invoke(std::uint32_t fn);

  // The deepest frame depth reached and, when counting, the instructions executed; both accumulate
  // over every invoke on this Machine.
  RunStats stats;

 private:
  // Saves `sp` so the destructor can release what the stack holds at the failure, then throws with
  // the index of `at` in the code and the current function.
  [[noreturn]] void fail(const Code& at, const Frame* fp, Value* sp, const std::string& message) {
    sp_ = sp;
    throw RuntimeError(message, static_cast<std::uint32_t>(&at - p_.code.data()), fp->fn);
  }

  // A frame's position in frames_; this is the form in which static links are stored.
  std::int32_t frame_index(const Frame* fp) const { return static_cast<std::int32_t>(fp - frames_.get()); }

  // The frame `hops` static links up from fp's.
  std::int32_t walk_links(const Code& c, const Frame* fp, Value* sp, std::int64_t hops) {
    // Starts from fp's own index, so zero hops gives fp itself.
    std::int32_t link = frame_index(fp);
    // Each hop follows `link`. For example, two hops from frame 5, whose link is 3 and whose link
    // in turn is 1, give 1.
    for (std::int64_t k = 0; k < hops; ++k) {
      // Reaching -1 before the hops are used up means the chain ran past global level.
      if (link < 0) fail(c, fp, sp, "no enclosing frame " + std::to_string(hops) + " levels up");
      link = frames_[static_cast<std::size_t>(link)].link;
    }
    // The result can be -1 when the last hop lands at global level; each caller decides whether
    // that is allowed.
    return link;
  }

  // c.b is the number of hops and c.a the index of the local in the frame reached.
  Value& outer_local(const Code& c, const Frame* fp, Value* sp) {
    const std::int32_t link = walk_links(c, fp, sp, static_cast<std::int64_t>(c.b));
    // The hop loop only checks before each hop, so a last hop that lands at global level is caught
    // here: an outer local needs a real frame.
    if (link < 0) fail(c, fp, sp, "no enclosing frame " + std::to_string(c.b) + " levels up");
    const Frame& f = frames_[static_cast<std::size_t>(link)];
    // The index is bounded by the target function's own count of locals, since each frame has its
    // own size.
    if (static_cast<std::uint32_t>(c.a) >= p_.functions[f.fn].locals)
      fail(c, fp, sp, "local " + std::to_string(c.a) + " does not exist in " + p_.functions[f.fn].label);
    return f.base[c.a];
  }

  Value* call_builtin(const Code& c, const Frame* fp, Value* sp);

  // The cell of element `index` of the array that `holder` refers to, or
  // the runtime error of the element instruction `at`.
  [[gnu::always_inline]] std::uint64_t& element(const Value& holder, std::uint32_t index, const Code& at, const Frame* fp, Value* sp) {
    // The index is unsigned, so a negative int such as -1 becomes 0xffffffff and fails the length
    // test as well.
    if (!holder.ref || index >= array_of(holder)->length) [[unlikely]]
      element_error(holder, index, at, fp, sp);
    return cells(array_of(holder))[index];
  }

  // The element of a two-dimensional access at `at`, a[(I + di) * N + J +
  // dj], read through the descriptor that fusing wrote (see fused.def).
  // The shape says which of di and dj may be other than 0, and so where
  // the element instruction is.
  enum class Shape { Plain, Row, Column, Any };
  template <Shape kShape>
  [[gnu::always_inline]] std::uint64_t& element_2d(const Code* at, const Value* locals, const Frame* fp, Value* sp) {
    // The descriptor at[0] packs four 16-bit byte offsets of locals into its `b`: field 0 is I,
    // field 1 N (the row length), field 2 J and field 3 the local holding the array.
    std::uint32_t i = u32(local_at(locals, at[0], 0));
    std::uint32_t j = u32(local_at(locals, at[0], 2));
    // at[2].b carries di in its low half and dj in its high half. The additions wrap in 32 bits,
    // so di = -1 is stored as 0xffffffff.
    if constexpr (kShape == Shape::Column || kShape == Shape::Any) i += half_of(at[2].b, 0);
    if constexpr (kShape == Shape::Row || kShape == Shape::Any) j += half_of(at[2].b, 1);
    // Picks the slot whose instruction an error will name: at[6] for Plain, at[8] for Row and
    // Column, and the last slot of the span for Any.
    const Code& access = kShape == Shape::Plain ? at[6] : kShape == Shape::Any ? at[span_2d(at) - 1] : at[8];
    // For example, I = 2, N = 10, J = 3, di = 1 and dj = 0 give (2 + 1) * 10 + 3 = 33.
    return element(local_at(locals, at[0], 3), i * u32(local_at(locals, at[0], 1)) + j, access, fp, sp);
  }

  // The local whose byte offset is the `k`th 16-bit field of `descriptor.b`.
  static const Value& local_at(const Value* locals, const Code& descriptor, int k) {
    // memcpy reads the packed field without relying on its alignment or breaking aliasing rules.
    std::uint16_t offset;
    // Field k sits at byte 2 * k of `b`, in host byte order.
    std::memcpy(&offset, reinterpret_cast<const char*>(&descriptor.b) + 2 * k, sizeof offset);
    // The offset counts bytes from local 0, so offset 16 is local 1, since each Value is 16 bytes.
    return *reinterpret_cast<const Value*>(reinterpret_cast<const char*>(locals) + offset);
  }
  // The same as local_at, for an offset already taken out of a field.
  static const Value& local_at_offset(const Value* locals, std::uint32_t offset) {
    return *reinterpret_cast<const Value*>(reinterpret_cast<const char*>(locals) + offset);
  }
  // Half 0 is bytes 0 to 3 of the field and half 1 bytes 4 to 7.
  static std::uint32_t half_of(const std::uint64_t& field, int k) {
    std::uint32_t half;
    std::memcpy(&half, reinterpret_cast<const char*>(&field) + 4 * k, sizeof half);
    return half;
  }

  // Runs the fused step and test of a loop at `step`, an ILtIncLL or
  // ILtIncLK (fusing closes loops over no other): whether it goes on.
  static bool steps_on(const Code* step, Value* locals) {
    // The loop variable is local step->a, and the step amount is the low half of step->b; the
    // stepped value is compared as a signed int.
    const auto stepped = static_cast<std::int32_t>(step_local(locals[step->a], step->b));
    // For ILtIncLL the bound half is the byte offset of a local; for ILtIncLK it is the constant
    // itself.
    const std::uint32_t bound = half_of(step->b, 1);
    // A signed less-than: with a bound of 10, a stepped value of 9 goes on and 10 stops the loop.
    return stepped < (step->op == Op::ILtIncLL ? i32(local_at_offset(locals, bound)) : sint_bits(bound));
  }

  // The number of slots a two-dimensional access at `at` covers.
  static std::ptrdiff_t span_2d(const Code* at) { return at[2].a; }

  // Kept out of line and marked cold, so the inlined fast path of element() stays small.
  [[noreturn]] [[gnu::cold]] [[gnu::noinline]] void element_error(const Value& holder, std::uint32_t index,
                                                                  const Code& at, const Frame* fp, Value* sp) {
    // A cell with `ref` unset is a scalar, typically the zero an array variable starts as.
    if (!holder.ref) fail(at, fp, sp, "array used before it was allocated");
    // The index is printed as a signed int, so an index of -1 shows as -1 rather than as
    // 4294967295.
    fail(at, fp, sp,
         "array index " + std::to_string(static_cast<std::int32_t>(index)) + " out of bounds for length " +
             std::to_string(array_of(holder)->length));
  }

  // Held by reference: the Program must outlive the Machine.
  const Program& p_;
  Io& io_;
  std::vector<Value> globals_;
  // One block for all frames: each Frame::base points into it.
  std::unique_ptr<Value[]> stack_;
  std::unique_ptr<Frame[]> frames_;
  std::unique_ptr<std::int32_t[]> pending_;
  // The top of the stack between invokes; invoke works on a local copy and writes it back when it
  // returns, fails or calls out.
  Value* sp_;
};

// Takes and returns the stack pointer by value, so that the dispatch loop
// can keep its own in a register.
Value* Machine::call_builtin(const Code& c, const Frame* fp, Value* sp) {
  // Setting sp_ before any output means that if the I/O call throws, the destructor still sees
  // every cell that is on the stack.
  sp_ = sp;  // output may fail
  try {
    // c.a is a BuiltinId; only ids below Sqrt arrive here from L_Builtin, but the default case
    // still handles the maths ones.
    switch (static_cast<BuiltinId>(c.a)) {
      // Print forms pop their argument; read forms push a scalar.
      case BuiltinId::PrintInt: io_.print_int(i32(*--sp)); break;
      case BuiltinId::PrintFloat: io_.print_float(f64(*--sp)); break;
      // A bool is true when its bits are nonzero.
      case BuiltinId::PrintBool: io_.print_bool((--sp)->bits != 0); break;
      case BuiltinId::PrintChar: io_.print_char(i32(*--sp)); break;
      case BuiltinId::PrintSpace: io_.print_space(); break;
      case BuiltinId::PrintNewline: io_.print_newline(); break;
      // The int read is stored in the low half as its unsigned bits.
      case BuiltinId::ReadInt: *sp++ = Value{static_cast<std::uint32_t>(io_.read_int()), 0}; break;
      case BuiltinId::ReadFloat: *sp++ = Value{std::bit_cast<std::uint64_t>(io_.read_float()), 0}; break;
      default: sp = call_maths(static_cast<BuiltinId>(c.a), sp); break;
    }
  } catch (const IoError&) {
    // An IoError propagates unchanged; any other std::runtime_error from the I/O becomes a
    // RuntimeError located at `c`.
    throw;
  } catch (const std::runtime_error& e) {
    // `sp` here may already have been popped by a print form, so sp_ reflects that state.
    fail(c, fp, sp, e.what());
  }
  // Written back so that sp_ is current before returning to the dispatch loop.
  sp_ = sp;
  return sp;
}

template <bool kCount>
Value Machine::invoke(std::uint32_t entry) {
  // Local copies of the table bases and limits, so the loop can keep them in registers.
  const Code* const code = p_.code.data();
  const Function* const fns = p_.functions.data();
  Value* const stack_end = stack_.get() + kStackValues;
  Frame* const frames = frames_.get();
  Frame* const frames_end = frames + kMaxFrames;
  std::int32_t* const pending = pending_.get();

  // Starts where the previous invoke left the stack; the frame stack starts over at frames[0] each
  // time.
  Value* sp = sp_;
  Frame* fp = frames;
  const Function& first = fns[entry];
  // The frame of the first function is checked as a call checks its
  // callee's: the error is located at its esr.
  if (stack_end - sp < first.frame_size)
    throw RuntimeError("stack overflow", first.enters ? first.entry - 1 : first.entry, entry);
  *fp = Frame{sp, nullptr, -1, entry, 0};
  // The entry function's locals all start as scalar zeros.
  for (std::uint32_t i = 0; i < first.locals; ++i) *sp++ = Value{0, 0};
  // Depth counts frames, with the host's call as 1.
  if (stats.deepest < 1) stats.deepest = 1;
  // A function that enters has its entry instruction just before `entry` (the stack-overflow error
  // above names entry - 1). pc starts past that instruction, so it is counted here as if it had
  // run.
  if constexpr (kCount) stats.instructions += first.enters ? 1 : 0;
  Value* locals = fp->base;
  const Code* pc = code + first.entry;
  // The pending stack starts empty, matching the first frame's mark of 0.
  std::size_t npending = 0;

  // Threaded dispatch: each handler jumps straight to the next one.
  static void* const kHandlers[] = {
#define FERN_OP(name, pops, pushes, flow) &&L_##name,
#include "ops.def"
  };
  // A handler finds its own instruction at `c` and the next at `pc`: one
  // register serves both.
#define c (pc - 1)
// pc is advanced before the jump, so inside a handler `c` (pc - 1) is the handler's own
// instruction and pc is the slot after it. Handlers are indexed by opcode value, in the order of
// ops.def.
#define DISPATCH()                                              \
  do {                                                          \
    ++pc;                                                       \
    if constexpr (kCount) ++stats.instructions;                 \
    goto* kHandlers[static_cast<std::size_t>(c->op)];           \
  } while (0)
  // With pc at first.entry, this first dispatch runs code[first.entry].
  DISPATCH();
      // A scalar load copies the bits only; setting `ref` to 0 means the pushed cell owns nothing.
      L_LoadLocal: *sp++ = Value{locals[c->a].bits, 0}; DISPATCH();
      // A Ref load makes a second holder, so the count rises before the copy is pushed.
      L_LoadLocalRef:
        retain(locals[c->a]);
        *sp++ = locals[c->a];
        DISPATCH();
      // A store pops into the slot: the popped cell's count passes to the slot, so only the slot's
      // old content is released.
      L_StoreLocal:
      L_StoreLocalRef: {
        Value& slot = locals[c->a];
        // If the slot and the popped cell name the same array, the popped cell's count keeps it
        // above zero, so the release frees nothing.
        release(slot);
        slot = *--sp;
        DISPATCH();
      }
      // outer_local fails with a runtime error if the frame or the local does not exist.
      L_LoadOuter: {
        const Value& v = outer_local(*c, fp, sp);
        *sp++ = Value{v.bits, 0};
        DISPATCH();
      }
      L_LoadOuterRef: {
        const Value& v = outer_local(*c, fp, sp);
        retain(v);
        *sp++ = v;
        DISPATCH();
      }
      // The same ownership transfer as StoreLocal, applied to a local of an enclosing frame.
      L_StoreOuter:
      L_StoreOuterRef: {
        Value& slot = outer_local(*c, fp, sp);
        release(slot);
        slot = *--sp;
        DISPATCH();
      }
      // c->a indexes globals_ directly; the read is a scalar read.
      L_LoadGlobal: *sp++ = Value{globals_[static_cast<std::size_t>(c->a)].bits, 0}; DISPATCH();
      L_LoadGlobalRef: {
        const Value& v = globals_[static_cast<std::size_t>(c->a)];
        retain(v);
        *sp++ = v;
        DISPATCH();
      }
      // The same ownership transfer as StoreLocal, applied to a global.
      L_StoreGlobal:
      L_StoreGlobalRef: {
        Value& slot = globals_[static_cast<std::size_t>(c->a)];
        release(slot);
        slot = *--sp;
        DISPATCH();
      }
      // The constant is the full 64 bits of c->b: an int in its low half, or a float's bits.
      L_Push: *sp++ = Value{c->b, 0}; DISPATCH();

      // Each binary form pops the right operand into sp[0] and overwrites the left one at sp[-1].
      // Unsigned arithmetic keeps overflow defined: 0x7fffffff + 1 gives INT_MIN.
      L_IAdd: --sp, put_int(sp[-1], u32(sp[-1]) + u32(sp[0])); DISPATCH();
      L_ISub: --sp, put_int(sp[-1], u32(sp[-1]) - u32(sp[0])); DISPATCH();
      L_IMul: --sp, put_int(sp[-1], u32(sp[-1]) * u32(sp[0])); DISPATCH();
      // Before the pop, the divisor is the top of the stack at sp[-1].
      L_IDiv:
        if (i32(sp[-1]) == 0) fail(*c, fp, sp, "division by zero");
        --sp, put_int(sp[-1], int_quotient(i32(sp[-1]), i32(sp[0])));
        DISPATCH();
      // The same zero test as IDiv, made before the pop.
      L_IRem:
        if (i32(sp[-1]) == 0) fail(*c, fp, sp, "division by zero");
        --sp, put_int(sp[-1], int_remainder(i32(sp[-1]), i32(sp[0])));
        DISPATCH();
      // 0 - u wraps, so INT_MIN negates to itself.
      L_INeg: put_int(sp[-1], 0u - u32(sp[-1])); DISPATCH();
      // Float operations follow IEEE arithmetic: 1.0 / 0.0 gives infinity, and no runtime error is
      // raised.
      L_FAdd: --sp, put_float(sp[-1], f64(sp[-1]) + f64(sp[0])); DISPATCH();
      L_FSub: --sp, put_float(sp[-1], f64(sp[-1]) - f64(sp[0])); DISPATCH();
      L_FMul: --sp, put_float(sp[-1], f64(sp[-1]) * f64(sp[0])); DISPATCH();
      L_FDiv: --sp, put_float(sp[-1], f64(sp[-1]) / f64(sp[0])); DISPATCH();
      L_FNeg: put_float(sp[-1], -f64(sp[-1])); DISPATCH();
      // Comparisons are signed: 0xffffffff < 1 holds, since it reads as -1 < 1.
      L_IEq: --sp, put_bool(sp[-1], i32(sp[-1]) == i32(sp[0])); DISPATCH();
      L_INe: --sp, put_bool(sp[-1], i32(sp[-1]) != i32(sp[0])); DISPATCH();
      L_ILt: --sp, put_bool(sp[-1], i32(sp[-1]) < i32(sp[0])); DISPATCH();
      L_ILe: --sp, put_bool(sp[-1], i32(sp[-1]) <= i32(sp[0])); DISPATCH();
      L_IGt: --sp, put_bool(sp[-1], i32(sp[-1]) > i32(sp[0])); DISPATCH();
      L_IGe: --sp, put_bool(sp[-1], i32(sp[-1]) >= i32(sp[0])); DISPATCH();
      // A NaN operand makes Eq, Lt, Le, Gt and Ge false and Ne true.
      L_FEq: --sp, put_bool(sp[-1], f64(sp[-1]) == f64(sp[0])); DISPATCH();
      L_FNe: --sp, put_bool(sp[-1], f64(sp[-1]) != f64(sp[0])); DISPATCH();
      L_FLt: --sp, put_bool(sp[-1], f64(sp[-1]) < f64(sp[0])); DISPATCH();
      L_FLe: --sp, put_bool(sp[-1], f64(sp[-1]) <= f64(sp[0])); DISPATCH();
      L_FGt: --sp, put_bool(sp[-1], f64(sp[-1]) > f64(sp[0])); DISPATCH();
      L_FGe: --sp, put_bool(sp[-1], f64(sp[-1]) >= f64(sp[0])); DISPATCH();
      // Any nonzero bits count as true, and the result is normalised to 1 or 0.
      L_BNot: put_bool(sp[-1], sp[-1].bits == 0); DISPATCH();
      // Both operands have already been evaluated by this point, so there is no short circuit at
      // this level.
      L_BOr: --sp, put_bool(sp[-1], sp[-1].bits != 0 || sp[0].bits != 0); DISPATCH();
      L_BAnd: --sp, put_bool(sp[-1], sp[-1].bits != 0 && sp[0].bits != 0); DISPATCH();
      // Converts the signed low half to a double; every int32 value is exact as a double.
      L_I2F: put_float(sp[-1], static_cast<double>(i32(sp[-1]))); DISPATCH();
      // float_to_int saturates, and NaN gives 0.
      L_F2I: put_int(sp[-1], static_cast<std::uint32_t>(float_to_int(f64(sp[-1])))); DISPATCH();
      // Adds the low half of c->b to local c->a, wrapping; release first drops an array if the
      // local held one.
      L_Inc: {
        Value& slot = locals[c->a];
        release(slot);
        slot = Value{u32(slot) + static_cast<std::uint32_t>(c->b), 0};
        DISPATCH();
      }

      // Each Open form pushes the static link that the next Call or Builtin will consume.
      // OpenCurrent gives the callee fp's own enclosing frame, as for a sibling function.
      L_OpenCurrent:
        if (npending == kMaxPending) fail(*c, fp, sp, "stack overflow");
        pending[npending++] = fp->link;
        DISPATCH();
      // The callee's enclosing frame is this frame itself.
      L_OpenLocal:
        if (npending == kMaxPending) fail(*c, fp, sp, "stack overflow");
        pending[npending++] = frame_index(fp);
        DISPATCH();
      // -1 marks a callee at global level, with no enclosing frame.
      L_OpenGlobal:
        if (npending == kMaxPending) fail(*c, fp, sp, "stack overflow");
        pending[npending++] = -1;
        DISPATCH();
      // c->a + 1 hops up, so a = 0 gives the same link as OpenCurrent, and larger values fail if
      // the chain ends too soon.
      L_OpenUp:
        if (npending == kMaxPending) fail(*c, fp, sp, "stack overflow");
        // walk_links may throw, so npending is raised only after the entry has been written.
        pending[npending] = walk_links(*c, fp, sp, std::int64_t{c->a} + 1);
        ++npending;
        DISPATCH();
      L_Call: {
        // npending equal to fp->pending means every pending entry belongs to an outer frame, so
        // this call has none of its own.
        if (npending == fp->pending) fail(*c, fp, sp, "jsr without a pending frame");
        const Function& callee = fns[c->a];
        // The parameters are the top callee.params cells and become the callee's first locals.
        Value* base = sp - callee.params;
        // frame_size is the callee's full need in cells counted from `base`; it is checked before
        // anything is written, and a full frame stack fails here as well.
        if (fp + 1 == frames_end || stack_end - base < callee.frame_size) fail(*c, fp, sp, "stack overflow");
        // Locals past the parameters start as scalar zeros.
        for (; sp < base + callee.locals; ++sp) *sp = Value{0, 0};
        // Pops the link pushed by the matching Open form.
        const std::int32_t link = pending[--npending];
        ++fp;
        *fp = Frame{base, pc, link, static_cast<std::uint32_t>(c->a), static_cast<std::uint32_t>(npending)};
        // Depth is the frame's index plus 1.
        const auto depth = static_cast<std::uint32_t>(fp - frames) + 1;
        if (depth > stats.deepest) stats.deepest = depth;
        // Counts the callee's entering instruction, which is skipped by starting at callee.entry,
        // as for the first function.
        if constexpr (kCount) stats.instructions += callee.enters ? 1 : 0;
        locals = base;
        pc = code + callee.entry;
        DISPATCH();
      }
      // A built-in consumes a pending link but opens no frame.
      L_Builtin:
        if (npending == fp->pending) fail(*c, fp, sp, "jsre without a pending frame");
        --npending;
        // Ids from Sqrt on are the maths forms and run inline; the others (I/O) go through
        // call_builtin, which keeps sp_ current and turns I/O failures into runtime errors.
        if (c->a >= static_cast<std::int32_t>(BuiltinId::Sqrt)) {
          sp = call_maths(static_cast<BuiltinId>(c->a), sp);
        } else {
          sp = call_builtin(*c, fp, sp);
        }
        DISPATCH();
      // The result is a scalar: the checker allows no other.
#define RETURN_WITH(result_expr, push_result)           \
  {                                                     \
    const Value result = result_expr;                   \
    for (Value* v = locals; v < sp; ++v) release(*v);   \
    sp = locals;                                        \
    if (push_result) *sp++ = result;                    \
    npending = fp->pending;                             \
    pc = fp->ret;                                       \
    if (pc == nullptr) {                                \
      sp_ = locals;                                     \
      return result;                                    \
    }                                                   \
    --fp;                                               \
    locals = fp->base;                                  \
    DISPATCH();                                         \
  }
      // The result is taken from the top first; every cell from the locals to sp, whether local or
      // leftover operand, is then released, and the result is pushed at `base`, where the caller's
      // parameters were. A nullptr `ret` marks the host's frame: sp_ goes back to `base`, which
      // leaves the stack where invoke found it.
      L_Return: RETURN_WITH((*--sp), true)
      L_ReturnVoid: RETURN_WITH((Value{0, 0}), false)
#undef RETURN_WITH

      L_BranchTrue:
        // Branch targets are instruction indexes into the code.
        if ((--sp)->bits != 0) pc = code + c->a;
        DISPATCH();
      L_BranchFalse:
        if ((--sp)->bits == 0) pc = code + c->a;
        DISPATCH();
      // The target is an instruction index, as for the branches.
      L_Jump: pc = code + c->a; DISPATCH();
      // Popping releases, since the cell may hold an array.
      L_Pop: release(*--sp); DISPATCH();
      // Does nothing; DISPATCH has already moved pc past it.
      L_Nop: DISPATCH();

      // The size on top is replaced by a reference to the new array.
      L_NewArray: {
        const std::int32_t n = i32(sp[-1]);
        if (n < 0) fail(*c, fp, sp, "negative array size " + std::to_string(n));
        // calloc zeroes the cells, so every element starts as int 0 and as float +0.0; a size of 0
        // still allocates a header.
        auto* a = static_cast<ArrayHeader*>(
            std::calloc(1, sizeof(ArrayHeader) + static_cast<std::size_t>(n) * sizeof(std::uint64_t)));
        // The size stays on the stack, so a failure here leaves only a scalar there for the
        // destructor.
        if (a == nullptr) fail(*c, fp, sp, "out of memory for an array of " + std::to_string(n) + " elements");
        // The stack cell becomes the array's one holder.
        a->refs = 1;
        a->length = static_cast<std::uint64_t>(n);
        // The flag 1 marks the cell as a reference.
        sp[-1] = Value{reinterpret_cast<std::uintptr_t>(a), 1};
        DISPATCH();
      }
      // The index sits under the array, which is on top; the element replaces the index.
      L_LoadElem: {
        // The reference is copied because its cell is popped; it is released only after the read,
        // so the array cannot be freed while it is being read.
        const Value ref = sp[-1];
        // If element() fails, sp still covers the array cell, so the destructor releases it.
        sp[-2] = Value{element(ref, u32(sp[-2]), *c, fp, sp), 0};
        sp -= 1;
        // Gives up the count that the popped stack cell held.
        release(ref);
        DISPATCH();
      }
      // From bottom to top, the stack holds the value, the index and the array.
      L_StoreElem: {
        const Value ref = sp[-1];
        // Any error leaves all three cells on the stack for the destructor.
        element(ref, u32(sp[-2]), *c, fp, sp) = sp[-3].bits;  // the value is a scalar
        sp -= 3;
        release(ref);
        DISPATCH();
      }

      // Element access through a variable's array; see fused.def.
      L_LoadElemL: sp[-1] = Value{element(locals[c->a], u32(sp[-1]), pc[0], fp, sp), 0}; pc += 1; DISPATCH();
      // These forms read the array from a variable, so there is no reference on the stack to
      // release. The slot after `c` carries the instruction that errors are reported at, and pc
      // skips it.
      L_LoadElemG: sp[-1] = Value{element(globals_[static_cast<std::size_t>(c->a)], u32(sp[-1]), pc[0], fp, sp), 0}; pc += 1; DISPATCH();
      // The K forms take a constant index from c->b and the array variable from the next slot,
      // with the error slot after that.
      L_LoadElemKL: *sp = Value{element(locals[pc->a], static_cast<std::uint32_t>(c->b), pc[1], fp, sp), 0}; ++sp; pc += 2; DISPATCH();
      L_LoadElemKG: *sp = Value{element(globals_[static_cast<std::size_t>(pc->a)], static_cast<std::uint32_t>(c->b), pc[1], fp, sp), 0}; ++sp; pc += 2; DISPATCH();
      // The value stored is popped from the top of the stack.
      L_StoreElemKL: element(locals[pc->a], static_cast<std::uint32_t>(c->b), pc[1], fp, sp) = sp[-1].bits; sp -= 1; pc += 2; DISPATCH();
      L_StoreElemKG: element(globals_[static_cast<std::size_t>(pc->a)], static_cast<std::uint32_t>(c->b), pc[1], fp, sp) = sp[-1].bits; sp -= 1; pc += 2; DISPATCH();
      // The index comes from local c->a and the array from the variable in pc->a.
      L_LoadElemLL: *sp = Value{element(locals[pc->a], u32(locals[c->a]), pc[1], fp, sp), 0}; ++sp; pc += 2; DISPATCH();
      L_LoadElemLG: *sp = Value{element(globals_[static_cast<std::size_t>(pc->a)], u32(locals[c->a]), pc[1], fp, sp), 0}; ++sp; pc += 2; DISPATCH();
      // The index is the wrapping sum of the top two ints, and the element takes the place of the
      // lower one.
      L_LoadElemAdd:
        sp[-2] = Value{element(locals[pc->a], u32(sp[-2]) + u32(sp[-1]), pc[1], fp, sp), 0};
        sp -= 1;
        pc += 2;
        DISPATCH();
      // The index is the top of the stack plus local c->a; the array is in pc[1], and errors are
      // reported at pc[2].
      L_LoadElemAddL:
        sp[-1] = Value{element(locals[pc[1].a], u32(sp[-1]) + u32(locals[c->a]), pc[2], fp, sp), 0};
        pc += 3;
        DISPATCH();
      // A two-dimensional read through the descriptor at `c`; the form covers seven slots, so pc
      // lands just past them.
      L_LoadElemMulAddL:
        *sp = Value{element_2d<Shape::Plain>(c, locals, fp, sp), 0};
        ++sp;
        pc += 6;
        DISPATCH();
      // Row and Column forms cover nine slots, with the access instruction at at[8].
      L_LoadElemRow: *sp = Value{element_2d<Shape::Row>(c, locals, fp, sp), 0}; ++sp; pc += 8; DISPATCH();
      L_LoadElemColumn: *sp = Value{element_2d<Shape::Column>(c, locals, fp, sp), 0}; ++sp; pc += 8; DISPATCH();
      L_StoreElemRow: element_2d<Shape::Row>(c, locals, fp, sp) = sp[-1].bits; --sp; pc += 8; DISPATCH();
      L_StoreElemColumn: element_2d<Shape::Column>(c, locals, fp, sp) = sp[-1].bits; --sp; pc += 8; DISPATCH();
      // The index is on top and the value is below it.
      L_StoreElemL: element(locals[c->a], u32(sp[-1]), pc[0], fp, sp) = sp[-2].bits; sp -= 2; pc += 1; DISPATCH();
      L_StoreElemG: element(globals_[static_cast<std::size_t>(c->a)], u32(sp[-1]), pc[0], fp, sp) = sp[-2].bits; sp -= 2; pc += 1; DISPATCH();
      // The index comes from local c->a and the value from the top of the stack.
      L_StoreElemLL: element(locals[pc->a], u32(locals[c->a]), pc[1], fp, sp) = sp[-1].bits; sp -= 1; pc += 2; DISPATCH();
      L_StoreElemLG: element(globals_[static_cast<std::size_t>(pc->a)], u32(locals[c->a]), pc[1], fp, sp) = sp[-1].bits; sp -= 1; pc += 2; DISPATCH();
      // The value sits under the two ints whose sum is the index.
      L_StoreElemAdd:
        element(locals[pc->a], u32(sp[-2]) + u32(sp[-1]), pc[1], fp, sp) = sp[-3].bits;
        sp -= 3;
        pc += 2;
        DISPATCH();
      // The index is the top of the stack plus local c->a; the value sits below it.
      L_StoreElemAddL:
        element(locals[pc[1].a], u32(sp[-1]) + u32(locals[c->a]), pc[2], fp, sp) = sp[-2].bits;
        sp -= 2;
        pc += 3;
        DISPATCH();
      // The value is on top; the descriptor and the access take seven slots.
      L_StoreElemMulAddL:
        element_2d<Shape::Plain>(c, locals, fp, sp) = sp[-1].bits;
        sp -= 1;
        pc += 6;
        DISPATCH();
      // Top += local c->a * local pc->a. The form covers four slots in all, so pc skips the three
      // after `c`.
      L_FAddMulLL: set_scalar(sp[-1], flt_result(f64(sp[-1]) + f64(locals[c->a]) * f64(locals[pc->a]))); pc += 3; DISPATCH();
      L_FSubMulLL: set_scalar(sp[-1], flt_result(f64(sp[-1]) - f64(locals[c->a]) * f64(locals[pc->a]))); pc += 3; DISPATCH();
      // Int forms wrap: 10 + 3 * 4 gives 22.
      L_IAddMulLL: set_scalar(sp[-1], uint_result(u32(sp[-1]) + u32(locals[c->a]) * u32(locals[pc->a]))); pc += 3; DISPATCH();
      L_ISubMulLL: set_scalar(sp[-1], uint_result(u32(sp[-1]) - u32(locals[c->a]) * u32(locals[pc->a]))); pc += 3; DISPATCH();
      // Pushes local c->a, then an element read through the descriptor that starts at pc. The
      // element's error is given sp + 1, so the pushed local counts as on the stack.
      L_LoadLocalElem:
        sp[0] = Value{locals[c->a].bits, 0};
        sp[1] = Value{element_2d<Shape::Plain>(pc, locals, fp, sp + 1), 0};
        sp += 2;
        pc += 7;
        DISPATCH();
      // Pushes the constant in c->b plus the product of the locals named in the next two slots.
      L_FAddMulKLL: *sp++ = flt_result(flt_bits(c->b) + f64(locals[pc->a]) * f64(locals[pc[1].a])); pc += 4; DISPATCH();
      L_FSubMulKLL: *sp++ = flt_result(flt_bits(c->b) - f64(locals[pc->a]) * f64(locals[pc[1].a])); pc += 4; DISPATCH();
      L_IAddMulKLL: *sp++ = uint_result(uint_bits(c->b) + u32(locals[pc->a]) * u32(locals[pc[1].a])); pc += 4; DISPATCH();
      L_ISubMulKLL: *sp++ = uint_result(uint_bits(c->b) - u32(locals[pc->a]) * u32(locals[pc[1].a])); pc += 4; DISPATCH();
// Converts an int local to a double and combines it with the float constant in pc[1].b; for
// example, local 3 and constant 0.5 under FMul push 1.5.
#define CONVERTED_WITH_CONSTANT(name, op)                                              \
  L_##name##I2FK:                                                                      \
  *sp++ = flt_result(static_cast<double>(i32(locals[c->a])) op flt_bits(pc[1].b));     \
  pc += 3;                                                                             \
  DISPATCH();
      // Each expansion below defines one handler.
      CONVERTED_WITH_CONSTANT(FAdd, +)
      CONVERTED_WITH_CONSTANT(FSub, -)
      CONVERTED_WITH_CONSTANT(FMul, *)
      CONVERTED_WITH_CONSTANT(FDiv, /)
#undef CONVERTED_WITH_CONSTANT
      L_LoadLocalPush:
        // Pushes local c->a and then the constant in pc->b as two separate cells.
        sp[0] = Value{locals[c->a].bits, 0};
        sp[1] = Value{pc->b, 0};
        sp += 2;
        ++pc;
        DISPATCH();
      // Pushes the constant c->b, then the element read through the descriptor at pc.
      L_LoadConstElem:
        sp[0] = Value{c->b, 0};
        sp[1] = Value{element_2d<Shape::Plain>(pc, locals, fp, sp + 1), 0};
        sp += 2;
        pc += 7;
        DISPATCH();
      // Like LoadConstElem with an element of any shape; the span is read from the descriptor, so
      // pc lands just past it.
      L_LoadConstElemS:
        sp[0] = Value{c->b, 0};
        sp[1] = Value{element_2d<Shape::Any>(pc, locals, fp, sp + 1), 0};
        sp += 2;
        pc += span_2d(pc);
        DISPATCH();
      // An element updated by a product; see ops.def.
#define UPDATE_BY_PRODUCT(op)                                                               \
  {                                                                                         \
    const double x = flt_bits(element_2d<Shape::Plain>(c, locals, fp, sp));                 \
    const double product = f64(locals[c[7].a]) * flt_bits(element_2d<Shape::Plain>(c + 8, locals, fp, sp)) * \
                           flt_bits(element_2d<Shape::Plain>(c + 16, locals, fp, sp));      \
    element_2d<Shape::Plain>(c + 25, locals, fp, sp) = flt_result(x op product).bits;       \
  }
// The single form computes element(c) op local c[7].a * element(c + 8) * element(c + 16), writes
// the result to element(c + 25), and goes on at c + kUpdateSpan. The Loop form repeats the update
// without dispatching until steps_on, run on the loop step at c + kUpdateSpan, says stop, then
// jumps to the exit byte offset in the high half of the next slot's `b`.
#define UPDATES_BY_PRODUCT(name, op)                                                        \
  L_##name##MulLEE:                                                                         \
  UPDATE_BY_PRODUCT(op)                                                                     \
  pc = c + kUpdateSpan;                                                                     \
  DISPATCH();                                                                               \
  L_##name##MulLEELoop:                                                                     \
  for (;;) {                                                                                \
    UPDATE_BY_PRODUCT(op)                                                                   \
    if (!steps_on(c + kUpdateSpan, locals)) [[unlikely]] {                                  \
      pc = at_byte(code, half_of(c[kUpdateSpan + 1].b, 1));                                 \
      DISPATCH();                                                                           \
    }                                                                                       \
  }
      // One single form and one loop form for each operation.
      UPDATES_BY_PRODUCT(FAdd, +)
      UPDATES_BY_PRODUCT(FSub, -)
#undef UPDATES_BY_PRODUCT
#undef UPDATE_BY_PRODUCT
      L_CallMathsL:
        // Pushes local pc->a and runs the maths built-in with id pc[1].a inline; no pending link
        // is consumed.
        if (npending == kMaxPending) fail(*c, fp, sp, "stack overflow");
        *sp = Value{locals[pc->a].bits, 0};
        sp = call_maths(static_cast<BuiltinId>(pc[1].a), sp + 1);
        pc += 2;
        DISPATCH();

// Each fused binary operation expands into these handlers, which differ in where the two operands
// come from (the stack, locals, constant bits in `b`, or array elements read directly or through a
// descriptor) and where the result goes (the stack, a local via store_local, or an element). Each
// handler then moves pc past exactly the slots its form covers, and ES computes neighbour indexes
// from a single centre with the same wrapping arithmetic as element_2d.
#define FERN_FUSED_BINOP(name, kind, op)                                        \
  L_##name##L:                                                                  \
  set_scalar(sp[-1], kind##_result(kind##_of(sp[-1]) op kind##_of(locals[c->a])));         \
  ++pc;                                                                         \
  DISPATCH();                                                                   \
  L_##name##K:                                                                  \
  set_scalar(sp[-1], kind##_result(kind##_of(sp[-1]) op kind##_bits(c->b)));               \
  ++pc;                                                                         \
  DISPATCH();                                                                   \
  L_##name##LL:                                                                 \
  *sp++ = kind##_result(kind##_of(locals[c->a]) op kind##_of(locals[pc->a]));   \
  pc += 2;                                                                      \
  DISPATCH();                                                                   \
  L_##name##S:                                                                  \
  sp -= 2;                                                                      \
  store_local(locals[pc->a], kind##_result(kind##_of(sp[0]) op kind##_of(sp[1]))); \
  ++pc;                                                                         \
  DISPATCH();                                                                   \
  L_##name##LS:                                                                 \
  --sp;                                                                         \
  store_local(locals[pc[1].a], kind##_result(kind##_of(sp[0]) op kind##_of(locals[c->a]))); \
  pc += 2;                                                                      \
  DISPATCH();                                                                   \
  L_##name##KS:                                                                 \
  --sp;                                                                         \
  store_local(locals[pc[1].a], kind##_result(kind##_of(sp[0]) op kind##_bits(c->b))); \
  pc += 2;                                                                      \
  DISPATCH();                                                                   \
  L_##name##LK:                                                                 \
  *sp++ = kind##_result(kind##_of(locals[c->a]) op kind##_bits(pc->b));         \
  pc += 2;                                                                      \
  DISPATCH();                                                                   \
  L_##name##E:                                                                  \
  set_scalar(sp[-1], kind##_result(kind##_of(sp[-1]) op kind##_bits(element_2d<Shape::Plain>(c, locals, fp, sp)))); \
  pc += 7;                                                                      \
  DISPATCH();                                                                   \
  L_##name##EL:                                                                 \
  set_scalar(sp[-1], kind##_result(kind##_of(sp[-1]) op                                   \
                         kind##_bits(element(locals[pc->a], u32(locals[c->a]), pc[1], fp, sp)))); \
  pc += 3;                                                                      \
  DISPATCH();                                                                   \
  L_##name##EA:                                                                 \
  set_scalar(sp[-2], kind##_result(kind##_of(sp[-2]) op kind##_bits(element(locals[pc[1].a], \
                         u32(sp[-1]) + u32(locals[c->a]), pc[2], fp, sp))));     \
  sp -= 1;                                                                      \
  pc += 4;                                                                      \
  DISPATCH();                                                                   \
  L_##name##EAA:                                                                \
  set_scalar(sp[-3], kind##_result(kind##_of(sp[-3]) op kind##_bits(element(locals[pc->a], \
                         u32(sp[-2]) + u32(sp[-1]), pc[1], fp, sp))));           \
  sp -= 2;                                                                      \
  pc += 3;                                                                      \
  DISPATCH();                                                                   \
  L_##name##ER:                                                                 \
  set_scalar(sp[-1], kind##_result(kind##_of(sp[-1]) op kind##_bits(element_2d<Shape::Row>(c, locals, fp, sp)))); \
  pc += 9;                                                                      \
  DISPATCH();                                                                   \
  L_##name##EC:                                                                 \
  set_scalar(sp[-1], kind##_result(kind##_of(sp[-1]) op kind##_bits(element_2d<Shape::Column>(c, locals, fp, sp)))); \
  pc += 9;                                                                      \
  DISPATCH();                                                                   \
  L_##name##SE:                                                                 \
  element_2d<Shape::Plain>(pc, locals, fp, sp) = kind##_result(kind##_of(sp[-2]) op kind##_of(sp[-1])).bits; \
  sp -= 2;                                                                      \
  pc += 7;                                                                      \
  DISPATCH();                                                                   \
  L_##name##SEL:                                                                \
  element(locals[pc[1].a], u32(locals[pc->a]), pc[2], fp, sp) =                 \
      kind##_result(kind##_of(sp[-2]) op kind##_of(sp[-1])).bits;               \
  sp -= 2;                                                                      \
  pc += 3;                                                                      \
  DISPATCH();                                                                   \
  L_##name##LLS:                                                                \
  store_local(locals[pc[2].a], kind##_result(kind##_of(locals[c->a]) op kind##_of(locals[pc->a]))); \
  pc += 3;                                                                      \
  DISPATCH();                                                                   \
  L_##name##KL:                                                                 \
  *sp++ = kind##_result(kind##_bits(c->b) op kind##_of(locals[pc->a]));         \
  pc += 2;                                                                      \
  DISPATCH();                                                                   \
  L_##name##EE: {                                                               \
    const std::uint64_t left = element_2d<Shape::Plain>(c, locals, fp, sp);            \
    *sp = kind##_result(kind##_bits(left) op kind##_bits(element_2d<Shape::Plain>(c + 7, locals, fp, sp))); \
    ++sp;                                                                       \
    pc += 14;                                                                   \
    DISPATCH();                                                                 \
  }                                                                             \
  L_##name##EES: {                                                              \
    const Code* right = c + span_2d(c);                                         \
    const std::uint64_t left = element_2d<Shape::Any>(c, locals, fp, sp);             \
    *sp = kind##_result(kind##_bits(left) op kind##_bits(element_2d<Shape::Any>(right, locals, fp, sp))); \
    ++sp;                                                                       \
    pc = right + span_2d(right) + 1;                                            \
    DISPATCH();                                                                 \
  }                                                                             \
  L_##name##LE:                                                                 \
  *sp = kind##_result(kind##_of(locals[c->a]) op kind##_bits(element_2d<Shape::Plain>(pc, locals, fp, sp))); \
  ++sp;                                                                         \
  pc += 8;                                                                      \
  DISPATCH();                                                                   \
  L_##name##EN: {                                                               \
    auto acc = kind##_of(sp[-1]);                                               \
    const Code* const end = c + kNeighbourSpan * c[kNeighbourSpan - 1].a;       \
    for (const Code* at = c; at != end; at += kNeighbourSpan)                   \
      acc = acc op kind##_bits(element_2d<Shape::Any>(at, locals, fp, sp));     \
    set_scalar(sp[-1], kind##_result(acc));                                     \
    pc = end;                                                                   \
    DISPATCH();                                                                 \
  }                                                                             \
  L_##name##ES: {                                                               \
    const Code* const end = c + kNeighbourSpan * c[kNeighbourSpan - 1].a;       \
    const Value& holder = local_at(locals, c[0], 3);                            \
    const std::uint32_t row = u32(local_at(locals, c[0], 1));                   \
    const std::uint32_t centre = u32(local_at(locals, c[0], 0)) * row + u32(local_at(locals, c[0], 2)); \
    if (!holder.ref) [[unlikely]]                                               \
      element_error(holder, 0, c[kNeighbourSpan - 2], fp, sp);                  \
    ArrayHeader* const array = array_of(holder);                                \
    auto acc = kind##_of(sp[-1]);                                               \
    for (const Code* at = c; at != end; at += kNeighbourSpan) {                 \
      /* (I + di) * N + J + dj, wrapping, as the neighbour's own form */        \
      const std::uint32_t index = centre + half_of(at[2].b, 0) * row + half_of(at[2].b, 1); \
      if (index >= array->length) [[unlikely]]                                  \
        element_error(holder, index, at[kNeighbourSpan - 2], fp, sp);           \
      acc = acc op kind##_bits(cells(array)[index]);                            \
    }                                                                           \
    set_scalar(sp[-1], kind##_result(acc));                                     \
    pc = end;                                                                   \
    DISPATCH();                                                                 \
  }                                                                             \
  L_##name##LES:                                                                \
  *sp = kind##_result(kind##_of(locals[c->a]) op kind##_bits(element_2d<Shape::Any>(pc, locals, fp, sp))); \
  ++sp;                                                                         \
  pc += span_2d(pc) + 1;                                                        \
  DISPATCH();
// The step and test of a loop go back to its body or on past its end, the
// two targets in the halves of the jump's `b`. Two branches rather than a
// target chosen by index: the choice is then predicted, and the next
// instruction's address does not wait for the comparison.
#define LOOP_BRANCH(condition)                                                  \
  if (condition) [[likely]] {                                                   \
    pc = at_byte(code, half_of(pc->b, 0));                                      \
    DISPATCH();                                                                 \
  }                                                                             \
  pc = at_byte(code, half_of(pc->b, 1));                                        \
  DISPATCH();
// A jumped compare's jump leads to a branch_f: when the condition holds,
// control goes on after that branch.
#define FERN_FUSED_COMPARE(name, kind, op)                                      \
  L_##name##BF:                                                                 \
  sp -= 2;                                                                      \
  pc = kind##_of(sp[0]) op kind##_of(sp[1]) ? pc + 1 : code + pc->a;            \
  DISPATCH();                                                                   \
  L_##name##LBF:                                                                \
  sp -= 1;                                                                      \
  pc = kind##_of(sp[0]) op kind##_of(locals[c->a]) ? pc + 2 : code + pc[1].a;   \
  DISPATCH();                                                                   \
  L_##name##KBF:                                                                \
  sp -= 1;                                                                      \
  pc = kind##_of(sp[0]) op kind##_bits(c->b) ? pc + 2 : code + pc[1].a;         \
  DISPATCH();                                                                   \
  L_##name##JBF:                                                                \
  sp -= 2;                                                                      \
  pc = branch_after_jump(code, pc->a, kind##_of(sp[0]) op kind##_of(sp[1]));    \
  DISPATCH();                                                                   \
  L_##name##LJBF:                                                               \
  sp -= 1;                                                                      \
  pc = branch_after_jump(code, pc[1].a, kind##_of(sp[0]) op kind##_of(locals[c->a])); \
  DISPATCH();                                                                   \
  L_##name##KJBF:                                                               \
  sp -= 1;                                                                      \
  pc = branch_after_jump(code, pc[1].a, kind##_of(sp[0]) op kind##_bits(c->b)); \
  DISPATCH();                                                                   \
  L_##name##LLBF:                                                               \
  pc = kind##_of(locals[c->a]) op kind##_of(locals[pc->a]) ? pc + 3 : code + pc[2].a; \
  DISPATCH();                                                                   \
  L_##name##LKBF:                                                               \
  pc = kind##_of(locals[c->a]) op kind##_bits(pc->b) ? pc + 3 : code + pc[2].a; \
  DISPATCH();                                                                   \
  L_##name##IncLL: {                                                            \
    const std::uint32_t stepped = step_local(locals[c->a], c->b);               \
    const Value& limit = local_at_offset(locals, half_of(c->b, 1));             \
    LOOP_BRANCH(kind##_bits(stepped) op kind##_of(limit));                      \
  }                                                                             \
  L_##name##IncLK: {                                                            \
    const std::uint32_t stepped = step_local(locals[c->a], c->b);               \
    LOOP_BRANCH(kind##_bits(stepped) op kind##_bits(half_of(c->b, 1)));         \
  }                                                                             \
  L_##name##SumBF: {                                                            \
    const std::uint64_t a = element_2d<Shape::Plain>(c, locals, fp, sp);       \
    const std::uint64_t b = element_2d<Shape::Plain>(c + 7, locals, fp, sp);   \
    const std::uint64_t e = element_2d<Shape::Plain>(c + 15, locals, fp, sp);  \
    pc = kind##_bits(kind##_sum(a, b)) op kind##_bits(e) ? c + 24 : at_byte(code, static_cast<std::uint32_t>(c[23].b)); \
    DISPATCH();                                                                 \
  }                                                                             \
  L_##name##SumLoop: {                                                          \
    const Code* step = at_byte(code, static_cast<std::uint32_t>(c[23].b));      \
    for (;;) {                                                                  \
      const std::uint64_t a = element_2d<Shape::Plain>(c, locals, fp, sp);     \
      const std::uint64_t b = element_2d<Shape::Plain>(c + 7, locals, fp, sp); \
      const std::uint64_t e = element_2d<Shape::Plain>(c + 15, locals, fp, sp);\
      if (kind##_bits(kind##_sum(a, b)) op kind##_bits(e)) {                    \
        pc = c + 24;                                                            \
        DISPATCH();                                                             \
      }                                                                         \
      if (!steps_on(step, locals)) [[unlikely]] {                               \
        pc = at_byte(code, half_of(step[1].b, 1));                              \
        DISPATCH();                                                             \
      }                                                                         \
    }                                                                           \
  }                                                                             \
  L_##name##EBF: {                                                              \
    const std::uint64_t e = element_2d<Shape::Plain>(c, locals, fp, sp);                     \
    --sp;                                                                       \
    pc = kind##_of(sp[0]) op kind##_bits(e) ? pc + 8 : code + pc[7].a;          \
    DISPATCH();                                                                 \
  }
#include "fused.def"
#undef LOOP_BRANCH
      // The destination local drops any array it held; the source is copied as a scalar.
      L_CopyLocal:
        store_local(locals[pc->a], Value{locals[c->a].bits, 0});
        ++pc;
        DISPATCH();
      // Sets local pc->a to the constant in c->b, releasing any array the local held.
      L_SetLocal:
        store_local(locals[pc->a], Value{c->b, 0});
        ++pc;
        DISPATCH();
      // Steps local c->a, wrapping, then jumps to the instruction index in the next slot.
      L_IncJump:
        step_local(locals[c->a], c->b);
        pc = code + pc->a;
        DISPATCH();
      // Pushes int local c->a converted to a double.
      L_LoadLocalI2F:
        *sp++ = flt_result(static_cast<double>(i32(locals[c->a])));
        ++pc;
        DISPATCH();
      // Two constant pushes fused: c->b first, then pc->b.
      L_Push2:
        sp[0] = Value{c->b, 0};
        sp[1] = Value{pc->b, 0};
        sp += 2;
        ++pc;
        DISPATCH();
      // Two scalar local loads fused, local c->a first.
      L_LoadLocal2:
        sp[0] = Value{locals[c->a].bits, 0};
        sp[1] = Value{locals[pc->a].bits, 0};
        sp += 2;
        ++pc;
        DISPATCH();

  // Forms that linking removes, and the end of a module's code, which
  // checking makes unreachable.
  L_End:
  // These handlers share one failure: reaching any of them raises a runtime error that names the
  // opcode through info().
  L_LoadConst:
  L_LoadImport:
  L_LoadImportRef:
  L_StoreImport:
  L_StoreImportRef:
  L_IncConst:
  L_DecConst:
  L_CallLabel:
  L_CallImport:
  L_Enter:
  fail(*c, fp, sp, std::string("cannot execute ") + info(c->op).name);
#undef DISPATCH
#undef c
}

}  // namespace

// Builds one Machine per run, so globals and the stack are fresh each time.
std::int32_t run_program(const Program& program, Io& io, bool count, RunStats& stats) {
  Machine m(program, io);
  // Its destructor copies the counters out whether the run returns or a RuntimeError or IoError
  // escapes.
  struct Publish {  // the figures hold whatever way the run ends
    Machine& m;
    RunStats& out;
    ~Publish() { out = m.stats; }
  } publish{m, stats};
  // `count` selects the instantiation for each invoke; both instantiations share the Machine's
  // counters.
  auto invoke = [&](std::uint32_t fn) { return count ? m.invoke<true>(fn) : m.invoke<false>(fn); };
  // Inits run in order, each to its return; their results are dropped, and each leaves the stack
  // where it found it.
  for (std::uint32_t init : program.inits) invoke(init);
  const Value result = invoke(program.main);
  // Main's int result is returned when main declares a result; otherwise the result is 0.
  return program.functions[program.main].results > 0 ? i32(result) : 0;
}

}  // namespace fernvm
