#include "host/registry/RegNode.h"

namespace winhost::host::reg {

namespace {

// Upper case of one UTF-16 unit for the scripts whose names the registry meets: Latin
// (Basic, Latin-1, Extended-A), Greek and Cyrillic.
char16_t FoldUnit(char16_t c) {
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return static_cast<char16_t>(c - 32);
    if (c == 0xFF)
        return 0x178;
    if (c >= 0x100 && c <= 0x17F) {
        bool pairEvenOdd = (c <= 0x137) || (c >= 0x14A && c <= 0x177);
        bool pairOddEven = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (pairEvenOdd && (c & 1))
            return static_cast<char16_t>(c - 1);
        if (pairOddEven && !(c & 1))
            return static_cast<char16_t>(c - 1);
        return c;
    }
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2)
        return static_cast<char16_t>(c - 32);
    if (c >= 0x430 && c <= 0x44F)
        return static_cast<char16_t>(c - 32);
    if (c >= 0x450 && c <= 0x45F)
        return static_cast<char16_t>(c - 80);
    return c;
}

// A name folded into a buffer of its own, without allocating for the names keys and
// values usually have.
class FoldedName {
public:
    explicit FoldedName(std::u16string_view name) {
        if (name.size() <= kShort) {
            for (size_t i = 0; i < name.size(); ++i)
                myShort[i] = FoldUnit(name[i]);
            myView = std::u16string_view(myShort, name.size());
        } else {
            myLong = FoldName(name);
            myView = myLong;
        }
    }
    FoldedName(const FoldedName&) = delete;
    FoldedName& operator=(const FoldedName&) = delete;
    std::u16string_view View() const { return myView; }

private:
    static constexpr size_t kShort = 64;
    char16_t myShort[kShort];
    std::u16string myLong;
    std::u16string_view myView;
};

} // namespace

std::u16string FoldName(std::u16string_view name) {
    std::u16string out(name);
    for (char16_t& c : out)
        c = FoldUnit(c);
    return out;
}

bool NamesEqual(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldUnit(a[i]) != FoldUnit(b[i]))
            return false;
    return true;
}

std::shared_ptr<RegNode> RegNode::FindSubKey(std::u16string_view name) const {
    auto it = myChildren.find(FoldedName(name).View());
    return it == myChildren.end() ? nullptr : it->second;
}

std::shared_ptr<RegNode> RegNode::AddSubKey(std::u16string_view name) {
    if (std::shared_ptr<RegNode> found = FindSubKey(name))
        return found;
    std::u16string folded = FoldName(name);
    auto it = myChildren.lower_bound(folded);
    if (it != myChildren.end() && it->first == folded)
        return it->second;
    ++myVersion;
    return myChildren
        .emplace_hint(it, std::move(folded), std::make_shared<RegNode>(std::u16string(name)))
        ->second;
}

bool RegNode::RemoveSubKey(std::u16string_view name) {
    auto it = myChildren.find(FoldName(name));
    if (it == myChildren.end())
        return false;
    it->second->MarkDeleted();
    myChildren.erase(it);
    ++myVersion;
    return true;
}

void RegNode::MarkDeleted() {
    // Iterative, so that a deep tree cannot exhaust the stack.
    std::vector<RegNode*> pending{this};
    while (!pending.empty()) {
        RegNode* node = pending.back();
        pending.pop_back();
        node->myDeleted = true;
        for (auto& [folded, child] : node->myChildren)
            pending.push_back(child.get());
    }
}

const RegNode* RegNode::SubKeyAt(size_t index) const {
    if (index >= myChildren.size())
        return nullptr;
    if (myCursorVersion != myVersion || index < myCursorIndex) {
        myCursorVersion = myVersion;
        myCursorIndex = 0;
        myCursor = myChildren.begin();
    }
    while (myCursorIndex < index) {
        ++myCursor;
        ++myCursorIndex;
    }
    return myCursor->second.get();
}

const RegValue* RegNode::FindValue(std::u16string_view name) const {
    auto it = myValueIndex.find(FoldedName(name).View());
    return it == myValueIndex.end() ? nullptr : &myValues[it->second];
}

void RegNode::SetValue(std::u16string_view name, DWORD type, std::vector<BYTE> data) {
    auto it = myValueIndex.find(FoldedName(name).View());
    if (it != myValueIndex.end()) {
        RegValue& v = myValues[it->second];
        v.type = type;
        v.data = std::move(data);
        return;
    }
    myValueIndex.emplace(FoldName(name), myValues.size());
    myValues.push_back(RegValue{std::u16string(name), type, std::move(data)});
}

bool RegNode::RemoveValue(std::u16string_view name) {
    auto it = myValueIndex.find(FoldName(name));
    if (it == myValueIndex.end())
        return false;
    myValues.erase(myValues.begin() + static_cast<std::ptrdiff_t>(it->second));
    RebuildValueIndex();
    return true;
}

void RegNode::RebuildValueIndex() {
    myValueIndex.clear();
    for (size_t i = 0; i < myValues.size(); ++i)
        myValueIndex.emplace(FoldName(myValues[i].name), i);
}

RegKeyPath SplitKeyPath(std::u16string_view path) {
    RegKeyPath parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(u'\\', start);
        if (end == std::u16string_view::npos)
            end = path.size();
        if (end > start)
            parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::shared_ptr<RegNode> FindKey(const std::shared_ptr<RegNode>& root, const RegKeyPath& path) {
    std::shared_ptr<RegNode> node = root;
    for (const std::u16string& name : path) {
        node = node->FindSubKey(name);
        if (!node)
            return nullptr;
    }
    return node;
}

} // namespace winhost::host::reg
