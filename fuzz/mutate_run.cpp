// The byte-code target's mutator (linked into fuzz_run alone): most changes keep the code a
// sequence of whole instructions, so that the fuzzer spends its runs past the first undecodable
// byte. The input is split into instructions by the opcode table's operand shapes; then one
// instruction is inserted (a table row with operands that mean something in the seed game),
// removed, repeated, or has one operand replaced (a jump retargeted to another instruction's
// start); the rest of the time the bytes are mutated as libFuzzer would.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "base/bytes.h"
#include "objects/lst.h"
#include "vm/opc.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

namespace lumo {
namespace {

using rng = std::minstd_rand;

// Operand values worth trying: the seed game's objects, properties, function and locals, the
// edges of each field.
constexpr std::int32_t NUMBERS[] = {0, 1, 2, 7, -1, 255, 65535, 0x7FFFFFFF, INT32_MIN};
constexpr std::uint16_t OBJECTS[] = {1, 2, 3, 4, 5, 0, 0xFFFF, 300};
constexpr std::uint16_t PROPS[] = {8, 13, 20, 21, 22, 23, 24, 25, 26, 27, 30, 200, 0, 0xFFFF};
constexpr std::uint16_t FUNCTIONS[] = {3, 5, 2, 0xFFFF};
constexpr std::int16_t LOCALS[] = {1, 2, 3, -1, -2, 0};
constexpr std::uint8_t COUNTS[] = {0, 1, 2, 3, 0x80, 0x81};

template <class T, std::size_t N>
T pick(rng& r, const T (&from)[N]) {
  return from[r() % N];
}

void put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// The encoded length of the instruction at `at`, or 0 when it cannot be one (an invalid code
// or operands past the end).
std::size_t length_at(const std::uint8_t* p, std::size_t size, std::size_t at) {
  const std::uint8_t code = p[at];
  opk kinds[OPC_MAX_OPERANDS + 1] = {};
  std::size_t n = 0, len = 1;
  if (opc_is_assign(code)) {
    if (opc_asg_has_ext(code)) len = 2;
    kinds[n++] = opc_asg_operand(code);
  } else if (const opc_info* op = opc_find(code)) {
    for (std::size_t i = 0; i < op->nops(); ++i) kinds[n++] = op->ops[i];
  } else {
    return 0;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (kinds[i] == opk::none) continue;
    std::size_t field = opk_size(kinds[i]);
    if (field == 0) {  // counted: a u8 length for a line, else a u16, each counting itself
      if (at + len >= size) return 0;
      field =
          kinds[i] == opk::line ? p[at + len] : (at + len + 1 < size ? ld_u16(p + at + len) : 0);
      if (field == 0) return 0;
    }
    len += field;
  }
  return at + len <= size ? len : 0;
}

// The starts of the whole instructions from the beginning; decoding stops at the first byte
// that begins none (what follows is kept as it is).
std::vector<std::size_t> starts_of(const std::uint8_t* p, std::size_t size) {
  std::vector<std::size_t> v;
  for (std::size_t at = 0; at < size;) {
    const std::size_t len = length_at(p, size, at);
    if (len == 0) break;
    v.push_back(at);
    at += len;
  }
  return v;
}

// One instruction of the table, operands chosen from the lists above; a jump goes to
// `target` (an offset from the instruction's start).
std::vector<std::uint8_t> new_instruction(rng& r, std::int32_t target) {
  const opc_info& op = OPC_TABLE[r() % OPC_COUNT];
  std::vector<std::uint8_t> b = {op.code};
  for (std::size_t i = 0; i < op.nops(); ++i) {
    switch (op.ops[i]) {
      case opk::argc:
      case opk::check: b.push_back(pick(r, COUNTS)); break;
      case opk::num: {
        const std::uint32_t v = static_cast<std::uint32_t>(pick(r, NUMBERS));
        for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
        break;
      }
      case opk::obj: put16(b, pick(r, OBJECTS)); break;
      case opk::prop: put16(b, pick(r, PROPS)); break;
      case opk::func: put16(b, pick(r, FUNCTIONS)); break;
      case opk::local: put16(b, static_cast<std::uint16_t>(pick(r, LOCALS))); break;
      case opk::jump:
      case opk::swtab:  // relative to the field itself
        put16(b, static_cast<std::uint16_t>(target - static_cast<std::int32_t>(b.size())));
        break;
      case opk::str: b.insert(b.end(), {4, 0, 'a', 'b'}); break;
      case opk::list: b.insert(b.end(), {7, 0, DAT_NUMBER, 1, 0, 0, 0}); break;
      case opk::block: put16(b, 2); break;
      case opk::line: b.push_back(1); break;
      default:  // bif, xfn, count, word
        put16(b, static_cast<std::uint16_t>(r() % 4));
        break;
    }
  }
  return b;
}

std::size_t structured(std::uint8_t* data, std::size_t size, std::size_t max_size, rng& r) {
  std::vector<std::uint8_t> code(data, data + size);
  const std::vector<std::size_t> starts = starts_of(data, size);
  const std::size_t count = starts.size();
  auto end_of = [&](std::size_t i) {
    return i + 1 < count ? starts[i + 1] : starts[i] + length_at(data, size, starts[i]);
  };
  const std::size_t at = count ? starts[r() % count] : 0;
  const std::int32_t some_start = count ? static_cast<std::int32_t>(starts[r() % count]) : 0;
  switch (r() % 4) {
    case 0: {  // insert before an instruction (or at the end)
      const std::size_t where = r() % 4 == 0 || !count ? size : at;
      const std::vector<std::uint8_t> ins =
          new_instruction(r, some_start - static_cast<std::int32_t>(where));
      code.insert(code.begin() + static_cast<std::ptrdiff_t>(where), ins.begin(), ins.end());
      break;
    }
    case 1:    // remove one
    case 2: {  // repeat one
      if (!count) return 0;
      const std::size_t i = r() % count;
      const auto first = code.begin() + static_cast<std::ptrdiff_t>(starts[i]);
      const auto last = code.begin() + static_cast<std::ptrdiff_t>(end_of(i));
      if (r() % 2) {
        code.erase(first, last);
      } else {
        const std::vector<std::uint8_t> copy(first, last);
        code.insert(last, copy.begin(), copy.end());
      }
      break;
    }
    default: {  // replace one by a new instruction
      if (!count) return 0;
      const std::size_t i = r() % count;
      const std::vector<std::uint8_t> ins =
          new_instruction(r, some_start - static_cast<std::int32_t>(starts[i]));
      code.erase(code.begin() + static_cast<std::ptrdiff_t>(starts[i]),
                 code.begin() + static_cast<std::ptrdiff_t>(end_of(i)));
      code.insert(code.begin() + static_cast<std::ptrdiff_t>(starts[i]), ins.begin(), ins.end());
      break;
    }
  }
  if (code.empty() || code.size() > max_size) return 0;
  std::memcpy(data, code.data(), code.size());
  return code.size();
}

}  // namespace
}  // namespace lumo

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
  lumo::rng r(seed);
  if (r() % 3 != 0) {
    const std::size_t n = lumo::structured(data, size, max_size, r);
    if (n) return n;
  }
  return LLVMFuzzerMutate(data, size, max_size);
}
