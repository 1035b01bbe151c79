// REST reading fuzz target: every input is read as an answer body (envelope, then its data by
// every record and list the catalogue reads), as a failed download's body, and as a token's
// claims. Anything may be refused, but only as ApiException or FormatError; whatever is read
// must survive being written out and read back.
#include "rest_client.h"
#include "rest_envelope.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>

using namespace wexa;

namespace
{

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void refusedAsFormatError(const std::function<void()> &read)
{
    try {
        read();
    } catch (const FormatError &) {
    }
}

// What the catalogue and the sign-in read from a data object.
void readRecords(const Json &data)
{
    refusedAsFormatError([&] { json::optList<ConversationDto>(data, "conversations"); });
    refusedAsFormatError([&] { json::optList<MessageDto>(data, "messages"); });
    refusedAsFormatError([&] { json::optList<FriendDto>(data, "friends"); });
    refusedAsFormatError([&] { json::optList<FriendRequestDto>(data, "requests"); });
    refusedAsFormatError([&] { json::optList<BlockItemDto>(data, "blocks"); });
    refusedAsFormatError([&] { json::optList<AdminUserDto>(data, "users"); });
    refusedAsFormatError([&] { json::requireObject<UserInfo>(data, "user"); });
    refusedAsFormatError([&] { json::requireObject<AdminUserDto>(data, "user"); });
    refusedAsFormatError([&] { ConversationDto::fromJson(data); });
    refusedAsFormatError([&] { MessageDto::fromJson(data); });
    refusedAsFormatError([&] { MessageDto::fromPreview(data, QStringLiteral("c1")); });
    for (const auto &[key, value] : data.items())
        RestClient::msOf(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    try {
        const Json answer = readEnvelope(200, bytes);
        check(answer.is_object());
        const auto again = json::parse(json::toQString(answer.dump()).toUtf8());
        check(again && *again == answer);
        readRecords(answer);
    } catch (const ApiException &) {
    } catch (const FormatError &) {
    }

    errorCodeOf(bytes);

    const QString token = QStringLiteral("h.") +
                          QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding |
                                                             QByteArray::OmitTrailingEquals)) +
                          QStringLiteral(".s");
    RestClient::_jwtExpiresAtMs(token);
    return 0;
}
