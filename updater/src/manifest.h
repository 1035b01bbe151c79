#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>

namespace wexa::updater
{

// A failure of one step; what() is the text the log shows after the step's prefix.
class Error : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The signed fields of the update manifest. Missing keys read as empty, 0 or false.
struct Payload {
    std::string product;
    std::string channel;
    std::string platform;
    std::string arch;
    std::string version;
    std::string minVersion;
    std::string url;
    std::string sha256;
    std::int64_t size = 0;
    std::string notesUrl;
    bool mandatory = false;
    std::string issuedAt;
    std::string keyId;
};

struct Document {
    Payload payload;
    std::string sig;
};

// Key id -> Ed25519 public key in standard Base64.
using KeyTable = std::map<std::string, std::string>;

// The keys built into this program.
const KeyTable &trustedKeys();

// Reads the manifest document from JSON text; a malformed text or a key of the wrong type is
// an Error.
Document parseDocument(const std::string &text);

// The document as JSON text, as the release tools write it: the payload's keys in the order
// the signature covers them, then "sig". indent as in nlohmann::json::dump (-1: one line).
std::string toJson(const Document &document, int indent = -1);

// The thirteen "key=value" lines the signature covers, joined with "\n".
std::string signingString(const Payload &payload);

// Standard Base64 with padding; Error "illegal base64 data at input byte N" otherwise.
std::string decodeBase64(const std::string &text);
std::string encodeBase64(const std::string &bytes);

// Reads, parses and verifies the manifest at path against keys; the document when its
// signature holds and it is meant for this platform.
Document verifyManifest(const std::string &path, const KeyTable &keys = trustedKeys());

// Checks the installer's size and SHA-256 (either case) against the document.
void verifyInstaller(const std::string &path, const Document &document);

// Text in double quotes with quotes, backslashes and control characters escaped.
std::string quoted(const std::string &text);

} // namespace wexa::updater
