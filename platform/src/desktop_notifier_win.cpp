/*
 * Shows Windows toast notifications for a program without a package. init() writes the user model
 * id to the registry, gives the same id to the process and creates the notifier with it; show()
 * then fills a two-line template. Neither coroutine awaits anything, so both finish within the
 * call, and exceptions turn into a false result.
 */
#include "desktop_notifier.h"

#ifdef Q_OS_WIN

#include <QDebug>
#include <QSettings>

#include <optional>

#include <windows.h>

#include <shobjidl.h>
#include <winrt/Windows.Data.Xml.Dom.h>
#include <winrt/Windows.Foundation.h>
#include <winrt/Windows.UI.Notifications.h>

namespace wexa::platform
{

namespace
{

using winrt::Windows::Data::Xml::Dom::XmlDocument;
using winrt::Windows::UI::Notifications::ToastNotification;
using winrt::Windows::UI::Notifications::ToastNotificationManager;
using winrt::Windows::UI::Notifications::ToastNotifier;

// wchar_t has 16 bits on Windows, so the UTF-16 text can be taken as it is; the length counts code
// units.
winrt::hstring hstringOf(const QString &text)
{
    return winrt::hstring(reinterpret_cast<const wchar_t *>(text.utf16()),
                          static_cast<winrt::hstring::size_type>(text.size()));
}

// Toast notifications of an unpackaged program: the user model id is registered for the
// current user with its display name and activator; no icon and no activation handler.
class ToastDesktopNotifier final : public DesktopNotifier
{
public:
    QCoro::Task<bool> init(NotifierIdentity identity) override
    {
        try {
            try {
                winrt::init_apartment(winrt::apartment_type::single_threaded);
            } catch (const winrt::hresult_error &) {
                // The GUI thread's apartment already exists (Qt made it).
            }
            QSettings key(QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes\\AppUserModelId\\") +
                              identity.appUserModelId,
                          QSettings::NativeFormat);
            key.setValue(QStringLiteral("DisplayName"), identity.appName);
            // The identity carries the GUID without braces, and the registry value needs them.
            key.setValue(QStringLiteral("CustomActivator"),
                         QStringLiteral("{%1}").arg(identity.activatorId));
            // Writes the values out now, before the notifier for this id is created.
            key.sync();
            const std::wstring aumid = identity.appUserModelId.toStdWString();
            if (FAILED(SetCurrentProcessExplicitAppUserModelID(aumid.c_str())))
                co_return false;
            _notifier =
                ToastNotificationManager::CreateToastNotifier(hstringOf(identity.appUserModelId));
            co_return true;
        } catch (const winrt::hresult_error &e) {
            qInfo().noquote() << "notifications init failed:"
                              << QString::fromWCharArray(e.message().c_str());
        } catch (...) {
            qInfo().noquote() << "notifications init failed: unknown error";
        }
        // Both handlers above end here, with _notifier still unset if its creation threw.
        co_return false;
    }

    QCoro::Task<bool> show(QString title, QString body) override
    {
        // Without a successful init there is no notifier, and the call reports that nothing was
        // shown.
        if (!_notifier)
            co_return false;
        try {
            XmlDocument doc;
            doc.LoadXml(L"<toast><visual><binding template=\"ToastGeneric\">"
                        L"<text/><text/></binding></visual></toast>");
            // Text nodes keep whatever the peer wrote as plain text.
            const auto lines = doc.GetElementsByTagName(L"text");
            // The template has two text elements in document order: item 0 is the title, item 1
            // the body.
            lines.Item(0).AppendChild(doc.CreateTextNode(hstringOf(title)));
            lines.Item(1).AppendChild(doc.CreateTextNode(hstringOf(body)));
            // True means that the system took the toast without an error, not that the user saw
            // it.
            _notifier->Show(ToastNotification(doc));
            co_return true;
        } catch (...) {
            co_return false;
        }
    }

private:
    std::optional<ToastNotifier> _notifier;
};

} // namespace

std::unique_ptr<DesktopNotifier> createDesktopNotifier()
{
    return std::make_unique<ToastDesktopNotifier>();
}

} // namespace wexa::platform

#endif // Q_OS_WIN
