/*
 * Builds the temporary world an updater test runs in and the helpers that fill it. The constructor
 * makes a key pair and an installed build below a fresh root. makeRelease() then packs a newer
 * build into an installer, measures it and signs the manifest, and options() and environment()
 * hand the matching paths and public key to the code under test. Programs started by a test write
 * to one report file, whose path travels in an environment variable and which report() reads back.
 * Call makeRelease() before options(), because it is what sets the installer path.
 */
#include "updater_fixture.h"

#include "process.h"

#include <sodium.h>

#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#endif

namespace wexa::updater::testing
{

KeyPair makeKeyPair()
{
    // sodium_init() returns 1 when the library is already initialised, which happens from the
    // second fixture on, so only a negative result counts as failure.
    if (sodium_init() < 0)
        throw std::runtime_error("sodium_init");
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    // Both strings are built with an explicit length because key bytes may be zero. The public key
    // is encoded for Environment::keys; the secret key stays raw because signPayload() passes its
    // bytes straight to libsodium.
    return {encodeBase64(std::string(reinterpret_cast<char *>(pk), sizeof pk)),
            std::string(reinterpret_cast<char *>(sk), sizeof sk)};
}

// secretKey must hold the full crypto_sign_SECRETKEYBYTES raw bytes: libsodium takes no length for
// it and would read past a shorter string.
std::string signPayload(const Payload &payload, const std::string &secretKey)
{
    const std::string message = signingString(payload);
    unsigned char sig[crypto_sign_BYTES];
    // The length output may be null, since a detached Ed25519 signature fills the whole of sig.
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char *>(message.data()),
                         message.size(), reinterpret_cast<const unsigned char *>(secretKey.data()));
    return encodeBase64(std::string(reinterpret_cast<char *>(sig), sizeof sig));
}

std::string documentJson(const Payload &p, const std::string &sig)
{
    return toJson(Document{p, sig});
}

std::string readAll(const fs::path &path)
{
    // A file that cannot be opened reads as an empty string, not as an error. report() depends on
    // this: before any program has started there is no report file, and the tests compare with "".
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeAll(const fs::path &path, const std::string &content, bool executable)
{
    fs::create_directories(path.parent_path());
    {
        // The inner block closes the stream, and so flushes it, before the permissions change or a
        // caller reads the file.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
    }
    if (executable)
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace);
}

std::map<std::string, std::string> snapshot(const fs::path &dir)
{
    std::map<std::string, std::string> out;
    for (const auto &entry : fs::recursive_directory_iterator(dir)) {
        const std::string rel = fs::relative(entry.path(), dir).string();
        if (entry.is_directory()) {
            // Folders get entries of their own, so a lost or added empty folder, such as the
            // constructor's "empty", shows up in a comparison.
            out[rel] = "<dir>";
            continue;
        }
        const bool exec =
            (fs::status(entry.path()).permissions() & fs::perms::owner_exec) != fs::perms::none;
        // Programs by size and hash: a failure shows the difference, not their bytes.
        std::string content = readAll(entry.path());
        // Content of up to 256 bytes is kept as it is; 300 bytes become "<300 bytes, hash N>".
        // std::hash is only sure to repeat within one run of the program, so compare snapshots
        // taken in the same process.
        if (content.size() > 256)
            content = "<" + std::to_string(content.size()) + " bytes, hash " +
                      std::to_string(std::hash<std::string>()(content)) + ">";
        out[rel] = content + (exec ? "+x" : "");
    }
    return out;
}

void setWriteTime(const fs::path &path, fs::file_time_type time)
{
#ifdef _WIN32
    // The runtime sets the time through a handle that a folder cannot give.
    const HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw std::runtime_error("open " + path.string());
    // Now in the system's ticks of 100 ns, moved by the distance of time from now.
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
    // Working with the distance from now avoids converting between the epochs of the two clocks. A
    // time one hour back gives -3600 s, which is -36000000000 ticks added to the current system
    // time.
    const std::int64_t ticks =
        std::int64_t((std::uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime) +
        std::chrono::duration_cast<Ticks>(time - fs::file_time_type::clock::now()).count();
    FILETIME ft{DWORD(ticks & 0xFFFFFFFF), DWORD(std::uint64_t(ticks) >> 32)};
    // The two null pointers leave the creation and access times as they are.
    const BOOL ok = SetFileTime(h, nullptr, nullptr, &ft);
    // The handle is closed before the result is checked, so the throw below does not leak it.
    CloseHandle(h);
    if (!ok)
        throw std::runtime_error("set time " + path.string());
#else
    fs::last_write_time(path, time);
#endif
}

std::string toolPath(const std::string &name)
{
    return std::string(WEXA_TOOLS_BIN) + "/" + name + kExe;
}

UpdaterFixture::UpdaterFixture() : key(makeKeyPair())
{
    // The random suffix keeps fixtures of parallel test processes out of each other's folders.
    std::random_device random;
    root = fs::temp_directory_path() / ("wexa-updater-test-" + std::to_string(random()));
    fs::create_directories(root);
    appDir = root / "Wexa";
    work = root / "work";
    reportFile = root / "report.txt";
    manifest = work / "manifest.json";
    // The version must agree with installedVersion in environment(). The files that follow cover
    // the cases of an update: app.txt is also in a release's build, old-only.txt and the empty
    // folder are not.
    writeBuild(appDir, "0.4.6", "run");
    writeAll(appDir / "data" / "app.txt", "old library\n");
    writeAll(appDir / "old-only.txt", "removed by the new version\n");
    fs::create_directories(appDir / "empty");
#ifdef _WIN32
    // Child processes inherit the variable, so it has to be set before a test starts one. It
    // belongs to the whole process: with two fixtures alive, the later one's path holds for both.
    _wputenv_s(L"WEXA_FIXTURE_REPORT", reportFile.c_str());
#else
    ::setenv("WEXA_FIXTURE_REPORT", reportFile.c_str(), 1);
#endif
}

UpdaterFixture::~UpdaterFixture()
{
    // The error_code overload keeps a file that is still in use from throwing out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(root, ec);
}

void UpdaterFixture::writeBuild(const fs::path &dir, const std::string &version,
                                const std::string &behaviour, int runMs) const
{
    fs::create_directories(dir);
    fs::copy_file(WEXA_FIXTURE_APP, dir / kAppFile, fs::copy_options::overwrite_existing);
    writeAll(dir / "fixture.txt", "version=" + version + "\nbehaviour=" + behaviour +
                                      "\nrun_ms=" + std::to_string(runMs) + "\n");
}

fs::path UpdaterFixture::standIn(const std::string &name, const std::string &config) const
{
    const fs::path dir = root / ("stand-in-" + name);
    fs::create_directories(dir);
    const fs::path program = dir / (name + kExe);
    fs::copy_file(WEXA_FIXTURE_APP, program, fs::copy_options::overwrite_existing);
    writeAll(dir / "fixture.txt", "version=" + name + "\n" + config + "\n");
    return program;
}

Payload UpdaterFixture::makeRelease(const std::string &version, const std::string &behaviour,
                                    int runMs)
{
    const fs::path build = root / ("build-" + version);
    writeBuild(build, version, behaviour, runMs);
    writeAll(build / "data" / "app.txt", "library " + version + "\n");
    installer = work / ("setup-" + version + ".exe");
    fs::create_directories(work);
    // The order from here on matters: the installer must exist before describeInstaller() reads
    // it, and the hash and size must be in the payload before writeManifest() signs it.
    const int code = runAndWait(toolPath("make-installer"), {build.string(), installer.string()});
    if (code != 0)
        throw std::runtime_error("make-installer failed");
    Payload p;
    p.product = "wexa";
    p.channel = "stable";
    p.platform = "windows";
    p.arch = "x64";
    p.version = version;
    p.minVersion = "0.0.0";
    p.url = "http://127.0.0.1/dl/setup-" + version + ".exe";
    p.notesUrl = "";
    p.issuedAt = "2026-12-15T10:00:00Z";
    p.keyId = "wexa-update-1";
    describeInstaller(p, installer);
    writeManifest(p);
    return p;
}

void UpdaterFixture::describeInstaller(Payload &payload, const fs::path &file)
{
    const std::string bytes = readAll(file);
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
    // Two hex digits for each digest byte and the terminating zero: 32 * 2 + 1 = 65 characters.
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    payload.sha256 = hex;
    payload.size = std::int64_t(bytes.size());
}

void UpdaterFixture::writeManifest(const Payload &payload, const std::string &secretKey) const
{
    // Passing another pair's secret key yields a well-formed manifest whose signature does not
    // match the public key in environment().
    writeAll(manifest, documentJson(payload, signPayload(payload, secretKey.empty() ? key.secretKey
                                                                                    : secretKey)));
}

Options UpdaterFixture::options() const
{
    Options o;
    o.pid = 4242;
    o.installer = installer.string();
    o.manifest = manifest.string();
    o.appDir = appDir.string();
    o.appExe = (appDir / kAppFile).string();
    o.workDir = work.string();
    return o;
}

Environment UpdaterFixture::environment() const
{
    Environment env;
    // The key id has to equal the keyId that makeRelease() writes into the payload.
    env.keys = {{"wexa-update-1", key.publicKey}};
    env.installedVersion = "0.4.6";
    env.robocopy = toolPath("robocopy");
    env.watch = std::chrono::milliseconds(400);
    env.poll = std::chrono::milliseconds(20);
    return env;
}

std::string UpdaterFixture::report() const
{
    return readAll(reportFile);
}

} // namespace wexa::updater::testing
