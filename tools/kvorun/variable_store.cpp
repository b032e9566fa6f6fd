/*
 * Keeps a script's variables in a vector addressed by index, with a hash map from name to index
 * beside it. Statements and the debugger get an index from find or make and pass it to the
 * writers; for an element, flatIndex first checks the script's indices and folds them into one
 * offset. Writes go through assign, assignElement or dimension, which report a refusal in error
 * and return false. Two things are kept in step with the elements: elementBytes_, the running cost
 * that dimension holds to its limit, and each variable's version, raised once per successful
 * write.
 */
#include "variable_store.h"

#include <algorithm>
#include <numeric>

namespace kvorun {

size_t Variable::count() const {
    switch (type) {
    case ValueType::Real:
        return reals.size();
    case ValueType::Text:
        return texts.size();
    default:
        return ints.size();
    }
}

// The index is not checked here, and a text is copied out, so the result stays valid after the
// variable changes.
Value Variable::element(size_t index) const {
    switch (type) {
    case ValueType::Real:
        return Value::ofReal(reals[index]);
    case ValueType::Text:
        return Value::ofText(texts[index]);
    default:
        return Value::ofInt(ints[index]);
    }
}

namespace {

uint64_t elementCost(ValueType type) {
    return type == ValueType::Int ? 4 : type == ValueType::Real ? 8 : 32;
}

// Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
template <typename T> void release(std::vector<T>& elements) {
    std::vector<T>().swap(elements);
}

} // namespace

uint64_t VariableStore::bytesOf(const Variable& v) {
    return v.count() * elementCost(v.type);
}

// Slot k matches names[k] only when the store starts empty and the names are distinct, since make
// returns the existing index for a repeated name.
void VariableStore::addNames(const std::vector<std::string>& names) {
    variables_.reserve(variables_.size() + names.size());
    for (const std::string& name : names)
        make(name);
}

int VariableStore::find(const std::string& name) const {
    const auto it = indexes_.find(name);
    return it == indexes_.end() ? -1 : static_cast<int>(it->second);
}

// The push_back may move the variables, so a Variable reference held across this call can dangle;
// the index stays good.
size_t VariableStore::make(const std::string& name) {
    const auto found = indexes_.find(name);
    if (found != indexes_.end()) return found->second;
    const uint32_t index = static_cast<uint32_t>(variables_.size());
    Variable v;
    v.name = name;
    elementBytes_ += bytesOf(v);
    variables_.push_back(std::move(v));
    indexes_.emplace(name, index);
    return index;
}

const std::vector<uint32_t>& VariableStore::byName() const {
    // Variables are made far less often than a paused script is asked for them.
    if (byName_.size() != variables_.size()) {
        byName_.resize(variables_.size());
        std::iota(byName_.begin(), byName_.end(), 0u);
        std::sort(byName_.begin(), byName_.end(), [this](uint32_t a, uint32_t b) {
            return variables_[a].name < variables_[b].name;
        });
    }
    return byName_;
}

std::vector<Value> VariableStore::elements(size_t index, size_t start, size_t count) const {
    const Variable& v = variables_[index];
    const size_t total = v.count();
    std::vector<Value> values;
    if (start >= total) return values;
    // Taking the minimum before adding keeps a huge count from wrapping past the end.
    const size_t end = start + std::min(count, total - start);
    values.reserve(end - start);
    for (size_t i = start; i < end; ++i)
        values.push_back(v.element(i));
    return values;
}

bool flatIndex(const Variable& v, const std::string& name, const int32_t* indices, int count,
               size_t& flat, std::string& error) {
    if (count > v.dimensions) {
        error = "too many indices for '" + name + "' (it has " + std::to_string(v.dimensions) +
                (v.dimensions == 1 ? " dimension)" : " dimensions)");
        return false;
    }
    // With sizes 2,3 the indices (1,2) give 1 + 2 * 2 = 5, the last of six elements. Indices left
    // out add nothing, and flat is written only once all have passed.
    size_t at = 0, stride = 1;
    for (int k = 0; k < count; ++k) {
        const int32_t i = indices[k];
        if (i < 0 || i >= v.sizes[k]) {
            error = "index " + std::to_string(i) + " out of range 0.." +
                    std::to_string(v.sizes[k] - 1) + " of '" + name + "'" +
                    (v.dimensions > 1 ? " (dimension " + std::to_string(k + 1) + ")" : "");
            return false;
        }
        at += static_cast<size_t>(i) * stride;
        stride *= static_cast<size_t>(v.sizes[k]);
    }
    flat = at;
    return true;
}

void VariableStore::makePlain(Variable& v, ValueType type) {
    // The old cost must come off while type and vectors still describe the old elements; the new
    // cost is added at the end. An int array of 1000 becoming a text takes off 4000 and adds 32.
    elementBytes_ -= bytesOf(v);
    release(v.ints);
    release(v.reals);
    release(v.texts);
    v.type = type;
    v.array = false;
    v.dimensions = 1;
    std::fill(std::begin(v.sizes), std::end(v.sizes), 0);
    v.sizes[0] = 1;
    if (type == ValueType::Int) v.ints.push_back(0);
    if (type == ValueType::Real) v.reals.push_back(0);
    if (type == ValueType::Text) v.texts.emplace_back();
    elementBytes_ += bytesOf(v);
}

bool VariableStore::assign(size_t index, Value&& value, std::string& error) {
    Variable& v = variables_[index];
    // After makePlain the types agree, so the assignment below cannot be refused and the old
    // elements are not lost to an error. It also raises the version, which makePlain leaves alone.
    if (value.type != v.type) makePlain(v, value.type);
    return assignElement(index, 0, std::move(value), error);
}

// flat must already be in range, as flatIndex ensures. A text meant for a number breaks out to the
// shared error at the end, with element and version untouched.
bool VariableStore::assignElement(size_t index, size_t flat, Value&& value, std::string& error) {
    Variable& v = variables_[index];
    switch (v.type) {
    case ValueType::Int:
        if (value.isText()) break;
        v.ints[flat] = value.isReal() ? realToInt(value.real) : value.number;
        ++v.version;
        return true;
    case ValueType::Real:
        if (value.isText()) break;
        v.reals[flat] = value.isReal() ? value.real : value.number;
        ++v.version;
        return true;
    case ValueType::Text:
        if (!value.isText()) {
            error = "a text is needed here";
            return false;
        }
        v.texts[flat] = std::move(value.text);
        ++v.version;
        return true;
    }
    error = "a number is needed here";
    return false;
}

bool VariableStore::dimension(size_t index, ValueType type, const int32_t* sizes, int count,
                              std::string& error) {
    Variable& v = variables_[index];
    if (count < 1 || count > kMaxDimensions) {
        error = "an array has 1 to " + std::to_string(kMaxDimensions) + " dimensions";
        return false;
    }
    uint64_t total = 1;
    for (int k = 0; k < count; ++k) {
        if (sizes[k] < 1) {
            error = "size " + std::to_string(sizes[k]) + " of '" + v.name + "' is below 1";
            return false;
        }
        total *= static_cast<uint64_t>(sizes[k]); // below 2^32 * 2^31: never wraps
        // Testing inside the loop keeps total small before the next multiplication: 5000 x 5000 is
        // 25,000,000, refused at the default limit of 16,777,216.
        if (total > limits_.arrayElements) {
            std::string asked = std::to_string(sizes[0]);
            for (int j = 1; j < count; ++j)
                asked += " x " + std::to_string(sizes[j]);
            error = "'" + v.name + "' would have " + asked + " elements; an array holds at most " +
                    std::to_string(limits_.arrayElements);
            return false;
        }
    }
    // The variable's present elements are taken off first because the new ones replace them, so an
    // array dimensioned again is not counted twice.
    const uint64_t bytes = elementBytes_ - bytesOf(v) + total * elementCost(type);
    if (bytes > limits_.elementBytes) {
        const uint64_t bound = limits_.elementBytes;
        error = "'" + v.name + "' would make the variables take more than " +
                (bound % (1u << 20) ? std::to_string(bound) + " bytes"
                                    : std::to_string(bound >> 20) + " MiB");
        return false;
    }
    // The elements are made first: when memory runs out, the variable is as it was.
    Variable made;
    made.name = v.name;
    made.type = type;
    const size_t n = static_cast<size_t>(total);
    if (type == ValueType::Int) made.ints.assign(n, 0);
    if (type == ValueType::Real) {
        // A new Variable starts with one int, which has to go when the elements are of another
        // type.
        release(made.ints);
        made.reals.assign(n, 0.0);
    }
    if (type == ValueType::Text) {
        release(made.ints);
        made.texts.assign(n, std::string());
    }
    made.array = true;
    made.dimensions = count;
    for (int k = 0; k < count; ++k)
        made.sizes[k] = sizes[k];
    // The count carries on from the old variable; starting again from 0 could land on the number a
    // watch saw last and hide the change.
    made.version = v.version;
    v = std::move(made);
    elementBytes_ = bytes;
    ++v.version;
    return true;
}

} // namespace kvorun
