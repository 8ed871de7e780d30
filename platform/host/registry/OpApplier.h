// Applies the changes of a .reg text or of one hive change to a tree one after the other,
// finding the key of a change again only when it is not the key of the one before (the
// values of one key follow their key: a walk from the root for each would cost most of
// the work).
#pragma once

#include "host/registry/RegFormat.h"

#include <memory>

namespace winhost::host::reg {

class OpApplier {
public:
    explicit OpApplier(RegNode& root) : myRoot(root) {}
    void Apply(const RegOp& op);

private:
    RegNode& myRoot;
    std::shared_ptr<RegNode> myKey; // the key of the last change that was not a deletion
    RegKeyPath myPath;
};

} // namespace winhost::host::reg
