#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace wexa::updater
{

// True once the program file can be opened for reading and writing (its process has ended
// and released it); false when that has not happened by the deadline.
bool waitAppExit(const std::string &appExe, std::chrono::milliseconds limit,
                 std::chrono::milliseconds poll);

// Copies source into destination with robocopy's switches ("/MIR" last for a rollback).
// Error for an exit code above 7 or a failure to start it.
void robocopy(const std::string &program, const std::string &source, const std::string &destination,
              bool mirror);

// Starts the program file without arguments in its own directory; failures are ignored.
void launch(const std::string &appExe);

// Starts the program file and watches it: an Error when it ends within the watch time
// ("主程序提前退出" for code 0, the exit text otherwise); the process keeps running after.
void launchAndWatch(const std::string &appExe, std::chrono::milliseconds watch);

// Keeps the two newest backup directories below workDir/backup, by modification time; a
// failure to list or delete leaves them as they are.
void pruneBackups(const std::string &workDir) noexcept;

// "YYYYMMDD-HHMMSS" of the local time, and the log's "YYYY-MM-DD HH:MM:SS".
std::string backupStamp(std::chrono::system_clock::time_point at);
std::string logStamp(std::chrono::system_clock::time_point at);

// Dotted versions, first three parts as integers (non-numbers count as 0).
bool versionNewer(const std::string &version, const std::string &current);

} // namespace wexa::updater
