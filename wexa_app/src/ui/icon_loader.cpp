/*
 * Draws icons from SVG resources in a requested colour and size and caches the results as pixmaps.
 * IconLoader's functions and the QIcon engine all end in renderedIcon, which looks in QPixmapCache
 * and on a miss has tintedIcon rasterise the shape. Sizes come in two units: renderedIcon takes
 * device pixels, while the painting functions and IconLoader::pixmap start from logical sizes and
 * multiply by the device pixel ratio. The ratio is stored on the pixmap so that it is drawn at its
 * logical size.
 */
#include "icon_loader.h"

#include "theme.h"

#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <cmath>

namespace wexa
{

namespace
{
// Gives the part of the resource name that path completes with size and style. Two icons may share
// a picture, as SignOut and Kick do. A new enumerator needs a case here and SVG resources for the
// styles it is used in.
const char *iconFileBase(Icon icon)
{
    switch (icon) {
    case Icon::Chat:
        return "chat";
    case Icon::Contacts:
        return "book_contacts";
    case Icon::Discover:
        return "compass_northwest";
    case Icon::Me:
        return "person";
    case Icon::Back:
        return "chevron_left";
    case Icon::ChevronRight:
        return "chevron_right";
    case Icon::Refresh:
        return "arrow_clockwise";
    case Icon::SignOut:
        return "sign_out";
    case Icon::Search:
        return "search";
    case Icon::Plus:
        return "add";
    case Icon::Close:
        return "dismiss";
    case Icon::More:
        return "more_horizontal";
    case Icon::AddPerson:
        return "person_add";
    case Icon::GroupChat:
        return "chat_multiple";
    case Icon::QrCode:
        return "qr_code";
    case Icon::Scan:
        return "scan_qr_code";
    case Icon::Payment:
        return "payment";
    case Icon::Admin:
        return "people_settings";
    case Icon::Profile:
        return "person_edit";
    case Icon::Password:
        return "key";
    case Icon::Settings:
        return "settings";
    case Icon::Info:
        return "info";
    case Icon::Lock:
        return "lock_closed";
    case Icon::Unlock:
        return "lock_open";
    case Icon::Kick:
        return "sign_out";
    case Icon::Promote:
        return "arrow_circle_up";
    case Icon::Demote:
        return "arrow_circle_down";
    case Icon::Delete:
        return "delete";
    case Icon::Copy:
        return "copy";
    case Icon::Cart:
        return "cart";
    case Icon::Heart:
        return "heart";
    case Icon::Briefcase:
        return "briefcase";
    case Icon::Gamepad:
        return "games";
    case Icon::MusicNote:
        return "music_note_2";
    case Icon::Film:
        return "filmstrip";
    case Icon::Envelope:
        return "mail";
    case Icon::EnvelopeUnread:
        return "mail_unread";
    case Icon::Camera:
        return "camera";
    case Icon::Premium:
        return "premium";
    case Icon::Sparkles:
        return "sparkle";
    case Icon::Flask:
        return "beaker";
    case Icon::Storefront:
        return "building_shop";
    case Icon::Puzzle:
        return "puzzle_piece";
    case Icon::Truck:
        return "vehicle_truck_profile";
    case Icon::Box:
        return "box";
    case Icon::ShoppingBag:
        return "shopping_bag";
    case Icon::Receipt:
        return "receipt";
    case Icon::Image:
        return "image";
    case Icon::BrokenImage:
        return "image_off";
    case Icon::Comment:
        return "comment";
    case Icon::Pen:
        return "pen";
    case Icon::OpenExternal:
        return "open";
    case Icon::Timeline:
        return "timeline";
    case Icon::ArrowUp:
        return "arrow_up";
    case Icon::ArrowDown:
        return "arrow_down";
    case Icon::ArrowLeft:
        return "arrow_left";
    case Icon::ArrowRight:
        return "arrow_right";
    case Icon::Trophy:
        return "trophy";
    case Icon::Male:
        return "wexa_male";
    case Icon::Female:
        return "wexa_female";
    case Icon::SoundWave:
        return "sound_wave_circle";
    case Icon::Microphone:
        return "mic";
    case Icon::MicrophoneOff:
        return "mic_off";
    case Icon::Keyboard:
        return "keyboard";
    case Icon::Mention:
        return "mention";
    case Icon::Attach:
        return "add_circle";
    case Icon::Phone:
        return "call";
    case Icon::HangUp:
        return "call_end";
    case Icon::Video:
        return "video";
    case Icon::VideoOff:
        return "video_off";
    case Icon::Clock:
        return "clock";
    case Icon::Error:
        return "error_circle";
    case Icon::Play:
        return "play";
    case Icon::Pause:
        return "pause";
    case Icon::Speaker:
        return "speaker_2";
    case Icon::File:
        return "document";
    case Icon::FilePdf:
        return "document_pdf";
    case Icon::FileArchive:
        return "folder_zip";
    case Icon::FileDocument:
        return "document_text";
    case Icon::FileTable:
        return "document_table";
    }
    // Reached only by a value without a case, which then shows the same picture as Icon::File.
    return "document";
}

// The shapes of one SVG in one colour, pixels × pixels.
QImage tintedIcon(Icon icon, IconStyle style, const QColor &color, int pixels)
{
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, and the tinting below relies on the alpha outside the
    // shape being zero.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QSvgRenderer(IconLoader::path(icon, style)).render(&painter, QRectF(0, 0, pixels, pixels));
    // SourceIn keeps the alpha already drawn and replaces the colour, so the SVG's own colours do
    // not matter. An edge pixel with half coverage filled with opaque red becomes half-transparent
    // red.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    return image;
}

// pixels × pixels device pixels, kept in the pixmap cache per size and device pixel ratio. With
// an inner colour, the outline variant in that colour lies under the icon, so the cut-outs of a
// filled icon show it.
QPixmap renderedIcon(Icon icon, const QColor &color, int pixels, qreal ratio, IconStyle style,
                     const QColor &inner = {})
{
    // Holds each input that changes the result; a new parameter of this function must be added
    // here too, or calls that differ only in it would share one pixmap. No inner colour is written
    // as 0, the same as a fully transparent one, which would look the same anyway.
    const QString key = QStringLiteral("wexa-icon:%1:%2:%3:%4:%5:%6")
                            .arg(int(icon))
                            .arg(int(style))
                            .arg(color.rgba(), 0, 16)
                            .arg(inner.isValid() ? inner.rgba() : 0u, 0, 16)
                            .arg(pixels)
                            .arg(ratio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    QImage image = tintedIcon(icon, style, color, pixels);
    if (inner.isValid()) {
        // The lower layer is the regular variant whatever style was asked for. The icon is painted
        // over it, so the inner colour remains visible only where the icon is transparent.
        QImage under = tintedIcon(icon, IconStyle::regular, inner, pixels);
        QPainter painter(&under);
        painter.drawImage(0, 0, image);
        // The painter must let go of the image before the image is moved from.
        painter.end();
        image = std::move(under);
    }
    pixmap = QPixmap::fromImage(std::move(image));
    // Set before the insertion, so cached copies carry it too. A 48-pixel pixmap with ratio 2 is
    // drawn 24 units wide.
    pixmap.setDevicePixelRatio(ratio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

// Renders at whatever size and device pixel ratio it is asked for, through the loader's cache.
class SvgIconEngine : public QIconEngine
{
public:
    SvgIconEngine(Icon icon, QColor color, IconStyle style)
        : _icon(icon), _color(color), _style(style)
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        // The icon stays square and centred in the given rectangle: for 40 × 24 at the origin,
        // side is 24 and the square starts at x = (40 - 24) / 2 = 8.
        const int side = std::min(rect.width(), rect.height());
        const QRect square(rect.x() + (rect.width() - side) / 2,
                           rect.y() + (rect.height() - side) / 2, side, side);
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // Passes the logical side; IconLoader::pixmap does the scaling to device pixels.
        painter->drawPixmap(square, IconLoader::pixmap(_icon, tint(mode), side, ratio, _style));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // Here scale is only recorded on the pixmap and not multiplied in: a 48 × 48 request at scale
    // 2 renders 48 pixels. The lower bound of 1 avoids a null image for an empty size.
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        // Asked for in device pixels.
        return renderedIcon(_icon, tint(mode), std::max(1, std::min(size.width(), size.height())),
                            scale, _style);
    }

    // QIcon calls this when a shared icon has to be detached; the three values are the engine's
    // entire state.
    QIconEngine *clone() const override { return new SvgIconEngine(_icon, _color, _style); }

private:
    // A disabled icon keeps 35% of its colour's alpha, so an opaque colour drops to 0.35 and a
    // half-transparent one to 0.175. Other modes use the colour as it is. The tinted colour goes
    // into the cache key, which keeps the disabled and normal pixmaps apart.
    QColor tint(QIcon::Mode mode) const
    {
        QColor color = _color;
        if (mode == QIcon::Disabled)
            color.setAlphaF(color.alphaF() * 0.35f);
        return color;
    }

    Icon _icon;
    QColor _color;
    IconStyle _style;
};
} // namespace

// Icon::Chat in the regular style gives ":/icons/chat_24_regular.svg". The 24 is part of the name
// at each rendered size, since the SVG is scaled when drawn.
QString IconLoader::path(Icon icon, IconStyle style)
{
    return QStringLiteral(":/icons/%1_24_%2.svg")
        .arg(QLatin1String(iconFileBase(icon)),
             style == IconStyle::filled ? QLatin1String("filled") : QLatin1String("regular"));
}

QIcon IconLoader::icon(Icon icon, const QColor &color, IconStyle style)
{
    // QIcon takes ownership of the engine. Nothing is rendered until the icon is painted or asked
    // for a pixmap.
    return QIcon(new SvgIconEngine(icon, color, style));
}

QIcon IconLoader::chevron()
{
    return icon(Icon::ChevronRight, theme::kHintIcon);
}

QPixmap IconLoader::pixmap(Icon icon, const QColor &color, int side, qreal ratio, IconStyle style)
{
    // Rounds to whole device pixels: side 15 at ratio 1.5 is 22.5, which becomes 23. At least one
    // pixel is rendered, even for side 0.
    return renderedIcon(icon, color, std::max(1, int(std::lround(side * ratio))), ratio, style);
}

void IconLoader::paint(QPainter &painter, Icon icon, const QRectF &rect, const QColor &color,
                       IconStyle style)
{
    // The empty colour is invalid, which renderedIcon takes as no lower layer.
    paintMark(painter, icon, rect, color, {}, style);
}

void IconLoader::paintMark(QPainter &painter, Icon icon, const QRectF &rect, const QColor &color,
                           const QColor &inner, IconStyle style)
{
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The shorter edge is rounded to a whole logical size and then centred, so the icon can extend
    // slightly past rect. For 20.6 × 30 at the origin, side is 21 and the top left is (10.3 -
    // 10.5, 15 - 10.5) = (-0.2, 4.5).
    const int side = int(std::lround(std::min(rect.width(), rect.height())));
    const QPointF topLeft(rect.center().x() - side / 2.0, rect.center().y() - side / 2.0);
    // Drawn at a point without a target size: the ratio stored on the pixmap brings its device
    // pixels back to about side logical units, which avoids rescaling on a matching device.
    painter.drawPixmap(topLeft,
                       renderedIcon(icon, color, std::max(1, int(std::lround(side * ratio))), ratio,
                                    style, inner));
}

} // namespace wexa
