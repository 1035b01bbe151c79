#include "webrtc.h"

namespace wexa::platform
{

namespace
{
class UnavailableEngine : public WebRtcEngine
{
public:
    QCoro::Task<std::shared_ptr<MediaStream>> getUserMedia(bool) override
    {
        throw MediaError("媒体组件不可用");
        co_return {};
    }
    QCoro::Task<std::shared_ptr<PeerConnection>> createPeerConnection(RtcConfiguration) override
    {
        throw MediaError("媒体组件不可用");
        co_return {};
    }
};
} // namespace

std::unique_ptr<WebRtcEngine> createWebRtcEngine()
{
    return std::make_unique<UnavailableEngine>();
}

} // namespace wexa::platform
