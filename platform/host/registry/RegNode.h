// One key of a hive in memory: its name, its values in the order they were first
// written, and its sub-keys ordered by name without regard to case.
#pragma once

#include "winhost/types.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace winhost::host::reg {

// A name folded as the registry compares names: upper case, per UTF-16 unit.
std::u16string FoldName(std::u16string_view name);
bool NamesEqual(std::u16string_view a, std::u16string_view b);

struct RegValue {
    std::u16string name; // empty: the key's default value
    DWORD type = 0;
    std::vector<BYTE> data; // as kept: strings in UTF-16LE
};

class RegNode {
public:
    // By folded name; looked up by a folded view too.
    using Children = std::map<std::u16string, std::shared_ptr<RegNode>, std::less<>>;

    explicit RegNode(std::u16string name) : myName(std::move(name)) {}
    RegNode(const RegNode&) = delete;
    RegNode& operator=(const RegNode&) = delete;

    const std::u16string& Name() const { return myName; }

    // A key that was deleted stays alive for the handles still open on it.
    bool Deleted() const { return myDeleted; }

    const Children& SubKeys() const { return myChildren; }
    std::shared_ptr<RegNode> FindSubKey(std::u16string_view name) const;
    // The existing sub-key of that name, or a new one.
    std::shared_ptr<RegNode> AddSubKey(std::u16string_view name);
    // Removes a sub-key with its tree, marking every key of it deleted.
    bool RemoveSubKey(std::u16string_view name);
    // The index-th sub-key in enumeration order, or null past the last one. Walking the
    // indexes in order costs one step each.
    const RegNode* SubKeyAt(size_t index) const;

    const std::vector<RegValue>& Values() const { return myValues; }
    const RegValue* FindValue(std::u16string_view name) const;
    // Sets a value; a new value goes last, an existing one keeps its place.
    void SetValue(std::u16string_view name, DWORD type, std::vector<BYTE> data);
    bool RemoveValue(std::u16string_view name);

private:
    void MarkDeleted();
    void RebuildValueIndex();

    std::u16string myName;
    bool myDeleted = false;
    Children myChildren;
    std::vector<RegValue> myValues;
    std::map<std::u16string, size_t, std::less<>> myValueIndex; // folded name -> index

    // Enumeration cursor: the last index asked for and where it is.
    mutable uint64_t myVersion = 0;
    mutable uint64_t myCursorVersion = ~uint64_t(0);
    mutable size_t myCursorIndex = 0;
    mutable Children::const_iterator myCursor;
};

// A path below a root: its key names.
using RegKeyPath = std::vector<std::u16string>;

// Splits a path at backslashes, dropping empty components.
RegKeyPath SplitKeyPath(std::u16string_view path);

// The key at a path, or null.
std::shared_ptr<RegNode> FindKey(const std::shared_ptr<RegNode>& root, const RegKeyPath& path);

} // namespace winhost::host::reg
