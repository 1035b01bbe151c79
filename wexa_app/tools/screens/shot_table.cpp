/*
 * Holds the table that drives a run of wexa-screens: each row ties a picture's name to the
 * functions that build its screen, tell when it is loaded and bring it into the wanted state. The
 * tool walks the rows in order and, for each size, calls the builder anew, shows the widget, waits
 * for the ready check, runs the action and saves the picture. Several rows can therefore share a
 * builder and differ only in the action. The functions come from the included headers, so a new
 * picture needs its functions there and a row here.
 */
#include "shot.h"
#include "shots_call.h"
#include "shots_chat.h"
#include "shots_conversation.h"
#include "shots_discover.h"
#include "shots_me.h"
#include "shots_media.h"
#include "shots_shell.h"
#include "shots_social.h"
#include "shots_update.h"

namespace wexa::screens
{

// One line per picture; screens add theirs here.
const std::vector<Shot> &allShots()
{
    // Fields go by position: name, make, ready, act, sizes. An empty {} fills a place that is not
    // needed but has a later field after it. Without a ready check the action runs right after the
    // widget is shown; with one, the row fails if the check is still false after 15 seconds. Names
    // become file names, so two rows with the same name and size would overwrite each other. For
    // example, --only ChatPage matches three rows and writes five pictures: wide and narrow for
    // ChatPage and ChatPage-menu, wide alone for ChatPage-selected.
    static const std::vector<Shot> shots = {
        {"ChatPage", chatPage, chatPageLoaded},
        {"ChatPage-selected", chatPage, chatPageLoaded, chatPageSelectFirst, Sizes::wide},
        {"ChatPage-menu", chatPage, chatPageLoaded, chatPageOpenMenu},
        {"LoginPage-signin", loginPage, loginPageSettled},
        {"LoginPage-register", loginPage, loginPageSettled, loginPageRegister},
        {"LoginPage-rejected", loginPage, loginPageSettled, loginPageRejected, Sizes::wide},
        {"ForgotPasswordPage", forgotPasswordPage},
        {"ForgotPasswordPage-rejected",
         forgotPasswordPage,
         {},
         forgotPasswordPageRejected,
         Sizes::wide},
        {"HomeShell", homeShell, homeShellLoaded},
        {"HomeShell-contacts", homeShellContacts},
        {"HomeShell-me", homeShellMe},
        {"confirmAction-logout", confirmDialog, {}, {}, Sizes::own},
        {"promptText-remark", promptDialog, {}, {}, Sizes::own},
        {"MePage-user", mePageOfAUser},
        {"MePage-about", aboutDialog, {}, {}, Sizes::own},
        {"SettingsPage", settingsPage, settingsPageLoaded},
        {"ProfileEditPage", profileEditPage},
        {"ChangePasswordDialog-mismatch",
         changePasswordDialog,
         {},
         changePasswordMismatch,
         Sizes::own},
        {"HelpPage", helpPage, {}, helpPageOpenFirst},
        {"TestPage", testPage, testPageLoaded},
        {"AdminPage-founder", adminPageAsFounder, adminPageLoaded},
        {"AdminPage-founder-sheet", adminPageAsFounder, adminPageLoaded, adminPageOpenSheet},
        {"AdminPage-administrator", adminPageAsAdministrator, adminPageLoaded},
        {"AdminPage-administrator-sheet", adminPageAsAdministrator, adminPageLoaded,
         adminPageOpenSheet},
        {"BizScaffold-empty", bizScaffold},
        {"TransientMessage-toast", bizScaffold, {}, showToast},
        {"UpdateDialog-idle", updateDialogIdle, {}, {}, Sizes::own},
        {"UpdateDialog-mandatory", updateDialogMandatory, {}, {}, Sizes::own},
        {"UpdateDialog-downloading", updateDialogDownloading, {}, {}, Sizes::own},
        {"UpdateDialog-starting", updateDialogStarting, {}, {}, Sizes::own},
        {"UpdateDialog-applying", updateDialogApplying, {}, {}, Sizes::own},
        {"UpdateDialog-error", updateDialogError, {}, {}, Sizes::own},
        {"ConversationPage-direct", conversationDirect, conversationLoaded},
        {"ConversationPage-group", conversationGroup, conversationLoaded, conversationReplying},
        {"ConversationPage-menu", conversationDirect, conversationLoaded, conversationOpenMenu,
         Sizes::wide},
        {"ImageViewerPage", imageViewerPage},
        {"ImageViewerPage-zoomed", imageViewerPage, {}, imageViewerZoomIn, Sizes::wide},
        {"HoldToTalkButton-idle", holdToTalk, holdToTalkReady, {}, Sizes::own},
        {"HoldToTalkButton-recording", holdToTalk, holdToTalkReady, holdToTalkRecord, Sizes::own},
        {"HoldToTalkButton-cancel", holdToTalk, holdToTalkReady, holdToTalkArmCancel, Sizes::own},
        {"ContactsPage", contactsPage, socialLoaded},
        {"AddFriendPage-found", addFriendPage, {}, addFriendFind},
        {"FriendProfilePage", friendProfile, socialLoaded},
        {"FriendProfilePage-blocked", blockedProfile, socialLoaded, {}, Sizes::wide},
        {"BlocklistPage", blocklistPage, socialLoaded},
        {"ChatInfoPage-owner", chatInfoGroup, socialLoaded},
        {"ChatInfoPage-member", chatInfoMember, socialLoaded, {}, Sizes::wide},
        {"ChatInfoPage-direct", chatInfoDirect, socialLoaded, {}, Sizes::wide},
        {"GroupMembersPage", groupMembers, socialLoaded},
        {"showGroupInviteDialog", groupInviteDialog, {}, {}, Sizes::own},
        {"CreateGroupDialog", createGroupDialog, {}, {}, Sizes::own},
        {"GlobalSearchPage", globalSearch, socialLoaded},
        {"ChatSearchPage", chatSearch, socialLoaded},
        {"ScanPage", scanPage, socialLoaded},
        {"ScanPage-mycode", scanPage, socialLoaded, scanMyCode},
        {"CallPage-incoming-voice", callIncomingVoice},
        {"CallPage-incoming-video", callIncomingVideo, {}, {}, Sizes::wide},
        {"CallPage-outgoing", callOutgoing},
        {"CallPage-active-voice", callActiveVoice, {}, callToggleMute},
        {"CallPage-active-video", callActiveVideo},
        {"CallPage-camera-off", callActiveVideo, {}, callToggleCamera, Sizes::wide},
        {"DiscoverPage", discoverPage, discoverLoaded},
        {"MomentsPage", momentsPage, discoverLoaded},
        {"MarketPage", marketPage, discoverLoaded},
        {"MarketPage-bought", marketPage, discoverLoaded, marketBought, Sizes::wide},
        {"MarketPage-sold", marketPage, discoverLoaded, marketSold, Sizes::wide},
        {"ProductSheet", marketPage, discoverLoaded, marketOpenProduct},
        {"MerchantPage", merchantPage, discoverLoaded},
        {"ReceiptPage", receiptPage, discoverLoaded},
        {"CallHost-error", callIncomingVoice, {}, callShowError, Sizes::wide},
    };
    // The table is built on the first call and lives until the program ends. The caller needs
    // that: renderAll keeps a reference to a row while its coroutine is suspended, which a vector
    // returned from a shorter-lived object would not survive. The --scale sample picks rows by
    // their exact name, so a renamed row has to be renamed there too.
    return shots;
}

} // namespace wexa::screens
