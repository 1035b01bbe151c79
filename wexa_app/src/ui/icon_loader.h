#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

class QPainter;
class QRectF;

namespace wexa
{

// Every icon the app shows, named by what it shows. The pictures are Fluent System Icons
// (wexa_app/resources/icons, refreshed by scripts/refresh_icons), the gender marks are ours.
enum class Icon {
    // Navigation and app bars.
    Chat,
    Contacts,
    Discover,
    Me,
    Back,
    ChevronRight,
    Refresh,
    SignOut,
    Search,
    Plus,
    Close,
    More,
    // People and accounts.
    AddPerson,
    GroupChat,
    QrCode,
    Scan,
    Payment,
    Admin,
    Profile,
    Password,
    Settings,
    Info,
    Lock,
    Unlock,
    Kick,
    Promote,
    Demote,
    Delete,
    Copy,
    // Discover and the business screens.
    Cart,
    Heart,
    Briefcase,
    Gamepad,
    MusicNote,
    Film,
    Envelope,
    EnvelopeUnread,
    Camera,
    Premium,
    Sparkles,
    Flask,
    Storefront,
    Puzzle,
    Truck,
    Box,
    ShoppingBag,
    Receipt,
    Image,
    BrokenImage,
    Comment,
    Pen,
    OpenExternal,
    Timeline,
    ArrowUp,
    ArrowDown,
    ArrowLeft,
    ArrowRight,
    Trophy,
    Male,
    Female,
    SoundWave,
    // Conversations and calls.
    Microphone,
    MicrophoneOff,
    Keyboard,
    Mention,
    Attach,
    Phone,
    HangUp,
    Video,
    VideoOff,
    Clock,
    Error,
    Play,
    Pause,
    Speaker,
    File,
    FilePdf,
    FileArchive,
    FileDocument,
    FileTable,
};
// The number of icons, for walking them all.
inline constexpr int kIconCount = static_cast<int>(Icon::FileTable) + 1;

// Outline everywhere; filled for what is on or chosen (the current tab, a liked post, media
// transport and call controls, an error mark).
enum class IconStyle { regular, filled };

// The one place that turns icons into pixels: the SVG of an icon, tinted with one colour and
// cached per size and device pixel ratio.
class IconLoader
{
public:
    // A scalable icon: each size it is asked for is rendered from the SVG (disabled: faded).
    static QIcon icon(Icon icon, const QColor &color, IconStyle style = IconStyle::regular);
    // side × side logical pixels at ratio device pixels each.
    static QPixmap pixmap(Icon icon, const QColor &color, int side, qreal ratio,
                          IconStyle style = IconStyle::regular);
    // Into a painted row or bubble, sharp at the painter's device pixel ratio.
    static void paint(QPainter &painter, Icon icon, const QRectF &rect, const QColor &color,
                      IconStyle style = IconStyle::regular);
    // A filled mark whose cut-outs are inner rather than what lies behind (the failed mark on
    // a bubble of any colour).
    static void paintMark(QPainter &painter, Icon icon, const QRectF &rect, const QColor &color,
                          const QColor &inner, IconStyle style = IconStyle::filled);
    // The arrow at the end of a row that opens something, the same on every screen.
    static constexpr int kChevronSide = 20;
    static QIcon chevron();
    // The resource the icon is read from.
    static QString path(Icon icon, IconStyle style = IconStyle::regular);
};

} // namespace wexa
