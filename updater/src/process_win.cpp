/*
 * Implements Child with CreateProcessW, the handle being the process handle that Child owns. start
 * builds one command line from the separate arguments, and wait or the destructor closes the
 * handle, whichever comes first. Paths are UTF-8 outside and wide at the system calls.
 */
#include "file_io.h"
#include "manifest.h"
#include "process.h"

#include <windows.h>

namespace wexa::updater
{

namespace
{

// One argument quoted the way the C runtime splits a command line.
std::wstring quoteArgument(const std::wstring &arg)
{
    // An empty argument has to be quoted too, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return arg;
    std::wstring out = L"\"";
    for (auto it = arg.begin();; ++it) {
        std::size_t backslashes = 0;
        while (it != arg.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == arg.end()) {
            out.append(backslashes * 2, L'\\');
            break;
        }
        // Before a quote, backslashes are doubled and one more escapes the quote, so one becomes
        // three. Elsewhere they are literal and stay as they are.
        if (*it == L'"')
            out.append(backslashes * 2 + 1, L'\\');
        else
            out.append(backslashes, L'\\');
        out.push_back(*it);
    }
    return out + L"\"";
}

std::string lastErrorText()
{
    wchar_t *text = nullptr;
    // Read before other calls can overwrite it.
    const DWORD code = GetLastError();
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string out = text ? utf8Of(std::filesystem::path(text)) : "error " + std::to_string(code);
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text, which has to be released
    // with LocalFree.
    LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
        out.pop_back();
    return out;
}

} // namespace

void restrictLibrarySearch()
{
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

std::string systemProgram(const std::string &name)
{
    std::wstring dir(MAX_PATH, L'\0');
    UINT n = GetSystemDirectoryW(dir.data(), UINT(dir.size()));
    // When the buffer is too small the result is the size needed, terminator included; on success
    // it is the length without it. Hence the second call and the final resize.
    if (n > dir.size()) {
        dir.resize(n);
        n = GetSystemDirectoryW(dir.data(), UINT(dir.size()));
    }
    dir.resize(n);
    return utf8Of(std::filesystem::path(dir) / pathOf(name + ".exe"));
}

Child Child::start(const std::string &program, const std::vector<std::string> &args,
                   const std::string &workingDir)
{
    const std::filesystem::path file = pathOf(program);
    // CreateProcess would search the updater's own folder and the working directory first.
    if (!file.is_absolute())
        throw Error("exec: " + quoted(program) + ": not a full path");
    // By convention the first word repeats the program. The string must be writable, as
    // CreateProcessW may modify it.
    std::wstring commandLine = quoteArgument(file.wstring());
    for (const std::string &a : args)
        commandLine += L" " + quoteArgument(pathOf(a).wstring());
    const std::wstring dir = pathOf(workingDir).wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // Console tools run without a window; the program itself shows its own.
    if (!CreateProcessW(file.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, dir.empty() ? nullptr : dir.c_str(), &startup, &info))
        throw Error("exec: " + quoted(program) + ": " + lastErrorText());
    // Only the process handle is needed for waiting; an open thread handle would leak.
    CloseHandle(info.hThread);
    Child child;
    child._handle = reinterpret_cast<std::intptr_t>(info.hProcess);
    return child;
}

int Child::wait()
{
    const HANDLE process = reinterpret_cast<HANDLE>(_handle);
    WaitForSingleObject(process, INFINITE);
    // Starts as 1, so a failed query does not read as success.
    DWORD code = 1;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    // Cleared so that the destructor does not close the handle a second time.
    _handle = 0;
    return int(code);
}

Child::Child(Child &&other) noexcept : _handle(other._handle)
{
    // Leaves one owner; otherwise both objects would close the same handle.
    other._handle = 0;
}

Child::~Child()
{
    // Closing the handle does not end the process, so a child that was never waited for keeps
    // running.
    if (_handle)
        CloseHandle(reinterpret_cast<HANDLE>(_handle));
}

} // namespace wexa::updater
