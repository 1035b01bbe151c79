// A stand-in for an installed program in the update tests: reads "fixture.txt" beside itself
// (version=…, behaviour=run|quit|crash, run_ms=…), appends "<version> started" to the file
// named by WEXA_FIXTURE_REPORT, then runs for run_ms, quits at once or crashes (exit 3).
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

int main()
{
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    std::map<std::string, std::string> config;
    std::ifstream in(self.parent_path() / "fixture.txt");
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            config[line.substr(0, eq)] = line.substr(eq + 1);
    }
    if (const char *report = std::getenv("WEXA_FIXTURE_REPORT"); report && *report) {
        std::ofstream out(report, std::ios::app);
        out << config["version"] << " started" << std::endl;
    }
    const std::string behaviour = config["behaviour"];
    if (behaviour == "quit")
        return 0;
    if (behaviour == "crash")
        return 3;
    const long ms = config.count("run_ms") ? std::atol(config["run_ms"].c_str()) : 2000;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return 0;
}
