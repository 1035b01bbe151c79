/*
 * Turns a JSON update manifest into a Document and checks it and the installer it describes.
 * verifyManifest reads and parses the text, picks the public key by the payload's key id, and
 * checks the Ed25519 signature over the string that signingString rebuilds from the parsed fields.
 * verifyInstaller then compares a file with the size and hash in that Document, so it should be
 * given one that verifyManifest returned. Failed checks end in an Error whose text is meant for
 * display.
 */
#include "manifest.h"

#include "file_io.h"

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <array>
#include <cstdio>

namespace wexa::updater
{

namespace
{

// 1 MiB, passed to readFile along with the manifest's path.
constexpr std::size_t kMaxManifestBytes = 1 << 20;

// A missing or null key leaves out as it was, so the field keeps its default; a value of another
// type is an Error.
const std::string &textOf(const nlohmann::json &obj, const char *key, std::string &out)
{
    const auto it = obj.find(key);
    if (it != obj.end() && !it->is_null()) {
        if (!it->is_string())
            throw Error(std::string("json: field \"") + key + "\" is not a string");
        out = it->get<std::string>();
    }
    return out;
}

} // namespace

Document parseDocument(const std::string &text)
{
    nlohmann::json root;
    try {
        root = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception &e) {
        // Rethrown as Error so that callers deal with one exception type.
        throw Error(e.what());
    }
    if (!root.is_object())
        throw Error("json: manifest is not an object");
    Document doc;
    textOf(root, "sig", doc.sig);
    const auto payload = root.find("payload");
    // A missing payload is not an error at this point: the fields keep their defaults, and
    // verifyManifest goes on to look up an empty key id.
    if (payload == root.end() || payload->is_null())
        return doc;
    if (!payload->is_object())
        throw Error("json: field \"payload\" is not an object");
    Payload &p = doc.payload;
    const nlohmann::json &o = *payload;
    textOf(o, "product", p.product);
    textOf(o, "channel", p.channel);
    textOf(o, "platform", p.platform);
    textOf(o, "arch", p.arch);
    textOf(o, "version", p.version);
    textOf(o, "min_version", p.minVersion);
    textOf(o, "url", p.url);
    textOf(o, "sha256", p.sha256);
    textOf(o, "notes_url", p.notesUrl);
    textOf(o, "issued_at", p.issuedAt);
    textOf(o, "key_id", p.keyId);
    if (const auto it = o.find("size"); it != o.end() && !it->is_null()) {
        // The parser stores non-negative integers as unsigned. Without the range check
        // 9223372036854775808 would turn negative in the conversion below. A value written as 1.0
        // is a float and is refused.
        if (!it->is_number_integer() ||
            (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(INT64_MAX)))
            throw Error("json: field \"size\" is not a 64-bit integer");
        p.size = it->get<std::int64_t>();
    }
    if (const auto it = o.find("mandatory"); it != o.end() && !it->is_null()) {
        if (!it->is_boolean())
            throw Error("json: field \"mandatory\" is not a boolean");
        p.mandatory = it->get<bool>();
    }
    return doc;
}

std::string toJson(const Document &document, int indent)
{
    const Payload &p = document.payload;
    // ordered_json keeps the insertion order; the plain json type would sort the keys by name.
    const nlohmann::ordered_json payload = {{"product", p.product},
                                            {"channel", p.channel},
                                            {"platform", p.platform},
                                            {"arch", p.arch},
                                            {"version", p.version},
                                            {"min_version", p.minVersion},
                                            {"url", p.url},
                                            {"sha256", p.sha256},
                                            {"size", p.size},
                                            {"notes_url", p.notesUrl},
                                            {"mandatory", p.mandatory},
                                            {"issued_at", p.issuedAt},
                                            {"key_id", p.keyId}};
    return nlohmann::ordered_json{{"payload", payload}, {"sig", document.sig}}.dump(indent);
}

// The signature covers this text and not the JSON, so whitespace and key order in the manifest do
// not matter. Names, order and separators must match the signer byte for byte, with no newline at
// the end: size 1234 reads "size=1234" and a true flag "mandatory=true". A new Payload field is
// covered only once it is added here, which also changes the string for every existing signature.
std::string signingString(const Payload &p)
{
    return "product=" + p.product + "\nchannel=" + p.channel + "\nplatform=" + p.platform +
           "\narch=" + p.arch + "\nversion=" + p.version + "\nmin_version=" + p.minVersion +
           "\nurl=" + p.url + "\nsha256=" + p.sha256 + "\nsize=" + std::to_string(p.size) +
           "\nnotes_url=" + p.notesUrl + "\nmandatory=" + (p.mandatory ? "true" : "false") +
           "\nissued_at=" + p.issuedAt + "\nkey_id=" + p.keyId;
}

// Takes four characters at a time, six bits each, and emits up to three bytes. "TWE=" has the
// values 19, 22, 4 and one pad: the bits are 0x4D6100, and the pad drops the last byte, leaving
// "Ma".
std::string decodeBase64(const std::string &text)
{
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    auto valueOf = [](char c) -> int {
        // The bound of 64 leaves out the array's terminator, so a zero byte in the text is
        // illegal.
        for (int i = 0; i < 64; ++i) {
            if (kAlphabet[i] == c)
                return i;
        }
        return -1;
    };
    auto illegal = [](std::size_t at) {
        return Error("illegal base64 data at input byte " + std::to_string(at));
    };
    std::string out;
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; i += 4) {
        // An incomplete last group is reported at the end of the text: "TWE" fails at byte 3.
        if (i + 4 > n)
            throw illegal(n);
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + std::size_t(k)];
            // "=" is accepted only as the third or fourth character of the last group. Once one
            // was seen, another character is illegal: "TQ=A" fails at byte 3.
            if (c == '=' && k >= 2 && i + 4 == n) {
                ++pad;
                v[k] = 0;
                continue;
            }
            if (pad || (v[k] = valueOf(c)) < 0)
                throw illegal(i + std::size_t(k));
        }
        const std::uint32_t bits = (std::uint32_t(v[0]) << 18) | (std::uint32_t(v[1]) << 12) |
                                   (std::uint32_t(v[2]) << 6) | std::uint32_t(v[3]);
        out.push_back(char(bits >> 16));
        if (pad < 2)
            out.push_back(char((bits >> 8) & 0xFF));
        if (pad < 1)
            out.push_back(char(bits & 0xFF));
    }
    return out;
}

std::string encodeBase64(const std::string &bytes)
{
    // Sodium's length includes the terminator: 3 bytes need 4 characters plus 1.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char *>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1); // the terminating zero
    return out;
}

Document verifyManifest(const std::string &path, const KeyTable &keys)
{
    const Document doc = parseDocument(readFile(path, kMaxManifestBytes));
    const auto key = keys.find(doc.payload.keyId);
    if (key == keys.end())
        throw Error("未知密钥 " + quoted(doc.payload.keyId));
    const std::string publicKey = decodeBase64(key->second);
    const std::string sig = decodeBase64(doc.sig);
    const std::string message = signingString(doc.payload);
    // The lengths come first because the verify call gets bare pointers and reads a fixed 64 bytes
    // of signature and 32 of key; || stops before it when either is wrong.
    if (publicKey.size() != crypto_sign_PUBLICKEYBYTES || sig.size() != crypto_sign_BYTES ||
        crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(sig.data()),
                                    reinterpret_cast<const unsigned char *>(message.data()),
                                    message.size(),
                                    reinterpret_cast<const unsigned char *>(publicKey.data())) != 0)
        throw Error("Ed25519 签名不匹配");
    // Compared after the signature, so this message is about a value the signer wrote.
    if (doc.payload.platform != "windows")
        throw Error("平台不匹配: " + doc.payload.platform);
    return doc;
}

// Size and hash come from the same pass over the file, chunk by chunk, so the installer is never
// held in memory whole and both describe the same bytes. The size is compared first, which gives a
// truncated download a clearer message than a hash mismatch.
void verifyInstaller(const std::string &path, const Document &document)
{
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::int64_t count = 0;
    forEachChunk(path, [&](const unsigned char *data, std::size_t n) {
        crypto_hash_sha256_update(&state, data, n);
        count += std::int64_t(n);
    });
    if (count != document.payload.size)
        throw Error("大小不符: " + std::to_string(count) +
                    " != " + std::to_string(document.payload.size));
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256_final(&state, digest.data());
    // Two digits per byte plus the terminator that sodium_bin2hex writes.
    std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    // sodium_bin2hex writes lower case, so only the manifest's value needs folding. An empty value
    // never equals the 64 digits.
    std::string expected = document.payload.sha256;
    for (char &c : expected) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    if (expected != hex.data())
        throw Error("sha256 不匹配");
}

// Keeps text from a manifest or command line on one line of a message.
std::string quoted(const std::string &text)
{
    std::string out = "\"";
    for (const char ch : text) {
        // Unsigned, because with a signed char the bytes of UTF-8 text would be negative, pass the
        // < 0x20 test and be escaped.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                // Four characters and the terminator: byte 1 becomes \x01.
                char buf[5];
                std::snprintf(buf, sizeof buf, "\\x%02x", c);
                out += buf;
            } else {
                out += ch;
            }
        }
    }
    return out + "\"";
}

} // namespace wexa::updater
