// Update manifest fuzz target: every input is the manifest.json the updater downloads, read,
// parsed and verified as the updater does, with the keys it trusts. Only Error may refuse it.
// Whatever parses is then signed with the trusted key: the signed document must verify to the
// same fields on its platform and be refused on any other.
#include "file_io.h"
#include "manifest.h"

#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>

#include <unistd.h>

using namespace wexa::updater;

namespace
{

void check(bool condition)
{
    if (!condition)
        std::abort();
}

auto fieldsOf(const Payload &p)
{
    return std::tie(p.product, p.channel, p.platform, p.arch, p.version, p.minVersion, p.url,
                    p.sha256, p.size, p.notesUrl, p.mandatory, p.issuedAt, p.keyId);
}

struct World {
    World()
    {
        check(sodium_init() >= 0);
        // A fixed key pair: the same input takes the same path every run.
        std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
        seed.fill(7);
        crypto_sign_seed_keypair(publicKey.data(), secretKey.data(), seed.data());
        const auto key = encodeBase64(std::string(publicKey.begin(), publicKey.end()));
        keys = {{"wexa-update-1", key}, {"", key}, {"short", "AAAA"}, {"bad", "!!!!"}};
        const auto dir = std::filesystem::temp_directory_path() /
                         ("wexa-fuzz-manifest-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        path = (dir / "manifest.json").string();
        signedPath = (dir / "signed.json").string();
    }

    std::string sign(const Payload &p) const
    {
        const std::string message = signingString(p);
        std::array<unsigned char, crypto_sign_BYTES> sig{};
        crypto_sign_detached(sig.data(), nullptr,
                             reinterpret_cast<const unsigned char *>(message.data()),
                             message.size(), secretKey.data());
        return toJson(Document{p, encodeBase64(std::string(sig.begin(), sig.end()))}, 2);
    }

    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> publicKey{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secretKey{};
    KeyTable keys;
    std::string path;
    std::string signedPath;
};

void write(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    check(bool(out));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const World world;
    const std::string text(reinterpret_cast<const char *>(data), size);

    write(world.path, text);
    try {
        const Document doc = verifyManifest(world.path, world.keys);
        check(doc.payload.platform == "windows");
        try {
            verifyInstaller(world.path, doc);
        } catch (const Error &) {
        }
    } catch (const Error &) {
    }

    check(decodeBase64(encodeBase64(text)) == text);
    try {
        (void)decodeBase64(text);
    } catch (const Error &) {
    }
    (void)quoted(text);

    Document doc;
    try {
        doc = parseDocument(text);
    } catch (const Error &) {
        return 0;
    }
    if (!world.keys.count(doc.payload.keyId) || doc.payload.keyId == "short" ||
        doc.payload.keyId == "bad")
        return 0;
    write(world.signedPath, world.sign(doc.payload));
    try {
        const Document again = verifyManifest(world.signedPath, world.keys);
        check(doc.payload.platform == "windows");
        check(fieldsOf(again.payload) == fieldsOf(doc.payload));
    } catch (const Error &) {
        check(doc.payload.platform != "windows");
    }
    return 0;
}
