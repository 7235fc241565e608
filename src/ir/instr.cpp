/*
 * Turns the builder structs of ir/instr.h into flat Instr records and reads constants back out of
 * them. Each builder packs its fields into the shared slots aux, index, number, label, bits and
 * node, and the accessors in the header read them back under the same layout. Tree types become
 * instruction types by kind: an array by its base's kind, and anything the instructions cannot
 * name becomes Invalid. A constant's kind is kept in aux and its value in the 64-bit bits field,
 * so value() undoes with_value().
 */
#include "ir/instr.h"

namespace fern {
namespace {

// Only the four scalar kinds have an instruction type; array and dimensioned types and any other
// kind give Invalid.
InstrType scalar(TypeKind k) {
  switch (k) {
    case TypeKind::Void: return InstrType::Void;
    case TypeKind::Bool: return InstrType::Bool;
    case TypeKind::Int: return InstrType::Int;
    case TypeKind::Float: return InstrType::Float;
    default: return InstrType::Invalid;
  }
}

InstrType array_of(TypeKind k) {
  switch (k) {
    case TypeKind::Bool: return InstrType::BoolArray;
    case TypeKind::Int: return InstrType::IntArray;
    case TypeKind::Float: return InstrType::FloatArray;
    default: return InstrType::Invalid;
  }
}

std::uint8_t byte(auto e) { return static_cast<std::uint8_t>(e); }

}  // namespace

InstrType instr_type(const tree::Tree& tree, tree::TypeId t) {
  const tree::TypeInfo& info = tree.type(t);
  // Only the base's kind is looked at, so an array whose base is not bool, int or float (an array
  // of arrays, say) gives Invalid through array_of.
  if (info.kind == TypeKind::Array) return array_of(tree.type(info.base).kind);
  return scalar(info.kind);
}

ConstValue Instr::value() const {
  switch (static_cast<ConstKind>(aux)) {
    case ConstKind::Bool: return ConstValue::boolean(bits != 0);
    // The int was stored as its 32-bit pattern in the low bits; going back through uint32 restores
    // the sign, so -1, stored as 0xFFFFFFFF, reads back as -1.
    case ConstKind::Int: return ConstValue::integer(static_cast<std::int32_t>(static_cast<std::uint32_t>(bits)));
    case ConstKind::Float: {
      double d;
      // memcpy reads the 64 bits as a double without breaking aliasing rules, the same way
      // with_value wrote them.
      std::memcpy(&d, &bits, sizeof d);
      return ConstValue::floating(d);
    }
  }
  // Reached only when aux holds no ConstKind, as on a line that is not a constant; it gives the
  // integer 0.
  return ConstValue::integer(0);
}

namespace instr {

Instr make(Op op, InstrType type) {
  Instr i;
  i.op = op;
  i.type = type;
  return i;
}

Instr with_value(Op op, const ConstValue& v) {
  Instr i = make(op);
  // The kind goes in aux so that value() knows how to read bits.
  i.aux = byte(v.kind());
  switch (v.kind()) {
    case ConstKind::Bool: i.bits = v.as_bool() ? 1 : 0; break;
    case ConstKind::Int: i.bits = static_cast<std::uint32_t>(v.as_int()); break;
    case ConstKind::Float: {
      const double d = v.as_float();
      std::memcpy(&i.bits, &d, sizeof d);
      break;
    }
  }
  return i;
}

namespace {

// The scope kind goes in aux and its levels in number, the two fields that Instr::scope() puts
// back together.
Instr scoped(Op op, InstrType type, Scope scope, std::int32_t index) {
  Instr i = make(op, type);
  i.aux = byte(scope.kind);
  i.number = scope.levels;
  i.index = index;
  return i;
}

Instr labelled(Op op, Symbol label) {
  Instr i = make(op);
  i.label = label;
  return i;
}

// .exportfun and .importfun print the signature of the function's node.
Instr of_function(Op op, tree::NodeId fun) {
  Instr i = make(op);
  i.node = fun;
  return i;
}

// The local goes in index and the constant of inc and dec in number; inc1, dec1 and esr leave
// number at 0.
Instr on_local(Op op, std::int32_t local, std::int32_t constant = 0) {
  Instr i = make(op);
  i.index = local;
  i.number = constant;
  return i;
}

}  // namespace

Label::operator Instr() const { return labelled(Op::Label, name); }

ExportVar::operator Instr() const {
  Instr i = labelled(Op::ExportVar, name);
  i.index = index;
  return i;
}

ExportFun::operator Instr() const { return of_function(Op::ExportFun, fun); }

ImportVar::operator Instr() const {
  Instr i = labelled(Op::ImportVar, name);
  i.type = type;
  return i;
}

ImportFun::operator Instr() const { return of_function(Op::ImportFun, fun); }

StoreVar::operator Instr() const { return scoped(Op::StoreVar, type, scope, index); }
LoadVar::operator Instr() const { return scoped(Op::LoadVar, type, scope, index); }

LoadConst::operator Instr() const {
  Instr i = make(Op::LoadConst, type);
  i.index = index;
  return i;
}

Operation::operator Instr() const {
  Instr i = make(Op::Operation, type);
  i.aux = byte(op);
  return i;
}

Convert::operator Instr() const {
  // The source type takes the type field and the target goes in aux, where Instr::target() reads
  // it.
  Instr i = make(Op::Convert, from);
  i.aux = byte(to);
  return i;
}

Inc::operator Instr() const { return on_local(Op::Inc, local, constant); }
Dec::operator Instr() const { return on_local(Op::Dec, local, constant); }
Inc1::operator Instr() const { return on_local(Op::Inc1, local); }
Dec1::operator Instr() const { return on_local(Op::Dec1, local); }

// An isr carries only its scope: its type is Void and its index 0.
Isr::operator Instr() const { return scoped(Op::Isr, InstrType::Void, scope, 0); }

Jsr::operator Instr() const {
  Instr i = labelled(Op::Jsr, target.label);
  // aux 1 marks a call of an import, as Instr::external() reads it; index is then the import
  // index, otherwise the argument count.
  i.aux = target.external ? 1 : 0;
  i.index = target.index;
  return i;
}

Esr::operator Instr() const { return on_local(Op::Esr, locals); }

Branch::operator Instr() const {
  Instr i = labelled(Op::Branch, label);
  i.aux = when ? 1 : 0;
  return i;
}

Jump::operator Instr() const { return labelled(Op::Jump, label); }

}  // namespace instr
}  // namespace fern
