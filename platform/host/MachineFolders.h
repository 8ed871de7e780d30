// The folders of the machine that more than one user reaches, and their protection:
//
//   registry/                 the administrators' hives: only they write it
//   registry/users/           every user's folder of their own is made in it (as in /tmp)
//   registry/users/<user>/    that user's hive, theirs alone
//   run/                      the administrators' locks and records
//   run/kernel/               the table of named objects, which the machine's keepers make
//   run/kernel/mappings/, run/dbgview/, drive_c/Windows/Temp/
//                             every user's file mappings, debugger watchers, temporary files
#pragma once

#include <string>

namespace winhost::host {

// Makes the folders that are missing and gives those the caller owns their protection
// (administrators names the group of the machine's administrators), and makes the table of
// named objects when the caller keeps the machine (see MachineObjects.h). A registry of the
// former layout, open to every user with each user's hive in it, has those hives moved
// into their users' folders, as far as the caller may. False with an error text when a
// folder cannot be made.
bool ProtectMachineFolders(const std::string& root, const std::string& administrators,
                           std::string* error);

} // namespace winhost::host
