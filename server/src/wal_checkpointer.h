#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace wexa::server
{

// Copies a WAL-mode SQLite file's log back into the file on a thread of its own, through a
// connection of its own, so that the I/O thread's commits never wait for a checkpoint's
// fsyncs. The I/O thread's connection turns its automatic checkpoints off. Passive: it never
// waits for readers or writers (nodes sharing the file each run one; a busy one just skips).
class WalCheckpointer
{
public:
    static constexpr std::chrono::milliseconds interval{250};

    explicit WalCheckpointer(std::string path);
    ~WalCheckpointer(); // stops the thread; the last connection's close checkpoints the rest
    WalCheckpointer(const WalCheckpointer &) = delete;
    WalCheckpointer &operator=(const WalCheckpointer &) = delete;

private:
    void run();

    std::string _path;
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _stopping = false;
    std::thread _thread;
};

} // namespace wexa::server
