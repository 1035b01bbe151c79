// The manifest's signing string and signature, and the installer check.
#include "updater_fixture.h"

#include <gtest/gtest.h>

using namespace wexa::updater;
using namespace wexa::updater::testing;

namespace
{

// Every test gets a new object and with it its own files and key. UpdaterFixture is a base class,
// so it is complete before the member release calls makeRelease on it.
class UpdaterVerify : public ::testing::Test, public UpdaterFixture
{
protected:
    // The payload as signed and written to the manifest; tests change copies of it or sign it
    // again.
    Payload release = makeRelease("0.4.7", "run");

    // Overwrites the fixture's manifest with the document and verifies it. The error text or
    // "(verified)" comes back as one string, so tables can compare good and bad documents alike.
    std::string failureOf(const std::string &document)
    {
        writeAll(manifest, document);
        try {
            verifyManifest(manifest.string(), environment().keys);
        } catch (const Error &e) {
            return e.what();
        }
        return "(verified)";
    }
};

// Signer and verifier must build the same bytes, so the order, the names and the missing newline
// at the end are all fixed. Values go in untouched: the hash keeps its capitals, the URL its
// space, and an empty notes_url still has its line.
TEST_F(UpdaterVerify, SigningStringIsThirteenLinesOfTheValuesAsWritten)
{
    Payload p;
    p.product = "wexa";
    p.channel = "stable";
    p.platform = "windows";
    p.arch = "x64";
    p.version = "0.4.7";
    p.minVersion = "0.4.0";
    p.url = "https://d.example/x/setup 0.4.7.exe";
    p.sha256 = "ABCDEF01";
    p.size = 1048576;
    p.notesUrl = "";
    p.mandatory = true;
    p.issuedAt = "2026-12-15T10:00:00+08:00";
    p.keyId = "wexa-update-1";
    EXPECT_EQ(signingString(p), "product=wexa\nchannel=stable\nplatform=windows\narch=x64\n"
                                "version=0.4.7\nmin_version=0.4.0\n"
                                "url=https://d.example/x/setup 0.4.7.exe\nsha256=ABCDEF01\n"
                                "size=1048576\nnotes_url=\nmandatory=true\n"
                                "issued_at=2026-12-15T10:00:00+08:00\nkey_id=wexa-update-1");
    // Missing keys read as empty, 0 and false.
    EXPECT_EQ(signingString(parseDocument(R"({"payload":{"extra":1}})").payload),
              "product=\nchannel=\nplatform=\narch=\nversion=\nmin_version=\nurl=\nsha256=\n"
              "size=0\nnotes_url=\nmandatory=false\nissued_at=\nkey_id=");
}

// What the release tools write reads back as the same document, on one line or indented.
TEST_F(UpdaterVerify, ADocumentWrittenAsJsonReadsBackTheSame)
{
    release.mandatory = true;
    // The quotes and the newline must be escaped in JSON and come back unchanged, or the signing
    // string would differ.
    release.notesUrl = "https://d.example/notes \"0.4.7\"\n";
    const Document doc{release, "c2lnbmF0dXJl"};
    // An indent of -1 writes the document on one line, and 2 indents it.
    for (const int indent : {-1, 2}) {
        const Document back = parseDocument(toJson(doc, indent));
        EXPECT_EQ(signingString(back.payload), signingString(release)) << indent;
        EXPECT_EQ(back.sig, doc.sig) << indent;
    }
}

TEST_F(UpdaterVerify, AGoodManifestVerifiesAfterReencoding)
{
    // Reads the manifest that makeRelease wrote, so it has to run before failureOf overwrites that
    // file.
    const Document doc = verifyManifest(manifest.string(), environment().keys);
    EXPECT_EQ(doc.payload.version, "0.4.7");
    // Key order and spacing do not matter: the signature covers the values.
    const std::string sig = signPayload(release, key.secretKey);
    // substr(1) drops the opening brace, so a sig member and line breaks can go in front of the
    // document's own members.
    EXPECT_EQ(failureOf("{\n  \"sig\": \"" + sig + "\",\n" + documentJson(release, sig).substr(1)),
              "(verified)");
}

// Each change keeps the signature made for the unchanged release, so a field left out of the
// signing string would show up as "(verified)".
TEST_F(UpdaterVerify, EveryChangedSignedFieldBreaksTheSignature)
{
    const std::string sig = signPayload(release, key.secretKey);
    // The hash changes in its first digit only, to 'b' if it was 'a' and otherwise to 'a', so it
    // always differs. platform and key_id are left to the table of refusals, where they have
    // messages of their own.
    const std::vector<std::pair<std::string, void (*)(Payload &)>> changes = {
        {"product", [](Payload &p) { p.product = "wexa2"; }},
        {"channel", [](Payload &p) { p.channel = "beta"; }},
        {"arch", [](Payload &p) { p.arch = "arm64"; }},
        {"version", [](Payload &p) { p.version = "0.4.8"; }},
        {"min_version", [](Payload &p) { p.minVersion = "0.4.7"; }},
        {"url", [](Payload &p) { p.url += "?evil"; }},
        {"sha256", [](Payload &p) { p.sha256[0] = p.sha256[0] == 'a' ? 'b' : 'a'; }},
        {"size", [](Payload &p) { p.size += 1; }},
        {"notes_url", [](Payload &p) { p.notesUrl = "https://x"; }},
        {"mandatory", [](Payload &p) { p.mandatory = true; }},
        {"issued_at", [](Payload &p) { p.issuedAt = "2027-01-01T00:00:00Z"; }},
    };
    for (const auto &[name, change] : changes) {
        // A fresh copy for each row, so exactly one field differs from what was signed.
        Payload tampered = release;
        change(tampered);
        EXPECT_EQ(failureOf(documentJson(tampered, sig)), "Ed25519 签名不匹配") << name;
    }
}

TEST_F(UpdaterVerify, RefusalsAsATable)
{
    const std::string sig = signPayload(release, key.secretKey);
    Payload unknownKey = release;
    // The quote in the id shows that the message escapes it. The signature is made with the
    // fixture's own key, so only the unknown id can be the reason for the refusal.
    unknownKey.keyId = "wexa-update-2\"x";
    Payload capital = release;
    capital.platform = "Windows";
    // Signed with the capital in place, so the signature holds and the platform check alone
    // refuses: the name must match in case.
    const std::string sigOfCapital = signPayload(capital, key.secretKey);
    // A signature of 64 bytes takes 88 base64 characters, the last two being padding. Cut to 40, a
    // whole number of groups of four, the "=" at offset 40 is the first illegal byte; with the
    // padding replaced by "-_" it is offset 86. Valid base64 of the wrong length, 12 characters or
    // 9 bytes, counts as a mismatch instead.
    const struct {
        const char *name;
        std::string document;
        std::string message;
    } cases[] = {
        {"other key", documentJson(release, signPayload(release, makeKeyPair().secretKey)),
         "Ed25519 签名不匹配"},
        {"unknown key id", documentJson(unknownKey, signPayload(unknownKey, key.secretKey)),
         "未知密钥 \"wexa-update-2\\\"x\""},
        {"short signature", documentJson(release, sig.substr(0, 40) + "===="),
         "illegal base64 data at input byte 40"},
        {"short decoded", documentJson(release, "c2lnbmF0dXJl"), "Ed25519 签名不匹配"},
        {"bad base64", documentJson(release, "!" + sig.substr(1)),
         "illegal base64 data at input byte 0"},
        {"url base64", documentJson(release, sig.substr(0, 86) + "-_"),
         "illegal base64 data at input byte 86"},
        {"no sig", documentJson(release, ""), "Ed25519 签名不匹配"},
        {"platform", documentJson(capital, sigOfCapital), "平台不匹配: Windows"},
        {"size as text", R"({"payload":{"size":"12"},"sig":""})",
         "json: field \"size\" is not a 64-bit integer"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(failureOf(c.document), c.message) << c.name;
    EXPECT_NE(failureOf("not json").find("parse error"), std::string::npos);
    try {
        verifyManifest((root / "missing.json").string(), environment().keys);
        // Without this a call that does not throw would pass the test unnoticed.
        ADD_FAILURE();
    } catch (const Error &e) {
        EXPECT_EQ(std::string(e.what()).rfind("open ", 0), 0u);
    }
}

TEST_F(UpdaterVerify, InstallerMustMatchSizeAndHash)
{
    const Document doc = verifyManifest(manifest.string(), environment().keys);
    EXPECT_NO_THROW(verifyInstaller(installer.string(), doc));

    // The hash compares without regard to case, so a manifest with capital hex digits is accepted.
    Document upper = doc;
    for (char &c : upper.payload.sha256)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_NO_THROW(verifyInstaller(installer.string(), upper));

    Document wrongSize = doc;
    // The message puts the file's real size first and the manifest's second, here one byte larger.
    wrongSize.payload.size += 1;
    try {
        verifyInstaller(installer.string(), wrongSize);
        ADD_FAILURE();
    } catch (const Error &e) {
        EXPECT_EQ(std::string(e.what()), "大小不符: " + std::to_string(doc.payload.size) +
                                             " != " + std::to_string(doc.payload.size + 1));
    }
    Document wrongHash = doc;
    // The size still fits, so the check goes on to the hash; 64 zeros have the right length and
    // fail only by value.
    wrongHash.payload.sha256 = std::string(64, '0');
    try {
        verifyInstaller(installer.string(), wrongHash);
        ADD_FAILURE();
    } catch (const Error &e) {
        EXPECT_EQ(std::string(e.what()), "sha256 不匹配");
    }
    try {
        verifyInstaller((root / "none.exe").string(), doc);
        ADD_FAILURE();
    } catch (const Error &e) {
        EXPECT_EQ(std::string(e.what()).rfind("open ", 0), 0u);
    }
}

} // namespace
