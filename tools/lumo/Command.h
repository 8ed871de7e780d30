// The commands of the lumo front end. Each command file adds its sub-commands to the
// application; a command's callback returns the process exit code.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>

namespace lumo::cli {

// Exit codes of every command, as the platform's reg tool uses them.
inline constexpr int kOk = 0;
inline constexpr int kFailed = 1;
inline constexpr int kBadArguments = 2;

// Sets the exit code of the run; the last command that ran decides.
void SetExitCode(int code);

// Runs a command body, turning an escaping failure into a message and exit code 1.
void Run(const std::function<int()>& body);

// Prints "lumo: <text>" on stderr.
void Fail(const std::string& text);

// Makes sure the machine of this process exists and its machine.conf is good; reports
// and returns false otherwise.
bool RequireMachine();

// Checks a number option: a number from low to high (a whole one when whole), else the
// option's name and "'<text>' <words>", words saying in full what is allowed.
CLI::Validator NumberIn(double low, double high, bool whole, const std::string& words);

void AddMachineCommands(CLI::App& app);
void AddLogCommands(CLI::App& app);
void AddRegCommands(CLI::App& app);
void AddFirewallCommands(CLI::App& app);
void AddDiscoverCommands(CLI::App& app);
void AddSpoolerCommands(CLI::App& app);
void AddSpoolCommands(CLI::App& app);
void AddStatusCommands(CLI::App& app);

} // namespace lumo::cli
