// The script's variables: each an array of ints, reals or texts with one to four dimensions;
// a plain variable is an array of one element. The store is also what a debugger reads and
// sets while the script is paused (value_answers.cpp), so it offers, cheaply:
//   - every variable with its type and sizes, in the order of their names (byName, at);
//   - a range of an array's elements (elements), without copying the rest;
//   - one element set, with the language's rules (assignElement);
//   - a change seen without comparing values: each variable's version counts its writes.
// Everything here runs on the script's thread; nothing is locked.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "script_value.h"

namespace kvorun {

constexpr int kMaxDimensions = 4;
// One array holds at most this many elements (16,777,216) ...
constexpr uint32_t kMaxArrayElements = uint32_t{1} << 24;
// ... and all variables together at most this many bytes of elements, an int counted as 4
// bytes, a real as 8 and a text as 32 (its own bytes are bounded by kMaxTextBytes).
constexpr uint64_t kMaxElementBytes = uint64_t{256} << 20;

struct Variable {
    std::string name; // in lower case, as the language folds it
    ValueType type = ValueType::Int;
    bool array = false;                           // made by dim, sdim or ddim
    int dimensions = 1;                           // 1 to kMaxDimensions
    int32_t sizes[kMaxDimensions] = {1, 0, 0, 0}; // per dimension; 0 past the last
    // The elements, the first index running fastest; only the vector of the type is used.
    std::vector<int32_t> ints{0};
    std::vector<double> reals;
    std::vector<std::string> texts;
    // Counts the writes to the variable (an assignment, to any element, or a dim): a watch
    // compares it with what it saw last. 0: never set (it reads 0 and is not listed).
    uint32_t version = 0;

    size_t count() const;              // its elements
    Value element(size_t index) const; // index < count()
};

// The bounds a store keeps; a test may give smaller ones.
struct StoreLimits {
    uint32_t arrayElements = kMaxArrayElements;
    uint64_t elementBytes = kMaxElementBytes;
};

class VariableStore {
  public:
    explicit VariableStore(StoreLimits limits = StoreLimits()) : limits_(limits) {}

    // The names a program uses, given slot numbers in this order (Program::variableNames):
    // variable k is the program's slot k, so that its statements reach it without a lookup.
    void addNames(const std::vector<std::string>& names);

    size_t size() const { return variables_.size(); }
    Variable& at(size_t index) { return variables_[index]; }
    const Variable& at(size_t index) const { return variables_[index]; }
    // The variable of a name in lower case, or -1.
    int find(const std::string& name) const;
    // The variable of a name in lower case, made (never set, an int 0) when there is none.
    size_t make(const std::string& name);

    // Every variable's index, in the order of the names' bytes; set or not (version). The
    // order is kept from one call to the next while no variable is made.
    const std::vector<uint32_t>& byName() const;

    // Up to count elements from start (the first index running fastest), as values.
    std::vector<Value> elements(size_t index, size_t start, size_t count) const;

    // name = value: the variable takes the value's type. Of the same type, element 0 is set
    // and an array stays; of another type, the variable becomes a plain one of that type.
    bool assign(size_t index, Value&& value, std::string& error);
    // name(i...) = value: the element keeps the variable's type; an int and a real convert to
    // each other (truncating toward zero), a text and a number do not (an error).
    bool assignElement(size_t index, size_t flat, Value&& value, std::string& error);
    // dim, sdim, ddim: the variable made anew as an array of zeros or empty texts.
    bool dimension(size_t index, ValueType type, const int32_t* sizes, int count,
                   std::string& error);

  private:
    StoreLimits limits_;
    std::vector<Variable> variables_;
    std::unordered_map<std::string, uint32_t> indexes_;
    mutable std::vector<uint32_t> byName_;
    uint64_t elementBytes_ = 0; // of all variables, as StoreLimits::elementBytes counts them

    static uint64_t bytesOf(const Variable& v);
    void makePlain(Variable& v, ValueType type);
};

// The flat index of the element of v that indices name (count of them, at most v's
// dimensions; missing ones are 0); false with error ("index 5 out of range 0..3 of 'a'")
// when one is out of range. name is the variable's as the script wrote it, in lower case.
bool flatIndex(const Variable& v, const std::string& name, const int32_t* indices, int count,
               size_t& flat, std::string& error);

} // namespace kvorun
