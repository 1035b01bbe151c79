// A stand-in for an installed program in the update tests, and for odd tools and installers:
// reads "fixture.txt" beside itself (version=…, behaviour=run|quit|crash|break-install,
// run_ms=…, code=…), appends "<version> started" to the file named by WEXA_FIXTURE_REPORT,
// then runs for run_ms, quits at once (exit code, default 0), crashes (exit 3) or, as an
// installer, removes the ';'-separated paths of remove=… below the "/DIR=" folder and leaves
// "stray.txt" there.
#include "file_io.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

namespace fs = std::filesystem;

int main(int argc, char **argv)
{
    const fs::path self = wexa::updater::programPath();
    std::map<std::string, std::string> config;
    std::ifstream in(self.parent_path() / "fixture.txt");
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            config[line.substr(0, eq)] = line.substr(eq + 1);
    }
    if (const char *report = std::getenv("WEXA_FIXTURE_REPORT"); report && *report) {
        std::ofstream out(report, std::ios::app | std::ios::binary);
        out << config["version"] << " started" << std::endl;
    }
    const std::string behaviour = config["behaviour"];
    if (behaviour == "quit")
        return std::atoi(config["code"].c_str());
    if (behaviour == "crash")
        return 3;
    if (behaviour == "break-install") {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg.rfind("/DIR=", 0) != 0)
                continue;
            const fs::path dir = arg.substr(5);
            const std::string list = config["remove"];
            for (std::size_t at = 0; at <= list.size();) {
                const std::size_t end = std::min(list.find(';', at), list.size());
                std::error_code ec;
                fs::remove_all(dir / list.substr(at, end - at), ec);
                at = end + 1;
            }
            std::ofstream(dir / "stray.txt") << "new\n";
        }
        return 0;
    }
    const long ms = config.count("run_ms") ? std::atol(config["run_ms"].c_str()) : 2000;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return 0;
}
