#include "host/registry/OpApplier.h"

namespace winhost::host::reg {

void OpApplier::Apply(const RegOp& op) {
    if (op.kind == RegOp::DeleteKey) {
        ApplyOp(myRoot, op);
        myKey = nullptr;
        return;
    }
    if (!myKey || myKey->Deleted() || myPath != op.path) {
        std::shared_ptr<RegNode> node;
        RegNode* at = &myRoot;
        for (const std::u16string& name : op.path) {
            node = at->AddSubKey(name);
            at = node.get();
        }
        if (!node) {
            ApplyOp(myRoot, op); // the root itself
            myKey = nullptr;
            return;
        }
        myKey = std::move(node);
        myPath = op.path;
    }
    if (op.kind == RegOp::SetValue)
        myKey->SetValue(op.valueName, op.type, op.data);
    else if (op.kind == RegOp::DeleteValue)
        myKey->RemoveValue(op.valueName);
}

} // namespace winhost::host::reg
