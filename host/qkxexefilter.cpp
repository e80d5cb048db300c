// SPDX-License-Identifier: MIT
#include "host/qkxexefilter.h"
#include "behaviours/qkxlayouts.h"
#include "behaviours/qkxlanguages.h"
#include "behaviours/qkxreservednames.h"

#include "host/qkxapplication.h"
#include "host/qkxstatedirectory.h"
#include "behaviours/qkxlevelgate.h"
#include "behaviours/qkxvaluebindings.h"
#include "behaviours/qkxwidgetdirectory.h"
#include "link/qkxappctrl.h"
#include "users/qkxaudittrail.h"
#include "users/qkxuserscontrol.h"
#include "users/qkxusersstore.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QJsonValue>
#include <QLineEdit>
#include <QStatusBar>
#include <QThread>
#include <QTranslator>
#include <QWidget>

#include <type_traits>

namespace {
const QString kLoginButton = QLatin1String(kxname::kx_global_button_login);
const QString kLoginAction = QLatin1String(kxname::kx_global_action_login);
const QString kFullScreenButton = QLatin1String(kxname::kx_global_button_full_screen);
const QString kStatusBar = QLatin1String(kxname::statusbar);
const char* const kClickedToOpenUi = kxname::kx_prop_string_clicked_to_open_ui_file;
const char* const kPopupLogin = kxname::kx_prop_bool_popup_login;

bool isNamed(const QObject* object, const QString& name)
{
    return object && object->objectName() == name;
}

// --- the table against the module's header -------------------------------------------
// Every row names a member of IMainFilter with the row's result and parameters, so a
// renamed, retyped or missing member of the SDK header fails the build here. The
// positions are checked by the contract test: it reads the header's declaration order.
#define KX_SDK_MEMBER(name, result, parameters)                                                 \
    static_assert(std::is_same<decltype(&IMainFilter::name), result(IMainFilter::*) parameters>::value, \
                  "IMainFilter::" #name " differs from its row in behaviours/hooks.table");
#define KX_HOOK(name, filterNumber, modulePosition, result, parameters, arguments, withoutModule, ...) \
    KX_SDK_MEMBER(name, result, parameters)
#define KX_MODULE_HOOK(name, modulePosition, result, parameters, arguments, caller) \
    KX_SDK_MEMBER(name, result, parameters)
#include "behaviours/hooks.table"
#undef KX_HOOK
#undef KX_MODULE_HOOK
#undef KX_SDK_MEMBER

// The rows' numbers rise by one from row to row: the filter's from 1, the module's
// from 3 with no gap. A row put in the wrong place, or a number mistyped, fails here.
constexpr int kFilterNumbers[] = {
#define KX_HOOK(name, filterNumber, ...) filterNumber,
#define KX_FILTER_HOOK(name, filterNumber, ...) filterNumber,
#include "behaviours/hooks.table"
#undef KX_HOOK
#undef KX_FILTER_HOOK
};
constexpr int kModulePositions[] = {
#define KX_HOOK(name, filterNumber, modulePosition, ...) modulePosition,
#define KX_MODULE_HOOK(name, modulePosition, ...) modulePosition,
#include "behaviours/hooks.table"
#undef KX_HOOK
#undef KX_MODULE_HOOK
};
template <size_t N>
constexpr bool countsFrom(const int (&numbers)[N], int first)
{
    for (size_t i = 0; i < N; ++i) {
        if (numbers[i] != first + static_cast<int>(i))
            return false;
    }
    return true;
}
static_assert(countsFrom(kFilterNumbers, 1), "behaviours/hooks.table: filter numbers must run 1, 2, 3, ...");
static_assert(countsFrom(kModulePositions, 3), "behaviours/hooks.table: module positions must run 3, 4, 5, ...");
} // namespace

QKxExeFilter::QKxExeFilter(QObject* parent)
    : QKxFilter(parent)
{
    qRegisterMetaType<QSharedPointer<KX_PROTOCOL_MESSAGE>>("QSharedPointer<KX_PROTOCOL_MESSAGE>");
    connect(this, &QKxExeFilter::sgThumbnailItemAppend, this, &QKxExeFilter::OnThumbnailItemAppend);
    connect(this, &QKxExeFilter::sgThumbnailItemRemove, this, &QKxExeFilter::OnThumbnailItemRemove);
    // Always queued: the module may log from any thread, and a text logged on the GUI
    // thread still shows on the next pass of the event loop, like any other.
    connect(this, &QKxExeFilter::sgLogString, this, &QKxExeFilter::OnLogString, Qt::QueuedConnection);
}

QKxExeFilter::~QKxExeFilter()
{
    // The library that OnAppOut kept mapped, and what a failed start left behind: the
    // module object (when Init refused) and its library, and the users controller.
    Release();
}

bool QKxExeFilter::OnAppIn(const QStringList& dllPaths)
{
    // A second start must not leak the first one's module and controller.
    Release();

    const QJsonObject cfg = GetUserConfig();

    // users.db: in the station's state directory when the description names one,
    // otherwise in the first library directory.
    const QString stateDir = directory() ? QKxStateDirectory::FromDescription(directory()->Description()) : QString();
    const QString usersDir = stateDir.isEmpty() ? dllPaths.value(0) : stateDir;
    m_usersControl = new QKxUsersControl(usersDir, directory());
    // The chained audit trail beside users.db, unless the accounts service keeps it
    // where operators cannot write.
    QKxUsersStore* store = m_usersControl->Store();
    QKxAuditTrail::SetPath(store && !store->KeepsTrail() && !usersDir.isEmpty()
                               ? QDir(usersDir).filePath(QLatin1String(QKxAuditTrail::FileName))
                               : QString());
    connect(m_usersControl, &QKxUsersControl::sgSignatureRefused, this, &QKxExeFilter::OnLogString);
    if (QKxLevelGate* gate = levelGate())
        connect(m_usersControl, &QKxUsersControl::sgUpdateWidgetsStateByLevel, gate, &QKxLevelGate::UpdateWidgetsStateByLevel);
    if (auto* application = qobject_cast<QKxApplication*>(QCoreApplication::instance())) {
        if (QKxLayouts* layouts = application->Layouts()) {
            QPointer<QKxUsersControl> users = m_usersControl;
            connect(m_usersControl, &QKxUsersControl::sgUpdateWidgetsStateByLevel, layouts,
                    [layouts, users](int level) { layouts->SetAccount(users ? users->CurrentUser() : QString(), level); });
        }
    }

    // The product's languages: an operator's login switches to the language the account
    // last chose, a logout back to the default; the module hears of every switch.
    if (QKxLanguages* languages = Languages()) {
        connect(m_usersControl, &QKxUsersControl::sgLoggedIn, languages, &QKxLanguages::SetAccount);
        connect(m_usersControl, &QKxUsersControl::sgLoggedOut, languages, [languages] { languages->SetAccount(QString()); });
        connect(languages, &QKxLanguages::sgLanguageChanged, this, &QKxExeFilter::OnLanguageChanged, Qt::UniqueConnection);
    }

    // A product that names its languages has them installed by the application; "i18n"
    // is the one file of a product that does not.
    const QString i18n = cfg.value(QLatin1String(kxname::i18n)).toString();
    const bool namesLanguages = directory() && directory()->Description().contains(QLatin1String(kxname::languages));
    if (!i18n.isEmpty() && namesLanguages)
        qWarning().noquote() << "\"i18n\" is not used: the description names its \"languages\"";
    if (!i18n.isEmpty() && !namesLanguages) {
        m_translator = new QTranslator(QCoreApplication::instance());
        if (m_translator->load(QCoreApplication::applicationDirPath() + QStringLiteral("/i18n/") + i18n)) {
            if (QCoreApplication::installTranslator(m_translator))
                qWarning() << "Install Translator Success";
        } else {
            delete m_translator.data();
            m_translator = nullptr;
        }
    }

    const QString mainDll = cfg.value(QLatin1String(kxname::main_dll)).toString(QStringLiteral("kxMain"));
    if (!m_host.Load(mainDll, dllPaths, this))
        return false;

    // Unique: a second start must not hand each controller message to the module twice.
    connect(QKxAppCtrl::GetInstance(), &QKxAppCtrl::sigIPCResponse, this, &QKxExeFilter::slotIPCResponse,
            Qt::UniqueConnection);
    return true;
}

void QKxExeFilter::OnAppOut()
{
    // The module object goes now, its library only with this filter: the application
    // object, destroyed before it, may still hold objects the module made (widgets of
    // its own classes in the forms, pending timers and queued calls), and destroying
    // those runs the module's code.
    Release(false);
}

void QKxExeFilter::Release(bool unload)
{
    if (m_translator) {
        QCoreApplication::removeTranslator(m_translator);
        delete m_translator.data();
    }
    m_translator = nullptr;

    m_host.Release(unload);

    delete m_usersControl;
    m_usersControl = nullptr;
}

bool QKxExeFilter::eventFilter(QObject* watched, QEvent* event)
{
    IMainFilter* module = m_host.Module();
    if (module && event->type() == QEvent::Wheel)
        module->OnWheel(watched->isWidgetType() ? static_cast<QWidget*>(watched) : nullptr, event);
    return QKxFilter::eventFilter(watched, event);
}

// --- hook chaining -------------------------------------------------------------------
//
// Every KX_HOOK row of behaviours/hooks.table becomes one override here that runs the
// row's steps in order. A step is one statement; the result starts as the row's
// "without a module" value.
#define KX_STEP_Default(name, arguments) QKxFilter::name arguments;
#define KX_STEP_DefaultStops(name, arguments) \
    if (QKxFilter::name arguments)            \
        return true;
#define KX_STEP_DefaultResult(name, arguments) result = QKxFilter::name arguments;
#define KX_STEP_Module(name, arguments) \
    if (module)                         \
        module->name arguments;
#define KX_STEP_ModuleResult(name, arguments) \
    if (module)                               \
        result = module->name arguments;
#define KX_STEP_ModuleStops(name, arguments) \
    if (module && module->name arguments)    \
        return true;
#define KX_STEP_ModuleStopsUnlessOpener(name, arguments)                       \
    if (module && module->name arguments && !OpensForm(KX_FIRST arguments)) \
        return true;
#define KX_STEP_NeedsModule(name, arguments) \
    if (!module)                             \
        return result;
#define KX_STEP_Users(name, arguments) Users##name arguments;
#define KX_STEP_UsersStops(name, arguments) \
    if (Users##name arguments)              \
        return true;
#define KX_STEP_Login(name, arguments) ToggleLoginFor(KX_FIRST arguments);
#define KX_STEP_LoginAtStart(name, arguments) \
    if (!LoginAtStart(KX_FIRST arguments))    \
        return false;
#define KX_STEP_SwapCaption(name, arguments) SwapCaptionOf(KX_FIRST arguments);
#define KX_STEP_Signed(name, arguments)                                      \
    const QKxSignedClick signedClick(m_usersControl, KX_FIRST arguments, &m_signature); \
    if (!signedClick.Given())                                                \
        return true;

#define KX_FIRST(...) KX_FIRST_OF(__VA_ARGS__, unused)
#define KX_FIRST_OF(first, ...) first
// The steps of a row, one to six.
#define KX_STEPS_1(n, a, s1) KX_STEP_##s1(n, a)
#define KX_STEPS_2(n, a, s1, s2) KX_STEP_##s1(n, a) KX_STEP_##s2(n, a)
#define KX_STEPS_3(n, a, s1, s2, s3) KX_STEPS_2(n, a, s1, s2) KX_STEP_##s3(n, a)
#define KX_STEPS_4(n, a, s1, s2, s3, s4) KX_STEPS_3(n, a, s1, s2, s3) KX_STEP_##s4(n, a)
#define KX_STEPS_5(n, a, s1, s2, s3, s4, s5) KX_STEPS_4(n, a, s1, s2, s3, s4) KX_STEP_##s5(n, a)
#define KX_STEPS_6(n, a, s1, s2, s3, s4, s5, s6) KX_STEPS_5(n, a, s1, s2, s3, s4, s5) KX_STEP_##s6(n, a)
#define KX_STEPS_PICK(_1, _2, _3, _4, _5, _6, steps, ...) steps
#define KX_STEPS(n, a, ...) \
    KX_STEPS_PICK(__VA_ARGS__, KX_STEPS_6, KX_STEPS_5, KX_STEPS_4, KX_STEPS_3, KX_STEPS_2, KX_STEPS_1, unused)(n, a, __VA_ARGS__)

#define KX_HOOK(name, filterNumber, modulePosition, Result, parameters, arguments, withoutModule, ...) \
    Result QKxExeFilter::name parameters                                                            \
    {                                                                                               \
        IMainFilter* const module = m_host.Module();                                               \
        Result result = withoutModule;                                                              \
        KX_STEPS(name, arguments, __VA_ARGS__)                                                      \
        return result;                                                                              \
    }
#include "behaviours/hooks.table"
#undef KX_HOOK

// --- the steps that are neither the default nor the module --------------------------

void QKxExeFilter::UsersOnButtonClicked(QObject* sender, bool)
{
    if (m_usersControl && sender)
        m_usersControl->HandleButtonClicked(sender->objectName());
}

void QKxExeFilter::UsersOnPolish(QWidget* watched, QEvent*)
{
    if (m_usersControl)
        m_usersControl->HandleWidgetPolish(watched);
}

void QKxExeFilter::UsersOnComboIndexChanged(QObject* sender, int index)
{
    if (m_usersControl)
        m_usersControl->HandleUserComboChanged(sender, index);
}

// The logout guard of the main widget: true keeps it open. It decides before the
// close-to-delete default, which must run only for a close that goes ahead.
bool QKxExeFilter::UsersOnClose(QWidget* watched, QEvent*)
{
    return m_usersControl && directory() && watched == directory()->MainWidget()
        && m_usersControl->CurrentLevel() != kxname::logged_out_level
        && m_usersControl->ExecLogoutDialog() == 0;
}

void QKxExeFilter::ToggleLoginFor(QObject* sender)
{
    if (!m_usersControl || !(isNamed(sender, kLoginButton) || isNamed(sender, kLoginAction)))
        return;
    if (m_usersControl->CurrentLevel() == kxname::logged_out_level)
        m_usersControl->ShowLoginDialog();
    else
        m_usersControl->ConfirmLogout();
}

// False when the main widget asks for a login at start and it is refused: the shell ends.
bool QKxExeFilter::LoginAtStart(QObject* watched)
{
    if (!watched || !watched->property(kPopupLogin).toBool())
        return true;
    if (m_usersControl && m_usersControl->ShowLoginDialog())
        return true;
    // exit, not quit: with Qt 6 a quit asks the windows first, and the operator's close
    // guard would keep the shell up.
    QCoreApplication::exit(0);
    return false;
}

// The login button's caption follows the login state, and the full-screen button's is
// swapped by the default's toggle together with the window state: a second swap here
// would undo either.
void QKxExeFilter::SwapCaptionOf(QObject* sender)
{
    if (!isNamed(sender, kLoginButton) && !isNamed(sender, kFullScreenButton))
        SwapCaption(sender);
}

QKxLanguages* QKxExeFilter::Languages()
{
    auto* application = qobject_cast<QKxApplication*>(QCoreApplication::instance());
    return application ? application->Languages() : nullptr;
}

void QKxExeFilter::OnLanguageChanged(const QString& language)
{
    if (IMainFilter* module = m_host.Module())
        module->OnLanguageChanged(language);
}

bool QKxExeFilter::OpensForm(QObject* sender)
{
    return sender && sender->property(kClickedToOpenUi).isValid();
}

void QKxExeFilter::slotIPCResponse(QSharedPointer<KX_PROTOCOL_MESSAGE> pmsg)
{
    if (IMainFilter* module = m_host.Module())
        module->OnIPCResponse(pmsg);
}

// --- callbacks: each one step to the widget directory ----------------------------------

void QKxExeFilter::UpdateWidgets(const QString& name, QObject* root)
{
    for (QWidget* widget : FindWidgets(name, root))
        emit sgUpdateWidget(widget);
}

void QKxExeFilter::UpdateWidget(QWidget* widget)
{
    if (thread() == QThread::currentThread()) {
        emit sgUpdateWidget(widget);
        return;
    }
    // From a worker the repaint arrives later on the GUI thread; the widget may be
    // closed by then, so it travels guarded instead of as a bare pointer.
    QPointer<QWidget> guarded(widget);
    QMetaObject::invokeMethod(this, [this, guarded] {
        if (guarded)
            emit sgUpdateWidget(guarded.data());
    }, Qt::QueuedConnection);
}

QStringList QKxExeFilter::GetDllPaths()
{
    return directory() ? QKxApplication::LibraryDirectories(directory()->Description()) : QStringList();
}

void QKxExeFilter::SetComboBoxItems(const QString& name, const QMap<QString, QString>& items)
{
    for (QWidget* widget : FindWidgets(name, nullptr)) {
        auto* combo = qobject_cast<QComboBox*>(widget);
        if (!combo)
            continue;
        for (auto it = items.constBegin(); it != items.constEnd(); ++it)
            combo->insertItem(combo->count(), QIcon(), it.value(), it.key());
        combo->setCurrentIndex(0);
    }
}

void QKxExeFilter::SetLineEditText(const QString& name, const QString& text, QObject* root)
{
    for (QWidget* widget : FindWidgets(name, root)) {
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            edit->setText(text);
    }
}

void QKxExeFilter::SetWidgetValueByName(const QString& name, const QVariant& value, QObject* root)
{
    QKxValueBindings(directory()).SetWidgetValueByName(name, value, root);
}

QList<QObject*> QKxExeFilter::FindObjects(const QStringList& names, QObject* root)
{
    QList<QObject*> result;
    for (const QString& name : names)
        result += FindObjects(name, root);
    return result;
}

QList<QObject*> QKxExeFilter::FindObjects(const QString& name, QObject* root)
{
    return directory() ? directory()->FindObjects(name, root) : QList<QObject*>();
}

QList<QWidget*> QKxExeFilter::FindWidgets(const QRegExp& pattern, QObject* root)
{
    return directory() ? directory()->FindWidgets(pattern, root) : QList<QWidget*>();
}

QList<QWidget*> QKxExeFilter::FindWidgets(const QString& name, QObject* root)
{
    return directory() ? directory()->FindWidgets(name, root) : QList<QWidget*>();
}

bool QKxExeFilter::Reserved1()
{
    return false;
}

bool QKxExeFilter::Reserved2()
{
    return false;
}

QWidget* QKxExeFilter::GetWidget(const QString& key)
{
    return directory() ? directory()->GetWidget(key) : nullptr;
}

bool QKxExeFilter::CloseWidget(QObject* widget)
{
    return directory() ? directory()->CloseWidget(widget) : false;
}

bool QKxExeFilter::RemoveWidget(const QString& key)
{
    return directory() ? directory()->RemoveWidget(key) : false;
}

void QKxExeFilter::AppendThumbnail(const char* name, const QIcon& icon, const QString& text)
{
    emit sgThumbnailItemAppend(QByteArray(name), icon, text);
}

void QKxExeFilter::RemoveThumbnail(const char* name)
{
    emit sgThumbnailItemRemove(QByteArray(name));
}

void QKxExeFilter::SetComboBoxItemsEx(const QString& name, const QMap<QString, QString>& items)
{
    SetComboBoxItems(name, items);
}

QJsonObject QKxExeFilter::GetUserConfig()
{
    if (!directory())
        return QJsonObject();
    return directory()->Description().value(QLatin1String(kxname::user)).toObject();
}

void QKxExeFilter::LogString(const QString& text)
{
    emit sgLogString(text);
}

bool QKxExeFilter::GetCurrentUser(QString& name, QString& level)
{
    if (!m_usersControl)
        return false;
    name = m_usersControl->CurrentUser();
    level = QString::number(m_usersControl->CurrentLevel());
    return true;
}

bool QKxExeFilter::InstallFilter(QObject* object)
{
    if (!directory())
        return false;
    directory()->InstallFilter(object);
    return true;
}

void QKxExeFilter::SendIPCMessage(KX_PROTOCOL_MESSAGE& message)
{
    QKxAppCtrl::GetInstance()->sendMessage(message);
}

void QKxExeFilter::CallMainFilter(const QString& name, QVariantList& args)
{
    if (IMainFilter* module = m_host.Module())
        module->OnMainFilterCall(name, args);
}

QWidget* QKxExeFilter::OpenFormInstance(const QString& key, const QString& uiFile, const QMap<QString, QString>& values)
{
    return directory() ? directory()->OpenFormInstance(key, uiFile, values) : nullptr;
}

QString QKxExeFilter::CurrentLanguage()
{
    QKxLanguages* languages = Languages();
    return languages ? languages->Current() : QString();
}

bool QKxExeFilter::SetLanguage(const QString& language)
{
    QKxLanguages* languages = Languages();
    return languages && languages->Choose(language);
}

bool QKxExeFilter::GetSignature(QStringList& ids, QList<int>& levels, QStringList& reasons, QString& meaning,
                                QDateTime& time)
{
    if (!m_signature)
        return false;
    ids = m_signature->ids;
    levels = m_signature->levels;
    reasons = m_signature->reasons;
    meaning = m_signature->meaning;
    time = m_signature->time;
    return true;
}

// --- services --------------------------------------------------------------------------

void QKxExeFilter::OnThumbnailItemAppend(QByteArray name, QIcon icon, QString text)
{
    AddThumbnail(QString::fromUtf8(name), icon, text);
}

void QKxExeFilter::OnThumbnailItemRemove(QByteArray)
{
    // A removal has no visible effect: the items keep no trace of the name that
    // placed them, so there is nothing to select one by.
}

void QKxExeFilter::OnLogString(QString str)
{
    for (QWidget* widget : FindWidgets(kStatusBar, nullptr)) {
        if (auto* bar = qobject_cast<QStatusBar*>(widget)) {
            bar->clearMessage();
            bar->showMessage(str);
        }
    }
}
