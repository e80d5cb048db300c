// SPDX-License-Identifier: MIT
#include "host/qkxexefilter.h"
#include "behaviours/qkxlayouts.h"
#include "behaviours/qkxreservednames.h"

#include "host/qkxexeapplication.h"
#include "link/qkxappctrl.h"
#include "users/qkxuserscontrol.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QFileDialog>
#include <QImage>
#include <QJsonValue>
#include <QListWidget>
#include <QPainter>
#include <QStatusBar>
#include <QThread>
#include <QTranslator>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {
const QString kOpenImagesButton = QLatin1String(kxname::kx_global_button_open_images);
const QString kOpenImagesAction = QLatin1String(kxname::kx_global_action_open_images);
const QString kLoginButton = QLatin1String(kxname::kx_global_button_login);
const QString kLoginAction = QLatin1String(kxname::kx_global_action_login);
const QString kFullScreenButton = QLatin1String(kxname::kx_global_button_full_screen);
const QString kZoomWidget = QLatin1String(kxname::kx_global_widget_zoom_image);
const QString kThumbnailList = QLatin1String(kxname::kx_global_listwidget_thumbnail);
const QString kStatusBar = QLatin1String(kxname::statusbar);
const char* const kClickedToOpenUi = kxname::kx_prop_string_clicked_to_open_ui_file;
const char* const kDirPath = kxname::kx_prop_string_dir_path;
const char* const kSelectedFiles = kxname::kx_prop_stringlist_slected_files;
const char* const kPopupLogin = kxname::kx_prop_bool_popup_login;
const char* const kZoomImage = kxname::kx_prop_qimage_for_zoom;
const char* const kZoomFile = kxname::kx_prop_string_for_zoom;
const char* const kZoomScale = kxname::kx_prop_float_scale_for_zoom;
// The largest zoomed image painted: a side a painter can address and a pixel count
// (64 MiB at 32 bits) a station can scale on every paint. Larger scales are clamped.
constexpr double kZoomMaxSide = 16384.0;
constexpr double kZoomMaxPixels = 16777216.0;

bool isNamed(const QObject* object, const QString& name)
{
    return object && object->objectName() == name;
}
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

void QKxExeFilter::setExeApplication(QKxExeApplication* application)
{
    m_exeApplication = application;
}

bool QKxExeFilter::OnAppIn(const QStringList& dllPaths)
{
    // A second start must not leak the first one's module and controller.
    Release();

    const QJsonObject cfg = GetUserConfig();

    // users.db: in the station's state directory when the description names one,
    // otherwise in the first library directory.
    const QString stateDir = m_exeApplication ? m_exeApplication->StateDir() : QString();
    m_usersControl = new QKxUsersControl(stateDir.isEmpty() ? dllPaths.value(0) : stateDir, directory());
    if (m_exeApplication) {
        connect(m_usersControl, &QKxUsersControl::sgUpdateWidgetsStateByLevel,
                m_exeApplication.data(), &QKxApplication::OnUpdateWidgetsStateByLevel);
        if (QKxLayouts* layouts = m_exeApplication->Layouts()) {
            QPointer<QKxUsersControl> users = m_usersControl;
            connect(m_usersControl, &QKxUsersControl::sgUpdateWidgetsStateByLevel, layouts,
                    [layouts, users](int level) { layouts->SetAccount(users ? users->CurrentUser() : QString(), level); });
        }
    }

    const QString i18n = cfg.value(QLatin1String(kxname::i18n)).toString();
    if (!i18n.isEmpty()) {
        m_translator = new QTranslator(m_exeApplication.data());
        if (m_translator->load(QCoreApplication::applicationDirPath() + QStringLiteral("/i18n/") + i18n)) {
            if (QCoreApplication::installTranslator(m_translator))
                qWarning() << "Install Translator Success";
        } else {
            delete m_translator.data();
            m_translator = nullptr;
        }
    }

    qWarning() << "Load Main.dll";
    const QString mainDll = cfg.value(QLatin1String(kxname::main_dll)).toString(QStringLiteral("kxMain"));
    m_loader = new ModuleLoader(mainDll.toLocal8Bit().constData(), "Main_Create", "Main_Delete", dllPaths);

    if (!m_loader->QtRefusal().isEmpty()) {
        qWarning().noquote() << "Main module refused:" << m_loader->FileName() << "is not loaded," << m_loader->QtRefusal();
        return false;
    }
    QString refusal;
    if (m_loader->IsLoaded()
        && !AcceptsModuleSdk(m_loader->Resolve<const int*>("Main_SdkVersion"), &refusal)) {
        qWarning() << "Main module not created:" << m_loader->FileName() << refusal;
        return false;
    }

    qWarning() << "Get filter from main.dll";
    m_module = m_loader->CreateInstance(static_cast<IMainCallback*>(this));
    if (!m_module) {
        // The reason for a library that did not load is only known here: say it.
        qWarning() << "Main module not created:" << m_loader->FileName() << m_loader->ErrorString();
        return false;
    }

    qWarning() << "Init MainFilter";
    if (!m_module->Init()) {
        qWarning() << "Main module refused to start: Init returned false";
        return false;
    }

    // Unique: a second start must not hand each controller message to the module twice.
    connect(QKxAppCtrl::GetInstance(), &QKxAppCtrl::sigIPCResponse, this, &QKxExeFilter::slotIPCResponse,
            Qt::UniqueConnection);
    return true;
}

bool QKxExeFilter::AcceptsModuleSdk(const int* version, QString* reason)
{
    if (!version) {
        qDebug() << "Main module exports no SDK version: taken as built with an SDK older than 1.1";
        return true;
    }
    const auto text = [](int major, int minor) { return QStringLiteral("%1.%2").arg(major).arg(minor); };
    const QString shell = text(KX_SHELL_SDK_VERSION, KX_SHELL_SDK_VERSION_MINOR);
    if (version[0] > KX_SHELL_SDK_VERSION) {
        *reason = QStringLiteral("built with SDK %1, a major version newer than this shell's SDK %2")
                      .arg(text(version[0], version[1]), shell);
        return false;
    }
    if (version[2] > KX_SHELL_SDK_VERSION
        || (version[2] == KX_SHELL_SDK_VERSION && version[3] > KX_SHELL_SDK_VERSION_MINOR)) {
        *reason = QStringLiteral("needs a shell with SDK %1 or newer; this shell has SDK %2")
                      .arg(text(version[2], version[3]), shell);
        return false;
    }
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

    if (m_loader) {
        if (m_module)
            m_loader->ReleaseInstance(m_module);
        m_module = nullptr;
        if (unload) {
            m_loader->Unload();
            delete m_loader;
            m_loader = nullptr;
        }
    }
    m_module = nullptr;

    delete m_usersControl;
    m_usersControl = nullptr;
}

bool QKxExeFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (m_module && event->type() == QEvent::Wheel)
        m_module->OnWheel(watched->isWidgetType() ? static_cast<QWidget*>(watched) : nullptr, event);
    return QKxFilter::eventFilter(watched, event);
}

// --- hook chaining -------------------------------------------------------------------
//
// Who runs, in which order, for each hook. The numbers are the filter's positions and,
// after the slash, the module's (see the numbering note in behaviours/qkxfilter.h).
//   D  the default behaviour, QKxFilter's own hook
//   M  the main module's twin (skipped without a module)
//   U  the users controller (skipped without one)
//   O  this filter's own work, named after the step
// "A -> true" returns true at once when A returned true; "= A" returns A's result.
//
//   hook                       order                                         returns
//   1/3   OnCreateWidget       M                                             = M, null without a module
//   2/4   OnActionTriggered    D -> true; O open images / login; M           = M
//   3/5   OnPaint              M; O zoom paint                               false
//   4/6   OnButtonClicked      U button; O caption swap (not the login or    false
//                              full-screen button); M -> true unless the
//                              sender opens a form; D; O open images / login
//   5/7   OnButtonToggled      M                                             = M
//   6/8   OnPolish             D; M; U level gating                          = M
//   7/9   OnComboIndexChanged  M; U user combo                               false
//   8/10  OnMainWidgetPolish   D; O login at start (refused: quit, false); M = M, true without a module
//   13/15 OnIntValueChanged    without a module nothing; M; D slider binding = D
//   16/18 OnMouseDoubleClick   D -> true; M                                  = M
//   25/27 OnClose              M -> true; U logout guard for the main        false
//                              widget (refused -> true); D close to delete
//   29/31 OnEditFinished       D; M                                          = M
//   31/33 OnEditTextChanged    D; M                                          = M
//   33/35 OnShow               M; O zoom image                               = M
//   34/36 OnHide               M                                             false
//   37/38 OnTableSelection...  M                                             false
//   35/-  OnReserved4          D only (not chained)                          = D
//   36/-  OnSliderDragged      D only: the module sees the slider's value    = D
//                              through OnIntValueChanged
//   -/37  OnWheel              M from eventFilter, before the dispatch       (ignored)
//   -/39  OnIPCResponse        M from slotIPCResponse
//   -/40  OnMainFilterCall     M from CallMainFilter
//   every other hook           M                                             = M, false without a module

QWidget* QKxExeFilter::OnCreateWidget(const QString& className, QWidget* parent, const QString& name)
{
    return m_module ? m_module->OnCreateWidget(className, parent, name) : nullptr;
}

bool QKxExeFilter::OnActionTriggered(QObject* sender, bool checked)
{
    if (QKxFilter::OnActionTriggered(sender, checked))
        return true;
    if (isNamed(sender, kOpenImagesAction))
        OpenImages(sender);
    else if (isNamed(sender, kLoginAction))
        ToggleLogin();
    return m_module ? m_module->OnActionTriggered(sender, checked) : false;
}

bool QKxExeFilter::OnPaint(QWidget* watched, QEvent* event)
{
    if (m_module)
        m_module->OnPaint(watched, event);
    if (isNamed(watched, kZoomWidget))
        PaintZoomImage(watched);
    return false;
}

bool QKxExeFilter::OnButtonClicked(QObject* sender, bool checked)
{
    if (m_usersControl && sender)
        m_usersControl->HandleButtonClicked(sender->objectName());
    // The login button's caption follows the login state, and the full-screen button's
    // is swapped by the default's toggle together with the window state: a second swap
    // here would undo either.
    if (!isNamed(sender, kLoginButton) && !isNamed(sender, kFullScreenButton))
        SwapCaption(sender);
    if (m_module && m_module->OnButtonClicked(sender, checked)
        && !(sender && sender->property(kClickedToOpenUi).isValid()))
        return true;
    QKxFilter::OnButtonClicked(sender, checked);
    if (isNamed(sender, kOpenImagesButton))
        OpenImages(sender);
    else if (isNamed(sender, kLoginButton))
        ToggleLogin();
    return false;
}

bool QKxExeFilter::OnButtonToggled(QObject* sender, bool checked)
{
    return m_module ? m_module->OnButtonToggled(sender, checked) : false;
}

bool QKxExeFilter::OnPolish(QWidget* watched, QEvent* event)
{
    QKxFilter::OnPolish(watched, event);
    const bool result = m_module ? m_module->OnPolish(watched, event) : false;
    if (m_usersControl)
        m_usersControl->HandleWidgetPolish(watched);
    return result;
}

bool QKxExeFilter::OnComboIndexChanged(QObject* sender, int index)
{
    if (m_module)
        m_module->OnComboIndexChanged(sender, index);
    if (m_usersControl)
        m_usersControl->HandleUserComboChanged(sender, index);
    return false;
}

bool QKxExeFilter::OnMainWidgetPolish(QObject* watched)
{
    QKxFilter::OnMainWidgetPolish(watched);
    if (watched && watched->property(kPopupLogin).toBool()) {
        if (!m_usersControl || !m_usersControl->ShowLoginDialog()) {
            // exit, not quit: with Qt 6 a quit asks the windows first, and the
            // operator's close guard would keep the shell up.
            QCoreApplication::exit(0);
            return false;
        }
    }
    return m_module ? m_module->OnMainWidgetPolish(watched) : true;
}

bool QKxExeFilter::OnReserved1()
{
    return m_module ? m_module->OnReserved1() : false;
}

bool QKxExeFilter::OnReserved2()
{
    return m_module ? m_module->OnReserved2() : false;
}

bool QKxExeFilter::OnSpinTextChanged(QObject* sender, const QString& text)
{
    return m_module ? m_module->OnSpinTextChanged(sender, text) : false;
}

bool QKxExeFilter::OnDoubleValueChanged(QObject* sender, double value)
{
    return m_module ? m_module->OnDoubleValueChanged(sender, value) : false;
}

bool QKxExeFilter::OnIntValueChanged(QObject* sender, int value)
{
    // Without a module the slider-to-edit binding does not run either.
    if (!m_module)
        return false;
    m_module->OnIntValueChanged(sender, value);
    return QKxFilter::OnIntValueChanged(sender, value);
}

bool QKxExeFilter::OnCheckStateChanged(QObject* sender, int state)
{
    return m_module ? m_module->OnCheckStateChanged(sender, state) : false;
}

bool QKxExeFilter::OnCurrentIndexChanged(QObject* sender, int index)
{
    return m_module ? m_module->OnCurrentIndexChanged(sender, index) : false;
}

bool QKxExeFilter::OnMouseDoubleClick(QObject* watched, QEvent* event)
{
    if (QKxFilter::OnMouseDoubleClick(watched, event))
        return true;
    return m_module ? m_module->OnMouseDoubleClick(watched, event) : false;
}

bool QKxExeFilter::OnMousePress(QObject* watched, QEvent* event)
{
    return m_module ? m_module->OnMousePress(watched, event) : false;
}

bool QKxExeFilter::OnMouseRelease(QObject* watched, QEvent* event)
{
    return m_module ? m_module->OnMouseRelease(watched, event) : false;
}

bool QKxExeFilter::OnMouseMove(QObject* watched, QEvent* event)
{
    return m_module ? m_module->OnMouseMove(watched, event) : false;
}

bool QKxExeFilter::OnNonClientMouseMove(QObject* watched, QEvent* event)
{
    return m_module ? m_module->OnNonClientMouseMove(watched, event) : false;
}

bool QKxExeFilter::OnNonClientMousePress(QObject* watched, QEvent* event)
{
    return m_module ? m_module->OnNonClientMousePress(watched, event) : false;
}

bool QKxExeFilter::OnKeyPress(QObject* watched, QEvent* event)
{
    return m_module ? m_module->OnKeyPress(watched, event) : false;
}

bool QKxExeFilter::OnKeyRelease(QObject* watched, QEvent* event)
{
    return m_module ? m_module->OnKeyRelease(watched, event) : false;
}

bool QKxExeFilter::OnResize(QWidget* watched, QEvent* event)
{
    return m_module ? m_module->OnResize(watched, event) : false;
}

bool QKxExeFilter::OnClose(QWidget* watched, QEvent* event)
{
    if (m_module && m_module->OnClose(watched, event))
        return true;
    // The logout guard decides first: a refused close must leave the main widget
    // alive, so the close-to-delete default runs only for a close that goes ahead.
    if (m_usersControl && m_exeApplication && watched == m_exeApplication->MainWidget()
        && m_usersControl->CurrentLevel() != kxname::logged_out_level
        && m_usersControl->ExecLogoutDialog() == 0)
        return true;
    QKxFilter::OnClose(watched, event);
    return false;
}

bool QKxExeFilter::OnDeferredDelete(QObject* watched, QEvent* event)
{
    return m_module ? m_module->OnDeferredDelete(watched, event) : false;
}

bool QKxExeFilter::OnReserved3()
{
    return m_module ? m_module->OnReserved3() : false;
}

bool QKxExeFilter::OnEditCursorPositionChanged(QObject* sender, int oldPos, int newPos)
{
    return m_module ? m_module->OnEditCursorPositionChanged(sender, oldPos, newPos) : false;
}

bool QKxExeFilter::OnEditFinished(QObject* sender)
{
    QKxFilter::OnEditFinished(sender);
    return m_module ? m_module->OnEditFinished(sender) : false;
}

bool QKxExeFilter::OnEditSelectionChanged(QObject* sender)
{
    return m_module ? m_module->OnEditSelectionChanged(sender) : false;
}

bool QKxExeFilter::OnEditTextChanged(QObject* sender, const QString& text)
{
    QKxFilter::OnEditTextChanged(sender, text);
    return m_module ? m_module->OnEditTextChanged(sender, text) : false;
}

bool QKxExeFilter::OnEditTextEdited(QObject* sender, const QString& text)
{
    return m_module ? m_module->OnEditTextEdited(sender, text) : false;
}

bool QKxExeFilter::OnShow(QWidget* watched, QEvent* event)
{
    const bool result = m_module ? m_module->OnShow(watched, event) : false;
    if (isNamed(watched, kZoomWidget))
        PrepareZoomImage(watched);
    return result;
}

bool QKxExeFilter::OnHide(QWidget* watched, QEvent* event)
{
    if (m_module)
        m_module->OnHide(watched, event);
    return false;
}

bool QKxExeFilter::OnTableSelectionChanged(QObject* sender)
{
    if (m_module)
        m_module->OnTableSelectionChanged(sender);
    return false;
}

void QKxExeFilter::slotIPCResponse(QSharedPointer<KX_PROTOCOL_MESSAGE> pmsg)
{
    if (m_module)
        m_module->OnIPCResponse(pmsg);
}

// --- callbacks -------------------------------------------------------------------------

void QKxExeFilter::UpdateWidgets(const QString& name, QObject* root)
{
    if (!m_exeApplication)
        return;
    for (QWidget* widget : m_exeApplication->FindWidgets(name, root))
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
    return m_exeApplication ? m_exeApplication->DllPaths() : QStringList();
}

void QKxExeFilter::SetComboBoxItems(const QString& name, const QMap<QString, QString>& items)
{
    if (m_exeApplication)
        m_exeApplication->SetComboBoxItems(name, items);
}

void QKxExeFilter::SetLineEditText(const QString& name, const QString& text, QObject* root)
{
    if (m_exeApplication)
        m_exeApplication->SetLineEditText(name, text, root);
}

void QKxExeFilter::SetWidgetValueByName(const QString& name, const QVariant& value, QObject* root)
{
    if (m_exeApplication)
        m_exeApplication->SetWidgetValueByName(name, value, root);
}

QList<QObject*> QKxExeFilter::FindObjects(const QStringList& names, QObject* root)
{
    QList<QObject*> result;
    if (!m_exeApplication)
        return result;
    for (const QString& name : names)
        result += m_exeApplication->FindObjects(name, root);
    return result;
}

QList<QObject*> QKxExeFilter::FindObjects(const QString& name, QObject* root)
{
    return m_exeApplication ? m_exeApplication->FindObjects(name, root) : QList<QObject*>();
}

QList<QWidget*> QKxExeFilter::FindWidgets(const QRegExp& pattern, QObject* root)
{
    return m_exeApplication ? m_exeApplication->FindWidgets(pattern, root) : QList<QWidget*>();
}

QList<QWidget*> QKxExeFilter::FindWidgets(const QString& name, QObject* root)
{
    return m_exeApplication ? m_exeApplication->FindWidgets(name, root) : QList<QWidget*>();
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
    return m_exeApplication ? m_exeApplication->GetWidget(key) : nullptr;
}

bool QKxExeFilter::CloseWidget(QObject* widget)
{
    return m_exeApplication ? m_exeApplication->CloseWidget(widget) : false;
}

bool QKxExeFilter::RemoveWidget(const QString& key)
{
    return m_exeApplication ? m_exeApplication->RemoveWidget(key) : false;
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
    if (!m_exeApplication)
        return QJsonObject();
    return m_exeApplication->Description().value(QLatin1String(kxname::user)).toObject();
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
    return m_exeApplication ? m_exeApplication->InstallFilter(object) : false;
}

void QKxExeFilter::SendIPCMessage(KX_PROTOCOL_MESSAGE& message)
{
    QKxAppCtrl::GetInstance()->sendMessage(message);
}

void QKxExeFilter::CallMainFilter(const QString& name, QVariantList& args)
{
    if (m_module)
        m_module->OnMainFilterCall(name, args);
}

// --- services --------------------------------------------------------------------------

void QKxExeFilter::OnThumbnailItemAppend(QByteArray name, QIcon icon, QString text)
{
    if (!m_exeApplication)
        return;
    const auto append = [&icon, &text](QListWidget* list) {
        list->insertItem(list->count(), new QListWidgetItem(icon, text));
    };
    for (QWidget* target : m_exeApplication->FindWidgets(QString::fromUtf8(name))) {
        if (auto* list = qobject_cast<QListWidget*>(target)) {
            append(list);
            continue;
        }
        for (QWidget* inner : m_exeApplication->FindWidgets(kThumbnailList, target)) {
            if (auto* list = qobject_cast<QListWidget*>(inner))
                append(list);
        }
    }
}

void QKxExeFilter::OnThumbnailItemRemove(QByteArray)
{
    // A removal has no visible effect: the items keep no trace of the name that
    // placed them, so there is nothing to select one by.
}

void QKxExeFilter::OnLogString(QString str)
{
    if (!m_exeApplication)
        return;
    for (QWidget* widget : m_exeApplication->FindWidgets(kStatusBar)) {
        if (auto* bar = qobject_cast<QStatusBar*>(widget)) {
            bar->clearMessage();
            bar->showMessage(str);
        }
    }
}

void QKxExeFilter::OpenImages(QObject* sender)
{
    QString dir = sender->property(kDirPath).toString();
    if (dir.isEmpty() && m_exeApplication)
        dir = m_exeApplication->AppDir();

    QWidget* parent = nullptr;
    for (QObject* object = sender; object; object = object->parent()) {
        if (object->isWidgetType())
            parent = static_cast<QWidget*>(object);
    }

    const QStringList files = QFileDialog::getOpenFileNames(
        parent, QStringLiteral("Select one or more files to open"), dir,
        QStringLiteral("Images (*.png *.xpm *.jpg *.bmp)"));
    sender->setProperty(kSelectedFiles, files);
}

void QKxExeFilter::ToggleLogin()
{
    if (!m_usersControl)
        return;
    if (m_usersControl->CurrentLevel() == kxname::logged_out_level)
        m_usersControl->ShowLoginDialog();
    else
        m_usersControl->ConfirmLogout();
}

void QKxExeFilter::PrepareZoomImage(QWidget* widget)
{
    const QVariant current = widget->property(kZoomImage);
    if (current.isValid() && current.canConvert<QImage>())
        return;
    // No file name means no image; asking QImage to open "" only adds a warning.
    const QString file = widget->property(kZoomFile).toString();
    if (file.isEmpty())
        return;
    const QImage image(file);
    if (!image.isNull())
        widget->setProperty(kZoomImage, image);
}

void QKxExeFilter::PaintZoomImage(QWidget* widget)
{
    const QImage image = widget->property(kZoomImage).value<QImage>();
    if (image.isNull())
        return;
    bool ok = false;
    float scale = widget->property(kZoomScale).toFloat(&ok);
    if (!ok)
        scale = 1.0f;
    float wanted = static_cast<float>(image.width()) * scale;
    // Also false for NaN: nothing to paint.
    if (!(wanted >= 1.0f))
        return;
    // The height follows the width in proportion: the bounds on the height and on the
    // pixel count become bounds on the width. A huge or infinite scale is clamped
    // before the conversion to int, which would otherwise be undefined.
    const double aspect = static_cast<double>(image.width()) / image.height();
    const double widest = std::min({ kZoomMaxSide, kZoomMaxSide * aspect, std::sqrt(kZoomMaxPixels * aspect) });
    if (wanted > widest)
        wanted = static_cast<float>(widest);
    const int width = static_cast<int>(wanted);
    if (width <= 0)
        return;
    const QImage scaled = width == image.width() ? image : image.scaledToWidth(width, Qt::SmoothTransformation);
    if (scaled.isNull())
        return;
    widget->setFixedSize(scaled.width(), scaled.height());
    QPainter painter(widget);
    painter.drawImage(0, 0, scaled);
}
