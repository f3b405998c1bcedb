#pragma once
// Starting other programs: the general launcher (optionally waiting, hidden, pumping messages),
// the hidden command interpreter for a batch file, the shell's execute operation with the
// elevation retry, a start through the desktop shell, and the restricted message pump.
#include <windows.h>

#include <cstdint>
#include <string>

#include "core/command_text.h"  // SplitCommand, commandFolderCandidate

namespace rp {

// Launch options.
inline constexpr uint32_t LaunchWait = 0x1;            // wait and return the exit code
inline constexpr uint32_t LaunchHidden = 0x10;         // first window hidden (SW_HIDE)
inline constexpr uint32_t LaunchReportFailure = 0x80;  // "Unable to create process" box on failure
inline constexpr uint32_t LaunchPumpMessages = 0x100;  // wake every 75 ms and pump while waiting
inline constexpr uint32_t LaunchDefaultFolder = 0x800; // derive the working folder from the command

// Results besides the child's exit code.
inline constexpr uint32_t LaunchNoExitCode = 0x80000001u;  // started without waiting / no exit code
inline constexpr uint32_t LaunchNotStarted = 0x80000000u;  // nothing started; see GetLastError()

// Starts `commandLine`; an empty `workingFolder` means none. `processId` (optional) is set to 0 and
// then to the child's id.
uint32_t LaunchProcess(const std::u16string& commandLine, uint32_t options,
                       const std::u16string& workingFolder = {}, uint32_t* processId = nullptr);

// Runs the batch or command file through the command interpreter in a new hidden console, without
// waiting; falls back to the shell's "open". True when something was started.
bool StartHiddenCommand(const std::u16string& path);

// The shell's execute operation; empty parameters/folder/verb are absent (empty verb = default
// action). Access denied with the default or "open" verb retries once with "runas".
bool ShellRun(const std::u16string& file, const std::u16string& parameters, const std::u16string& folder,
              const std::u16string& verb, int show);
// Narrow path form texts; "file:///" addresses become local paths.
bool ShellRunNarrow(const std::string& file, const std::string& parameters, const std::string& folder,
                    const std::string& verb, int show);

// Starts `file` through the shell that owns the desktop (runs with the logged-on user's rights).
// Returns a COM status; negative means failure and the caller falls back to LaunchProcess.
HRESULT LaunchAsDesktopUser(const std::u16string& file, const std::u16string& arguments,
                            const std::u16string& folder, const std::u16string& verb, int show);

// Ends `process` (or this process when null) with `exitCode`.
bool TerminateProcessOrSelf(HANDLE process, uint32_t exitCode);

// Restarts the system: takes the shutdown privilege and asks for a reboot (reason: planned
// application installation). Returns whether the request was accepted.
bool RestartSystem();

// Dispatches up to 100 waiting messages of this thread, discarding keyboard and mouse input, while
// the message-pump stop flag is clear. Returns the number dispatched.
int PumpPendingMessages();
// The process-wide stop flag that ends PumpPendingMessages (set by the user interface on cancel).
void setMessagePumpStopFlag(bool stop);
bool messagePumpStopFlag();

// Full path of the command interpreter: %comspec%, else command.com (9x) or cmd.exe in the
// 32-bit system folder.
std::u16string CommandInterpreterPath();

// Full path of this process's own program file.
std::u16string ownProgramPath();

}  // namespace rp
