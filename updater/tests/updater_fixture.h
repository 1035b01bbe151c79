#pragma once

// Shared set-up of the updater tests: a signing key pair, an installed build of the fixture
// program in a temporary directory, releases built with the installer stand-in, and a
// snapshot of a directory to compare it byte for byte.

#include "manifest.h"
#include "run_update.h"

#include <filesystem>
#include <map>
#include <string>

namespace wexa::updater::testing
{

namespace fs = std::filesystem;

// The file name ending of programs, and the installed program's file name.
#ifdef _WIN32
inline constexpr const char *kExe = ".exe";
#else
inline constexpr const char *kExe = "";
#endif
inline const std::string kAppFile = std::string("wexa_app") + kExe;

// Sets a file's or folder's modification time.
void setWriteTime(const fs::path &path, fs::file_time_type time);

// A tool of the build's tools/bin ("robocopy", "make-installer").
std::string toolPath(const std::string &name);

struct KeyPair {
    std::string publicKey; // standard Base64
    std::string secretKey; // raw 64 bytes
};
KeyPair makeKeyPair();

// The signature over payload's signing string, standard Base64.
std::string signPayload(const Payload &payload, const std::string &secretKey);
// The document as JSON text, "payload" fields in their usual order.
std::string documentJson(const Payload &payload, const std::string &sig);

std::string readAll(const fs::path &path);
void writeAll(const fs::path &path, const std::string &content, bool executable = false);

// Relative path -> content (and "<dir>" for directories, "+x" for executables).
std::map<std::string, std::string> snapshot(const fs::path &dir);

class UpdaterFixture
{
public:
    UpdaterFixture();
    ~UpdaterFixture();

    // A copy of the fixture program in a folder of its own below root, named name (plus the
    // program ending), configured by the lines of config ("behaviour=quit", "code=8", ...); its
    // report names it by name.
    fs::path standIn(const std::string &name, const std::string &config) const;
    // An install directory with the fixture program as kAppFile at version and behaviour.
    void writeBuild(const fs::path &dir, const std::string &version, const std::string &behaviour,
                    int runMs = 1500) const;
    // A release of version into the work directory: installer "setup-<version>.exe" made from
    // a build, and "manifest.json" signed with the fixture's key; returns the payload.
    Payload makeRelease(const std::string &version, const std::string &behaviour, int runMs = 4000);
    // Writes payload signed with key (default: the fixture's) as the manifest.
    void writeManifest(const Payload &payload, const std::string &secretKey = {}) const;
    // The SHA-256 and size of a file, into payload.
    static void describeInstaller(Payload &payload, const fs::path &installer);

    Options options() const;
    Environment environment() const;
    std::string log() const { return readAll(work / "updater.log"); }
    // The lines of the fixture program's report ("<version> started").
    std::string report() const;

    KeyPair key;
    fs::path root;
    fs::path appDir;
    fs::path work;
    fs::path installer;
    fs::path manifest;
    fs::path reportFile;
};

} // namespace wexa::updater::testing
